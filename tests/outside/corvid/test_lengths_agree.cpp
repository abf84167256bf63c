// Four tables know how long a Corvid instruction is: the CPU core's decoder,
// the engine's disassembler, the helper library's disassembler and the
// assembler's instruction set. They are written separately, so nothing but
// this test keeps them together: each is held to the core's lengths.
#include "Decode.h"

#include "Disassembler.h"
#include "asm/Assembler.h"
#include "asm/InstructionSet.h"
#include "asm_test_support.h"

#include <Desasm.h>

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

using Nibbles = std::vector<uint8_t>;

// The core's length depends on the first five nibbles only (the digit count
// of LC and LA is the longest reach): every instruction is one of these
// prefixes, padded to the longest instruction with `tail`.
constexpr uint32_t PrefixCount = 1u << 20;
constexpr size_t Padded = 24;

Nibbles instructionOf(uint32_t prefix, uint8_t tail)
{
    Nibbles n(Padded, tail);
    for (int i = 0; i < 5; ++i)
        n[size_t(i)] = uint8_t((prefix >> (4 * (4 - i))) & 15);
    return n;
}

std::string prefixText(uint32_t prefix)
{
    char text[6];
    std::snprintf(text, sizeof text, "%05X", prefix);
    return text;
}

int engineLength(const Nibbles& n)
{
    TDesasmLine line;
    uint32_t address = 0x40000;
    DesasmInstrInto(n, address, line);
    return line.length;
}

int helperLength(const Nibbles& n)
{
    constexpr uint32_t At = 0x40000;
    const qmh::SymbolList symbols;
    qmh::Disassembler disassembler([&n](uint32_t address) { return uint32_t(n.at(address - At)); }, symbols);
    char text[64];
    return int(disassembler.disassemble(At, sizeof text, text) - At);
}

// The reserved codes where the helper library prints "Unkown:" and consumes
// fewer nibbles than the core reads: 8081n for n from 1 (the core's service
// gate and break take a sixth nibble) and 81Afk for k from 3 (the core reads
// the register nibble of every 81Afk).
bool helperReadsItsOwnLength(uint32_t prefix)
{
    const uint32_t first4 = prefix >> 4, fifth = prefix & 15;
    if (first4 == 0x8081)
        return fifth != 0;
    return (prefix >> 8) == 0x81A && fifth >= 3;
}

TEST(InstructionLengths, TheEnginesDisassemblerReadsTheCoresLengths)
{
    int mismatches = 0;
    for (uint32_t prefix = 0; prefix < PrefixCount && mismatches < 20; ++prefix)
        for (uint8_t tail : {uint8_t(0), uint8_t(15)}) {
            const Nibbles n = instructionOf(prefix, tail);
            const int core = corvid::instructionLength(n.data());
            const int engine = engineLength(n);
            if (engine != core) {
                ++mismatches;
                ADD_FAILURE() << prefixText(prefix) << ": core " << core << ", engine " << engine;
            }
        }
}

TEST(InstructionLengths, TheHelperLibrarysDisassemblerReadsTheCoresLengthsOutsideItsOwnRows)
{
    int mismatches = 0;
    std::vector<std::string> ownRows;
    for (uint32_t prefix = 0; prefix < PrefixCount && mismatches < 20; ++prefix) {
        const Nibbles n = instructionOf(prefix, 0);
        const int core = corvid::instructionLength(n.data());
        const int helper = helperLength(n);
        if (helperReadsItsOwnLength(prefix)) {
            EXPECT_EQ(helper, 5) << prefixText(prefix) << ": an Unkown: row reads the pattern it prints";
            EXPECT_EQ(core, 6) << prefixText(prefix);
        } else if (helper != core) {
            ++mismatches;
            ADD_FAILURE() << prefixText(prefix) << ": core " << core << ", helper library " << helper;
        }
    }
}

// Every fixed form of the assembler's instruction set, found by the text the
// engine's disassembler prints, has the core's length; a test form's offset
// ends the instruction.
TEST(InstructionLengths, TheAssemblersFormsHaveTheCoresLengths)
{
    int forms = 0, mismatches = 0;
    for (uint32_t prefix = 0; prefix < PrefixCount && mismatches < 20; ++prefix) {
        const Nibbles n = instructionOf(prefix, 0);
        uint32_t address = 0x40000;
        std::string text = DesasmInstr(n, address).toStdString();
        const toolchain::casm::InstrForm* form = toolchain::casm::findInstruction(text);
        if (!form && text.find_first_of(" \t") != std::string::npos)
            form = toolchain::casm::findInstruction(text.substr(0, text.find_first_of(" \t")));
        if (!form)
            continue;
        ++forms;
        const int formLength = form->kind == toolchain::casm::InstrForm::Kind::Test ? form->offsetAt + 2
                                                                                   : int(form->nibbles.size());
        Nibbles encoded = form->nibbles;
        encoded.resize(Padded, 0);
        const int core = corvid::instructionLength(encoded.data());
        if (formLength != core) {
            ++mismatches;
            ADD_FAILURE() << text << ": core " << core << ", assembler " << formLength;
        }
    }
    EXPECT_GT(forms, 0) << "the forms are found by the engine's texts";
}

// The forms with operands (loads of every length, pointer loads, jumps of
// every reach, tests with their offset) are assembled from the engine's text:
// walking the object with the core's lengths finds every line again.
class AssembledLengths : public asmtest::ScratchDir {};

TEST_F(AssembledLengths, TheAssemblersOperandFormsHaveTheCoresLengths)
{
    std::vector<Nibbles> table;
    auto u = [](int v) { return uint8_t(v); };
    for (int n = 0; n < 16; ++n) {
        Nibbles lc = {3, u(n)}, la = {8, 0, 8, 2, u(n)};
        for (int k = 0; k <= n; ++k) {
            lc.push_back(u((k * 7 + n) & 15));
            la.push_back(u((k * 5 + 3) & 15));
        }
        table.push_back(lc);
        table.push_back(la);
    }
    for (int d : {0x9, 0xD})
        table.push_back({1, u(d), 0xA, 0x5});
    for (int d : {0xA, 0xE})
        table.push_back({1, u(d), 1, 2, 3, 0xF});
    for (int d : {0xB, 0xF})
        table.push_back({1, u(d), 1, 2, 3, 4, 0xC});
    for (const Nibbles& j : std::vector<Nibbles>{
             {4, 6, 0}, {5, 0xF, 0xF}, {6, 0, 0, 8}, {7, 1, 0, 0}, {8, 12, 0, 0, 0, 8}, {8, 14, 1, 0, 0, 0},
             {8, 13, 1, 2, 3, 4, 5}, {8, 15, 0xD, 9, 2, 0, 0}, {8, 3, 1, 0xE, 0xF}, {8, 6, 3, 0, 8},
             {8, 10, 2, 2, 0}, {9, 7, 8, 6, 0}, {8, 0, 8, 6, 5, 4, 1}, {2, 7}, {8, 0, 12, 3}})
        table.push_back(j);

    constexpr uint32_t Start = 0x1A2AD;
    std::string source = "\tABS\t#1A2AD\n";
    std::vector<std::string> texts;
    uint32_t address = Start;
    for (const Nibbles& n : table) {
        Nibbles padded = n;
        padded.resize(Padded, 0);
        ASSERT_EQ(corvid::instructionLength(padded.data()), int(n.size())) << asmtest::nibbleText(n);
        texts.push_back(DesasmInstr(padded, address).toStdString());
        source += "\t" + texts.back() + "\n";
    }
    write("lengths.a", source);
    toolchain::casm::AsmOptions options;
    options.source = "lengths.a";
    const toolchain::casm::AsmOutput out = toolchain::casm::assemble(options);
    ASSERT_TRUE(out.errors.empty()) << out.errors.front();

    Nibbles code = out.module.code;
    code.resize(code.size() + Padded, 0);
    size_t at = 0;
    address = Start;
    for (const std::string& text : texts) {
        ASSERT_LT(at, out.module.code.size()) << text;
        const int core = corvid::instructionLength(code.data() + at);
        const Nibbles slice(code.begin() + long(at), code.begin() + long(at) + long(Padded));
        uint32_t again = address;
        EXPECT_EQ(DesasmInstr(slice, again).toStdString(), text) << "the core's length of the line before is not the assembler's";
        at += size_t(core);
        address += uint32_t(core);
    }
    EXPECT_EQ(at, out.module.code.size());
}

} // namespace
