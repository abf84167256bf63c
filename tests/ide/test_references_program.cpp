// The browser's reference queries on a program built by the real toolchain
// against our firmware: the entries the program uses, and who uses them.

#include "../engine/symbols/test_symbols_support.h"

#include "BuildPipeline.h"
#include "EntryQuery.h"
#include "ModuleMap.h"
#include "ProjectIni.h"
#include "ProjectSettings.h"
#include "Utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class ReferencesOfAProgram : public SymbolTablesTest {
protected:
    class Host : public BuildHost {
    public:
        void addMessage(const QString& line) override { lines.append(line); }
        QStringList lines;
    };

    void TearDown() override
    {
        QDir::setCurrent(previous_);
        SymbolTablesTest::TearDown();
    }

    // Builds the sample program in the scratch directory.
    void buildSampleProgram()
    {
        const QDir from(QStringLiteral(STEPWELL_SOURCE_DIR "/samples/program"));
        for (const QString& name : from.entryList(QDir::Files))
            ASSERT_TRUE(QFile::copy(from.filePath(name), dir.filePath(name)));
        const QString project = dir.filePath(QStringLiteral("counter.vxp"));
        LibraryToolRunner runner;
        Host host;
        TProjectBuild build(projectfile::read(ProjectIni::load(project)), project, runner, host);
        ASSERT_TRUE(build.build()) << host.lines.join('\n').toStdString();
    }

    QTemporaryDir dir;
    QString previous_ = QDir::currentPath();
};

TEST_F(ReferencesOfAProgram, CallsAndReferenceRanges)
{
    ASSERT_NO_FATAL_FAILURE(buildSampleProgram());

    ASSERT_TRUE(load(QStringLiteral("-V 1 " STEPWELL_BIN_DIR "/SUPROM28.LR -R ") + dir.filePath("counter.lr")));
    SetRelocationBase(0xC0000);
    // Entries with at least one reference: what the program uses of the firmware and of itself.
    const QueryResult used = RunQuery(Symbols, QueryFilters::FromEdits("", "", "", "1"));
    QStringList names;
    for (const QByteArray& line : used.lines)
        names << QString::fromLatin1(GetWord(line, 1));
    for (const char* name : {"DUP", "DROP", "Tick", "SAVPTR", "GETPTRLOOP"})
        EXPECT_TRUE(names.contains(QLatin1String(name))) << name << " in " << names.join(' ').toStdString();
    EXPECT_GT(used.references, 0);
    // Tick is referred to from Counter's loop, inside the program.
    const TEntry* tick = Symbols.Get(Symbols.IndexOfName("Tick"));
    ASSERT_FALSE(tick->Refs.empty());
    const qint32 from0 = tick->RefAddress(0);
    EXPECT_GE(from0, 0xC0000);
    EXPECT_LT(from0, 0xD0000);
}

// The module map of the built sample: its two modules, and a double click
// opens a module's source.
TEST_F(ReferencesOfAProgram, ModuleMapOfTheBuiltSample)
{
    ASSERT_NO_FATAL_FAILURE(buildSampleProgram());
    QList<MapNode> nodes;
    BuildModuleMap(
        {"-V", "1", QStringLiteral(STEPWELL_BIN_DIR "/SUPROM28.LR"), "-R", dir.filePath("counter.lr")},
        [](const QString& name) { return LoadFileHead(name, 20000); },
        [](const QString& name) { return QFileInfo::exists(name); }, nodes);
    ASSERT_EQ(nodes.size(), 3);
    const MapNode& program = nodes[2];
    QStringList modules;
    for (const MapNode& m : program.children)
        modules << m.text.section(' ', 0, 0);
    EXPECT_EQ(modules, (QStringList{"counter", "tick"}));
    EXPECT_EQ(ModuleSourcePath(program.children[1].text, {program.text},
                               [](const QString& name) { return QFileInfo::exists(name); }),
              dir.filePath("tick.s"));
}

} // namespace
