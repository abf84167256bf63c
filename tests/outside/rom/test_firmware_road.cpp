// The road of a project build at the outside level: the tools run through
// rozutool with the argument vectors and scripts the build pipeline uses,
// the objects are loaded into the first emulator as the debugger loads them,
// left shift P is typed, and the calculator's RAM is searched for the object
// as the project window's Search does (last occurrence, the last 100 nibbles
// not compared).

#include "BuildOnCalculator.h"
#include "FirmwareSymbols.h"

#include "KalDesasm.h"
#include "Prompt.h"
#include "lrworking.h"

#include <QDir>
#include <QStringList>

#include <gtest/gtest.h>

using namespace firmware_test;

namespace {

class Road : public BuildOnCalculator {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(loadFirmwareSymbols());
        InitPrologTable(prologs);
        BuildOnCalculator::SetUp();
    }
    void TearDown() override
    {
        Symbols.FreeAll();
        UnresolvedSymbols.FreeAll();
    }

    QByteArray text(uint32_t address)
    {
        QByteArray t;
        DecompileObject(address, prologs, t, [this](quint32 a) { return calc.word(a); },
                        [this](quint32 a) { return calc.value(a, 16); });
        return t;
    }
    QList<QByteArray> stackTexts()
    {
        QList<QByteArray> texts;
        for (uint32_t a : calc.stack())
            texts << text(a);
        return texts;
    }
    // Every start in RAM of the object file's nibbles (header dropped, the
    // last 100 not compared), lowest first.
    std::vector<uint32_t> occurrences(const QString& object)
    {
        QByteArray bytes = readWhole(object);
        if (bytes.startsWith("VXVX2"))
            bytes = bytes.mid(8);
        std::vector<uint8_t> pattern;
        for (unsigned char b : bytes) {
            pattern.push_back(b & 15);
            pattern.push_back(b >> 4);
        }
        if (pattern.size() > 100)
            pattern.resize(pattern.size() - 100);
        std::vector<uint8_t> ram(0x80000);
        for (uint32_t i = 0; i < ram.size(); ++i)
            ram[i] = calc.nibble(0x80000 + i);
        std::vector<uint32_t> found;
        for (auto it = ram.begin();
             (it = std::search(it, ram.end(), pattern.begin(), pattern.end())) != ram.end(); ++it)
            found.push_back(0x80000 + uint32_t(it - ram.begin()));
        return found;
    }

    RecordingPrompt prompt;
    ScopedPrompt scoped{prompt};
    TPrologTable prologs{};
};

TEST_F(Road, ProgramOfTwoSourcesWithACodeBlockRunsAsAWholeAndIsFoundOnce)
{
    build.write("main.s", ":: # 5 helper\n"
                          "CODE\n"
                          "\tA=DAT1.A\n"  // DUP
                          "\tD1-5\n"
                          "\tDAT1=A.A\n"
                          "\tGOVLNG\t=LOOP\n"
                          "ENDCODE\n"
                          "#+ ;\n");
    build.write("helper.s", "NAMELESS helper :: # 7 #+ ;\n");
    ASSERT_TRUE(build.program("prog", {"main", "helper"})) << build.log();
    for (const char* gone : {"main.a", "helper.a"})
        EXPECT_FALSE(build.exists(gone));

    ASSERT_NO_FATAL_FAILURE(loadAndRun({"prog.VX"}));
    // 5 + 7 = 12, duplicated by the code block, then added: 24.
    EXPECT_EQ(stackTexts(), (QList<QByteArray>{"# 00018"}));

    // Found once, where it runs (the program area, where it was linked):
    // the inbox is wiped once the object is taken.
    EXPECT_EQ(occurrences(build.path("prog.VX")), (std::vector<uint32_t>{0xC0000}));
    const uint32_t size = uint32_t(readWhole(build.path("prog.VX")).size() - 8) * 2;
    for (uint32_t a = 0xE0000; a < 0xE0005 + size; ++a)
        ASSERT_EQ(calc.nibble(a), 0) << std::hex << a;
}

// A program runs from the first object of its first source: the link says
// which source that is, at a line the message pane leads to.
TEST_F(Road, TheLinkSaysWhichSourceStartsTheProgram)
{
    const struct {
        const char* project;
        QStringList sources;
        const char* said;
    } cases[] = {
        {"mainfirst", {"main", "helper"}, "\nmain.s: 1: cload: the program starts here (main.o, the first module linked)"},
        {"helperfirst", {"helper", "main"},
         "\nhelper.s: 2: cload: the program starts here, with helper (helper.o, the first module linked)"},
    };
    for (const auto& c : cases) {
        ProjectBuild one;
        one.write("main.s", ":: # 5 helper ;\n");
        one.write("helper.s", "* the helper\nNAMELESS helper :: # 7 #+ ;\n");
        ASSERT_TRUE(one.program(c.project, c.sources)) << one.log();
        EXPECT_NE(one.log().find(c.said), std::string::npos) << c.project << "\n" << one.log();
    }
}

// The second phase links the first phase's object, yet names the source
// line of the unknown word, so that a click on the message opens it.
TEST_F(Road, AnUnknownWordFailsTheLinkAtItsSourceLineAndLeavesNothingToLoad)
{
    build.write("main.s", ":: # 5 helper ;\n");
    build.write("helper.s", "NAMELESS helper\n:: NOSUCHWORD ;\n");
    EXPECT_FALSE(build.program("bad", {"main", "helper"}));
    EXPECT_NE(build.log().find("\nhelper.s: 2: cload: unresolved entry NOSUCHWORD referenced at helper.o+00005"),
              std::string::npos)
        << build.log();
    EXPECT_FALSE(build.exists("bad.VX"));
}

// One name in two sources: the first link fails at the second definition's
// source line, and nothing is left to load.
TEST_F(Road, ANameDefinedInTwoSourcesFailsTheLinkAtItsSourceLine)
{
    build.write("main.s", ":: # 5 helper ;\nNAMELESS helper :: ;\n");
    build.write("helper.s", "* the real one\nNAMELESS helper :: # 7 #+ ;\n");
    EXPECT_FALSE(build.program("twice", {"main", "helper"}));
    EXPECT_NE(build.log().find("\nhelper.s: 2: cload: entry helper defined in main.o and in helper.o"),
              std::string::npos)
        << build.log();
    EXPECT_FALSE(build.exists("temp.o"));
    EXPECT_FALSE(build.exists("twice.VX"));
}

TEST_F(Road, LibraryLoadedWithAutoLoadIsStoredAttachedAndRunsItsCommands)
{
    // Twice is the external program: it calls Double's hidden helper
    // through a ROM pointer, as library entries call each other.
    build.write("lib.s", "INCLUDE mylib.H\n"
                         "xNAME Double :: Helper ;\n"
                         "NULLNAME Helper :: DUP #+ ;\n"
                         "xNAME Twice :: # 21 xDouble ;\n");
    ASSERT_TRUE(build.library("mylib", "200", {"lib"}, libraryMessageTable("200", {"Too small", "Too big"}), "xTwice")) << build.log();
    for (const char* kept : {"mylib.VX", "AutoLoad.VX", "mylib.lr", "lib.l", "lib.ext", "AutoLoad.l"})
        EXPECT_TRUE(build.exists(kept)) << kept;

    // The library, then AutoLoad at once: neither load may be lost. The
    // second waits until the firmware has taken the first from the inbox.
    const uint32_t librarySize = uint32_t(readWhole(build.path("mylib.VX")).size() - 8) * 2;
    ASSERT_TRUE(load("mylib.VX"));
    ASSERT_TRUE(load("AutoLoad.VX"));
    EXPECT_EQ(calc.word(0xE0000), librarySize);
    ASSERT_TRUE(calc.shiftKey());
    EXPECT_EQ(calc.word(0xE0000), 0u);
    EXPECT_EQ(calc.stack().size(), 2u) << "the library and AutoLoad";
    ASSERT_TRUE(calc.pKey());

    // AutoLoad purged nothing (the error was trapped and its argument
    // dropped), stored the library in port 0, attached it, and its menu
    // ran the external program: Twice of 21 through Double and Helper.
    EXPECT_EQ(stackTexts(), (QList<QByteArray>{"# 00042"})) << build.log();
    EXPECT_EQ(calc.word(0x80870), 0x201u);  // attached: 512 + 1
    EXPECT_EQ(calc.word(0x80898), 0x201u);  // its menu
    EXPECT_EQ(calc.word(0x8089D), 0u);      // no trap left

    // Search finds the one copy, the one that runs, in port 0: the inbox
    // was wiped, and the temporary copy retired once stored.
    EXPECT_EQ(occurrences(build.path("mylib.VX")), (std::vector<uint32_t>{0xD8000 + 10}));

    // AutoLoad again (a rebuilt library): the old one is purged first, so
    // port 0 holds one copy, attached once.
    ASSERT_NO_FATAL_FAILURE(loadAndRun({"mylib.VX", "AutoLoad.VX"}));
    EXPECT_EQ(stackTexts(), (QList<QByteArray>{"# 00042", "# 00042"}));
    EXPECT_EQ(calc.word(0xD8000 + calc.word(0xD8000)), 0u) << "one entry in port 0";
    EXPECT_EQ(calc.word(0x80875), 0u) << "attached once";

    // A program calling a library command through a ROM pointer.
    build.write("use.s", ":: # 3 ROMPTR 512 0 ;\n");
    ASSERT_TRUE(build.program("use", {"use"})) << build.log();
    ASSERT_NO_FATAL_FAILURE(loadAndRun({"use.VX"}));
    EXPECT_EQ(stackTexts().front(), "# 00006");
}

// An error without a trap, and ON, after the program made temporary objects
// (each #+ and #1+ makes one), abandon it with a warm start: the stack as it
// left it, home and the library AutoLoad stored in port 0 all stay.
TEST_F(Road, AnErrorOrOnAfterTemporaryObjectsKeepsStackHomeAndThePort0Library)
{
    build.write("lib.s", "INCLUDE mylib.H\nxNAME Seven :: # 7 ;\n");
    ASSERT_TRUE(build.library("mylib", "688", {"lib"}, libraryMessageTable("688", {"Seven"}), "xSeven")) << build.log();
    build.write("fail.s", ":: # 1 # 2 #+ IDNT H STO # 5 #1+ TAG 0 % 999. xPURGE # 9 ;\n");
    build.write("spin.s", ":: # 4 #1+ BEGIN AGAIN ;\n");
    build.write("scramble.s", ":: # 3 #1+\nCODE\n\tD1=(5)\t#80000\nSPIN\tGOTO\tSPIN\nENDCODE\n;\n");
    build.write("use.s", ":: ROMPTR 1672 0 ;\n");
    for (const char* program : {"fail", "spin", "scramble", "use"})
        ASSERT_TRUE(build.program(program, {program})) << build.log();
    ASSERT_NO_FATAL_FAILURE(loadAndRun({"mylib.VX", "AutoLoad.VX"}));
    ASSERT_EQ(stackTexts(), (QList<QByteArray>{"# 00007"}));
    const uint32_t port0 = calc.word(0xD8000);
    ASSERT_NE(port0, 0u);

    ASSERT_NO_FATAL_FAILURE(loadAndRun({"fail.VX"}));
    EXPECT_EQ(stackTexts().mid(1), (QList<QByteArray>{"# 00006", "# 00007"})) << "level 1 is xPURGE's argument";
    const uint32_t homeEnd = calc.word(0x80716);
    EXPECT_GT(homeEnd, calc.word(USEROB) + 13) << "H is stored in home";

    const auto runUntilOn = [&](const char* object) {
        ASSERT_TRUE(load(object));
        ASSERT_TRUE(calc.shiftKey());
        calc.press(1, 6);
        const uint64_t start = LumoTestInstructionCount();
        while (LumoTestInstructionCount() - start < 1000000 && !LumoTestIsAsleep())
            std::this_thread::yield();
        calc.release(1, 6);
        ASSERT_FALSE(LumoTestIsAsleep());
        LumoTestSetOnKey(1);
        EXPECT_TRUE(calc.waitAsleep());
        LumoTestSetOnKey(0);
    };
    ASSERT_NO_FATAL_FAILURE(runUntilOn("spin.VX"));
    QList<QByteArray> left = stackTexts();
    ASSERT_EQ(left.size(), 4);
    EXPECT_EQ(left.front(), "# 00005");
    EXPECT_EQ(left.mid(2), (QList<QByteArray>{"# 00006", "# 00007"}));
    EXPECT_EQ(calc.word(0x80716), homeEnd);
    EXPECT_EQ(calc.word(0xD8000), port0);
    EXPECT_EQ(calc.word(0x80870), 0x689u) << "still attached";

    // ON while D1 holds no stack (machine code uses it): the stack saved at
    // the last idle stays, whose level 1 cell the program wrote # 4 into.
    ASSERT_NO_FATAL_FAILURE(runUntilOn("scramble.VX"));
    left = stackTexts();
    ASSERT_EQ(left.size(), 5);
    EXPECT_EQ(left.front(), "# 00004");
    EXPECT_EQ(left.mid(3), (QList<QByteArray>{"# 00006", "# 00007"}));
    EXPECT_EQ(calc.word(0x80716), homeEnd);
    EXPECT_EQ(calc.word(0xD8000), port0);

    ASSERT_NO_FATAL_FAILURE(loadAndRun({"use.VX"}));
    EXPECT_EQ(stackTexts().front(), "# 00007") << "the ROM pointer finds the library";
}

// An object file the inbox cannot hold is refused before it is read, and
// leaves the calculator as it was.
TEST_F(Road, AnObjectTooLargeForTheInboxIsRefusedUnread)
{
    QFile big(build.path("big.VX"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    ASSERT_TRUE(big.resize(qint64(1) << 30));  // sparse: no gigabyte is written
    big.close();
    EXPECT_FALSE(load("big.VX"));
    EXPECT_EQ(calc.word(0xE0000), 0u);
    ASSERT_TRUE(calc.shiftKey());
    EXPECT_TRUE(calc.stack().empty());
}

// A jump through the pointer 00000 abandons the program and the calculator
// is back in its idle loop; a program that runs away (an endless loop) is
// brought back by ON. Either way it takes the next program.
TEST_F(Road, BadPointersAndRunawayProgramsComeBackToTheIdleLoop)
{
    build.write("lost.s", ":: # 1 PTR 00000 # 9 ;\n");
    build.write("spin.s", ":: # 2\nCODE\nSPIN\tGOTO\tSPIN\nENDCODE\n;\n");
    build.write("fine.s", ":: # 3 ;\n");
    ASSERT_TRUE(build.program("lost", {"lost"})) << build.log();
    ASSERT_TRUE(build.program("spin", {"spin"})) << build.log();
    ASSERT_TRUE(build.program("fine", {"fine"})) << build.log();

    ASSERT_NO_FATAL_FAILURE(loadAndRun({"lost.VX"}));
    EXPECT_EQ(EmuGetRegister(LUMO_REG_PC), 0x0497Fu);
    EXPECT_FALSE(stackTexts().contains("# 00009"));

    ASSERT_TRUE(load("spin.VX"));
    ASSERT_TRUE(calc.shiftKey());
    calc.press(1, 6);
    // It runs: no sleep within many instructions.
    const uint64_t start = LumoTestInstructionCount();
    while (LumoTestInstructionCount() - start < 2000000 && !LumoTestIsAsleep())
        std::this_thread::yield();
    calc.release(1, 6);
    ASSERT_FALSE(LumoTestIsAsleep());
    // A load meanwhile goes to the free inbox; the running program, in its
    // own area, is not touched.
    ASSERT_TRUE(load("fine.VX"));
    EXPECT_NE(calc.word(0xE0000), 0u);
    LumoTestSetOnKey(1);
    EXPECT_TRUE(calc.waitAsleep());
    LumoTestSetOnKey(0);
    EXPECT_EQ(EmuGetRegister(LUMO_REG_PC), 0x0497Fu);

    ASSERT_TRUE(calc.shiftKey());
    ASSERT_TRUE(calc.pKey());
    EXPECT_EQ(stackTexts().front(), "# 00003");
}

} // namespace
