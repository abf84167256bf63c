// Every encoding has one length, the one the disassembler and the assembler
// use; the executor moves PC by exactly that much.
#include "CpuFixture.h"

#include "Decode.h"

#include <random>

using namespace corvid;
using namespace corvid::test;

namespace {

// Checks instruction lengths from two sides: the decoder's instructionLength is compared with a
// table written by hand, and the CPU executes the same encodings to show how far PC really moves.
// PC can only be judged where execution goes on to the next instruction, so fallsThrough filters
// out the rest. Conditional branches get a table of their own, with the state arranged so that
// their conditions are false. A random run then compares executor and decoder directly, reaching
// encodings the table does not list.
struct LengthCase {
    // Hex digits in memory order, with blanks only for reading.
    const char* nibbles;
    // Counted in nibbles, opcode included. In the rows starting with 3 the second digit is one
    // less than the number of digits that follow: "3 4" takes 5 more, giving 7, and "3 F" takes
    // 16, giving 18.
    int length;
};

// One or more encodings of every row of the instruction table.
const LengthCase lengthTable[] = {
    {"0 0", 2}, {"0 F", 2}, {"0 E 7 2", 4},
    {"1 0 3", 3}, {"1 1 9", 3}, {"1 2 F", 3}, {"1 3 E", 3}, {"1 4 0", 3}, {"1 4 F", 3},
    {"1 5 0 7", 4}, {"1 5 8 4", 4}, {"1 6 F", 3}, {"1 7 0", 3}, {"1 8 4", 3}, {"1 C 4", 3},
    {"1 9 1 2", 4}, {"1 D 1 2", 4}, {"1 A 1 2 3 4", 6}, {"1 E 1 2 3 4", 6},
    {"1 B 1 2 3 4 5", 7}, {"1 F 1 2 3 4 5", 7},
    {"2 F", 2}, {"3 0 5", 3}, {"3 4 F 0 0 0 0", 7}, {"3 F 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0", 18},
    {"4 0 0", 3}, {"4 5 0", 3}, {"5 0 0", 3}, {"5 E F", 3}, {"6 3 2 1", 4}, {"7 0 0 0", 4},
    {"8 0 0", 3}, {"8 0 1", 3}, {"8 0 2", 3}, {"8 0 3", 3}, {"8 0 4", 3}, {"8 0 5", 3},
    {"8 0 6", 3}, {"8 0 7", 3}, {"8 0 9", 3}, {"8 0 A", 3}, {"8 0 B", 3}, {"8 0 E", 3},
    {"8 0 C 3", 4}, {"8 0 D 3", 4}, {"8 0 F 3", 4},
    {"8 0 8 0", 4}, {"8 0 8 3", 4}, {"8 0 8 C", 4}, {"8 0 8 D", 4}, {"8 0 8 E", 4}, {"8 0 8 F", 4},
    {"8 0 8 1 0", 5}, {"8 0 8 1 1 0", 6}, {"8 0 8 1 2 0", 6}, {"8 0 8 1 3 0", 6}, {"8 0 8 1 F 0", 6},
    {"8 0 8 2 0 5", 6}, {"8 0 8 2 F 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0", 21},
    {"8 0 8 4 3", 5}, {"8 0 8 5 3", 5}, {"8 0 8 8 3", 5}, {"8 0 8 9 3", 5},
    {"8 0 8 6 3 0 0", 7}, {"8 0 8 7 3 0 0", 7}, {"8 0 8 A 3 0 0", 7}, {"8 0 8 B 3 0 0", 7},
    {"8 1 0", 3}, {"8 1 7", 3}, {"8 1 C", 3}, {"8 1 F", 3},
    {"8 1 8 F 2 4", 6}, {"8 1 9 F 1", 5}, {"8 1 A F 0 1", 6}, {"8 1 A F 5 1", 6},
    {"8 1 B 2", 4}, {"8 1 B 0", 4},
    {"8 2 F", 3}, {"8 3 1 0 0", 5}, {"8 4 1", 3}, {"8 5 1", 3}, {"8 6 1 0 0", 5}, {"8 7 1 0 0", 5},
    {"8 8 1 0 0", 5}, {"8 9 1 0 0", 5}, {"8 A 0 0 0", 5}, {"8 B 0 0 0", 5},
    {"8 C 0 0 0 0", 6}, {"8 D 0 0 0 0 0", 7}, {"8 E 0 0 0 0", 6}, {"8 F 0 0 0 0 0", 7},
    {"9 7 8 6 0", 5}, {"9 F 0 0 0", 5}, {"A 7 0", 3}, {"A F 0", 3}, {"B 0 0", 3}, {"B F F", 3},
    {"C 0", 2}, {"D F", 2}, {"E 4", 2}, {"F F", 2},
};

// Zeros fill the text up to 24 nibbles, leaving the decoder room to look past a short encoding.
// The longest row has 21; a text longer than 24 would be cut.
std::vector<uint8_t> padded(const char* text) {
    std::vector<uint8_t> n = nibblesOf(text);
    n.resize(24, 0);
    return n;
}

TEST(InstructionLength, MatchesTheInstructionTable) {
    for (const auto& c : lengthTable)
        EXPECT_EQ(instructionLength(padded(c.nibbles).data()), c.length) << c.nibbles;
}

class ExecutedLength : public CpuFixture {};

TEST_F(ExecutedLength, FallThroughInstructionsAdvanceByTheirLength) {
    for (const auto& c : lengthTable) {
        std::vector<uint8_t> n = padded(c.nibbles);
        // Jumps and the like set PC to something other than the next address, so their length
        // cannot be read from it.
        if (!fallsThrough(n.data()))
            continue;
        // Registers changed by one row must not influence the next.
        s = CpuState{};
        // Both pointers aim at RAM 0x10000 above the code, so an instruction that writes through
        // them does not overwrite itself.
        s.d0 = s.d1 = 0x90000;
        exec(c.nibbles);
        EXPECT_EQ(s.pc, CodeAt + uint32_t(c.length)) << c.nibbles;
    }
}

TEST_F(ExecutedLength, RandomInstructionsAgreeWithTheDecoder) {
    // The fixed seed yields the same sequence on every run, so a failure can be repeated.
    std::mt19937 random(2026);
    for (int i = 0; i < 50000; ++i) {
        std::vector<uint8_t> n(24);
        for (auto& x : n)
            x = uint8_t(random() & 0xF);
        s = CpuState{};
        s.a = random();
        s.c = random();
        s.p = uint8_t(random() & 0xF);
        // Data addresses stay within 0x90000 to 0x90FFF, clear of the code at 0x80000.
        s.d0 = 0x90000 + (random() & 0xFFF);
        s.d1 = 0x90000 + (random() & 0xFFF);
        // The bank mapping belongs to the bus and is not covered by the state reset; an earlier
        // random instruction may have changed it.
        m.bus.setBanks(0, 1);
        // All 24 nibbles are written, so the CPU meets exactly the bytes the decoder is given,
        // with nothing left from the previous round.
        for (size_t k = 0; k < n.size(); ++k)
            m.bus.write(CodeAt + uint32_t(k), n[k]);
        s.pc = CodeAt;
        // This flag is also outside CpuState, so a round that put the CPU to sleep would otherwise
        // carry over.
        m.cpu.asleep = false;
        m.cpu.step();
        if (fallsThrough(n.data())) {
            ASSERT_EQ(s.pc, CodeAt + uint32_t(instructionLength(n.data())))
                << "instruction starting " << int(n[0]) << int(n[1]) << int(n[2]) << int(n[3]) << int(n[4]);
        }
    }
}

TEST_F(ExecutedLength, UntakenBranchesAdvanceByTheirLength) {
    const LengthCase untaken[] = {
        {"4 2 0", 3},            // GOC, carry clear
        {"8 A 8 2 0", 5},        // ?A=0.A with A = 1
        {"9 0 8 2 0", 5},        // ?A=0.P with A = 1 and P = 0
        {"8 0 8 6 0 2 0", 7},    // ?ABIT=0.0 with A = 1
        {"8 6 0 2 0", 5},        // ?ST=0.0 with ST0 set
        {"8 8 0 2 0", 5},        // ?P#0 with P = 0
    };
    for (const auto& c : untaken) {
        s = CpuState{};
        // A = 1 and ST0 set make the zero tests fail; carry and P keep their values from the fresh
        // state.
        s.a = 1;
        s.st = 1;
        exec(c.nibbles);
        EXPECT_EQ(s.pc, CodeAt + uint32_t(c.length)) << c.nibbles;
        // Executor and decoder must both match the same number: for the 7-nibble row PC ends at
        // 0x80007.
        EXPECT_EQ(instructionLength(padded(c.nibbles).data()), c.length) << c.nibbles;
    }
}

} // namespace
