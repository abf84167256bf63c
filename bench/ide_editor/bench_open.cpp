// Opening a generated 5 MB assembly source (tab-indented, as sources are
// written) in the source editor, as the user waits for it: the file read,
// its tabs expanded, a new tab, the text in the editor with the highlighter
// attached. The anchor, in the same run: a bare editor control (no
// highlighter, no settings) loading the same file's bytes as they are.
//
// The source is left at $TMPDIR/stepwell-bench-editor/big.s.

#include "EditorControl.h"
#include "Settings.h"
#include "SourceEditForm.h"
#include "Utils.h"

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTabBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "AnchoredMain.h"

#include <memory>
#include <random>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

void ensureApplication()
{
    static std::unique_ptr<QApplication> app = [] {
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "bench_editor_open";
        static char* argv[] = {name, nullptr};
        return std::make_unique<QApplication>(argc, argv);
    }();
    // The editor's settings in a directory of their own, never the user's.
    static QTemporaryDir settings;
    static const bool once = [] {
        Settings::useStoreDirectory(settings.path());
        return true;
    }();
    (void)once;
}

// Assembly lines with a tab between the fields, comment lines, KAL lines
// without tabs: about one tab in every 12 bytes.
const QString& sourceFile()
{
    static const QString path = [] {
        const QString directory = QDir::tempPath() + QStringLiteral("/stepwell-bench-editor");
        QDir().mkpath(directory);
        std::mt19937 random(5);
        const char* lines[] = {
            "start\tGOSBVL\t=SAVPTR\t\tsave the pointers\n",
            "\tA=DAT1\tA\t\tread the object\n",
            "\tD1=D1+\t5\n",
            "\tGOVLNG\t=GETPTRLOOP\tback to KAL\n",
            "* a comment line in column one\n",
            "loop\t?A=0\tA\n\tGOYES\tdone\n",
            "  :: DUP #0=case ( a comment ) \"a string\" SWAP DROP ;\n",
            "\tRTN\n",
        };
        QByteArray text;
        text.reserve(5 * 1024 * 1024 + 256);
        while (text.size() < 5 * 1024 * 1024)
            text += lines[random() % std::size(lines)];
        const QString file = directory + QStringLiteral("/big.s");
        SaveStringToFile(text, file);
        return file;
    }();
    return path;
}

// Both sides start each load with the memory freed before it given back to
// the system, as a first open does: the buffers of the load are fresh pages
// on both sides. Without it the side that runs after the larger frees reuses
// their pages and the ratio swings with the order of the runs (0.9x to 16x).
void giveBackFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

// The editor's open: a new editor window each time (not timed), then the file
// opened in it.
void BM_OpenSource(benchmark::State& state)
{
    ensureApplication();
    const QString file = sourceFile();
    qint64 length = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto form = std::make_unique<TSourceLevelForm>();
        giveBackFreedMemory();
        state.ResumeTiming();
        form->OpenFile(file);
        state.PauseTiming();
        length = form->znEdit->length();
        form.reset();
        state.ResumeTiming();
    }
    if (length < 5 * 1024 * 1024)
        state.SkipWithError("the file did not reach the editor");
    state.counters["characters"] = static_cast<double>(length);
}
BENCHMARK(BM_OpenSource)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AnchorBareEditorLoad(benchmark::State& state)
{
    ensureApplication();
    const QString file = sourceFile();
    qint64 length = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto editor = std::make_unique<QsciScintilla>();
        giveBackFreedMemory();
        state.ResumeTiming();
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly)) {
            state.SkipWithError("the source cannot be read");
            break;
        }
        const QByteArray bytes = in.readAll();
        editor->SendScintilla(QsciScintillaBase::SCI_SETTEXT, bytes.constData());
        state.PauseTiming();
        length = editor->length();
        editor.reset();
        state.ResumeTiming();
    }
    if (length < 5 * 1024 * 1024)
        state.SkipWithError("the file did not reach the editor");
    state.counters["characters"] = static_cast<double>(length);
}
BENCHMARK(BM_AnchorBareEditorLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

STEPWELL_ANCHOR(BM_OpenSource, BM_AnchorBareEditorLoad);
