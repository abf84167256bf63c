// The assembler's source syntax, directives, listing and error reports.

#include "asm/Assembler.h"
#include "asm/ObjectModule.h"
#include "asm_test_support.h"

#include <random>

namespace {

using asmtest::nibbleText;
using toolchain::casm::AsmOptions;
using toolchain::casm::AsmOutput;
using toolchain::casm::assemble;

// Feeds small sources to the assembler and compares the nibbles, fixups, entries, listing and
// error texts that come back. Tests for one source go through assembleText, or through code when
// only the nibbles of an error-free source matter; those with includes or a listing name write
// their files and fill the options themselves. Expected nibbles stand in memory order, low digit
// first.
class AsmSource : public asmtest::ScratchDir {
protected:
    // The file name matters to the caller, because error texts begin with it: "t.a: 2: ..." unless
    // another name is passed.
    AsmOutput assembleText(const std::string& text, const std::string& name = "t.a")
    {
        write(name, text);
        AsmOptions options;
        options.source = name;
        options.listing = toolchain::casm::AsmOptions{}.listing;
        return assemble(options);
    }
    // EXPECT is used because ASSERT can't return from a function with a result; after an error the
    // caller still gets the code and goes on comparing.
    std::string code(const std::string& text)
    {
        const AsmOutput out = assembleText(text);
        EXPECT_TRUE(out.errors.empty()) << (out.errors.empty() ? "" : out.errors.front());
        return nibbleText(out.module.code);
    }
};

TEST_F(AsmSource, InstructionsInTheDisassemblersSpelling)
{
    // The disassembler's own examples, assembled where it printed them.
    const struct {
        const char* text;
        // Hex digits for ABS. They matter for relative jumps, whose nibbles depend on where the
        // instruction stands.
        const char* address;
        const char* nibbles;
    } cases[] = {
        {"GOC .1A2B3", "1A2AD", "450"},     {"?A=0.W -> .1A2B3", "1A2AA", "97860"}, {"?A=0.W RTY", "1A2AA", "97800"},
        {"GOTO 10124", "10000", "6321"},    {"LC 0000F", "00000", "34F0000"},        {"P=15", "00000", "2F"},
        {"DAT0=A.A", "00000", "140"},       {"DAT0=A.W", "00000", "1507"},           {"DAT0=A.5", "00000", "1584"},
        {"A+B.W", "00000", "A70"},          {"A=0.W", "00000", "AF0"},               {"ABIT=0.3", "00000", "80843"},
        {"C=C+5.A", "00000", "818F24"},     {"C&&A.W", "00000", "0E72"},             {"LC A5", "00000", "315A"},
        {"D0+16", "00000", "16F"},          {"C=DAT1.1", "00000", "15F0"},           {"HST=0.15", "00000", "82F"},
        {"RSI", "00000", "80810"},          {"LOADFile", "00000", "808110"}, {"LOADFile.2", "00000", "808112"}, {"DebugBreak.15", "00000", "80813F"},         {"A+B.A", "00000", "C0"},
        {"A=0 W", "00000", "AF0"},          {"?A=0 W GOYES .1A2B3", "1A2AA", "97860"},
        {"LA 12", "00000", "8082121"},      {"D1=12345", "00000", "1F54321"},        {"D0=(2)#1F", "00000", "19F1"},
        {"LC(5) #12345", "00000", "3454321"}, {"GOSBVL 0679B", "00000", "8FB9760"}, {"XM=0", "00000", "821"},
    };
    // For GOC .1A2B3 at 1A2AD the displacement counts from its own field at 1A2AE, so it is 5 and
    // the code is 4, then 50 with the low nibble first.
    for (const auto& c : cases)
        EXPECT_EQ(code(std::string("\tABS #") + c.address + "\n\t" + c.text + "\n"), c.nibbles) << c.text;
}

TEST_F(AsmSource, LabelsDataAndExpressions)
{
    const AsmOutput out = assembleText(
        "* data of every kind\n"
        "=START\tCON(5)\t=DOBINT\n"
        "Two\tEQU\t2\n"
        "\tCON(2)\tTwo*8+#1\n"
        "\tREL(5)\tEnd\n"
        "\tNIBHEX\t1234\n"
        "\tNIBASC\t'A b'\n"
        "\tDC RomId 200\n"
        "\tCP=20004\n"
        "\tDCCP 1 Base\n"
        "\tCON(5)\tBase+#3\n"
        "\tCON(3)\tRomId\n"
        "*Local\tGOTO End\n"
        "End\tRTN\n"
        "=Alias\tEQU\t=START+5\n");
    // Two*8+#1 is 17, or 11 in hex. The REL field lies at 7 and End at 34, so it holds 27, 0x1B,
    // written B1000. Each character of NIBASC gives its low nibble first: A, 0x41, becomes 14. The
    // GOTO at 30 counts from 31 and so holds 3.
    ASSERT_TRUE(out.errors.empty()) << out.errors.front();
    // DOBINT is left to the linker; REL(5) End counts from its own field.
    EXPECT_EQ(nibbleText(out.module.code), "00000" "11" "B1000" "1234" "140226" "70002" "002" "6300" "01");
    ASSERT_EQ(out.module.fixups.size(), 1u);
    EXPECT_EQ(out.module.fixups[0].value.external, "DOBINT");
    EXPECT_EQ(out.module.fixups[0].offset, 0u);
    // Globals: the labels written =NAME and the message bases of DCCP.
    ASSERT_EQ(out.module.entries.size(), 3u);
    // Entries come sorted by name, not in source order. baseFactor 1 means the value moves with
    // the module, as Alias does at START + 5; 0 means an absolute value, as for Base, which takes
    // its 20004 from the CP= line.
    EXPECT_EQ(out.module.entries[0].name, "Alias");
    EXPECT_EQ(out.module.entries[0].value.constant, 5);
    EXPECT_EQ(out.module.entries[0].value.baseFactor, 1);
    EXPECT_EQ(out.module.entries[1].name, "Base");
    EXPECT_EQ(out.module.entries[1].value.constant, 0x20004);
    EXPECT_EQ(out.module.entries[1].value.baseFactor, 0);
    EXPECT_EQ(out.module.entries[2].name, "START");
}

TEST_F(AsmSource, EntryPointListDefinesAbsoluteEntries)
{
    // Words after the value are ignored, leading zeros don't change it, and a line that starts
    // with a star is a comment even when it holds an EQU, so BAR defines nothing.
    const AsmOutput out = assembleText("* Entry point list\r\n"
                                       "=DOCOL\t\tEQU\t#02D9D     sup\r\n"
                                       "=~xFOO\tEQU\t#0003120 partial match\r\n"
                                       "* problem\t=BAR\t\tEQU\t#12345\r\n"
                                       "=SEMI\t\tEQU\t#0312B\r\n");
    ASSERT_TRUE(out.errors.empty()) << out.errors.front();
    EXPECT_TRUE(out.module.code.empty());
    ASSERT_EQ(out.module.entries.size(), 3u);
    EXPECT_EQ(out.module.entries[0].name, "DOCOL");
    EXPECT_EQ(out.module.entries[0].value.constant, 0x02D9D);
    EXPECT_EQ(out.module.entries[0].value.baseFactor, 0);
    EXPECT_EQ(out.module.entries[2].name, "~xFOO");
    EXPECT_EQ(out.module.entries[2].value.constant, 0x3120);
}

TEST_F(AsmSource, FreeFormBetweenAssemblemAndKal)
{
    // $(5)#3 writes a value low nibble first, while $12 puts its digits down as they stand. Here
    // is at 8 and the GOC at 17, so the displacement from 18 is -10, 0xF6, written 6F. The comment
    // in (* *) may cross a line end.
    EXPECT_EQ(code("\tASSEMBLEM $(5)#3 A=0.W % comment\n"
                   "*Here LC 00001 (* a comment\n over two lines *) $12 GOC Here\n"
                   "!KAL this is KAL again\n"
                   "\tRTN\n"),
              "30000" "AF0" "3410000" "12" "46F" "01");
}

TEST_F(AsmSource, LineFormInTheClassicSpelling)
{
    // Fields and counts as words of their own, arithmetic written long, and
    // a test whose GOYES or RTNYES stands on the next line.
    EXPECT_EQ(code("Top\tA=A+B\tA\n"
                   "\tC=DAT1\t5\n"
                   "\t?ST=0\t3\n"
                   "\tGOYES\tTop\n"
                   "\t?A=0\tW\n"
                   "* a comment between\n"
                   "\tRTNYES\n"),
              "C0" "15F4" "8637F" "97800");
    const AsmOutput out = assembleText("\t?A=0.W\n\tRTN\n\tGOYES\tFoo\n\t?B=0.W\n");
    ASSERT_EQ(out.errors.size(), 3u);
    EXPECT_EQ(out.errors[0], "t.a: 2: Test without GOYES or RTNYES");
    EXPECT_EQ(out.errors[1], "t.a: 3: GOYES without a test before it");
    EXPECT_EQ(out.errors[2], "t.a: 4: Test without GOYES or RTNYES");
}

TEST_F(AsmSource, BlocksWithUpExitAndSkips)
{
    // UP jumps to the start of the block: the field at 5 holds -5, written BF. EXIT jumps behind
    // the closing brace: from 8 on to 11 is 3. SKC{ has to pass both the RTN and the GOTO that
    // }SKELSE{ puts in, so its 8 leads from 25 to 33, where RTNSC stands.
    EXPECT_EQ(code("\tASSEMBLEM\n"
                   " { A=0.A ?A=0.A UP EXIT }\n"
                   " SKIP{ C=0.A }\n"
                   " ?B=0.A SKIPYES{ B+1.A }\n"
                   " SKC{ RTN }SKELSE{ RTNSC }\n"
                   "!KAL\n"),
              "D0" "8A8BF" "6300" "6500" "D2" "8A940" "E5" "480" "01" "6500" "02");
    const AsmOutput out = assembleText("\tASSEMBLEM } UP {\n!KAL\n");
    ASSERT_EQ(out.errors.size(), 3u);
    EXPECT_EQ(out.errors[0], "t.a: 1: } without {");
    EXPECT_EQ(out.errors[1], "t.a: 1: UP outside of a block");
    // The open brace is reported at !KAL, where the free-form part ends.
    EXPECT_EQ(out.errors[2], "t.a: 2: Missing } for 1 block(s)");
}

TEST_F(AsmSource, EntryNamesMayHoldOperatorCharacters)
{
    // A plus at the very end belongs to the name, as in x+, but one followed by a number is
    // arithmetic, so Base+#3 splits into the name and the constant 3.
    const AsmOutput out = assembleText("\tCON(5)\t=%-1=case\n\tCON(5)\t=x+\n\tCON(5)\t=Base+#3\n");
    ASSERT_TRUE(out.errors.empty()) << out.errors.front();
    ASSERT_EQ(out.module.fixups.size(), 3u);
    EXPECT_EQ(out.module.fixups[0].value.external, "%-1=case");
    EXPECT_EQ(out.module.fixups[1].value.external, "x+");
    EXPECT_EQ(out.module.fixups[2].value.external, "Base");
    EXPECT_EQ(out.module.fixups[2].value.constant, 3);
    // In parentheses, as the compiler writes names with operator characters.
    const AsmOutput paren = assembleText("\tCON(5)\t(=%-1=case)\n\tCON(5)\t(=a+b)+#2\n*L\tCON(5)\t(*E)-(*L)\n*E\n");
    ASSERT_TRUE(paren.errors.empty()) << paren.errors.front();
    ASSERT_EQ(paren.module.fixups.size(), 2u);
    EXPECT_EQ(paren.module.fixups[0].value.external, "%-1=case");
    EXPECT_EQ(paren.module.fixups[1].value.external, "a+b");
    EXPECT_EQ(paren.module.fixups[1].value.constant, 2);
    // The first two fields, ten nibbles, wait for the linker. Both labels of the third are local,
    // so their difference, 15 - 10, is known at once and needs no fixup.
    EXPECT_EQ(nibbleText(paren.module.code).substr(10), "50000");
}

TEST_F(AsmSource, PathologicalExpressionsFailQuickly)
{
    std::string chain = "\tCON(5)\t";
    // Each plus may be an operator or part of a name, so trying every reading of 40 of them would
    // double the work at each step. The two long runs of parentheses and signs test deep nesting
    // instead. Each line has to end in one error.
    for (int k = 0; k < 40; ++k)
        chain += "=a+";
    chain += ")\n\tCON(5)\t" + std::string(5000, '(') + "1\n\tCON(5)\t" + std::string(5000, '-') + "1\n";
    const AsmOutput out = assembleText(chain);
    EXPECT_EQ(out.errors.size(), 3u);
}

TEST_F(AsmSource, ErrorsNameFileAndLine)
{
    write("main.a", "\tA=0.W\n\tFROB.W\n\tGOTO Nowhere\n\tINCLUDE missing.a\n\tGOC Far\n\tBSS 200\nFar\tRTN\n");
    AsmOptions options;
    options.source = "main.a";
    options.listing = "main.l";
    const AsmOutput out = assemble(options);
    // Far lies at 210 and the GOC field at 8; the distance of 202 is more than the 127 that two
    // signed nibbles can hold.
    ASSERT_EQ(out.errors.size(), 4u);
    EXPECT_EQ(out.errors[0], "main.a: 2: Unknown instruction FROB.W");
    EXPECT_EQ(out.errors[1], "main.a: 3: Unknown label Nowhere");
    EXPECT_EQ(out.errors[2], "main.a: 4: Can not open include file missing.a");
    EXPECT_EQ(out.errors[3], "main.a: 5: Jump out of range");
    // Each error also stands in the listing, followed by one continuation line.
    const std::string l = out.listing;
    const auto e = l.find("ERROR: Unknown label Nowhere\r\n");
    ASSERT_NE(e, std::string::npos) << l;
    // The ERROR line has 30 characters with its line end, so this reads the start of the line
    // after it.
    EXPECT_EQ(l.substr(e + 30, 23), "       in main.a line 3");
    // The position marker of the line stands before its error, so that the
    // editor's error scan names the right line.
    EXPECT_NE(l.find("      * File main.a 3\r\nERROR: Unknown label Nowhere"), std::string::npos) << l;
    EXPECT_NE(l.find("      * File main.a 2\r\nERROR: Unknown instruction FROB.W"), std::string::npos) << l;
    EXPECT_NE(l.find("      * File main.a 4\r\nERROR: Can not open include file"), std::string::npos) << l;
    // Addresses after an error stay where they belong: Far at 3 + 4 + 3 + 200.
    EXPECT_NE(l.find(" 000D2 01"), std::string::npos) << l;
}

// In code that a compiler generated, an error names the source line of the
// last "* File" marker (where the developer can mend it), then the line of
// the generated file; the listing keeps the generated file's line.
TEST_F(AsmSource, ErrorsInGeneratedCodeNameTheSourceLine)
{
    // A relative name in a marker is taken from the generated file's directory, so prog.s becomes
    // gen/prog.s; an absolute one stays as it is.
    write("gen/prog.a", "* Compiled by vudodor from prog.s\r\n* File prog.s 4\r\n\tCON(5)\t=DOCOL\r\n"
                        "* File prog.s 7\r\n\tFROB.W\r\n* File /abs/other.s 2\r\n\tGOTO Nowhere\r\n");
    AsmOptions options;
    options.source = "gen/prog.a";
    options.listing = "gen/prog.l";
    const AsmOutput out = assemble(options);
    ASSERT_EQ(out.errors.size(), 2u);
    EXPECT_EQ(out.errors[0], "gen/prog.s: 7: Unknown instruction FROB.W (gen/prog.a line 5)");
    EXPECT_EQ(out.errors[1], "/abs/other.s: 2: Unknown label Nowhere (gen/prog.a line 7)");
    EXPECT_NE(out.listing.find("ERROR: Unknown instruction FROB.W\r\n       in gen/prog.a line 5"), std::string::npos)
        << out.listing;
}

TEST_F(AsmSource, SelfIncludeStopsAtTheNestingLimit)
{
    write("self.a", "\tRTN\n\tINCLUDE self.a\n");
    AsmOptions options;
    options.source = "self.a";
    const AsmOutput out = assemble(options);
    ASSERT_EQ(out.errors.size(), 1u);
    EXPECT_EQ(out.errors[0], "self.a: 2: Includes nested too deeply at self.a");
    // Each copy puts out its RTN before it includes the next: the outer file and 16 nested ones
    // make 17 times 2 nibbles. Only the innermost INCLUDE is refused, hence the single error.
    EXPECT_EQ(out.module.code.size(), 2u * 17u);
}

TEST_F(AsmSource, ListingMapsEveryCodeLineOfBothSources)
{
    write("part.a", "* included part\n\tC=0.A\n\tRTN\n");
    // PART.A differs in case from the file on disk; the include still finds it, and the markers
    // show the name part.a.
    write("main.a", "=Main\tA=0.A\n\tINCLUDE PART.A\n\tB=0.A\n");
    AsmOptions options;
    options.source = "main.a";
    options.listing = "main.l";
    const AsmOutput out = assemble(options);
    ASSERT_TRUE(out.errors.empty()) << out.errors.front();
    EXPECT_EQ(nibbleText(out.module.code), "D0" "D2" "01" "D1");
    // Listing numbers run on through both files, while the markers give each file's own line. Only
    // lines with code get a marker, so the INCLUDE and the comment have none.
    const std::string expected = "Corvid assembler listing of main.a\r\n"
                                 "\r\n"
                                 "      * File main.a 1\r\n"
                                 "    1 00000 D0               =Main\tA=0.A\r\n"
                                 "    2 00002                  \tINCLUDE PART.A\r\n"
                                 "    3                        * included part\r\n"
                                 "      * File part.a 2\r\n"
                                 "    4 00002 D2               \tC=0.A\r\n"
                                 "      * File part.a 3\r\n"
                                 "    5 00004 01               \tRTN\r\n"
                                 "      * File main.a 3\r\n"
                                 "    6 00006 D1               \tB=0.A\r\n";
    EXPECT_EQ(out.listing, expected);
}

TEST_F(AsmSource, CompilerMarkersPassThroughAndAbsoluteListingsShowAddresses)
{
    const AsmOutput out = assembleText("\tABS #80100\n* File prog.s 4\n\tCON(5)\t#2D9D\n* File prog.s 5\n\tRTN\n");
    ASSERT_TRUE(out.errors.empty()) << out.errors.front();
    // A source that brings its own markers gets none for t.a, which would compete with those
    // naming prog.s.
    EXPECT_EQ(out.listing.find("* File t.a"), std::string::npos) << out.listing;
    EXPECT_NE(out.listing.find("    2                        * File prog.s 4\r\n    3 80100 D9D20"), std::string::npos)
        << out.listing;
    EXPECT_TRUE(out.module.absolute);
    EXPECT_EQ(out.module.origin, 0x80100u);
}

TEST_F(AsmSource, DuplicateLabelsAndBadOperandsAreReported)
{
    const AsmOutput out = assembleText("X\tRTN\nX\tRTN\n\tLC 12G\n\tCON(17)\t1\n\tEQU 4\n");
    ASSERT_EQ(out.errors.size(), 4u);
    EXPECT_EQ(out.errors[0], "t.a: 2: Duplicate label X");
    EXPECT_EQ(out.errors[1], "t.a: 3: Bad hex digits for LC: 12G");
    EXPECT_EQ(out.errors[2], "t.a: 4: Nibble count out of range in CON(17)");
    EXPECT_EQ(out.errors[3], "t.a: 5: EQU without a label");
}

TEST_F(AsmSource, ForwardEquatesAndRelocatableJumpsToAbsoluteAddresses)
{
    const AsmOutput out = assembleText("Size\tEQU\tEnd-Start\nStart\tCON(5)\tSize\n\tGOSUBL 0679B\nEnd\tRTN\n"
                                       "\tCON(5)\tLater\nLater\tEQU\t=Outside+2\n");
    ASSERT_TRUE(out.errors.empty()) << out.errors.front();
    // Size is used before End is known: CON(5) and GOSUBL take 5 + 6 = 11 nibbles, 0xB. The
    // difference of two labels doesn't depend on where the module lands.
    EXPECT_EQ(nibbleText(out.module.code).substr(0, 5), "B0000");
    // The call to a fixed address from relocatable code is the linker's to finish.
    ASSERT_EQ(out.module.fixups.size(), 2u);
    EXPECT_EQ(out.module.fixups[0].kind, toolchain::FixKind::Signed);
    // The call counts from behind its field, at offset 11, so the displacement is 0679B - (base +
    // 11): the base enters with factor -1.
    EXPECT_EQ(out.module.fixups[0].value.baseFactor, -1);
    EXPECT_EQ(out.module.fixups[0].value.constant, 0x0679B - 11);
    // A name equated later to another module's entry.
    EXPECT_EQ(out.module.fixups[1].value.external, "Outside");
    EXPECT_EQ(out.module.fixups[1].value.constant, 2);
}

TEST_F(AsmSource, ObjectTextRoundTripsAndRejectsDamage)
{
    const AsmOutput out = assembleText("=A\tCON(5)\t=B\n\tGOSUBL =C\n");
    ASSERT_TRUE(out.errors.empty());
    const std::string text = toolchain::writeObjectText(out.module);
    const toolchain::ObjModule back = toolchain::readObjectText(text);
    EXPECT_EQ(toolchain::writeObjectText(back), text);
    // Half a text has to be refused, not read as a smaller module.
    EXPECT_THROW(toolchain::readObjectText(text.substr(0, text.size() / 2)), std::runtime_error);
    EXPECT_THROW(toolchain::readObjectText("garbage"), std::runtime_error);
    // The fixed seed repeats the same damage in every run.
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        std::string damaged = text;
        for (int k = 0; k < 3; ++k)
            damaged[random() % damaged.size()] = static_cast<char>(random() % 256);
        // Damaged text may still read as a module or throw runtime_error; both are fine. An
        // exception of another type isn't caught here and fails the test.
        try {
            toolchain::readObjectText(damaged);
        } catch (const std::runtime_error&) {
        }
    }
}

TEST_F(AsmSource, RandomSourcesNeverCrash)
{
    std::mt19937 random(11);
    // Operators, quotes, comment signs and the letters of common instructions make it likelier
    // that the text gets past the first checks into the parser.
    const std::string alphabet = "ABCDPWX=+-.#*()$'\"%;!?<>0123456789 \t\nLCGOTNIEQUREL";
    for (int round = 0; round < 200; ++round) {
        std::string text;
        for (int k = 0; k < 200; ++k)
            text += alphabet[random() % alphabet.size()];
        // The result is dropped on purpose: errors are expected, and the test asks only that
        // assemble returns.
        assembleText(text);
    }
}

} // namespace
