// Assembling what the disassembler prints gives back the same nibbles, for
// every instruction family and field of the Corvid instruction set.

#include "asm/Assembler.h"
#include "asm_test_support.h"

#include <Desasm.h>

#include <array>

namespace {

using Nibbles = std::vector<uint8_t>;

// One encoding per distinct text: forms that print like a shorter one
// (DAT0=A.A in four nibbles, field codes 8..14 that print no field) and
// opcodes without text are left out.
std::vector<Nibbles> instructionTable()
{
    std::vector<Nibbles> t;
    auto add = [&t](Nibbles n) { t.push_back(std::move(n)); };
    auto u = [](int v) { return static_cast<uint8_t>(v); };
    const std::array<int, 9> fields = {0, 1, 2, 3, 4, 5, 6, 7, 15};
    for (int x = 0; x < 16; ++x) {
        // 0E opens the four-nibble field family added next, so it is no instruction by itself.
        if (x != 14)
            add({0, u(x)});
        for (int f : fields)
            add({0, 14, u(f), u(x)});
        add({1, 0, u(x)});
        add({1, 1, u(x)});
        add({1, 2, u(x)});
        add({1, 3, u(x)});
        add({1, 4, u(x)});
        // With x below 8 the last nibble is a field code; 6 is the A field, which prints like the
        // shorter 14x form. From 8 up it is a count less one, so 1584 is DAT0=A.5 and the sixteen
        // values differ.
        for (int f = 0; f < 16; ++f)
            if (x >= 8 || (f != 6 && f != 15 && (f < 8)))
                add({1, 5, u(x), u(f)});
        add({1, 6, u(x)});
        add({1, 7, u(x)});
        add({1, 8, u(x)});
        add({1, 12, u(x)});
        add({2, u(x)});
        for (int a = 0; a < 16; ++a) {
            add({9, u(a), u(x), 3, 1});
            add({10, u(a), u(x)});
            add({11, u(a), u(x)});
        }
        add({12, u(x)});
        add({13, u(x)});
        add({14, u(x)});
        add({15, u(x)});
        add({8, 2, u(x)});
        add({8, 3, u(x), 0xE, 0xF});
        add({8, 4, u(x)});
        add({8, 5, u(x)});
        add({8, 6, u(x), 0, 8});
        add({8, 7, u(x), 0, 0});
        add({8, 8, u(x), 0x7, 0x7});
        add({8, 9, u(x), 5, 0});
        add({8, 10, u(x), 2, 0});
        add({8, 11, u(x), 0, 0});
        // 8, 12, 13 and 15 lead into longer encodings, which the loops below add.
        if (x != 8 && x != 12 && x != 13 && x != 15)
            add({8, 0, u(x)});
        if (x >= 8 && x != 8) {
        }
        if (x < 8 || x >= 12)
            add({8, 1, u(x)});
        if (x >= 2 && x <= 7)
            add({8, 1, 11, u(x)});
    }
    for (int n = 0; n < 16; ++n)
        for (int c : {12, 13, 15})
            add({8, 0, u(c), u(n)});
    for (int x : {0, 3, 12, 13, 14, 15})
        add({8, 0, 8, u(x)});
    add({8, 0, 8, 1, 0});
    for (int n = 1; n <= 3; ++n)
        add({8, 0, 8, 1, u(n), 0});
    // The fifth nibble is a bit number, as in 80843 for ABIT=0.3. The second group are tests and
    // carry a two-nibble jump, low nibble first: 4, 1 is 0x14.
    for (int b = 0; b < 16; ++b) {
        for (int x : {4, 5, 8, 9})
            add({8, 0, 8, u(x), u(b)});
        for (int x : {6, 7, 10, 11})
            add({8, 0, 8, u(x), u(b), 4, 1});
    }
    for (int f : fields)
        for (int r = 0; r < 16; ++r) {
            // The last nibble is the constant less one: 818F24 is C=C+5.A. r ^ 5 merely varies it
            // with the register, so r = 2 gives 7, a constant of 8.
            if ((r & 7) < 4)
                add({8, 1, 8, u(f), u(r), u(r ^ 5)});
            if (r < 4 && f != 7)  // ASRB.W is the short 81C form
                add({8, 1, 9, u(f), u(r)});
            for (int op = 0; op < 3 && f != 7; ++op)  // .W prints like the short 10r/11r/12r forms
                add({8, 1, 10, u(f), u(op), u(r)});
        }
    // Loads of every length, the pointer loads, and jumps both ways.
    for (int n = 0; n < 16; ++n) {
        // The count nibble n stands for n + 1 digits, hence k <= n. For n = 1 the LC is 3 1 1 8,
        // which loads 81 because the low digit comes first.
        Nibbles lc = {3, u(n)}, la = {8, 0, 8, 2, u(n)};
        for (int k = 0; k <= n; ++k) {
            lc.push_back(u((k * 7 + n) & 15));
            la.push_back(u((k * 5 + 3) & 15));
        }
        add(lc);
        add(la);
    }
    for (int d : {0x9, 0xD})
        add({1, u(d), 0xA, 0x5});
    for (int d : {0xA, 0xE})
        add({1, u(d), 1, 2, 3, 0xF});
    for (int d : {0xB, 0xF})
        add({1, u(d), 1, 2, 3, 4, 0xC});
    // Displacements are signed with the low nibble first: 4 0 8 holds 0x80, which is -128, and 5 F
    // F holds -1. The entries with 8 13 and 8 15 have a five-nibble absolute address instead.
    for (const Nibbles& j : std::vector<Nibbles>{{4, 0, 0},       {5, 0, 0},       {4, 6, 0},       {5, 0xF, 0xF},
                                                 {4, 0, 8},       {6, 3, 2, 1},    {6, 0, 0, 8},    {7, 0xF, 0xF, 0xF},
                                                 {7, 1, 0, 0},    {8, 12, 1, 2, 3, 4}, {8, 12, 0, 0, 0, 8},
                                                 {8, 14, 0xF, 0xF, 0xF, 0xF}, {8, 14, 1, 0, 0, 0},
                                                 {8, 13, 1, 2, 3, 4, 5},      {8, 15, 0xD, 9, 2, 0, 0}})
        add(j);
    return t;
}

// Gives both tests a scratch directory, since the assembler reads its source from a file.
class AsmRoundTrip : public asmtest::ScratchDir {};

TEST_F(AsmRoundTrip, EveryFamilyAssemblesBackToItsNibbles)
{
    // The whole table as one program, each instruction disassembled where it
    // lands; once in the middle of memory, once running over the end of the
    // address space, where jump targets wrap.
    const std::vector<Nibbles> table = instructionTable();
    // 0xFFF00 leaves 256 nibbles before the wrap, which the table far exceeds.
    for (uint32_t start : {0x1A2ADu, 0xFFF00u}) {
        std::string source = "\tABS\t#" + QByteArray::number(start, 16).toUpper().toStdString() + "\n";
        std::vector<std::string> texts;
        uint32_t address = start;
        for (const Nibbles& n : table) {
            Nibbles padded = n;
            // The longest entry, LA with sixteen digits, has 21 nibbles, so 22 covers every entry.
            // The zeros must not be read as part of the instruction, which the length check below
            // ensures.
            padded.resize(22, 0);
            const uint32_t before = address;
            const QByteArray text = DesasmInstr(padded, address);
            ASSERT_FALSE(text.isEmpty()) << asmtest::nibbleText(n);
            // DesasmInstr moves address on by what it read. The mask keeps the length right across
            // the wrap: from FFFFE to 00001 is 3.
            ASSERT_EQ((address - before) & 0xFFFFF, n.size()) << text.toStdString();
            texts.push_back(text.toStdString());
            source.append("\t").append(text.toStdString()).append("\n");
        }
        write("table.a", source);
        toolchain::casm::AsmOptions options;
        options.source = "table.a";
        const toolchain::casm::AsmOutput out = toolchain::casm::assemble(options);
        ASSERT_TRUE(out.errors.empty()) << out.errors.front();
        size_t at = 0;
        // Comparing slice by slice lets a failure name the instruction; the bound check comes
        // first so that a short output is not read past its end.
        for (size_t k = 0; k < table.size(); ++k) {
            ASSERT_LE(at + table[k].size(), out.module.code.size());
            const Nibbles got(out.module.code.begin() + static_cast<long>(at),
                              out.module.code.begin() + static_cast<long>(at + table[k].size()));
            ASSERT_EQ(asmtest::nibbleText(got), asmtest::nibbleText(table[k])) << texts[k];
            at += table[k].size();
        }
        EXPECT_EQ(at, out.module.code.size());
    }
}

TEST_F(AsmRoundTrip, DisassembledProgramReassemblesWhole)
{
    // A run of instructions disassembled one after the other and assembled
    // as one source gives the same run.
    const Nibbles program = {0xA, 0xF, 0, 3, 4, 0xF, 0, 0, 0, 0, 4, 2, 0, 9, 7, 8, 0xD, 0xF, 0x8, 0xF,
                             0xD, 0x9, 0x2, 0, 0, 6, 0xC, 0xF, 0xF, 0, 1};
    std::string source = "\tABS\t#1A2AD\n";
    uint32_t address = 0x1A2AD;
    size_t pos = 0;
    while (pos < program.size()) {
        Nibbles window(program.begin() + static_cast<long>(pos), program.end());
        // Cuts a long remainder down to 22 nibbles and fills a short one with zeros.
        window.resize(22, 0);
        const uint32_t before = address;
        source.append("\t").append(DesasmInstr(window, address).toStdString()).append("\n");
        pos += (address - before) & 0xFFFFF;
    }
    // The zero fill could let a last instruction run beyond the program, so the walk has to end
    // exactly on its last nibble.
    ASSERT_EQ(pos, program.size());
    write("prog.a", source);
    toolchain::casm::AsmOptions options;
    options.source = "prog.a";
    const auto out = toolchain::casm::assemble(options);
    ASSERT_TRUE(out.errors.empty()) << out.errors.front();
    EXPECT_EQ(asmtest::nibbleText(out.module.code), asmtest::nibbleText(program));
}

} // namespace
