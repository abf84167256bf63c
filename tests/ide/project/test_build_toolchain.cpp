// The sample projects built by the real toolchain library, as F9 builds them
// (without an emulator): each leaves exactly the files a build leaves.

#include "../../common/TestFiles.h"
#include "BuildPipeline.h"
#include "FileUtils.h"
#include "ProjectIni.h"
#include "ProjectSettings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <set>

namespace {

// Runs the build pipeline with the real toolchain on scratch copies of sample projects, then
// compares the files left on disk, and the texts reported, with what a finished or stopped build
// should give. A test copies a sample, may alter its sources, and calls build(), which reads the
// project file from disk and drives the pipeline through the fixture's runner and host. What the
// tools say arrives through two plain function pointers that carry no context, so it is gathered
// in these namespace-level lists. The whole process shares them, and SetUp must empty them before
// each test.
QStringList outputs;
QStringList messages;
void onOutput(const char* text) { outputs.append(QString::fromLatin1(text)); }
void onMessage(const char* text) { messages.append(QString::fromLatin1(text)); }

// Keeps the pipeline's own lines apart from the tools' texts, so a test can require that a stopped
// build gave exactly one "Build stopped" line.
class ReportingHost : public BuildHost {
public:
    void addMessage(const QString& line) override { lines.append(line); }
    QStringList lines;
};

class SampleBuild : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The current directory belongs to the whole process. TearDown puts it back before the
        // member dir is destroyed, so neither the removal of the scratch directory nor the next
        // test meets a changed one.
        previous_ = QDir::currentPath();
        outputs.clear();
        messages.clear();
        SetToolCallbacks(&onOutput, &onMessage);
    }
    void TearDown() override
    {
        QDir::setCurrent(previous_);
        SetToolCallbacks(nullptr, nullptr);
    }

    // Copies a sample project into the scratch directory; answers its project file.
    QString copySample(const QString& sample, const QString& projectFile)
    {
        return testfiles::copyFiles(QStringLiteral(STEPWELL_SOURCE_DIR "/samples/") + sample, dir.path(), projectFile);
    }
    // Adds a line of source to a copied sample's file.
    void appendToSource(const QString& name, const QByteArray& text)
    {
        QFile source(dir.filePath(name));
        // A failed ASSERT returns from this helper only: the failure is recorded, but the calling
        // test goes on. The macro also needs a function returning void. The file is opened without
        // text translation, so callers write their own \r\n.
        ASSERT_TRUE(source.open(QIODevice::Append));
        source.write(text);
    }
    std::set<std::string> files() const
    {
        // A set makes the comparison independent of directory order. Only plain files directly in
        // the scratch directory are listed, not subdirectories.
        std::set<std::string> out;
        for (const QString& name : QDir(dir.path()).entryList(QDir::Files))
            out.insert(name.toStdString());
        return out;
    }
    bool build(const QString& project)
    {
        // The settings are read from disk on every call, so a change to the project counts only
        // once it is saved. Runner and host outlive the call: host.lines grows over several builds
        // unless the test clears it.
        const TProjectSettings settings = projectfile::read(ProjectIni::load(project));
        TProjectBuild b(settings, project, runner, host);
        return b.build();
    }
    // Grouped by source, not by time: first the pipeline's lines, then tool output, then tool
    // messages.
    QString report() const { return (host.lines + outputs + messages).join(QLatin1Char('\n')); }

    QTemporaryDir dir;
    LibraryToolRunner runner;
    ReportingHost host;
    QString previous_;
};

TEST_F(SampleBuild, ProgramOfTwoSources)
{
    const QString project = copySample(QStringLiteral("program"), QStringLiteral("counter.vxp"));
    ASSERT_TRUE(build(project)) << report().toStdString();
    EXPECT_TRUE(messages.isEmpty()) << report().toStdString();
    EXPECT_EQ(files(), (std::set<std::string>{"counter.vxp", "counter.s", "tick.s", "SUPROM28.a", "SUPROM28.lr",
                                              "counter.l", "counter.ext", "tick.l", "tick.ext", "counter.lr",
                                              "counter.LRERR", "counter.VX"}));
    QFile object(dir.filePath(QStringLiteral("counter.VX")));
    ASSERT_TRUE(object.open(QIODevice::ReadOnly));
    const QByteArray bytes = object.readAll();
    EXPECT_TRUE(bytes.startsWith("VXVX28-C"));
    // The mark is eight characters long, so mid(8) starts just behind it: it must open the object
    // and not occur a second time.
    EXPECT_FALSE(bytes.mid(8).contains("VXVX28-C"));
}

TEST_F(SampleBuild, LibraryWithMessagesExternalProgramAndAutoLoad)
{
    const QString project = copySample(QStringLiteral("library"), QStringLiteral("mylib.vxp"));
    ASSERT_TRUE(build(project)) << report().toStdString();
    EXPECT_TRUE(messages.isEmpty()) << report().toStdString();
    EXPECT_EQ(files(), (std::set<std::string>{"mylib.vxp", "twice.s", "hello.s", "SUPROM28.a", "SUPROM28.lr",
                                              "mylib.H", "twice.l", "twice.ext", "hello.l", "hello.ext", "mylib.lr",
                                              "mylib.LRERR", "mylib.VX", "_extprg.a", "_extprg.o", "AutoLoad.s",
                                              "AutoLoad.l", "AutoLoad.ext", "AutoLoad.VX"}));
    QFile listing(dir.filePath(QStringLiteral("mylib.lr")));
    ASSERT_TRUE(listing.open(QIODevice::ReadOnly));
    const QByteArray lr = listing.readAll();
    for (const char* name : {"LIB2A0", "xTwice", "xHello", "Sum", "Messages"})
        EXPECT_TRUE(lr.contains(name)) << name;
}

TEST_F(SampleBuild, ACompileErrorStopsTheBuildWithTheCompilersMessage)
{
    const QString project = copySample(QStringLiteral("program"), QStringLiteral("counter.vxp"));
    appendToSource(QStringLiteral("tick.s"), ":: \"open\r\n");
    EXPECT_FALSE(build(project));
    EXPECT_FALSE(messages.isEmpty());
    EXPECT_TRUE(messages.first().startsWith(QLatin1String("tick.s: 16: "))) << report().toStdString();
    EXPECT_EQ(host.lines, QStringList{QStringLiteral("Build stopped: Compiling tick.s failed")});
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("counter.VX"))));
}

TEST_F(SampleBuild, AnUnknownWordStopsTheLinkAndLeavesNoObject)
{
    const QString project = copySample(QStringLiteral("program"), QStringLiteral("counter.vxp"));
    // The line is well formed, so tick.s still compiles; the unknown name only shows when the link
    // looks for it, and is then reported through outputs rather than messages.
    appendToSource(QStringLiteral("tick.s"), "NULLNAME Extra :: NoSuchWord ;\r\n");
    EXPECT_FALSE(build(project));
    EXPECT_EQ(host.lines, QStringList{QStringLiteral("Build stopped: Linking phase 2 failed")});
    EXPECT_FALSE(outputs.filter(QStringLiteral("NoSuchWord")).isEmpty()) << report().toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("counter.VX"))));
}

// What the tools left when a library build stopped at its link is theirs, and
// the next build replaces it; so are the header, stub and AutoLoad program
// that every library build leaves.
TEST_F(SampleBuild, AStoppedLibraryBuildsFilesAreReplacedByTheNext)
{
    const QString project = copySample(QStringLiteral("library"), QStringLiteral("mylib.vxp"));
    const QString hello = dir.filePath(QStringLiteral("hello.s"));
    // The untouched bytes are kept so that the same project can be built again after the provoked
    // failure.
    const QByteArray source = testfiles::readFile(hello);
    appendToSource(QStringLiteral("hello.s"), "NULLNAME Extra :: NoSuchWord ;\r\n");
    EXPECT_FALSE(build(project));
    for (const char* left : {"temp.o", "_head.a", "_head.o", "mylib.H", "_extprg.a", "twice.o"})
        EXPECT_TRUE(QFile::exists(dir.filePath(QLatin1String(left)))) << left << " left by the stopped build";
    testfiles::writeFile(hello, source);
    host.lines.clear();
    ASSERT_TRUE(build(project)) << report().toStdString();
    // The first build runs over the leftovers of the stopped one, the second over those of a
    // finished one. Files such as temp.o, _head.a and twice.o must be gone afterwards, as the
    // exact set below lacks them.
    ASSERT_TRUE(build(project)) << report().toStdString();
    EXPECT_EQ(files(), (std::set<std::string>{"mylib.vxp", "twice.s", "hello.s", "SUPROM28.a", "SUPROM28.lr",
                                              "mylib.H", "twice.l", "twice.ext", "hello.l", "hello.ext", "mylib.lr",
                                              "mylib.LRERR", "mylib.VX", "_extprg.a", "_extprg.o", "AutoLoad.s",
                                              "AutoLoad.l", "AutoLoad.ext", "AutoLoad.VX"}));
}

// Names with blanks and letters beyond ASCII: the project file keeps them, the
// scripts carry them, and the build leaves only its usual files.
TEST_F(SampleBuild, NamesWithBlanksAndAccentsBuildUnchanged)
{
    const struct {
        const char* sample;
        QString project; // renamed from the sample's project file
        QString row;     // renamed from the sample's second row
    } cases[] = {
        {"program", QStringLiteral("my counter.vxp"), QStringLiteral("tick.s")},
        {"program", QStringLiteral("counter.vxp"), QStringLiteral("my tick.s")},
        {"program", QStringLiteral("caf\u00E9.vxp"), QStringLiteral("t\u00EDck.s")},
        {"program", QStringLiteral("\u0441\u0447\u0451\u0442.vxp"), QStringLiteral("\u0442\u0438\u043A.s")},
        {"library", QStringLiteral("mylib.vxp"), QStringLiteral("h\u00E9l lo.s")},
        {"library", QStringLiteral("my l\u00EFb.vxp"), QStringLiteral("hello.s")},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each case in a directory of its own.
        const QDir where(dir.filePath(QString::number(n++)));
        // A QDir only names a path; mkpath(".") creates the directory itself.
        ASSERT_TRUE(where.mkpath(QStringLiteral(".")));
        const bool library = std::string(c.sample) == "library";
        const QString sampleProject = library ? QStringLiteral("mylib.vxp") : QStringLiteral("counter.vxp");
        const QString sampleRow = library ? QStringLiteral("hello.s") : QStringLiteral("tick.s");
        testfiles::copyFiles(QStringLiteral(STEPWELL_SOURCE_DIR "/samples/") + QLatin1String(c.sample), where.path(),
                             sampleProject);
        const QString project = where.filePath(c.project);
        // A name the case leaves as it is in the sample skips the rename.
        ASSERT_TRUE(c.project == sampleProject || QDir(where).rename(sampleProject, c.project));
        ASSERT_TRUE(c.row == sampleRow || QDir(where).rename(sampleRow, c.row));
        // The sources include the header by the project's name, as New file writes it.
        for (const QString& row : where.entryList({QStringLiteral("*.s")})) {
            QFile source(where.filePath(row));
            ASSERT_TRUE(source.open(QIODevice::ReadWrite));
            QByteArray text = source.readAll();
            // chopped(4) takes off ".vxp", so "my counter.vxp" gives "my counter.H". A source
            // without the INCLUDE line is written back unchanged.
            text.replace("INCLUDE mylib.H", "INCLUDE " + fileutils::quotedFileName(c.project.chopped(4) + ".H"));
            // Emptying the file also moves the position back from the end to the start, so the new
            // text replaces the old without a gap or a leftover tail.
            source.resize(0);
            source.write(text);
        }
        ProjectIni ini = ProjectIni::load(project);
        TProjectSettings settings = projectfile::read(ini);
        // Index 1 is the second row, which must be the source renamed above. The save below is
        // needed because build() reads the file again.
        settings.files.replace(1, c.row);
        projectfile::write(ini, settings);
        ini.save(project);

        ASSERT_TRUE(build(project)) << c.project.toStdString() << " " << c.row.toStdString() << "\n"
                                    << report().toStdString();
        std::set<std::string> expected{c.project.toStdString(), "SUPROM28.a", "SUPROM28.lr"};
        for (const QString& name : {c.project.chopped(4) + ".lr", c.project.chopped(4) + ".LRERR",
                                    c.project.chopped(4) + ".VX"})
            expected.insert(name.toStdString());
        // The rows already hold the new name: "my tick.s" adds "my tick.s", "my tick.l" and "my
        // tick.ext".
        for (const QString& row : settings.files)
            for (const QString& name : {row, row.chopped(2) + ".l", row.chopped(2) + ".ext"})
                expected.insert(name.toStdString());
        std::set<std::string> left;
        for (const QString& name : where.entryList(QDir::Files))
            left.insert(name.toStdString());
        // std::includes needs sorted ranges, which the sets provide. It finds a missing file, but
        // not an extra one.
        if (library) // a library leaves its header, stub and AutoLoad files besides
            EXPECT_TRUE(std::includes(left.begin(), left.end(), expected.begin(), expected.end()));
        else
            EXPECT_EQ(left, expected) << "exactly a build's files, and no stray one";
        // All cases share one fixture, so without this a later failure would also report the
        // earlier builds.
        outputs.clear();
        messages.clear();
        host.lines.clear();
    }
}

} // namespace
