// The library builder: script parsing, the phase-1 linker script and the
// generated head, table and end.

#include "kal_test_support.h"

#include "ToolContext.h"
#include "libforge/LibScript.h"
#include "libforge/LibraryLayout.h"

#include <gtest/gtest.h>

namespace {

// Both channels of the tool write here, so the checks on size and index below cover normal output
// and errors together, in the order they were reported.
std::vector<std::string> captured;
void capture(const char* text) { captured.push_back(text); }

// Runs libforge in `dir` as the build does: "LibForge.exe" demo.MN demo.M.
int runInDirectory(const kaltest::ScratchDir& dir)
{
    // Clearing before each run lets a test call this more than once and look only at the messages
    // of the latest run.
    const kaltest::InDirectory inDir(dir.path());
    captured.clear();
    return kaltest::runToolMain(&toolchain::runLibforge, {"LibForge.exe", "demo.MN", "demo.M"},
                                toolchain::ToolContext{&capture, &capture});
}

// ROMPHEAD, TABLE and FINISH name assembly files that the tool generates, while REL names object
// modules. The order of these lines is the link order that the generated demo.M must keep.
const char* kScript = "OUTPUT temp.o\r\nLLIST demo.lr\r\nSU LX\r\nSU UN\r\nNAME MYLIB\r\nCONFIGURE CFG\r\n"
                      "MESSAGE Messages\r\nROMPHEAD _head.a\r\nREL _extprg.o\r\nTABLE _table.a\r\nREL a.o\r\n"
                      "REL b.o\r\nREL _message.o\r\nFINISH _end.a\r\nEND\r\n\r\n";

// Follows two modules from their entry files to the four outputs. B.EXT must be found for b.o, and
// 2a0 must agree with 2A0, despite the different case. The modules _extprg.o and _message.o have
// no entry file here, and the run must still succeed.
TEST(Libforge, WritesTheLinkerScriptHeadTableAndEnd)
{
    kaltest::ScratchDir dir;
    dir.write("demo.MN", kScript);
    dir.write("a.ext", "ROMID 2A0\r\nxNAME xFirst First\r\nNULLNAME Helper\r\nLOCALNAME loc\r\n");
    dir.write("B.EXT", "ROMID 2a0\r\nxNAME xSecond Second\r\nEXTERNAL Helper\r\n");

    ASSERT_EQ(runInDirectory(dir), 0) << (captured.empty() ? "" : captured.front());
    ASSERT_EQ(captured.size(), 1u);
    // The two xNAME lines are the commands and the NULLNAME is the hidden entry. LOCALNAME and
    // EXTERNAL lines are not counted.
    EXPECT_NE(captured.front().find("library 2A0 MYLIB: 2 commands, 1 hidden"), std::string::npos) << captured.front();

    // The generated files appear as .o in their original places. NAME, CONFIGURE and MESSAGE are
    // not passed on to the linker, as their values go into the head.
    EXPECT_EQ(dir.read("demo.M"), "OUTPUT temp.o\r\nLLIST demo.lr\r\nSU LX\r\nSU UN\r\nREL _head.o\r\n"
                                  "REL _extprg.o\r\nREL _table.o\r\nREL a.o\r\nREL b.o\r\nREL _message.o\r\n"
                                  "REL _end.o\r\nEND\r\n");

    const std::string head = dir.read("_head.a");
    // Each character of the title is written low nibble first: M is 0x4D and becomes D4, Y is 0x59
    // and becomes 95. The length 05 stands both before and after the title. SYSEND2A0+4 points
    // just past the four nibbles that _end.a places after that label.
    EXPECT_NE(head.find("=LIB2A0\r\n\tCON(5)\t=DOLIB\r\n\tREL(5)\t=SYSEND2A0+4\r\n"
                        "\tCON(2)\t#05\r\n\tNIBHEX\tD495C49424\r\n\tCON(2)\t#05\r\n\tCON(3)\t#2A0\r\n"
                        "\tREL(5)\t=LIBNAMES2A0\r\n\tREL(5)\t=Messages\r\n\tREL(5)\t=LIBLINKS2A0\r\n"
                        "\tREL(5)\t=CFG\r\n"),
              std::string::npos)
        << head;

    const std::string table = dir.read("_table.a");
    // A name row holds the length, the characters and the command's index. Only the two commands
    // have rows, so the count is 2.
    EXPECT_NE(table.find("=LIBNAMES2A0\r\n\tCON(5)\t#00002\r\n"
                         "\tCON(2)\t#05\r\n\tNIBHEX\t6496273747\r\n\tCON(3)\t#000\r\n"
                         "\tCON(2)\t#06\r\n\tNIBHEX\t355636F6E646\r\n\tCON(3)\t#001\r\n"),
              std::string::npos)
        << table;
    // The links count 3, because the hidden entry is included. Commands come first, so their
    // positions match the indexes in the name table, and Helper follows them.
    EXPECT_NE(table.find("=LIBLINKS2A0\r\n\tCON(5)\t#00003\r\n\tREL(5)\t=xFirst\r\n"
                         "\tREL(5)\t=xSecond\r\n\tREL(5)\t=Helper\r\n"),
              std::string::npos)
        << table;
    // The last three digits are the library number and the digits before them the index: xSecond
    // has index 1, which gives 0012A0.
    EXPECT_NE(table.find("=~xFirst\tEQU\t#0002A0\r\n=~xSecond\tEQU\t#0012A0\r\n=~Helper\tEQU\t#0022A0\r\n"),
              std::string::npos)
        << table;

    EXPECT_EQ(dir.read("_end.a"), "* Library 2A0 end, written by libforge\r\n=SYSEND2A0\r\n\tCON(4)\t#0000\r\n");
}

TEST(Libforge, ReportsScriptFaultsOnTheOutputChannelAndWritesNothing)
{
    kaltest::ScratchDir dir;
    dir.write("demo.MN", "OUTPUT temp.o\r\nFROB x\r\nROMPHEAD _head.a\r\nTABLE _table.a\r\nREL a.o\r\n");
    dir.write("a.ext", "xNAME xA A\r\n");
    EXPECT_NE(runInDirectory(dir), 0);
    ASSERT_EQ(captured.size(), 3u);
    EXPECT_EQ(captured[0], "libforge: demo.MN: 2: unknown command FROB");
    EXPECT_EQ(captured[1], "libforge: demo.MN: 5: no FINISH in the script");
    EXPECT_EQ(captured[2], "libforge: demo.MN: no module names the library number (xROMID)");
    EXPECT_EQ(dir.read("demo.M"), "<missing>");
    EXPECT_EQ(dir.read("_head.a"), "<missing>");
}

// Two modules with one command name (or one label) would give a library with
// two commands of a name, or the linker a name defined twice: reported at
// the second definition's source line, and every old output removed.
TEST(Libforge, RepeatedCommandsAndLabelsAreReportedAtTheirSourceLines)
{
    kaltest::ScratchDir dir;
    dir.write("demo.MN", "OUTPUT temp.o\r\nROMPHEAD _head.a\r\nTABLE _table.a\r\nREL a.o\r\nREL b.o\r\nFINISH _end.a\r\n");
    dir.write("a.ext", "ROMID 200\r\nxNAME xGo Go\r\nNULLNAME Help\r\n");
    dir.write("a.s", "xROMID 200\r\nxNAME Go :: ;\r\nNULLNAME Help :: ;\r\n");
    dir.write("b.ext", "xNAME xGo Go\r\nNULLNAME Help\r\n");
    dir.write("b.s", "* second\r\n\r\nxNAME Go :: ;\r\nNULLNAME Help :: ;\r\n");
    // Stale outputs are planted so that the reads after the failed run can tell a removed file
    // from one that was left in place.
    dir.write("demo.M", "old");
    dir.write("_head.a", "old");
    EXPECT_NE(runInDirectory(dir), 0);
    ASSERT_EQ(captured.size(), 2u);
    EXPECT_EQ(captured[0], "b.s: 3: xGo defined twice (first at a.s: 2)");
    EXPECT_EQ(captured[1], "b.s: 4: Help defined twice (first at a.s: 3)");
    EXPECT_EQ(dir.read("demo.M"), "<missing>");
    EXPECT_EQ(dir.read("_head.a"), "<missing>");

    // One command name under two labels.
    dir.write("b.ext", "xNAME xGo2 Go\r\n");
    // The labels xGo and xGo2 now differ, so only the shared command name Go is left to report.
    // The files of module a stay as written above.
    dir.write("b.s", "xNAME Go :: ;\r\n");
    EXPECT_NE(runInDirectory(dir), 0);
    ASSERT_EQ(captured.size(), 1u);
    EXPECT_EQ(captured[0], "b.s: 1: command Go defined twice (first at a.s: 2)");
}

// Message and entry names that end in "$" or hold operators stay readable
// for the assembler in the generated head and table.
TEST(Libforge, UnusualNamesReachTheAssemblerReadably)
{
    kaltest::ScratchDir dir;
    dir.write("demo.MN", "OUTPUT temp.o\r\nMESSAGE Msg$\r\nROMPHEAD _head.a\r\nTABLE _table.a\r\nREL a.o\r\n"
                         "FINISH _end.a\r\n");
    dir.write("a.ext", "ROMID 200\r\nxNAME xA+B A+B\r\nNULLNAME Msg$\r\n");
    // The plus sign would read as an operator in an expression, so xA+B must come out in
    // parentheses, while Msg$ can stand bare.
    ASSERT_EQ(runInDirectory(dir), 0) << (captured.empty() ? "" : captured.front());
    EXPECT_NE(dir.read("_head.a").find("\tREL(5)\t=Msg$\r\n"), std::string::npos);
    EXPECT_NE(dir.read("_table.a").find("\tREL(5)\t(=xA+B)\r\n"), std::string::npos);

    // The assembler reads them as the names they are.
    const kaltest::InDirectory inDir(dir.path());
    // The library run has already restored the old directory, so the assembler needs its own guard
    // above. Captured text is cleared by hand because these runs bypass runInDirectory.
    for (const char* f : {"_head", "_table"}) {
        captured.clear();
        EXPECT_EQ(kaltest::runToolMain(&toolchain::runCasm,
                                       {"casm.exe", "-o", std::string(f) + ".o", std::string(f) + ".a"},
                                       toolchain::ToolContext{&capture, &capture}),
                  0)
            << (captured.empty() ? "" : captured.front());
    }
    EXPECT_NE(dir.read("_head.o").find(" Msg$\r\n"), std::string::npos) << dir.read("_head.o");
    // The object file shows the values without leading zeros: index 0 of library 200 is 200, and
    // index 1, the hidden Msg$, is 1200.
    EXPECT_NE(dir.read("_table.o").find("ENTRY ~xA+B 0 200\r\n"), std::string::npos) << dir.read("_table.o");
    EXPECT_NE(dir.read("_table.o").find("ENTRY ~Msg$ 0 1200\r\n"), std::string::npos) << dir.read("_table.o");
    EXPECT_NE(dir.read("_table.o").find(" xA+B\r\n"), std::string::npos) << dir.read("_table.o");
}

TEST(Libforge, MissingScriptIsReported)
{
    kaltest::ScratchDir dir;
    EXPECT_NE(runInDirectory(dir), 0);
    // A script that cannot be read must give this one message and no follow-up faults about absent
    // commands.
    ASSERT_EQ(captured.size(), 1u);
    EXPECT_EQ(captured[0], "libforge: cannot read demo.MN");
}

TEST(LibScript, CommandsIgnoreCaseAndEndStopsTheScript)
{
    std::vector<libforge::ScriptError> errors;
    // The REL after "end" must not be taken, which is why one module is expected. The title keeps
    // its inner blanks.
    const libforge::LibScript s = libforge::parseLibScript(
        "* comment\nname Title With Blanks\nromphead h.a\ntable t.a\nrel x.o\nfinish e.a\nend\nREL late.o\n", errors);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(s.title, "Title With Blanks");
    ASSERT_EQ(s.modules.size(), 1u);
    EXPECT_EQ(s.modules[0], "x.o");
    // Only a dot in the last path component starts an extension, so the one in dir.x stays and .o
    // is appended. With several dots, as in a.b.a below, only the last part is replaced.
    EXPECT_EQ(libforge::withExtension("dir.x/file", ".o"), "dir.x/file.o");
    // A module whose name holds blanks comes in double quotes, which its name loses.
    const libforge::LibScript quoted = libforge::parseLibScript(
        "ROMPHEAD h.a\nTABLE t.a\nREL \"my x.o\"\nFINISH e.a\nEND\n", errors);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(quoted.modules, std::vector<std::string>{"my x.o"});
    EXPECT_EQ(libforge::withExtension("a.b.a", ".o"), "a.b.o");
}

TEST(LibScript, RandomScriptsAndEntryFilesNeverCrash)
{
    // The fixed seed gives the same texts on every run, so a failing round can be repeated.
    std::mt19937 rng(11);
    const std::string alphabet = "OUTPUT LLIST SU NAME ROMPHEAD TABLE REL FINISH END xNAME NULLNAME ROMID 2A0 *\r\n\t";
    for (int round = 0; round < 300; ++round) {
        std::string script, entries;
        // Each round draws a length from 0 to 119, so empty texts occur too. The alphabet is made
        // of command words and separators, drawn one character at a time.
        for (int i = static_cast<int>(rng() % 120); i > 0; --i) {
            script += alphabet[rng() % alphabet.size()];
            entries += alphabet[rng() % alphabet.size()];
        }
        std::vector<libforge::ScriptError> errors;
        const libforge::LibScript s = libforge::parseLibScript(script, errors);
        const libforge::ModuleEntries e = libforge::parseEntryFile(entries);
        // The layout runs even when parsing reported errors, so it has to cope with incomplete
        // scripts. A missing library number is replaced by "1" to get that far.
        libforge::layoutLibrary(s, e.romid.empty() ? "1" : e.romid, e.entries);
    }
    // No result is checked: the test passes by reaching this point.
    SUCCEED();
}

} // namespace
