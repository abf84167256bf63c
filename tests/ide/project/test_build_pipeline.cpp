// The build against recorded tools: the argument vector of every tool run, the
// files a build leaves, what it hands to the emulator, and where it stops.

#include "../../common/TestFiles.h"
#include "BuildFiles.h"
#include "BuildPipeline.h"
#include "BusyGuard.h"
#include "Errors.h"
#include "ToolRuns.h"
#include "Utils.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <set>

namespace {

using testfiles::readFile;
using testfiles::writeFile;

// Plays the tools: writes the outputs their arguments name (relative to the
// current directory, as the real ones do) and records every vector.
class FakeTools : public ToolRunner {
public:
    // A nonzero result means that the tool failed. The first word is the program name, so the real
    // arguments start at index 1, and relative names land in whatever folder the build has made
    // current.
    int run(Tool tool, const QList<QByteArray>& args) override
    {
        QStringList words;
        for (const QByteArray& a : args)
            words.append(QString::fromLatin1(a));
        // Recorded before a failure is played, so a run that fails is still the last entry in
        // runs.
        runs.append(words.join(QLatin1Char(' ')));
        const QString last = words.last();
        switch (tool) {
        case Tool::Vudodor:
            // The failure comes before any write, so a failed compile leaves behind only what was
            // already on disk.
            if (failing.contains(words[1]))
                return 1;
            // The build knows the compiler's output by this first line. Without it, a .a file left
            // over from an earlier run would count as foreign and stop the next build.
            writeFile(words[2], "* Compiled by vudodor from " + words[1].toLatin1() + "\r\n");
            if (words.size() > 3)
                writeFile(words[3], "ROMID 200\r\n");
            break;
        case Tool::Casm:
            // The assembler is told to fail by its input, which is its last argument, such as b.a,
            // and not by the .s row it came from.
            if (failing.contains(last))
                return 1;
            // The bound i + 1 < size means a flag is only looked at when a word follows it to name
            // the file. The object and the listing get the same text, "obj".
            for (int i = 1; i + 1 < words.size(); ++i)
                if (words[i] == QLatin1String("-o") || words[i] == QLatin1String("-a"))
                    writeFile(words[i + 1], "obj");
            break;
        case Tool::LibForge:
            // The fake writes the script that the next link reads: its OUTPUT and LLIST lines are
            // what make the Cload branch produce temp.o and demo.lr. The name demo is fixed to
            // match the fixture's project.
            writeFile(words[2], "OUTPUT temp.o\r\nLLIST demo.lr\r\nEND\r\n");
            // These three must exist after the run because the build goes on to assemble each of
            // them.
            for (const char* f : {"_head.a", "_table.a", "_end.a"})
                writeFile(QLatin1String(f), "x");
            break;
        case Tool::Cload:
            // The key is the word cload and not a file name, so one entry makes each link fail,
            // the support link included.
            if (failing.contains(QStringLiteral("cload")))
                return 2;
            // The script is the last argument, since -H may stand before it. Only two-word OUTPUT
            // and LLIST lines create files: demo.M with "OUTPUT demo.VX" and "LLIST demo.LRERR"
            // gives those two, while "OPTION CODE" is passed over. Trimming removes the CR that
            // splitting at LF leaves.
            for (const QByteArray& line : readFile(last).split('\n')) {
                const QList<QByteArray> w = line.trimmed().split(' ');
                if (w.size() == 2 && (w[0] == "OUTPUT" || w[0] == "LLIST"))
                    writeFile(QString::fromLatin1(w[1]), "linked");
            }
            break;
        }
        return 0;
    }
    QStringList runs;
    // What to put here depends on the tool: the source for Vudodor, the last argument for Casm,
    // the word cload for Cload. LibForge ignores it and cannot be made to fail.
    QStringList failing;
};

// Writes each call into one list in the order it came, so that a test can check the sequence
// across windows, messages, loads and keys, and not just the single calls.
class RecordingHost : public BuildHost {
public:
    void statusWindow(const QString& caption) override { calls.append(QStringLiteral("window ") + caption); }
    void status(const QString& text) override { calls.append(QStringLiteral("status ") + text); }
    void clearMessages() override { calls.append(QStringLiteral("clear")); }
    void addMessage(const QString& line) override { calls.append(QStringLiteral("message ") + line); }
    void saveAllFiles() override { calls.append(QStringLiteral("save all")); }
    void reloadSymbols() override { calls.append(QStringLiteral("reload")); }
    bool loadObject(const QString& f) override
    {
        // The file is read at the moment of loading, so the record proves what the object held
        // then and not what it became later.
        calls.append(QStringLiteral("load ") + f + QStringLiteral(" ") + QString::fromLatin1(readFile(f)));
        return !refuseLoad;
    }
    void pause(int ms) override { calls.append(QStringLiteral("pause %1").arg(ms)); }
    void typeKeys(const QByteArray& keys, std::function<void()> done) override
    {
        calls.append(QStringLiteral("type ") + QString::fromLatin1(keys.toHex()));
        // The callback is kept and not run, so a test can see what happens before the keys are
        // typed and then finish the typing itself.
        typed = std::move(done);
    }
    void search() override { calls.append(QStringLiteral("search")); }
    QStringList calls;
    std::function<void()> typed;
    bool refuseLoad = false;   // the calculator takes no object
};

// Gives each test a saved library project with two sources and an entry point list in a fresh
// folder. Tests change settings first and then call build(), which constructs a new TProjectBuild,
// so a second build in one test sees later changes.
class BuildPipeline : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A build makes the project folder current, and that holds for the whole process. TearDown
        // goes back before the temporary folder is deleted, so the next test does not start in a
        // folder that is gone.
        previous_ = QDir::currentPath();
        project = dir.filePath(QStringLiteral("demo.vxp"));
        writeFile(dir.filePath(QStringLiteral("support.a")), "=SUP EQU #1\r\n");
        settings = TProjectSettings::newProject();
        settings.EntryPointList = dir.filePath(QStringLiteral("support.a"));
        settings.FilePath = QStringLiteral("demo.VX");
        settings.files = {QStringLiteral("a.s"), QStringLiteral("b.s")};
        writeFile(dir.filePath(QStringLiteral("a.s")), "xNAME First :: ;\r\n");
        writeFile(dir.filePath(QStringLiteral("b.s")), "NULLNAME Helper :: ;\r\n");
    }
    void TearDown() override { QDir::setCurrent(previous_); }

    std::set<std::string> files() const
    {
        // A set makes the comparison independent of the order in which the folder lists its files,
        // and an unexpected leftover shows up as clearly as a missing output.
        std::set<std::string> out;
        for (const QString& name : QDir(dir.path()).entryList(QDir::Files))
            out.insert(name.toStdString());
        return out;
    }
    QStringList messages() const { return host.calls.filter(QStringLiteral("message ")); }

    bool build()
    {
        TProjectBuild b(settings, project, tools, host);
        return b.build();
    }

    QTemporaryDir dir;
    QString project;
    TProjectSettings settings;
    FakeTools tools;
    RecordingHost host;
    QString previous_;
};

// The fixed part of each assembler call. User parameters go between casm.exe and -c, so the tests
// with CasmParams spell the line out instead of using this.
const QString casm = QStringLiteral("casm.exe -c 500 -B -W -e -N");

TEST_F(BuildPipeline, LibraryWithMessagesExternalProgramAndAutoLoad)
{
    settings.Title = QStringLiteral("MYLIB");
    settings.ExtPrg = QStringLiteral("Go");
    settings.Romid = QStringLiteral("2A0");
    settings.Memo1 = QStringLiteral("Bad value");
    ASSERT_TRUE(build()) << host.calls.join(QLatin1Char('\n')).toStdString();
    // The order carries the dependencies: the support file first, each source compiled and then
    // assembled, the message and external program objects before LibForge, and its three files
    // assembled before the first link. The second link of demo.M uses the flag -H, and AutoLoad
    // follows only when the library is linked.
    EXPECT_EQ(tools.runs, (QStringList{
        casm + " -o SUPROM28.o SUPROM28.a",
        "cload.exe _temp.m",
        "vudodor.exe a.s a.a a.ext",
        casm + " -a a.l -o a.o a.a",
        "vudodor.exe b.s b.a b.ext",
        casm + " -a b.l -o b.o b.a",
        "vudodor.exe _message.s _message.a",
        casm + " -o _message.o _message.a",
        casm + " -o _extprg.o _extprg.a",
        "LibForge.exe demo.MN demo.M",
        casm + " -o _head.o _head.a",
        casm + " -o _table.o _table.a",
        casm + " -o _end.o _end.a",
        "cload.exe demo.M",
        "cload.exe -H demo.M",
        "vudodor.exe AutoLoad.s AutoLoad.a AutoLoad.ext",
        casm + " -a AutoLoad.l -o AutoLoad.o AutoLoad.a",
        "cload.exe -H AutoLoad.M",
    }));
    // Intermediate files such as a.a, a.o, temp.o, demo.M and _message.s must be gone, while the
    // listings, the .ext files, the header, _extprg.* and AutoLoad.s stay. tmp.lr, which the
    // AutoLoad link lists to, is removed as well.
    EXPECT_EQ(files(), (std::set<std::string>{"support.a", "SUPROM28.a", "SUPROM28.lr", "demo.H", "a.s", "b.s", "a.l",
                                          "a.ext", "b.l", "b.ext", "demo.lr", "demo.LRERR", "demo.VX", "_extprg.a",
                                          "_extprg.o", "AutoLoad.s", "AutoLoad.l", "AutoLoad.ext", "AutoLoad.VX"}));
    // The canonical path is compared because the temporary folder may be reached through a
    // symbolic link, which the current path has already resolved.
    EXPECT_EQ(QDir::currentPath(), QDir(dir.path()).canonicalPath());
    // The fake linker writes just "linked"; the build itself puts "VXVX28-C" in front of it. The
    // same holds for AutoLoad.VX.
    EXPECT_EQ(readFile(QStringLiteral("demo.VX")), "VXVX28-Clinked");
    EXPECT_EQ(readFile(QStringLiteral("AutoLoad.VX")), "VXVX28-Clinked");
    // The anchored pattern drops the status and message lines. Both objects are loaded with a
    // pause of 200 after each, then two key bytes, 0x13 and 0x50, are typed. No search is in the
    // list yet.
    EXPECT_EQ(host.calls.filter(QRegularExpression(QStringLiteral("^(reload|load|pause|type|search)"))),
              (QStringList{"reload", "load demo.VX VXVX28-Clinked", "pause 200", "load AutoLoad.VX VXVX28-Clinked",
                           "pause 200", "type 1350"}));
    // The search waits for the typing to end: it appears only once the saved callback is run by
    // hand.
    ASSERT_TRUE(host.typed);
    host.typed();
    EXPECT_EQ(host.calls.last(), QStringLiteral("search"));
    // The project folder comes first and the program's folder second, separated by a semicolon.
    // The variable belongs to the process, so it is still set after the build returns.
    EXPECT_EQ(qgetenv("KAL_INCLUDE"), QFile::encodeName(dir.path() + ";" + GetProgramDir()));
}

TEST_F(BuildPipeline, ProgramLinksInTwoPhasesAndWritesNoLibraryFiles)
{
    settings.library = false;
    settings.AutoLoad = false;
    // The uneven blanks are deliberate: the text must be split into two arguments, -I and inc,
    // with no empty ones between, and placed ahead of the fixed options.
    settings.CasmParams = QStringLiteral("  -I   inc ");
    // An object from an earlier build lies in the way; the content check below proves that it was
    // replaced and not loaded again.
    writeFile(dir.filePath(QStringLiteral("demo.VX")), "stale");
    ASSERT_TRUE(build());
    // There is no LibForge run and no message, external program or AutoLoad step. Both links read
    // demo.M, so it has to be rewritten between them.
    EXPECT_EQ(tools.runs, (QStringList{
        casm + " -o SUPROM28.o SUPROM28.a",
        "cload.exe _temp.m",
        "vudodor.exe a.s a.a a.ext",
        "casm.exe -I inc -c 500 -B -W -e -N -a a.l -o a.o a.a",
        "vudodor.exe b.s b.a b.ext",
        "casm.exe -I inc -c 500 -B -W -e -N -a b.l -o b.o b.a",
        "cload.exe demo.M",
        "cload.exe -H demo.M",
    }));
    EXPECT_EQ(files(), (std::set<std::string>{"support.a", "SUPROM28.a", "SUPROM28.lr", "a.s", "b.s", "a.l", "a.ext",
                                          "b.l", "b.ext", "demo.lr", "demo.LRERR", "demo.VX"}));
    EXPECT_EQ(readFile(QStringLiteral("demo.VX")), "VXVX28-Clinked");
    // The status windows and their lines; without AutoLoad the object is only loaded and looked for.
    EXPECT_EQ(host.calls, (QStringList{"clear", "window Compiling", "status Compile Entry point list", "save all",
                                       "status compiling a.s", "status compiling b.s", "window Building project",
                                       "status Linking phase 1", "status Linking phase 2",
                                       "message Build done: demo.VX", "reload", "load demo.VX VXVX28-Clinked",
                                       "pause 200", "search"}));
}

// A calculator that takes no object (a program runs, or the CPU is halted):
// the host said why; no keys are typed at a program that reads none, and
// nothing is searched for.
TEST_F(BuildPipeline, ACalculatorThatTakesNoObjectEndsTheBuildAtTheLoad)
{
    settings.library = false;
    host.refuseLoad = true;
    // The result is still true: the files were built, and a refused load is not a failed build.
    ASSERT_TRUE(build());
    // The list ends at the load itself, without even the pause that follows a load that was taken.
    EXPECT_EQ(host.calls.filter(QRegularExpression(QStringLiteral("^(reload|load|pause|type|search)"))),
              (QStringList{"reload", "load demo.VX VXVX28-Clinked"}));
    EXPECT_FALSE(host.typed);
}

TEST_F(BuildPipeline, AFailedCompileStopsBeforeAnythingIsLinkedOrLoaded)
{
    settings.library = false;
    // The first line marks this as the compiler's own output, so the check for foreign files lets
    // it pass and the build gets as far as compiling b.s.
    writeFile(dir.filePath(QStringLiteral("b.a")), "* Compiled by vudodor from b.s\r\nstale output of an older compile");
    tools.failing = {QStringLiteral("b.s")};
    EXPECT_FALSE(build());
    // The last run is the failed compile itself, so b.a was not assembled and nothing was linked
    // after it.
    EXPECT_EQ(tools.runs.last(), QStringLiteral("vudodor.exe b.s b.a b.ext"));
    EXPECT_EQ(messages(), QStringList{QStringLiteral("message Build stopped: Compiling b.s failed")});
    // The older output has to go: left in place, it could be taken for the result of the source
    // that has just failed.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("b.a"))));
    EXPECT_TRUE(host.calls.filter(QStringLiteral("load")).isEmpty());
}

TEST_F(BuildPipeline, AFailedLinkLeavesNoObjectToLoad)
{
    settings.library = false;
    writeFile(dir.filePath(QStringLiteral("SUPROM28.lr")), "kept");
    // The old object already carries the "VXVX28-C" start of a finished one, so its look would not
    // keep it from being loaded; the build has to stop because of the failed link.
    writeFile(dir.filePath(QStringLiteral("demo.VX")), "VXVX28-Cold object");
    tools.failing = {QStringLiteral("cload")};
    EXPECT_FALSE(build());
    // Each Cload run fails here, yet the stop is reported for phase 1 and not for the entry point
    // list, whose listing was already there.
    EXPECT_EQ(messages(), QStringList{QStringLiteral("message Build stopped: Linking phase 1 failed")});
    EXPECT_TRUE(host.calls.filter(QStringLiteral("load")).isEmpty());
}

TEST_F(BuildPipeline, AnAssemblyRowIsAssembledAsItIsAndKept)
{
    settings.library = false;
    settings.files = {QStringLiteral("code.a")};
    writeFile(dir.filePath(QStringLiteral("code.a")), "\tRTN\r\n");
    TProjectBuild b(settings, project, tools, host);
    // A .a row skips the compiler and goes straight to the assembler. The file is then the user's
    // source, so it must survive, unlike the a.a made from a.s, which a build deletes.
    b.compileFile(QStringLiteral("code.a"));
    EXPECT_EQ(tools.runs.last(), casm + " -a code.l -o code.o code.a");
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("code.a"))));
    tools.runs.clear();
    QDir(dir.path()).mkdir(QStringLiteral("other"));
    // The suffix is in capitals and the path is absolute: RunCasm must still replace it with .l,
    // .o and .a and keep the folder, whatever folder is current.
    const QString source = dir.filePath(QStringLiteral("other/x.S"));
    TToolRuns runs(tools, {});
    runs.RunCasm(source);
    const QString x = dir.filePath(QStringLiteral("other/x"));
    EXPECT_EQ(tools.runs, QStringList{casm + " -a " + x + ".l -o " + x + ".o " + x + ".a"});
}

TEST_F(BuildPipeline, AHandWrittenAssemblyBesideASourceIsNeverReplaced)
{
    settings.library = false;
    // The first line is not the compiler's, and that alone tells this file from a leftover b.a.
    writeFile(dir.filePath(QStringLiteral("b.a")), "\tRTN\r\n* mine\r\n");
    EXPECT_FALSE(build());
    EXPECT_TRUE(tools.runs.isEmpty()) << "stopped before any tool runs";
    EXPECT_EQ(readFile(dir.filePath(QStringLiteral("b.a"))), "\tRTN\r\n* mine\r\n");
    EXPECT_EQ(messages(), QStringList{QStringLiteral("message Build stopped: b.a lies beside b.s and was not written "
                                                     "by the compiler, which would replace it; rename or move one of them")});
    // The compiler's own output, left by a build that stopped, is replaced as before.
    writeFile(dir.filePath(QStringLiteral("b.a")), "* Compiled by vudodor from b.s\r\n");
    // Cleared so that the messages of the refused build do not mix with those of the second one,
    // which must succeed and remove b.a with its other intermediate files.
    host.calls.clear();
    EXPECT_TRUE(build()) << messages().join('\n').toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("b.a"))));
}

// A file that carries one of the names the build writes and deletes, but that
// the build (or its tools) did not write, stops the build before any tool runs
// and keeps its text.
TEST_F(BuildPipeline, AFileOfTheBuildsNamesThatItDidNotWriteStopsItUntouched)
{
    // Both are set so that the _extprg and _message names are among those the build would write;
    // the cases below rely on that.
    settings.ExtPrg = QStringLiteral("Go");
    settings.Memo1 = QStringLiteral("Bad value");
    // The flag picks the kind of project that uses the name: demo.MN is only made for a library.
    // Several texts copy the build's own form with one thing added, such as "REL mine.o", so
    // matching the opening lines is not enough to claim a file. The ELF literal is split because E
    // would otherwise be read as part of the hexadecimal escape.
    const struct {
        const char* name;
        QByteArray text;
        bool library;
    } cases[] = {
        {"temp.o", "my notes\r\n", true},
        {"temp.o", "my notes\r\n", false},
        {"demo.M", "my own link script\r\n", false},
        // A script of the build's form, edited by hand.
        {"demo.M", "OUTPUT demo.VX\r\nOPTION CODE\r\nLLIST demo.LRERR\r\nSU AL\r\nLI UN\r\nSEARCH SUPROM28.O\r\n"
                   "REL temp.o\r\nREL mine.o\r\nEND\r\n", false},
        {"demo.MN", "OUTPUT temp.o\r\nLLIST demo.lr\r\nSU LX\r\nSU UN\r\nROMPHEAD _head.a\r\nTABLE _table.a\r\n"
                    "REL a.o\r\nEXTRA x\r\nFINISH _end.a\r\nEND\r\n\r\n", true},
        {"demo.H", "* my own header\r\n", true},
        {"_message.s", "* my messages\r\n", true},
        {"_message.a", "\tRTN\r\n", true},
        {"_message.o", "\x01\x02", true},
        {"_extprg.a", "\tCON(5)\t#0C5D0\r\n\tCON(5)\t=DOROMP\r\n\tCON(6)\t=~Go\r\n\tRTN\r\n", true},
        {"_extprg.o", "mine", true},
        {"AutoLoad.s", ":: xIFERR  :: TAG 0 % 512. xPURGE ; mine ;\r\n", true},
        {"AutoLoad.a", "\tRTN\r\n", true},
        {"AutoLoad.o", "mine", true},
        {"AutoLoad.M", "LLIST tmp.lr\r\nOUTPUT AutoLoad.VX\r\nEND\r\n", true},
        {"_head.a", "* my head\r\n", true},
        {"_table.o", "mine", true},
        {"_end.a", "\tRTN\r\n", true},
        {"a.o", "\x7F" "ELF", false},
        {"SUPROM28.o", "mine", false},
        {"_temp.m", "LLIST SUPROM28.lr\r\nREL mine.o", false},
    };
    // Each round starts again from this copy, so nothing that one case sets carries over to the
    // next.
    const TProjectSettings library = settings;
    for (const auto& c : cases) {
        settings = library;
        settings.library = c.library;
        const QString path = dir.filePath(QLatin1String(c.name));
        writeFile(path, c.text);
        tools.runs.clear();
        host.calls.clear();
        EXPECT_FALSE(build()) << c.name;
        // Not even the entry point list may be assembled, so the check has to come before the
        // first tool and not just before the file is written.
        EXPECT_TRUE(tools.runs.isEmpty()) << c.name << ": " << tools.runs.join('\n').toStdString();
        EXPECT_EQ(messages(), QStringList{QStringLiteral("message Build stopped: ") + QLatin1String(c.name)
                                          + QStringLiteral(" was not written by the build, which would replace or "
                                                           "delete it; rename or move it, then build again")})
            << c.name;
        EXPECT_EQ(readFile(path), c.text) << c.name;
        // Removed by the test itself, since the build must not touch it; otherwise the next case
        // would meet two foreign files and might name the wrong one.
        QFile::remove(path);
    }
}

// What the build and its tools wrote, left by a build that stopped, is
// replaced and removed as before.
TEST_F(BuildPipeline, TheBuildsOwnLeftoversAreReplacedAsBefore)
{
    settings.ExtPrg = QStringLiteral("Go");
    // The leftovers below were made for other romids, titles and folders, such as 1F0 and
    // /elsewhere. The build must know its files by their form and not by comparing them with what
    // it would write now.
    settings.Romid = QStringLiteral("2A0");
    settings.Memo1 = QStringLiteral("Bad value");
    // Object files are recognised by the toolchain's magic at their start; the text after it is
    // only filling.
    const QByteArray object = QByteArray(buildfiles::ToolchainObjectMagic) + "\r\nMODULE x\r\nEND\r\n";
    const struct {
        const char* name;
        QByteArray text;
    } leftovers[] = {
        {"temp.o", object},
        {"a.o", object},
        {"_head.o", ""},
        {"b.a", ""}, // a compile that failed may leave its output empty
        {"SUPROM28.o", object},
        {"demo.M", buildfiles::libraryLinkScript(QStringLiteral("demo.vxp"), QStringLiteral("1F0"))},
        {"demo.MN", buildfiles::libraryScript(QStringLiteral("demo.vxp"), QStringLiteral("OLD"), {}, true, true,
                                              {QStringLiteral("x.s")})},
        {"demo.H", buildfiles::projectHeader(QStringLiteral("/elsewhere/demo.vxp"), QStringLiteral("100"), {}, {})},
        {"_message.s", buildfiles::messageTable(QStringLiteral("/elsewhere/demo.vxp"), QStringLiteral("100"),
                                                QStringLiteral("Old"), {}).text},
        {"_message.a", "* Compiled by vudodor from _message.s\r\n"},
        {"_extprg.a", buildfiles::extPrgStub(QStringLiteral("Old"))},
        {"AutoLoad.s", buildfiles::autoLoadSource(7)},
        {"AutoLoad.M", buildfiles::autoLoadLinkScript()},
        {"_table.a", "* Library 100 entry table, written by libforge\r\n"},
    };
    for (const auto& l : leftovers)
        writeFile(dir.filePath(QLatin1String(l.name)), l.text);
    ASSERT_TRUE(build()) << host.calls.join('\n').toStdString();
    // These are intermediate files, so a finished build removes them whether they were left over
    // or newly made.
    for (const char* gone : {"temp.o", "a.o", "_head.o", "b.a", "SUPROM28.o", "demo.M", "demo.MN", "_message.s", "_message.a",
                             "AutoLoad.M", "_table.a"})
        EXPECT_FALSE(QFile::exists(dir.filePath(QLatin1String(gone)))) << gone;
    // Files that stay after a build must hold the new text: Go in place of Old here, and 0x2A0 in
    // place of 7 in AutoLoad.s.
    EXPECT_EQ(readFile(dir.filePath(QStringLiteral("_extprg.a"))), buildfiles::extPrgStub(QStringLiteral("Go")));
    EXPECT_EQ(readFile(dir.filePath(QStringLiteral("AutoLoad.s"))), buildfiles::autoLoadSource(0x2A0));
    EXPECT_TRUE(readFile(dir.filePath(QStringLiteral("demo.H"))).contains("xROMID 2A0"));
}

// Ctrl+F9 replaces an object only when the assembler wrote it.
TEST_F(BuildPipeline, ASingleCompileKeepsAnObjectTheAssemblerDidNotWrite)
{
    const QString object = dir.filePath(QStringLiteral("a.o"));
    writeFile(object, "mine");
    TProjectBuild b(settings, project, tools, host);
    // A foreign object makes compileFile return false with a message to the host; it does not
    // throw, as it does for a bad project folder.
    EXPECT_FALSE(b.compileFile(QStringLiteral("a.s")));
    EXPECT_TRUE(tools.runs.isEmpty());
    EXPECT_EQ(readFile(object), "mine");
    EXPECT_EQ(messages(), QStringList{QStringLiteral("message Build stopped: a.o was not written by the build, which "
                                                     "would replace or delete it; rename or move it, then build again")});
    // With the magic at its start, the same file counts as the assembler's own and is replaced.
    // The object then stays, holding the fake's "obj", while a full build would delete it.
    writeFile(object, QByteArray(buildfiles::ToolchainObjectMagic) + "\r\nMODULE a\r\nEND\r\n");
    EXPECT_TRUE(b.compileFile(QStringLiteral("a.s")));
    EXPECT_EQ(readFile(object), "obj");
}

TEST_F(BuildPipeline, RefusalsComeBeforeAnyToolRuns)
{
    // Each change gets its own copies of the settings and the path. A null message marks the case
    // whose text holds the temporary folder, which is known only at run time.
    const struct {
        const char* what;
        std::function<void(TProjectSettings&, QString&)> change;
        const char* message;
    } cases[] = {
        {"never saved", [](TProjectSettings&, QString& p) { p.clear(); }, "You must save the project before building it"},
        {"generated name", [](TProjectSettings& s, QString&) { s.files.append(QStringLiteral("_message.s")); },
         "The file _message.s has a name that the build uses for its own files; rename it"},
        {"quote", [](TProjectSettings& s, QString&) { s.Memo1 = QStringLiteral("a \"b\""); },
         "The message a \"b\" holds a double quote, which a message cannot carry"},
        {"romid", [](TProjectSettings& s, QString&) { s.Romid = QStringLiteral("XYZ"); },
         "The romid XYZ is not a library number; enter the library's number, 1 to 3 hexadecimal digits such as 200, "
         "in the romid field of Project info"},
        {"one base name twice", [](TProjectSettings& s, QString&) { s.files = {QStringLiteral("tick.s"), QStringLiteral("tick.a")}; },
         "The files tick.s and tick.a share the name tick: the build writes tick.a, tick.o and tick.l for each, so "
         "one would replace the other; rename one of them"},
        {"a quote in a row", [](TProjectSettings& s, QString&) { s.files.append(QStringLiteral("say \"hi\".s")); },
         "The name say \"hi\".s holds a double quote, which the build's scripts cannot carry; rename it"},
        {"a line break in the project's name", [](TProjectSettings&, QString& p) { p.replace("demo", "de\nmo"); },
         "The name de\nmo.vxp holds a control character, which the build's scripts cannot carry; rename it"},
        {"a row twice", [](TProjectSettings& s, QString&) { s.files.append(QStringLiteral("a.s")); },
         "The file list holds a.s twice: it would be assembled and linked twice; remove one of its rows in the "
         "project window"},
        {"a row twice, once by its full path",
         [](TProjectSettings& s, QString& p) { s.files.append(QString(p).replace(QStringLiteral("demo.vxp"), QStringLiteral("B.s"))); },
         nullptr},
        {"a blank at a row's end", [](TProjectSettings& s, QString&) { s.files.append(QStringLiteral("c.s ")); },
         "The name \"c.s \" begins or ends with a blank, which the project file cannot keep; rename it"},
    };
    for (const auto& c : cases) {
        TProjectSettings s = settings;
        QString path = project;
        c.change(s, path);
        TProjectBuild b(s, path, tools, host);
        try {
            b.build();
            // Reached only when build() did not throw, so a refusal that has been lost is reported
            // with the name of its case.
            ADD_FAILURE() << c.what;
        } catch (const EStepwell& e) {
            // For the null case the message must name the row just added, the full path ending in
            // B.s. It counts as the same file as b.s, so rows are compared with the folder
            // resolved and letter case ignored.
            const QString expected = c.message ? QString::fromLatin1(c.message)
                                               : QStringLiteral("The file list holds %1 twice: it would be assembled and "
                                                                "linked twice; remove one of its rows in the project window")
                                                     .arg(s.files.last());
            EXPECT_EQ(e.message(), expected) << c.what;
        }
    }
    // One check covers the whole table, because the recorded runs are not cleared between cases.
    EXPECT_TRUE(tools.runs.isEmpty());
}

// KAL_INCLUDE separates its folders with ";": a project folder holding one is
// refused by name, by the build and by the single-file build.
TEST_F(BuildPipeline, AProjectFolderHoldingASemicolonIsRefusedByName)
{
    const QString folder = dir.filePath(QStringLiteral("a;b"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // Both sources exist in the folder, so the semicolon in its name is the only reason left for a
    // refusal.
    writeFile(folder + QStringLiteral("/a.s"), "xNAME First :: ;\r\n");
    writeFile(folder + QStringLiteral("/b.s"), "NULLNAME Helper :: ;\r\n");
    const QString expected = QStringLiteral("The project folder ") + folder
        + QStringLiteral(" holds \";\", which would split the KAL_INCLUDE list that the tools search; move it to a "
                         "folder whose path holds no \";\"");
    TProjectBuild b(settings, folder + QStringLiteral("/demo.vxp"), tools, host);
    // Both entry points are run in turn and must give the same message, so neither can skip the
    // check on the folder.
    for (const auto& run : std::initializer_list<std::function<void()>>{[&] { b.build(); },
                                                                       [&] { b.compileFile(QStringLiteral("a.s")); }}) {
        try {
            run();
            ADD_FAILURE();
        } catch (const EStepwell& e) {
            EXPECT_EQ(e.message(), expected);
        }
    }
    EXPECT_TRUE(tools.runs.isEmpty());
}

TEST_F(BuildPipeline, NoSecondBuildWhileOneRuns)
{
    // The guard lives until the end of the test and stands for a build in progress. While it
    // exists, a full build and a single compile must both throw before a tool runs.
    BusyGuard running(QStringLiteral("build"));
    TProjectBuild b(settings, project, tools, host);
    EXPECT_THROW(b.build(), EStepwell);
    EXPECT_THROW(b.compileFile(QStringLiteral("a.s")), EStepwell);
    EXPECT_TRUE(tools.runs.isEmpty());
}

TEST(ToolBinding, AMissingLibraryStopsTheFirstToolRun)
{
    SetToolLibraryPath(QStringLiteral("/nonexistent/librozuvuzedi.so"));
    // Constructed outside the try block: a missing library must not show here but only at the
    // first run.
    LibraryToolRunner runner;
    try {
        runner.run(Tool::Casm, {"casm.exe"});
        ADD_FAILURE();
    } catch (const EStepwell& e) {
        EXPECT_EQ(e.message(), QStringLiteral("can not load vxtoolsdll"));
    }
    // After the failed run no tool may count as current, so CurrentTool has to be 0 even though
    // run() left by an exception.
    EXPECT_EQ(CurrentTool, 0);
    // The path is kept outside the runner and outlasts it, so it is emptied again for whatever
    // test uses the library next.
    SetToolLibraryPath({});
}

} // namespace
