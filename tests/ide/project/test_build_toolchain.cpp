// The sample projects built by the real toolchain library, as F9 builds them
// (without an emulator): each leaves exactly the files a build leaves.

#include "BuildPipeline.h"
#include "ProjectIni.h"
#include "ProjectSettings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <set>

namespace {

QStringList outputs;
QStringList messages;
void onOutput(const char* text) { outputs.append(QString::fromLatin1(text)); }
void onMessage(const char* text) { messages.append(QString::fromLatin1(text)); }

class ReportingHost : public BuildHost {
public:
    void addMessage(const QString& line) override { lines.append(line); }
    QStringList lines;
};

class SampleBuild : public ::testing::Test {
protected:
    void SetUp() override
    {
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
        const QDir from(QStringLiteral(STEPWELL_SOURCE_DIR "/samples/") + sample);
        for (const QString& name : from.entryList(QDir::Files))
            EXPECT_TRUE(QFile::copy(from.filePath(name), dir.filePath(name)));
        return dir.filePath(projectFile);
    }
    // Adds a line of source to a copied sample's file.
    void appendToSource(const QString& name, const QByteArray& text)
    {
        QFile source(dir.filePath(name));
        ASSERT_TRUE(source.open(QIODevice::Append));
        source.write(text);
    }
    std::set<std::string> files() const
    {
        std::set<std::string> out;
        for (const QString& name : QDir(dir.path()).entryList(QDir::Files))
            out.insert(name.toStdString());
        return out;
    }
    bool build(const QString& project)
    {
        const TProjectSettings settings = projectfile::read(ProjectIni::load(project));
        TProjectBuild b(settings, project, runner, host);
        return b.build();
    }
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
    appendToSource(QStringLiteral("tick.s"), "NULLNAME Extra :: NoSuchWord ;\r\n");
    EXPECT_FALSE(build(project));
    EXPECT_EQ(host.lines, QStringList{QStringLiteral("Build stopped: Linking phase 2 failed")});
    EXPECT_FALSE(outputs.filter(QStringLiteral("NoSuchWord")).isEmpty()) << report().toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("counter.VX"))));
}

} // namespace
