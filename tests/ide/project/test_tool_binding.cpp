// The binding to the toolchain library, on a stand-in library: loaded,
// initialised and freed for every tool run, CurrentTool set during the call,
// the vector passed whole.

#include "BusyGuard.h"
#include "Errors.h"
#include "ToolRuns.h"
#include "ToolchainLibrary.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

QStringList texts;
void onOutput(const char* text) { texts.append(QStringLiteral("out %1 (tool %2)").arg(QLatin1String(text)).arg(CurrentTool)); }
void onMessage(const char* text) { texts.append(QStringLiteral("msg %1 (tool %2)").arg(QLatin1String(text)).arg(CurrentTool)); }

class ToolBinding : public ::testing::Test {
protected:
    void SetUp() override
    {
        texts.clear();
        SetToolLibraryPath(QStringLiteral(FAKE_TOOLCHAIN));
        SetToolCallbacks(&onOutput, &onMessage);
    }
    void TearDown() override
    {
        SetToolLibraryPath({});
        SetToolCallbacks(nullptr, nullptr);
    }
};

TEST_F(ToolBinding, EveryRunLoadsInitialisesAndFreesTheLibrary)
{
    LibraryToolRunner runner;
    TToolRuns runs(runner, QStringLiteral("-x   -y"));
    EXPECT_EQ(runs.RunCasm(QStringLiteral("a.s")), 0);
    EXPECT_EQ(runs.RunCload(QStringLiteral("fail")), 3);
    EXPECT_EQ(runs.RunLibForge(QStringLiteral("p.MN"), QStringLiteral("p.M")), 0);
    EXPECT_EQ(runs.RunVudodor(QStringLiteral("dir/b")), 0);
    // A fresh library each time: initialised once since its load, with no tool running yet.
    EXPECT_EQ(texts, (QStringList{
        "out init 1 (tool 0)", "msg casm casm.exe -x -y -c 500 -B -W -e -N -a a.l -o a.o a.a (tool 3)",
        "out init 1 (tool 0)", "msg cload cload.exe fail (tool 4)",
        "out init 1 (tool 0)", "msg libforge LibForge.exe p.MN p.M (tool 1)",
        "out init 1 (tool 0)", "msg vudodor vudodor.exe dir/b dir/b.a dir/b.ext (tool 2)",
    }));
    EXPECT_EQ(CurrentTool, 0);
}

TEST_F(ToolBinding, NoToolRunWhileAnotherRuns)
{
    BusyGuard running(QStringLiteral("tool run"));
    LibraryToolRunner runner;
    EXPECT_THROW(runner.run(Tool::Casm, {"casm.exe"}), EStepwell);
    EXPECT_TRUE(texts.isEmpty());
}

TEST_F(ToolBinding, ALibraryOutsideAnAbsolutePathIsNeverLoaded)
{
    SetToolLibraryPath(QStringLiteral("librozuvuzedi.so"));
    LibraryToolRunner runner;
    EXPECT_THROW(runner.run(Tool::Casm, {"casm.exe"}), EStepwell);
    EXPECT_TRUE(texts.isEmpty());
}

} // namespace
