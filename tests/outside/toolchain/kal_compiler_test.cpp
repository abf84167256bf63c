// The KAL compiler: literal forms, definitions, directives, assembly blocks,
// source markers and error texts.

#include "kal_test_support.h"

#include "ToolContext.h"
#include "asm/Assembler.h"
#include "kal/KalLiterals.h"

#include <gtest/gtest.h>

using kaltest::codeLines;
using kaltest::compileText;
using kaltest::joined;

namespace {

// One row of a table test: a source text and the exact lines expected for it, tabs included.
struct CompileCase {
    const char* source;
    const char* code; // code lines joined by " | "
};

// Shared by the three tables below, so a new row needs no test of its own.
class KalCompileTable : public ::testing::TestWithParam<CompileCase> {};

TEST_P(KalCompileTable, EmitsTheObjectNibbles)
{
    kaltest::ScratchDir dir;
    // The assembly also holds "* File" marker lines; codeLines leaves them out, so the expected
    // texts show code alone. The marker lines have their own test further down.
    const kal::CompileResult r = compileText(dir, GetParam().source);
    // The streamed text is evaluated only when the assertion fails, so front() is not reached on
    // an empty list.
    ASSERT_TRUE(r.errors.empty()) << r.errors.front().line << ": " << r.errors.front().text;
    EXPECT_EQ(joined(codeLines(r.assembly)), GetParam().code) << GetParam().source;
}

// Numbers and characters are written lowest nibble first, and a size field counts its own five
// nibbles. "AB" is 5 + 4 = 9, then 14 24 for the codes 41 and 42. ZINT -12 is 5 + 2 digits + 1
// sign = 8, then 2 1 and 9 for minus. The real -2.5E-3 has exponent 1000 - 3 = 997, written 799,
// then its twelve digits reversed and the sign 9. The array's 00024 is 36: 20 nibbles of size,
// type, dimension count and dimension, plus strings of 7 and 9.
INSTANTIATE_TEST_SUITE_P(
    Literals, KalCompileTable,
    ::testing::Values(
        CompileCase{"# 1F", "\tCON(5)\t=DOBINT | \tCON(5)\t#0001F"},
        CompileCase{"42", "\tCON(5)\t=DOBINT | \tCON(5)\t#0002A"},
        CompileCase{"% 1.5", "\tCON(5)\t=DOREAL | \tNIBHEX\t0000000000000510"},
        CompileCase{"% -2.5E-3", "\tCON(5)\t=DOREAL | \tNIBHEX\t7990000000000529"},
        CompileCase{"% 1.E10", "\tCON(5)\t=DOREAL | \tNIBHEX\t0100000000000010"},
        CompileCase{"% 0.", "\tCON(5)\t=DOREAL | \tNIBHEX\t0000000000000000"},
        CompileCase{"\"AB\"", "\tCON(5)\t=DOCSTR | \tNIBHEX\t900001424"},
        CompileCase{"\"\"", "\tCON(5)\t=DOCSTR | \tNIBHEX\t50000"},
        CompileCase{"CHR A", "\tCON(5)\t=DOCHAR | \tNIBHEX\t14"},
        CompileCase{"CHR 41", "\tCON(5)\t=DOCHAR | \tNIBHEX\t14"},
        CompileCase{"CHR )", "\tCON(5)\t=DOCHAR | \tNIBHEX\t92"},
        CompileCase{"ZINT -12", "\tCON(5)\t=DOINT | \tNIBHEX\t80000219"},
        CompileCase{"ZINT 0", "\tCON(5)\t=DOINT | \tNIBHEX\t7000000"},
        CompileCase{"HXS 00004 12AB", "\tCON(5)\t=DOHXS | \tNIBHEX\t90000BA21"},
        CompileCase{"HXS 00000 DUP", "\tCON(5)\t=DOHXS | \tNIBHEX\t50000 | \tCON(5)\t=DUP"},
        CompileCase{"IDNT AB", "\tCON(5)\t=DOIDNT | \tNIBHEX\t201424"},
        CompileCase{"LAM x", "\tCON(5)\t=DOLAM | \tNIBHEX\t1087"},
        CompileCase{"TAG 0 % 512.", "\tCON(5)\t=DOTAG | \tNIBHEX\t1003 | \tCON(5)\t=DOREAL | \tNIBHEX\t2000000000002150"},
        CompileCase{":0:% 512.", "\tCON(5)\t=DOTAG | \tNIBHEX\t1003 | \tCON(5)\t=DOREAL | \tNIBHEX\t2000000000002150"},
        CompileCase{":t:\"A\"", "\tCON(5)\t=DOTAG | \tNIBHEX\t1047 | \tCON(5)\t=DOCSTR | \tNIBHEX\t7000014"},
        CompileCase{"ROMPTR 512 1", "\tCON(5)\t=DOROMP | \tCON(3)\t#200 | \tCON(3)\t#001"},
        CompileCase{"ROMPTR ~xFOO", "\tCON(5)\t=DOROMP | \tCON(6)\t=~xFOO"},
        CompileCase{"FLASHPTR IfMain2", "\tCON(5)\t=DOFLASHP | \tCON(7)\t=^IfMain2"},
        CompileCase{"FLASHPTR 2 7", "\tCON(5)\t=DOFLASHP | \tCON(3)\t#002 | \tCON(4)\t#0007"},
        CompileCase{"PTR 8A0F1", "\tCON(5)\t#8A0F1"},
        CompileCase{"Cmp 00000000000005100000000000000520",
                    "\tCON(5)\t=DOCMP | \tNIBHEX\t01500000000000000250000000000000"},
        CompileCase{"%% 00001 1500000000000000", "\tCON(5)\t=DOEREL | \tNIBHEX\t100000000000000000051"},
        CompileCase{"Ext pointer 00001 00002", "\tCON(5)\t=DOACPTR | \tNIBHEX\t1000020000"},
        CompileCase{"LNReal ZINT 12.ZINT 3", "\tCON(5)\t=DOLNGREAL | \tNIBHEX\t800002107000030"},
        CompileCase{"ARRY [ \"A\" \"BC\" ]",
                    "\tCON(5)\t=DOARRY | \tCON(5)\t#00024 | \tCON(5)\t=DOCSTR | \tCON(5)\t#00001 | \tCON(5)\t#00002"
                    " | \tNIBHEX\t7000014 | \tNIBHEX\t900002434"}));

// The prefix of a reference depends on how the name was declared: a plain word gets "=", a
// LOCALNAME or LOCALLABEL gets "*", even when its definition comes later, and an EXTERNAL starting
// with x becomes a DOROMP pointer to "~" and the name. A name holding "+" is put in parentheses,
// whereas (DUP) and #0=ITE stay bare. DEFINE, xROMID, KAL and comments give no code by themselves.
// Ext is an ordinary word unless it begins the form "Ext pointer".
INSTANTIATE_TEST_SUITE_P(
    Structure, KalCompileTable,
    ::testing::Values(
        CompileCase{":: DUP ;", "\tCON(5)\t=DOCOL | \tCON(5)\t=DUP | \tCON(5)\t=SEMI"},
        CompileCase{"{ }", "\tCON(5)\t=DOLIST | \tCON(5)\t=SEMI"},
        CompileCase{"{ :: ; }", "\tCON(5)\t=DOLIST | \tCON(5)\t=DOCOL | \tCON(5)\t=SEMI | \tCON(5)\t=SEMI"},
        CompileCase{"DOSYMB X [;]", "\tCON(5)\t=DOSYMB | \tCON(5)\t=X | \tCON(5)\t=SEMI"},
        CompileCase{"UNIT X ;", "\tCON(5)\t=DOEXT | \tCON(5)\t=X | \tCON(5)\t=SEMI"},
        CompileCase{"( a comment\n over lines ) DUP ( another ) SWAP", "\tCON(5)\t=DUP | \tCON(5)\t=SWAP"},
        CompileCase{"* a comment line\n(DUP) #0=ITE #1+ROLL", "\tCON(5)\t=(DUP) | \tCON(5)\t=#0=ITE | \tCON(5)\t(=#1+ROLL)"},
        CompileCase{"NULLNAME A :: ;", "=A | \tCON(5)\t=DOCOL | \tCON(5)\t=SEMI"},
        CompileCase{"xNAME B :: ;", "=xB | \tCON(5)\t=DOCOL | \tCON(5)\t=SEMI"},
        CompileCase{"NAMELESS D # 1", "=D | \tCON(5)\t=DOBINT | \tCON(5)\t#00001"},
        CompileCase{":: C ;\nLOCALNAME C :: ;",
                    "\tCON(5)\t=DOCOL | \tCON(5)\t*C | \tCON(5)\t=SEMI | *C | \tCON(5)\t=DOCOL | \tCON(5)\t=SEMI"},
        CompileCase{"EXTERNAL xFOO\n:: xFOO ;",
                    "\tCON(5)\t=DOCOL | \tCON(5)\t=DOROMP | \tCON(6)\t=~xFOO | \tCON(5)\t=SEMI"},
        CompileCase{"DEFINE TWO # 2 ( two )\n:: TWO ;",
                    "\tCON(5)\t=DOCOL | \tCON(5)\t=DOBINT | \tCON(5)\t#00002 | \tCON(5)\t=SEMI"},
        CompileCase{"xROMID 2A0 DUP", "\tCON(5)\t=DUP"},
        CompileCase{"Ext DUP Ext", "\tCON(5)\t=Ext | \tCON(5)\t=DUP | \tCON(5)\t=Ext"},
        CompileCase{"KAL ( Ensure VUDODOR is in KAL mode )\nDUP", "\tCON(5)\t=DUP"},
        CompileCase{":: LABEL here DUP LOCALLABEL there ' there ;",
                    "\tCON(5)\t=DOCOL | =here | \tCON(5)\t=DUP | *there | \tCON(5)\t=' | \tCON(5)\t*there"
                    " | \tCON(5)\t=SEMI"}));

// The STRING size is 5 for its own field, 2 for $(2)#3 and 2 for $1a, so 9. For CODE the label
// *KALCODE1 stands before the length field, so the difference of the two labels includes that
// field. In ASSEMBLEM and CODEM blocks, machine instructions are wrapped line by line as ASSEMBLEM
// ... !KAL, while directives such as DC, CP= and EQU become ordinary assembler lines. A label in
// front of the closing KAL is kept on a line of its own.
INSTANTIATE_TEST_SUITE_P(
    Assembly, KalCompileTable,
    ::testing::Values(
        CompileCase{"ASSEMBLEM $(5)DOBINT $(5)Base+#2 !KAL DUP",
                    "\tCON(5)\t=DOBINT | \tCON(5)\t=Base+#2 | \tCON(5)\t=DUP"},
        CompileCase{"ASSEMBLEM DC RomId 200 !KAL", "\tDC\tRomId 200"},
        CompileCase{"ASSEMBLEM\nCP=20004\nDCCP 3 TitleMesBase\n!KAL", "\tCP=20004 | \tDCCP\t3 TitleMesBase"},
        CompileCase{"ASSEMBLEM\n  STRING {\n    $(2)#3 % count\n    $1a\n  }\n  !KAL",
                    "\tCON(5)\t=DOCSTR | \tCON(5)\t#00009 | \tCON(2)\t#3 | \tNIBHEX\t1A"},
        CompileCase{"ASSEMBLEM\n  *here A=DAT0.A (* note\n *) GOVLNG =Loop % jump\n!KAL",
                    "*here | \tASSEMBLEM A=DAT0.A !KAL | \tASSEMBLEM GOVLNG =Loop !KAL"},
        CompileCase{"CODE\n\tA=DAT0.A\nLBL\tGOTO LBL\n* a comment\n\tENDCODE DUP",
                    "\tCON(5)\t=DOCODE | *KALCODE1 | \tCON(5)\t(*KALCODE1E)-(*KALCODE1) | \tA=DAT0.A | LBL\tGOTO LBL"
                    " | *KALCODE1E | \tCON(5)\t=DUP"},
        CompileCase{"CODEM\n  C=DAT0.A D0=D0+ 5\n  RTN\nENDCODE",
                    "\tCON(5)\t=DOCODE | *KALCODE1 | \tCON(5)\t(*KALCODE1E)-(*KALCODE1) | \tASSEMBLEM C=DAT0.A D0=D0+ 5 !KAL | \tASSEMBLEM RTN !KAL"
                    " | *KALCODE1E"},
        CompileCase{"ASSEMBLE\n\tCON(5)\t1\nENDCODE", "\tCON(5)\t1"},
        CompileCase{"ASSEMBLE\n\tCON(5)\t1\nLAST\tKAL DUP", "\tCON(5)\t1 | LAST | \tCON(5)\t=DUP"},
        CompileCase{"ASSEMBLEM\nLBL EQU #5\n!KAL", "LBL\tEQU\t#5"}));

TEST(KalCompiler, MarksEachSourceLineBeforeItsCode)
{
    kaltest::ScratchDir dir;
    const kal::CompileResult r = compileText(dir, "( head )\nNULLNAME X\n::\n  DUP\n  DROP SWAP\n;\n");
    ASSERT_TRUE(r.errors.empty());
    const std::string expected = "* File src.s 2\r\n=X\r\n"
                                 "* File src.s 3\r\n\tCON(5)\t=DOCOL\r\n"
                                 "* File src.s 4\r\n\tCON(5)\t=DUP\r\n"
                                 "* File src.s 5\r\n\tCON(5)\t=DROP\r\n\tCON(5)\t=SWAP\r\n"
                                 "* File src.s 6\r\n\tCON(5)\t=SEMI\r\n";
    EXPECT_NE(r.assembly.find(expected), std::string::npos) << r.assembly;
}

TEST(KalCompiler, IncludeIsFoundThroughKalIncludeWithoutRegardToCase)
{
    kaltest::ScratchDir dir;
    dir.write("inc/Defs.H", "DEFINE ONE # 1\nEXTERNAL xCMD\nxROMID 2A0\n:: ONE ;\n");
    // The first directory of the list does not exist and has to be passed over without an error.
    const std::string includeList = dir.file("nowhere") + ";" + dir.file("inc");
    // ONE, xCMD and the library number all come from the included file, so this also shows that
    // its definitions stay in force after the include ends.
    const kal::CompileResult r = compileText(dir, "INCLUDE defs.h\n:: ONE xCMD ;\n", includeList);
    ASSERT_TRUE(r.errors.empty()) << r.errors.front().text;
    // The included file's code maps back to it by its full path.
    EXPECT_NE(r.assembly.find("* File " + dir.file("inc/Defs.H") + " 4\r\n\tCON(5)\t=DOCOL"), std::string::npos)
        << r.assembly;
    // The code that ONE stands for is marked with the line that uses it, not with the header line
    // that defines it.
    EXPECT_NE(r.assembly.find("* File src.s 2\r\n\tCON(5)\t=DOCOL\r\n\tCON(5)\t=DOBINT"), std::string::npos);
    EXPECT_NE(r.assembly.find("\tCON(6)\t=~xCMD"), std::string::npos);
    // The main source defines no names, so the entry file holds just what the include declared.
    EXPECT_EQ(r.entries, "ROMID 2A0\r\nEXTERNAL xCMD\r\n");
}

// The name differs from the path on disk in three ways: the backslash, the case of the directory
// and the case of the file.
TEST(KalCompiler, IncludeNamesMayUseBackslashes)
{
    kaltest::ScratchDir dir;
    dir.write("sub/Defs.h", "SWAP");
    const kal::CompileResult r = compileText(dir, "INCLUDE SUB\\defs.H");
    ASSERT_TRUE(r.errors.empty()) << r.errors.front().text;
    EXPECT_EQ(joined(codeLines(r.assembly)), "\tCON(5)\t=SWAP");
}

// Both directories hold an h.h with different code, so the word that comes out tells which one was
// read. The marker also names the file without a directory, unlike a file found through the list,
// whose full path is written.
TEST(KalCompiler, IncludeBesideTheSourceWinsOverTheList)
{
    kaltest::ScratchDir dir;
    dir.write("h.h", "DUP");
    dir.write("other/h.h", "DROP");
    const kal::CompileResult r = compileText(dir, "INCLUDE H.H", dir.file("other"));
    ASSERT_TRUE(r.errors.empty());
    EXPECT_EQ(joined(codeLines(r.assembly)), "\tCON(5)\t=DUP");
    EXPECT_NE(r.assembly.find("* File h.h 1"), std::string::npos);
}

// Definitions keep their source order and externals follow them, although EXTERNAL HID comes first
// in the source. An xNAME line gives both spellings, with and without the x. HID is listed twice,
// since being defined here does not cancel its declaration.
TEST(KalCompiler, EntryFileListsTheDefinitions)
{
    kaltest::ScratchDir dir;
    const kal::CompileResult r =
        compileText(dir, "xROMID 200 EXTERNAL HID\nxNAME Cmd :: HID ;\nNULLNAME HID :: ;\nLOCALNAME L # 1\n");
    ASSERT_TRUE(r.errors.empty());
    EXPECT_EQ(r.entries, "ROMID 200\r\nxNAME xCmd Cmd\r\nNULLNAME HID\r\nLOCALNAME L\r\nEXTERNAL HID\r\n");
}

struct ErrorCase {
    const char* source;
    const char* error; // "line: text"
};

std::string lineAndText(const kal::SourceError& e) { return std::to_string(e.line) + ": " + e.text; }

class KalCompileErrors : public ::testing::TestWithParam<ErrorCase> {};

// Compares the first error alone, so a row may cause further errors without failing. The ASSERT
// guards the calls of front() below it.
TEST_P(KalCompileErrors, ReportFileLineAndText)
{
    kaltest::ScratchDir dir;
    const kal::CompileResult r = compileText(dir, GetParam().source);
    ASSERT_FALSE(r.errors.empty()) << GetParam().source;
    EXPECT_EQ(r.errors.front().file, "src.s");
    EXPECT_EQ(lineAndText(r.errors.front()), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, KalCompileErrors,
    ::testing::Values(ErrorCase{":: DUP\nINCLUDE nothere.h\n;", "2: include file not found: nothere.h"},
                      ErrorCase{"DUP\n\n  \"abc ;\n", "3: unterminated string"},
                      ErrorCase{"DUP\nNULLNAME X ::\n  DUP\n", "2: composite without ;"},
                      ErrorCase{"{ DUP\n", "1: list without }"},
                      ErrorCase{":: DUP }", "1: } closes a composite (; expected)"},
                      ErrorCase{"DUP ;", "1: ; without an open composite"},
                      ErrorCase{"( never closed\nDUP", "1: unterminated comment"},
                      // A comment ends at its first ")": a later one is stray, and
                      // the message names the line where the comment did end.
                      ErrorCase{"::\n( add (3+4) to the\n  level on )\nDUP ;",
                                "3: ) outside a comment: the comment opened at line 2 was closed at line 2 by "
                                "the ) in \"(3+4)\""},
                      ErrorCase{"( counts\n  (twice) all\n  of them ) DUP",
                                "3: ) outside a comment: the comment opened at line 1 was closed at line 2 by "
                                "the ) in \"(twice)\""},
                      ErrorCase{":: DUP ) ;", "1: ) outside a comment"},
                      // A comment that closed where it was meant to explains nothing.
                      ErrorCase{"\n\n\n( a normal comment )\n:: DUP\n  Tick ) ;", "6: ) outside a comment"},
                      ErrorCase{"( the end)\n:: DUP ) ;", "2: ) outside a comment"},
                      ErrorCase{"( a (b )\n:: DUP ) ;", "2: ) outside a comment"},
                      ErrorCase{"% 1.2.3", "1: bad real number 1.2.3"},
                      ErrorCase{"# 123456", "1: bad binary integer 123456"},
                      ErrorCase{":: NULLNAME X ;", "1: NULLNAME inside a composite"},
                      ErrorCase{"ASSEMBLEM $(5)#1\n", "1: ASSEMBLEM without !KAL"},
                      ErrorCase{"CODE\n\tRTN\n", "1: CODE without ENDCODE"},
                      ErrorCase{"\n%", "2: missing operand after %"},
                      ErrorCase{"NULLNAME X", "1: NULLNAME X without an object"},
                      ErrorCase{"NULLNAME A :: ;\n\nNULLNAME A :: ;", "3: A defined twice (first at src.s line 1)"},
                      ErrorCase{"xNAME Go :: ;\nNULLNAME xGo :: ;", "2: xGo defined twice (first at src.s line 1)"},
                      ErrorCase{"LOCALNAME L :: LABEL L ;", "1: L defined twice (first at src.s line 1)"}));

// A name holding an operator goes in parentheses, also when it holds a
// parenthesis itself, so that the assembler reads it as one name.
TEST(KalCompiler, NamesWithOperatorsAndParenthesesAreParenthesized)
{
    kaltest::ScratchDir dir;
    const kal::CompileResult r = compileText(dir, ":: a(+)b x)+#3 #1+ROLL DUP ;");
    ASSERT_TRUE(r.errors.empty());
    EXPECT_EQ(joined(codeLines(r.assembly)), "\tCON(5)\t=DOCOL | \tCON(5)\t(=a(+)b) | \tCON(5)\t(=x)+#3) | "
                                             "\tCON(5)\t(=#1+ROLL) | \tCON(5)\t=DUP | \tCON(5)\t=SEMI");
}

// The assembler's errors for the compiler's output of a source the compiler
// took without an error.
std::vector<std::string> assembledErrors(const kaltest::ScratchDir& dir, const kal::CompileResult& r)
{
    dir.write("src.a", r.assembly);
    return toolchain::casm::assemble({dir.file("src.a"), {}, {}}).errors;
}

// Words that casm would read as an expression of other names, in each form
// the compiler may write them, are errors at their line.
TEST(KalCompiler, WordsTheAssemblerCannotTakeAreErrorsAtTheirLine)
{
    // The rows go through the separate ways a name is written: as a plain reference, a local
    // definition, a local label, a global definition, and with ~ or ^ in front for the two pointer
    // kinds. The message shows the name with that mark, as the assembler would get it. Names with
    // a blank or a control character get a different message, which puts them in quotes.
    const ErrorCase cases[] = {
        {":: DUP\n  x)+(y+z ;", "2: the assembler cannot refer to x)+(y+z (it reads it as an expression): rename it, "
                               "for instance without + - * / & ! ( )"},
        {"LOCALNAME a+b :: ;", "1: the assembler cannot refer to a+b (it reads it as an expression): rename it, "
                               "for instance without + - * / & ! ( )"},
        {":: LOCALLABEL p*q ;", "1: the assembler cannot refer to p*q (it reads it as an expression): rename it, "
                                "for instance without + - * / & ! ( )"},
        {"\nNULLNAME x)+(y+z :: ;", "2: the assembler cannot refer to x)+(y+z (it reads it as an expression): "
                                    "rename it, for instance without + - * / & ! ( )"},
        {"EXTERNAL x)+(y+z\n:: x)+(y+z ;", "2: the assembler cannot refer to ~x)+(y+z (it reads it as an "
                                          "expression): rename it, for instance without + - * / & ! ( )"},
        {":: ROMPTR ~x)+(y+z ;", "1: the assembler cannot refer to ~x)+(y+z (it reads it as an expression): "
                                 "rename it, for instance without + - * / & ! ( )"},
        {":: FLASHPTR x)+(y+z ;", "1: the assembler cannot refer to ^x)+(y+z (it reads it as an expression): "
                                  "rename it, for instance without + - * / & ! ( )"},
        // casm splits its lines at blanks: a name written as a string cannot hold one.
        {"::\n  ROMPTR \"ab cd\" ;", "2: the assembler cannot refer to \"~ab cd\": a name holds no blank or control "
                                     "character"},
        {":: ROMPTR \"5 )&\" ;", "1: the assembler cannot refer to \"~5 )&\": a name holds no blank or control "
                                 "character"},
        {":: FLASHPTR \"a\tb\" ;", "1: the assembler cannot refer to \"^a\tb\": a name holds no blank or control "
                                  "character"},
        {"NULLNAME \"x y\" :: ;", "1: the assembler cannot refer to \"x y\": a name holds no blank or control "
                                  "character"},
        {":: LOCALLABEL \"p q\" ;", "1: the assembler cannot refer to \"p q\": a name holds no blank or control "
                                   "character"},
    };
    for (const ErrorCase& c : cases) {
        // A new directory for each row, so no file of an earlier row can affect the next.
        kaltest::ScratchDir dir;
        const kal::CompileResult r = compileText(dir, c.source);
        ASSERT_FALSE(r.errors.empty()) << c.source;
        EXPECT_EQ(r.errors.front().file, "src.s");
        EXPECT_EQ(lineAndText(r.errors.front()), c.error) << c.source;
    }
}

// Every name counted in two nibbles, in the object or in the library's
// table, is refused past 255 characters with the same words.
TEST(KalCompiler, NamesPastTheirCountAreRefusedAlike)
{
    // Two nibbles count up to FF, which is 255, so these are the longest name that fits and the
    // shortest that does not.
    const std::string longest(255, 'n'), over(256, 'n');
    for (const std::string form : {"IDNT ", "LAM ", "TAG ", "xNAME "}) {
        kaltest::ScratchDir dir;
        // TAG needs an object after its name and xNAME a definition; without them the source would
        // fail for another reason than the length. IDNT and LAM are complete with the name alone.
        const std::string tail = form == "TAG " ? " 1" : form == "xNAME " ? " :: ;" : "";
        // For xNAME the x that is put in front does not count against the limit: 255 letters after
        // it are still accepted.
        const kal::CompileResult fits = compileText(dir, form + longest + tail);
        EXPECT_TRUE(fits.errors.empty()) << form << (fits.errors.empty() ? "" : fits.errors.front().text);
        const kal::CompileResult r = compileText(dir, "\n" + form + over + tail);
        ASSERT_EQ(r.errors.size(), 1u) << form;
        EXPECT_EQ(lineAndText(r.errors.front()), "2: bad name: a name holds at most 255 characters") << form;
    }
    kaltest::ScratchDir dir;
    // The short form :name: has to obey the same limit as TAG.
    const kal::CompileResult r = compileText(dir, ":" + over + ":1");
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_EQ(lineAndText(r.errors.front()), "1: bad name: a name holds at most 255 characters");
}

// A first word that starts with a digit and holds hex letters is a number
// written in hex, refused at its line with its decimal value (as a name it
// would only fail at the link); any other word is a name (ROMPTR ADD is
// ~ADD, FLASHPTR DEC is ^DEC), whatever letters it holds.
TEST(KalCompiler, PointerWordsTakeNamesAndRefuseOnlyNumbersInHex)
{
    struct PointerCase {
        const char* source;
        const char* result; // the pointer's code lines joined by " | ", or the error
    };
    // 2DUP starts with a digit but holds letters that are not hex, so it is a name. A leading ~ or
    // ^ makes even 2B0 or 1A a name. Without the mark 2B0 is refused, and the message gives 2 *
    // 256 + 11 * 16 = 688. Past three hex digits, whose largest value is 4095, the message says
    // "over 4095" instead of the value.
    const PointerCase cases[] = {
        {"ROMPTR ADD", "\tCON(5)\t=DOROMP | \tCON(6)\t=~ADD"},
        {"ROMPTR A", "\tCON(5)\t=DOROMP | \tCON(6)\t=~A"},
        {"ROMPTR FACE", "\tCON(5)\t=DOROMP | \tCON(6)\t=~FACE"},
        {"ROMPTR ~2B0", "\tCON(5)\t=DOROMP | \tCON(6)\t=~2B0"},
        {"FLASHPTR DEC", "\tCON(5)\t=DOFLASHP | \tCON(7)\t=^DEC"},
        {"FLASHPTR BAD", "\tCON(5)\t=DOFLASHP | \tCON(7)\t=^BAD"},
        {"FLASHPTR ^1A", "\tCON(5)\t=DOFLASHP | \tCON(7)\t=^1A"},
        {"ROMPTR 2DUP", "\tCON(5)\t=DOROMP | \tCON(6)\t=~2DUP"},
        {"ROMPTR 688 0", "\tCON(5)\t=DOROMP | \tCON(3)\t#2B0 | \tCON(3)\t#000"},
        {"::\n  ROMPTR 2B0 0 ;", "2: ROMPTR takes the library and command numbers in decimal (2B0 in hex is 688), "
                                 "or ~name"},
        {"ROMPTR 1a 0", "1: ROMPTR takes the library and command numbers in decimal (1a in hex is 26), or ~name"},
        {":: ROMPTR 0A 1 ;", "1: ROMPTR takes the library and command numbers in decimal (0A in hex is 10), or ~name"},
        {"FLASHPTR 1A 3", "1: FLASHPTR takes the bank and command numbers in decimal (1A in hex is 26), or ^name"},
        {"FLASHPTR 12ABCDEF0 3", "1: FLASHPTR takes the bank and command numbers in decimal (12ABCDEF0 in hex is "
                                 "over 4095), or ^name"},
    };
    for (const PointerCase& c : cases) {
        kaltest::ScratchDir dir;
        const kal::CompileResult r = compileText(dir, c.source);
        // One field serves both outcomes: the code lines when the source compiled, otherwise the
        // first error with its line.
        EXPECT_EQ(r.errors.empty() ? joined(codeLines(r.assembly)) : lineAndText(r.errors.front()), c.result)
            << c.source;
    }
}

// Whatever the compiler takes, the assembler takes: names made of operators,
// parentheses and equal signs reach casm as the one name each is ("=*="
// reads whole only without parentheses), and a pointer to a name that
// holds hex letters stays a name.
TEST(KalCompiler, EveryNameTheCompilerTakesTheAssemblerReadsWhole)
{
    kaltest::ScratchDir dir;
    // Hand-picked names that go in before the random ones. Some carry ROMPTR or FLASHPTR with
    // them, so the text built below then holds a pointer instead of a plain word.
    std::vector<std::string> names = {"=*=", "=+=", "a*b", "#1+ROLL", "x)+#3", "-", "a-", "(b)", "~a+b", "ROMPTR ~=*=",
                                      "FLASHPTR ^a*b", "ROMPTR FACE", "ROMPTR ~2B0"};
    // A fixed seed gives the same names on each run, so a failure can be repeated.
    std::mt19937 random(5);
    const std::string alphabet = "+-*/&!()=#~ab1";
    for (int round = 0; round < 400; ++round) {
        std::string name;
        // The start value gives each name one to five characters; an empty name cannot occur.
        for (size_t n = 1 + random() % 5; n > 0; --n)
            name += alphabet[random() % alphabet.size()];
        names.push_back(name);
    }
    int compiled = 0;
    for (const std::string& name : names) {
        const kal::CompileResult r = compileText(dir, "NULLNAME Use :: " + name + " ;");
        // A refusal by the compiler is a valid answer here. The test is about names that it
        // accepts and the assembler then cannot read.
        if (!r.errors.empty())
            continue;
        ++compiled;
        const std::vector<std::string> errors = assembledErrors(dir, r);
        EXPECT_TRUE(errors.empty()) << name << ": " << (errors.empty() ? "" : errors.front());
        // The same name once more as a local one, defined and then referred to, because local
        // names are written with another prefix. The compiler may refuse this form even where it
        // took the first, and then it is skipped.
        const std::string local = "LOCALNAME " + name + " :: ;\n:: " + name + " ;";
        const kal::CompileResult l = compileText(dir, local);
        if (l.errors.empty()) {
            const std::vector<std::string> localErrors = assembledErrors(dir, l);
            EXPECT_TRUE(localErrors.empty()) << local << ": " << (localErrors.empty() ? "" : localErrors.front());
        }
    }
    // Of the 413 names more than 100 have to get as far as the assembler; otherwise a compiler
    // that refused nearly everything would pass the loop above.
    EXPECT_GT(compiled, 100); // the names exercise the assembler, not only the refusals
}

TEST(KalCompiler, ReportsEveryFaultOfTheFileNotOnlyTheFirst)
{
    kaltest::ScratchDir dir;
    const kal::CompileResult r = compileText(dir, "\"open\n:: DUP\n  # XYZ\n  \"again\n;\nINCLUDE none.h\n");
    ASSERT_EQ(r.errors.size(), 4u);
    EXPECT_EQ(r.errors[0].line, 1);
    EXPECT_EQ(r.errors[1].text, "bad binary integer XYZ");
    EXPECT_EQ(r.errors[2].line, 4);
    EXPECT_EQ(r.errors[3].text, "include file not found: none.h");
}

// The file includes itself, so nothing but a limit on the depth can end the compile.
TEST(KalCompiler, RecursiveIncludesStopWithAnError)
{
    kaltest::ScratchDir dir;
    dir.write("loop.h", "INCLUDE loop.h\n");
    const kal::CompileResult r = compileText(dir, "INCLUDE loop.h\n");
    ASSERT_FALSE(r.errors.empty());
    EXPECT_NE(r.errors.front().text.find("nested too deeply"), std::string::npos);
}

// Separates length from depth: 20000 definitions in a row and 20000 words must not count as
// nesting, whereas 1000 composites opened inside each other must.
TEST(KalCompiler, LongRunsOfDefinitionsAndWordsStayFlat)
{
    kaltest::ScratchDir dir;
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += "NULLNAME A ";
    // The first Ext serves as the object of the last definition, which is why that one is not
    // reported as lacking it.
    for (int i = 0; i < 20000; ++i)
        text += "Ext ";
    const kal::CompileResult r = compileText(dir, text + "DUP");
    // Each definition but the last lacks its object, and each but the first
    // defines A again.
    EXPECT_EQ(r.errors.size(), 2 * (20000u - 1));
    std::string nested;
    for (int i = 0; i < 1000; ++i)
        nested += ":: ";
    const kal::CompileResult deep = compileText(dir, nested);
    ASSERT_FALSE(deep.errors.empty());
    // The depth error has to come first, ahead of any complaint that the composites were not
    // closed.
    EXPECT_EQ(deep.errors.front().text, "objects nested too deeply");
}

std::vector<std::string> toolMessages;
void recordToolMessage(const char* text) { toolMessages.push_back(text); }

TEST(Vudodor, WritesAssemblyAndEntriesOrOnlyMessages)
{
    kaltest::ScratchDir dir;
    // Both channels go to the same list, so an empty list means that the tool wrote nothing to
    // either.
    const toolchain::ToolContext context{&recordToolMessage, &recordToolMessage};
    // Clears the list before each run, so the counts checked below belong to the latest run alone.
    const auto run = [&](std::vector<std::string> args) {
        toolMessages.clear();
        return kaltest::runToolMain(&toolchain::runVudodor, std::move(args), context);
    };
    dir.write("p.s", "NULLNAME P :: ;");
    EXPECT_EQ(run({"vudodor.exe", dir.file("p.s"), dir.file("p.a"), dir.file("p.ext")}), 0);
    EXPECT_TRUE(toolMessages.empty());
    // The tool was given a full path, yet the marker names the source without its directory.
    EXPECT_NE(dir.read("p.a").find("* File p.s 1\r\n=P\r\n"), std::string::npos);
    EXPECT_EQ(dir.read("p.ext"), "NULLNAME P\r\n");

    // Two arguments: no entry file.
    EXPECT_EQ(run({"vudodor.exe", dir.file("p.s"), dir.file("q.a")}), 0);
    EXPECT_NE(dir.read("q.a"), "<missing>");
    // dir.read gives "<missing>" for a file that does not exist, so this checks that the file is
    // absent, not that it is empty.
    EXPECT_EQ(dir.read("q.ext"), "<missing>");

    // Errors: reported, nothing written, and the outputs of an earlier run
    // removed, so that the next step cannot assemble the old source.
    dir.write("p.s", "NULLNAME P ::");
    // p.a and p.ext still exist from the first run above, which is what makes the two checks for
    // "<missing>" below meaningful.
    EXPECT_NE(run({"vudodor.exe", dir.file("p.s"), dir.file("p.a"), dir.file("p.ext")}), 0);
    ASSERT_EQ(toolMessages.size(), 1u);
    EXPECT_EQ(toolMessages[0], "p.s: 1: composite without ;");
    EXPECT_EQ(dir.read("p.a"), "<missing>");
    EXPECT_EQ(dir.read("p.ext"), "<missing>");

    // A source that is itself the output is never overwritten.
    dir.write("x.a", "DUP");
    // Source and output are the same path here. The run has to fail and leave the text as it was,
    // including the clean-up that a failed run does on its outputs.
    EXPECT_NE(run({"vudodor.exe", dir.file("x.a"), dir.file("x.a"), dir.file("x.ext")}), 0);
    EXPECT_EQ(dir.read("x.a"), "DUP");
    EXPECT_EQ(run({"vudodor.exe"}), 1);
    EXPECT_EQ(run({"vudodor.exe", dir.file("none.s"), dir.file("none.a")}), 1);
    ASSERT_EQ(toolMessages.size(), 1u);
    EXPECT_EQ(toolMessages[0], "none.s: 0: cannot read the source file");
}

// The result is three exponent digits, twelve mantissa digits and the sign, each number reversed.
// 1.2345678901234 keeps 123456789012, which gives 000, 210987654321 and 0. In 9.999999999999 the
// thirteenth digit carries all the way up, so the exponent becomes 1 and the mantissa starts again
// at 1: 100, 000000000001 and 0.
TEST(KalLiterals, RealsRoundToTwelveDigits)
{
    EXPECT_EQ(kal::realNibbles("1.2345678901234"), "0002109876543210"); // 1.23456789012
    EXPECT_EQ(kal::realNibbles("9.999999999999"), "1000000000000010");  // rounds up to 10
    EXPECT_EQ(kal::realNibbles("512"), kal::realNibbles("5.12E2"));
    EXPECT_EQ(kal::realNibbles(".25"), kal::realNibbles("2.5E-1"));
    // Negative exponents take up the upper part of the three digits, as 997 does for -3, so 500 is
    // out of range. A refused text gives an empty result instead of a number.
    EXPECT_FALSE(kal::realNibbles("1E500"));
    EXPECT_FALSE(kal::realNibbles("abc"));
    EXPECT_FALSE(kal::realNibbles("1E"));
}

// Compile results are ignored: the test fails only by a crash, an uncaught exception or a compile
// that does not end. The alphabet favours the characters that open and close constructs, and the
// fixed seed makes each of the 200 texts, of up to 199 characters, repeatable.
TEST(KalCompiler, RandomTextNeverCrashes)
{
    kaltest::ScratchDir dir;
    std::mt19937 rng(7);
    const std::string alphabet = ":;{}()\"#%$!*[]0123456789ABCabc \n\tINCLUDEASSEMBLEMCODE";
    for (int round = 0; round < 200; ++round) {
        std::string text;
        const int length = static_cast<int>(rng() % 200);
        for (int i = 0; i < length; ++i)
            text += alphabet[rng() % alphabet.size()];
        compileText(dir, text);
    }
    SUCCEED();
}

} // namespace
