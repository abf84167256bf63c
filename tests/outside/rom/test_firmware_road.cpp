// The road of a project build at the outside level: the tools run through
// rozutool with the argument vectors and scripts the build pipeline uses,
// the objects are loaded into the first emulator as the debugger loads them,
// left shift P is typed, and the calculator's RAM is searched for the object
// as the project window's Search does (last occurrence, the last 100 nibbles
// not compared).

#include "FirmwareSymbols.h"
#include "LumoCalculator.h"

#include "KalDesasm.h"
#include "Prompt.h"
#include "lrworking.h"

#include <QDir>
#include <QStringList>

#include <gtest/gtest.h>

using namespace firmware_test;

namespace {

const QByteArray CrLf = "\r\n";

QByteArray lines(const QList<QByteArray>& list)
{
    QByteArray text;
    for (const QByteArray& l : list)
        text += l + CrLf;
    return text;
}

// A project directory and the build's steps, one tool run each.
class PipelineBuild {
public:
    PipelineBuild() { dir_.setAutoRemove(true); }

    QString path(const QString& name) const { return dir_.path() + "/" + name; }
    void write(const QString& name, const QByteArray& text) { writeWhole(path(name), text); }
    bool exists(const QString& name) const { return QFile::exists(path(name)); }
    const std::string& log() const { return log_; }

    // rozutool runs one tool with argv[0] as the build passes it.
    bool tool(const QString& args)
    {
        const std::string out = path("tool.log").toStdString();
        const std::string command = "cd '" + dir_.path().toStdString() + "' && KAL_INCLUDE='" + dir_.path().toStdString()
            + "' '" STEPWELL_BIN_DIR "/rozutool' " + args.toStdString() + " > '" + out + "' 2>&1";
        const int status = std::system(command.c_str());
        log_ += args.toStdString() + ":\n" + readWhole(QString::fromStdString(out)).toStdString();
        return status == 0;
    }
    bool casm(const QString& f) { return tool("casm -c 500 -B -W -e -N -a " + f + ".l -o " + f + ".o " + f + ".a"); }
    bool casmGenerated(const QString& f) { return tool("casm -c 500 -B -W -e -N -o " + f + ".o " + f + ".a"); }
    bool compile(const QString& f)
    {
        const bool ok = tool("vudodor " + f + ".s " + f + ".a " + f + ".ext") && casm(f);
        QFile::remove(path(f + ".a"));
        return ok;
    }
    bool support()
    {
        QFile::copy(binPath("SUPROM28.a"), path("SUPROM28.a"));
        return casmGenerated("SUPROM28");
    }
    // The linker's output gets the object header.
    bool header(const QString& object)
    {
        const QByteArray code = readWhole(path(object));
        return !code.isEmpty() && writeWhole(path(object), "VXVX28-C" + code);
    }

    // A program: every source compiled, the two link phases.
    bool program(const QString& project, const QStringList& sources)
    {
        if (!support())
            return false;
        QList<QByteArray> phase1 = {"OUTPUT temp.o", "LLIST " + project.toLatin1() + ".lr", "SU LX", "SU UN"};
        for (const QString& f : sources) {
            if (!compile(f))
                return false;
            phase1 << "REL " + f.toLatin1() + ".o";
        }
        write(project + ".M", lines(phase1));
        if (!tool("cload " + project + ".M"))
            return false;
        write(project + ".M", lines({"OUTPUT " + project.toLatin1() + ".VX", "OPTION CODE",
                                     "LLIST " + project.toLatin1() + ".LRERR", "SU AL", "LI UN", "SEARCH SUPROM28.O",
                                     "REL temp.o", "END"}));
        return tool("cload -H " + project + ".M") && header(project + ".VX");
    }

    // A library with a title, messages, an external program and AutoLoad.
    bool library(const QString& project, const QByteArray& romid, const QStringList& sources,
                 const QList<QByteArray>& messages, const QByteArray& extPrg)
    {
        if (!support())
            return false;
        QList<QByteArray> h = {"* This Header file has been automaticaly", "* generated from the project files",
                               "* including:"};
        for (const QString& f : sources)
            h << "* " + f.toLatin1() + ".s";
        h << "" << "ASSEMBLEM DC RomId " + romid + " !KAL" << "xROMID " + romid << "";
        for (const QString& f : sources) {
            h << "* entries of the file " + f.toLatin1() + ".s";
            for (const QByteArray& l : readWhole(path(f + ".s")).split('\n')) {
                const QList<QByteArray> w = l.simplified().split(' ');
                if (l.contains("NULLNAME") && w.size() > 1)
                    h << "EXTERNAL " + w[1];
                else if (l.contains("xNAME") && w.size() > 1)
                    h << "EXTERNAL x" + w[1];
            }
            h << "";
        }
        write(project + ".H", lines(h));
        for (const QString& f : sources)
            if (!compile(f))
                return false;

        QList<QByteArray> mn = {"OUTPUT temp.o", "LLIST " + project.toLatin1() + ".lr", "SU LX", "SU UN",
                                "NAME " + project.toUpper().toLatin1()};
        QList<QByteArray> table = {"* Message table of the project", "ASSEMBLEM",
                                   "CP=" + romid + QByteArray::number(messages.size() + 1, 16).rightJustified(2, '0').toUpper(),
                                   "!KAL", "NULLNAME Messages ARRY ["};
        for (const QByteArray& m : messages)
            table << "\"" + m + "\"";
        table << "]";
        write("_message.s", lines(table));
        mn << "MESSAGE Messages";
        if (!tool("vudodor _message.s _message.a") || !casmGenerated("_message"))
            return false;
        mn << "ROMPHEAD _head.a";
        write("_extprg.a", lines({"\tCON(5)\t#0C5D0", "\tCON(5)\t=DOROMP", "\tCON(6)\t=~" + extPrg}));
        if (!casmGenerated("_extprg"))
            return false;
        mn << "REL _extprg.o" << "TABLE _table.a";
        for (const QString& f : sources)
            mn << "REL " + f.toLatin1() + ".o";
        mn << "REL _message.o" << "FINISH _end.a" << "END" << "";
        write(project + ".MN", lines(mn).chopped(2));
        if (!tool("libforge " + project + ".MN " + project + ".M"))
            return false;
        for (const char* f : {"_head", "_table", "_end"})
            if (!casmGenerated(f))
                return false;
        if (!tool("cload " + project + ".M"))
            return false;
        write(project + ".M", lines({"OUTPUT " + project.toLatin1() + ".VX", "OPTION CODE",
                                     "LLIST " + project.toLatin1() + ".LRERR", "SU XR", "SEARCH SUPROM28.O",
                                     "REL temp.o", "CK LIB" + romid + " SYSEND" + romid, "END"}));
        if (!tool("cload -H " + project + ".M") || !header(project + ".VX"))
            return false;

        const QByteArray d = QByteArray::number(romid.toInt(nullptr, 16));
        write("AutoLoad.s", lines({":: xIFERR  :: TAG 0 % " + d + ". xPURGE ; xTHEN xDROP xIFEND % 0. xSTO % " + d
                                   + ". xATTACH % " + d + ". xMENU ;"}));
        if (!compile("AutoLoad"))
            return false;
        write("AutoLoad.M", lines({"LLIST tmp.lr", "OUTPUT AutoLoad.VX", "OPTION CODE", "SEARCH SUPROM28.O",
                                   "REL AutoLoad.o", "END"}));
        return tool("cload -H AutoLoad.M") && header("AutoLoad.VX");
    }

private:
    QTemporaryDir dir_;
    std::string log_;
};

class Road : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(loadFirmwareSymbols());
        InitPrologTable(prologs);
        ASSERT_TRUE(calc.created());
        ASSERT_TRUE(calc.waitAsleep());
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
    LumoCalculator calc;
    PipelineBuild build;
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

    ASSERT_TRUE(EmuLoadObject(build.path("prog.VX").toLocal8Bit().constData()));
    ASSERT_TRUE(calc.shiftKey());
    ASSERT_TRUE(calc.pKey());
    // 5 + 7 = 12, duplicated by the code block, then added: 24.
    EXPECT_EQ(stackTexts(), (QList<QByteArray>{"# 00018"}));

    // Found once, where it runs (the program area, where it was linked):
    // the inbox is wiped once the object is taken.
    EXPECT_EQ(occurrences(build.path("prog.VX")), (std::vector<uint32_t>{0xC0000}));
    const uint32_t size = uint32_t(readWhole(build.path("prog.VX")).size() - 8) * 2;
    for (uint32_t a = 0xE0000; a < 0xE0005 + size; ++a)
        ASSERT_EQ(calc.nibble(a), 0) << std::hex << a;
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
    ASSERT_TRUE(build.library("mylib", "200", {"lib"}, {"Too small", "Too big"}, "xTwice")) << build.log();
    for (const char* kept : {"mylib.VX", "AutoLoad.VX", "mylib.lr", "lib.l", "lib.ext", "AutoLoad.l"})
        EXPECT_TRUE(build.exists(kept)) << kept;

    // The library, then AutoLoad at once: neither load may be lost. The
    // second waits until the firmware has taken the first from the inbox.
    const uint32_t librarySize = uint32_t(readWhole(build.path("mylib.VX")).size() - 8) * 2;
    ASSERT_TRUE(EmuLoadObject(build.path("mylib.VX").toLocal8Bit().constData()));
    ASSERT_TRUE(EmuLoadObject(build.path("AutoLoad.VX").toLocal8Bit().constData()));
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
    ASSERT_TRUE(EmuLoadObject(build.path("mylib.VX").toLocal8Bit().constData()));
    ASSERT_TRUE(EmuLoadObject(build.path("AutoLoad.VX").toLocal8Bit().constData()));
    ASSERT_TRUE(calc.shiftKey());
    ASSERT_TRUE(calc.pKey());
    EXPECT_EQ(stackTexts(), (QList<QByteArray>{"# 00042", "# 00042"}));
    EXPECT_EQ(calc.word(0xD8000 + calc.word(0xD8000)), 0u) << "one entry in port 0";
    EXPECT_EQ(calc.word(0x80875), 0u) << "attached once";

    // A program calling a library command through a ROM pointer.
    build.write("use.s", ":: # 3 ROMPTR 512 0 ;\n");
    ASSERT_TRUE(build.program("use", {"use"})) << build.log();
    ASSERT_TRUE(EmuLoadObject(build.path("use.VX").toLocal8Bit().constData()));
    ASSERT_TRUE(calc.shiftKey());
    ASSERT_TRUE(calc.pKey());
    EXPECT_EQ(stackTexts().front(), "# 00006");
}

// An object file the inbox cannot hold is refused before it is read, and
// leaves the calculator as it was.
TEST_F(Road, AnObjectTooLargeForTheInboxIsRefusedUnread)
{
    QFile big(build.path("big.VX"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    ASSERT_TRUE(big.resize(qint64(1) << 30));  // sparse: no gigabyte is written
    big.close();
    EXPECT_FALSE(EmuLoadObject(build.path("big.VX").toLocal8Bit().constData()));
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

    ASSERT_TRUE(EmuLoadObject(build.path("lost.VX").toLocal8Bit().constData()));
    ASSERT_TRUE(calc.shiftKey());
    ASSERT_TRUE(calc.pKey());
    EXPECT_EQ(EmuGetRegister(LUMO_REG_PC), 0x0497Fu);
    EXPECT_FALSE(stackTexts().contains("# 00009"));

    ASSERT_TRUE(EmuLoadObject(build.path("spin.VX").toLocal8Bit().constData()));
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
    ASSERT_TRUE(EmuLoadObject(build.path("fine.VX").toLocal8Bit().constData()));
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
