// The Corvid disassembler: golden texts and lengths, jump targets, and the
// rule that an instruction is decided by its own nibbles only.

#include "Desasm.h"

#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> Nibbles(const std::string& hex)
{
    std::vector<uint8_t> run;
    for (char c : hex)
        run.push_back(static_cast<uint8_t>(std::stoi(std::string(1, c), nullptr, 16)));
    return run;
}

struct Golden {
    const char* nibbles;   // the instruction, in memory order
    uint32_t address;
    const char* text;
    int length;
};

const Golden GoldenTable[] = {
    // the worked examples
    {"450", 0x1A2AD, "GOC .1A2B3", 3},
    {"97860", 0x1A2AA, "?A=0.W -> .1A2B3", 5},
    {"97800", 0x1A2AA, "?A=0.W RTY", 5},
    {"6321", 0x10000, "GOTO 10124", 4},
    {"34F0000", 0, "LC 0000F", 7},
    {"2F", 0, "P=15", 2},
    {"140", 0, "DAT0=A.A", 3},
    {"1507", 0, "DAT0=A.W", 4},
    {"1584", 0, "DAT0=A.5", 4},
    {"A70", 0, "A+B.W", 3},
    {"AF0", 0, "A=0.W", 3},
    {"80843", 0, "ABIT=0.3", 5},
    {"818F24", 0, "C=C+5.A", 6},
    {"0E72", 0, "C&&A.W", 4},
    // returns on carry: an offset of 00 is a return, never " RTY"
    {"400", 0x12345, "RTNC", 3},
    {"500", 0x12345, "RTNNC", 3},
    {"8A800", 0x12345, "?A=0.A RTY", 5},
    {"83500", 0x12345, "?HST=0.5 RTY", 5},
    // two-nibble offsets from hex 80 up go backwards; targets wrap at both ends
    {"408", 0x00010, "GOC .FFF91", 3},
    {"4FF", 0x00000, "GOC .00000", 3},
    {"5F7", 0xFFFFE, "GONC .0007E", 3},
    {"57F", 0x00005, "GONC .FFFFD", 3},
    {"8A0F7", 0xFFFF0, "?B=A.A -> .00072", 5},
    {"8B008", 0x00100, "?A>B.A -> .00083", 5},
    // GOTO counts from nibble 1, GOSUB from its end; hex 800 goes backwards
    {"6008", 0x00100, "GOTO FF901", 4},
    {"6FF7", 0xFFF00, "GOTO 00700", 4},
    {"7000", 0x12345, "GOSUB 12349", 4},
    {"7FFF", 0x00000, "GOSUB 00003", 4},
    {"7008", 0x00000, "GOSUB FF804", 4},
    // GOTOL counts from nibble 2, GOSUBL from its end; hex 8000 goes backwards
    {"8C1000", 0x20000, "GOTOL 20003", 6},
    {"8C0008", 0x01000, "GOTOL F9002", 6},
    {"8E0000", 0x20000, "GOSUBL 20006", 6},
    {"8EFFFF", 0x00000, "GOSUBL 00005", 6},
    {"8EFFF7", 0xFFFFF, "GOSUBL 08004", 6},
    {"8D12345", 0x00000, "GOVLNG 54321", 7},
    {"8FD9D20", 0x00000, "GOSBVL 02D9D", 7},
    // bit tests count from the offset field at nibble 5
    {"8086320", 0x10000, "?ABIT=0.3 -> .10007", 7},
    {"808BF00", 0x10000, "?CBIT=1.15 RTY", 7},
    {"83510", 0x00000, "?HST=0.5 -> .00004", 5},
    {"86210", 0x00000, "?ST=0.2 -> .00004", 5},
    {"89310", 0x00000, "?P=3 -> .00004", 5},
    // LC and LA: last stored digit first
    {"315A", 0, "LC A5", 4},
    {"3F0123456789ABCDEF", 0, "LC FEDCBA9876543210", 18},
    {"80822123", 0, "LA 321", 8},
    {"8082F0123456789ABCDEF", 0, "LA FEDCBA9876543210", 21},
    // counts and register numbers in decimal
    {"16F", 0, "D0+16", 3},
    {"170", 0, "D1+1", 3},
    {"18F", 0, "D0-16", 3},
    {"1C0", 0, "D1-1", 3},
    {"15F0", 0, "C=DAT1.1", 4},
    {"82F", 0, "HST=0.15", 3},
    {"84F", 0, "ST=0.15", 3},
    {"80CF", 0, "C=P.15", 4},
    {"10F", 0, "R7=C.W", 3},
    {"11A", 0, "C=R2.W", 3},
    {"127", 0, "AR7EX.W", 3},
    {"14F", 0, "C=DAT1.B", 3},
    {"137", 0, "CD1EX", 3},
    {"19A5", 0, "D0=5A", 4},
    {"1E1234", 0, "D1=4321", 6},
    {"1B12345", 0, "D0=54321", 7},
    {"1F12345", 0, "D1=54321", 7},
    // the smaller groups
    {"01", 0, "RTN", 2},
    {"0F", 0, "RTI", 2},
    {"800", 0, "OUT=CS", 3},
    {"80A", 0, "RESET", 3},
    {"808F", 0, "INTOFF", 4},
    {"8080", 0, "INTON", 4},
    {"80810", 0, "RSI", 5},
    {"80813", 0, "DebugBreak", 6},
    {"80817", 0, "", 6},
    {"810", 0, "ASLC", 3},
    {"81F", 0, "DSRB.W", 3},
    {"818383", 0, "A=A-4.X", 6},
    {"818F44", 0, "", 6},
    {"819F2", 0, "CSRB.A", 5},
    {"819F7", 0, "", 5},
    {"81A702", 0, "R2=A.W", 6},
    {"81A70A", 0, "R2=C.W", 6},
    {"81A71A", 0, "C=R2.W", 6},
    {"81AF23", 0, "AR3EX.A", 6},
    {"81A73A", 0, "", 6},
    {"81B2", 0, "PC=A", 4},
    {"81B0", 0, "", 4},
    {"9FC00", 0, "?A<=B.W RTY", 5},
    {"B7C", 0, "A=B-A.W", 3},
    {"BFB", 0, "D=-D.W", 3},
    {"C0", 0, "A+B.A", 2},
    {"DE", 0, "ACEX.A", 2},
    {"E4", 0, "A+1.A", 2},
    {"FF", 0, "D=-D-1.A", 2},
};

TEST(DesasmInstr, GoldenTable)
{
    for (const Golden& g : GoldenTable) {
        SCOPED_TRACE(g.nibbles);
        // Pad to 22 nibbles with a filler that must not change the result.
        std::vector<uint8_t> run = Nibbles(g.nibbles);
        ASSERT_LE(static_cast<int>(run.size()), g.length);
        run.resize(22, 0xA);
        uint32_t address = g.address;
        EXPECT_EQ(DesasmInstr(run, address), QByteArray(g.text));
        EXPECT_EQ(address, (g.address + g.length) & 0xFFFFF);
    }
}

// The texts a caller keeps stay as they were, whatever the calls after them
// decode; the ones it lets go leave nothing behind in the next.
TEST(DesasmInstr, KeptTextsNeverChangeAndDroppedOnesLeaveNothing)
{
    struct Kept {
        QByteArray text;
        const char* expected;
    };
    std::vector<Kept> kept;
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t k = 0; k < std::size(GoldenTable); ++k) {
            // Forwards, then backwards: every text follows longer and shorter ones.
            const Golden& g = GoldenTable[pass == 0 ? k : std::size(GoldenTable) - 1 - k];
            std::vector<uint8_t> run = Nibbles(g.nibbles);
            run.resize(22, 0xA);
            uint32_t address = g.address;
            const QByteArray text = DesasmInstr(run, address);
            ASSERT_EQ(text, QByteArray(g.text)) << g.nibbles;
            ASSERT_EQ(std::strlen(text.constData()), static_cast<size_t>(text.size()));
            if (k % 3 == 0)
                kept.push_back({text, g.text});
        }
    }
    for (const Kept& k : kept)
        EXPECT_EQ(k.text, QByteArray(k.expected));
}

// A listing row is the address in five hex digits, a blank and the text; one
// line reused for every row carries nothing from one row to the next.
TEST(DesasmRow, GoldenTableAsRowsThroughOneLine)
{
    TDesasmLine line;
    for (int pass = 0; pass < 2; ++pass) {
        // Forwards, then backwards: every row follows both longer and shorter ones.
        for (size_t k = 0; k < std::size(GoldenTable); ++k) {
            const Golden& g = GoldenTable[pass == 0 ? k : std::size(GoldenTable) - 1 - k];
            SCOPED_TRACE(g.nibbles);
            std::vector<uint8_t> run = Nibbles(g.nibbles);
            run.resize(22, 0xA);
            char address[8];
            std::snprintf(address, sizeof address, "%05X ", g.address);
            DesasmRowInto(run, g.address, line);
            EXPECT_EQ(line.View(), std::string(address) + g.text);
            EXPECT_EQ(line.length, g.length);
        }
    }
}

// 22 random nibbles; every fourth run a jump (8 0 or 8 1) to have targets.
std::vector<uint8_t> RandomRun(std::mt19937& random, int round)
{
    std::vector<uint8_t> run(22);
    for (auto& n : run)
        n = static_cast<uint8_t>(random() & 0xF);
    if (round % 4 == 0) {
        run[0] = 8;
        run[1] = round % 8 == 0 ? 0 : 1;
    }
    return run;
}

// Anywhere in memory, or (every other round) close below its top.
uint32_t RandomRowAddress(std::mt19937& random, int round)
{
    return round % 2 ? random() & 0xFFFFF : 0xFFFFF - (random() & 0x3F);
}

TEST(DesasmRow, RandomRunsGiveTheAddressAndTheInstructionText)
{
    std::mt19937 random(1217);
    TDesasmLine line;
    for (int round = 0; round < 50000; ++round) {
        const std::vector<uint8_t> run = RandomRun(random, round);
        // Half of them close to the top of memory.
        const uint32_t start = RandomRowAddress(random, round);
        uint32_t address = start;
        QByteArrayList labels;
        const QByteArray text = DesasmInstr(run, address, &labels);
        char prefix[8];
        std::snprintf(prefix, sizeof prefix, "%05X ", start);
        DesasmRowInto(run, start, line);
        ASSERT_EQ(line.View(), std::string(prefix) + text.constData());
        ASSERT_LE(line.size, DesasmRowMaxLength);
        ASSERT_EQ(line.length, static_cast<int>((address - start) & 0xFFFFF));
        ASSERT_EQ(line.hasTarget, !labels.isEmpty());
        if (line.hasTarget) {
            char target[8];
            std::snprintf(target, sizeof target, "%05X", line.target);
            ASSERT_EQ(QByteArray(target), labels.front());
        }
    }
}

// The UTF-16 row is the Latin-1 row character for character, whatever the
// buffer held before, and writes nothing past its room.
TEST(DesasmRow, Utf16RowsAreTheLatin1RowsAndStayInTheirRoom)
{
    std::mt19937 random(2812);
    TDesasmLine line;
    char16_t buffer[DesasmRowRoom + 8];
    auto check = [&](const std::vector<uint8_t>& run, uint32_t address) {
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        DesasmRowInto(run, address, line);
        const int size = DesasmRowUtf16(run, address, buffer);
        ASSERT_EQ(QString::fromUtf16(buffer, size), QString::fromLatin1(line.View()));
        for (int i = DesasmRowRoom; i < DesasmRowRoom + 8; ++i)
            ASSERT_EQ(buffer[i], u'#');
    };
    for (const Golden& g : GoldenTable) {
        SCOPED_TRACE(g.nibbles);
        std::vector<uint8_t> run = Nibbles(g.nibbles);
        run.resize(22, 0xA);
        check(run, g.address);
    }
    for (int round = 0; round < 50000; ++round) {
        const std::vector<uint8_t> run = RandomRun(random, round);
        check(run, RandomRowAddress(random, round));
    }
}

TEST(DesasmInstr, JumpTargetListGetsOneEntryPerJump)
{
    QByteArrayList labels{"KEEP"};
    const char* program[] = {"450", "97800", "6321", "7000", "8C1000", "8E0000", "8D12345",
                             "8FD9D20", "400", "8086320", "A70", "34F0000", "97860"};
    uint32_t address = 0x10000;
    for (const char* instr : program) {
        std::vector<uint8_t> run = Nibbles(instr);
        run.resize(22, 0);
        DesasmInstr(run, address, &labels);
    }
    // Each target equals the digits its text shows; RTY, RTNC and the
    // instructions without a target add nothing; the list is never cleared.
    EXPECT_EQ(labels, (QByteArrayList{"KEEP", "10006", "1012C", "10010", "10013", "1001C",
                                       "54321", "02D9D", "10034", "10047"}));
}

TEST(DesasmInstr, NeverReadsBeyondTheRunItIsGiven)
{
    struct Case {
        const char* given;
        const char* text;
        int length;
    } cases[] = {
        {"8D1", "GOVLNG 00001", 7},
        {"3F", "LC 0000000000000000", 18},
        {"8", "OUT=CS", 3},
        {"", "RTNSXM", 2},
        {"97", "?B=A.W RTY", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        // The run sits in front of poison that a read past its end would see.
        std::vector<uint8_t> memory = Nibbles(c.given);
        const size_t given = memory.size();
        memory.resize(32, 0xF);
        uint32_t address = 0;
        EXPECT_EQ(DesasmInstr(std::span(memory.data(), given), address), QByteArray(c.text));
        EXPECT_EQ(address, static_cast<uint32_t>(c.length));
    }
}

// On random runs: the length is 2 to 21; the instruction depends on its own
// nibbles only (the text and length stay the same when the run is cut right
// after it or the rest is changed); LC and LA cover exactly their digits; every
// recorded target shows in the text.
TEST(DesasmInstr, RandomRunsKeepWithinTheirInstruction)
{
    std::mt19937 random(20261217);
    std::uniform_int_distribution<int> nibble(0, 15);
    std::uniform_int_distribution<uint32_t> anyAddress(0, 0xFFFFF);
    for (int round = 0; round < 50000; ++round) {
        std::vector<uint8_t> run(22);
        for (auto& n : run)
            n = static_cast<uint8_t>(nibble(random));
        // Bias towards the long and nested groups.
        if (round % 4 == 0) {
            run[0] = 8;
            run[1] = round % 8 == 0 ? 0 : 1;
        }
        const uint32_t start = anyAddress(random);
        uint32_t address = start;
        QByteArrayList labels;
        const QByteArray text = DesasmInstr(run, address, &labels);
        const int length = static_cast<int>((address - start) & 0xFFFFF);
        ASSERT_GE(length, 2);
        ASSERT_LE(length, DesasmMaxInstrLength);

        std::vector<uint8_t> cut(run.begin(), run.begin() + length);
        uint32_t cutAddress = start;
        ASSERT_EQ(DesasmInstr(cut, cutAddress), text);
        ASSERT_EQ(cutAddress, address);

        std::vector<uint8_t> changed = run;
        for (size_t i = length; i < changed.size(); ++i)
            changed[i] = static_cast<uint8_t>(15 - changed[i]);
        uint32_t changedAddress = start;
        ASSERT_EQ(DesasmInstr(changed, changedAddress), text);

        if (text.startsWith("LC ")) {
            ASSERT_EQ(text.size() - 3, length - 2) << text.constData();
        }
        if (text.startsWith("LA ")) {
            ASSERT_EQ(text.size() - 3, length - 5) << text.constData();
        }
        ASSERT_LE(text.size(), DesasmTextMaxLength);
        ASSERT_LE(labels.size(), 1);
        for (const QByteArray& label : labels)
            ASSERT_TRUE(label.size() == 5 && text.endsWith(label)) << text.constData();
    }
}

} // namespace
