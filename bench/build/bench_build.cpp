// The build of a generated program project of 200 KAL sources through the
// toolchain library, as F9 runs it (without an emulator), reported per source
// against two anchors measured in the same run: one load-initialise-free of
// the toolchain library (every tool run pays it) and the compile and assembly
// of one source of the project by the same tool runs.

#include "BuildPipeline.h"
#include "ToolRuns.h"
#include "ToolchainLibrary.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "AnchoredMain.h"

#include <dlfcn.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

constexpr int SourceCount = 200;

struct Project {
    QTemporaryDir dir;
    QString path;
    TProjectSettings settings;
};

// Sources of about twenty lines: each defines a secondary that calls the
// previous one, a loop and a CODE block, like the sample program's.
Project& project()
{
    static Project p = [] {
        Project made;
        made.path = made.dir.filePath(QStringLiteral("big.vxp"));
        made.settings = TProjectSettings::newProject();
        made.settings.library = false;
        made.settings.AutoLoad = false;
        made.settings.FilePath = QStringLiteral("big.VX");
        for (int i = 0; i < SourceCount; ++i) {
            const QString name = QStringLiteral("s%1.s").arg(i, 3, 10, QLatin1Char('0'));
            QByteArray text = "KAL\r\n( generated source )\r\n\r\nNULLNAME F" + QByteArray::number(i) + "\r\n::\r\n";
            text += i == 0 ? "  # 1\r\n" : "  F" + QByteArray::number(i - 1) + "\r\n";
            text += "  # 2A DUP DROP\r\n  BEGIN\r\n    # 1 #+\r\n    DUP # 10 #>\r\n  UNTIL\r\n"
                    "  CODE\r\n\tGOSBVL\t=SAVPTR\r\n\tC=0.A\r\n\tB=C.A\r\n\tGOVLNG\t=GETPTRLOOP\r\n  ENDCODE\r\n"
                    "  \"a string\" DROP\r\n;\r\n";
            QFile f(made.dir.filePath(name));
            f.open(QIODevice::WriteOnly);
            f.write(text);
            made.settings.files.append(name);
        }
        return made;
    }();
    return p;
}

class QuietHost : public BuildHost {};

void BM_BuildProgramOf200Sources(benchmark::State& state)
{
    Project& p = project();
    LibraryToolRunner runner;
    QuietHost host;
    const QString previous = QDir::currentPath();
    for (auto _ : state) {
        TProjectBuild build(p.settings, p.path, runner, host);
        if (!build.build() || !QFile::exists(p.dir.filePath(QStringLiteral("big.VX")))) {
            state.SkipWithError("the build failed");
            break;
        }
    }
    QDir::setCurrent(previous);
    state.SetItemsProcessed(state.iterations() * SourceCount);
    state.counters["sources"] = SourceCount;
    state.counters["per_source"] =
        benchmark::Counter(SourceCount, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BuildProgramOf200Sources)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// Anchor: what every tool run pays before it works.
void BM_AnchorLoadToolLibrary(benchmark::State& state)
{
    // Each load frees the one before; the last stays until the next tool run.
    for (auto _ : state)
        LoadToolDll();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AnchorLoadToolLibrary)->Unit(benchmark::kMicrosecond);

// Anchor: compile and assemble one source of the project as the build does
// it (stale outputs deleted first, two tool runs).
void BM_AnchorCompileOneSource(benchmark::State& state)
{
    Project& p = project();
    LibraryToolRunner runner;
    QuietHost host;
    const QString previous = QDir::currentPath();
    TProjectBuild build(p.settings, p.path, runner, host);
    for (auto _ : state) {
        if (!build.compileFile(QStringLiteral("s100.s"))) {
            state.SkipWithError("the compile failed");
            break;
        }
    }
    QDir::setCurrent(previous);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AnchorCompileOneSource)->Unit(benchmark::kMillisecond);

// Per source of the build against one source's compile and one load of
// the toolchain library.
STEPWELL_ANCHOR(BM_BuildProgramOf200Sources, BM_AnchorCompileOneSource);
STEPWELL_ANCHOR(BM_BuildProgramOf200Sources, BM_AnchorLoadToolLibrary);

} // namespace
