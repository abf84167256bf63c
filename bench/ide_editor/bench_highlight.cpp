// The highlighter over a generated 5 MB KAL source (KAL with comments and
// strings, line-oriented and free-form assembly blocks):
//   - Full: every line styled from scratch in an editor control;
//   - Scanner: the scanner alone over the same lines (no editor);
//   - Keystroke: after one character typed in the middle (or taken back),
//     the styling a window asks for, from the edited line to the end of a
//     screen of lines;
// with their anchors in the same run:
//   - AnchorByteScan: one pass over the same bytes that counts blanks and lines;
//   - AnchorEditOnly: the edit itself, in an editor without a highlighter.
// Each benchmark checks that the work it names was done (lines styled,
// styles present) and stops with an error otherwise.

#include "EditorControl.h"
#include "EditorServices.h"
#include "kxVXLexer.h"
#include "kxVXSyn.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include "AnchoredMain.h"

#include <chrono>
#include <memory>
#include <random>

namespace {

using B = QsciScintillaBase;

void ensureApplication()
{
    static std::unique_ptr<QApplication> app = [] {
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "bench_ide_editor";
        static char* argv[] = {name, nullptr};
        return std::make_unique<QApplication>(argc, argv);
    }();
}

const QByteArray& source()
{
    static const QByteArray text = [] {
        std::mt19937 random(3);
        const char* kal[] = {
            ":: DUP #0=case ( a comment ) \"a string\" SWAP DROP ;",
            "  ' xNAME COLA ITE BINT1 BINT2 ( short )",
            "NULLNAME MyProgram",
            "  { %1 %2 %3 } LOCAL x y z",
            "* a whole line of comment in column one",
            "  ( a comment that runs on",
            "    over a second line ) ROT OVER",
            "  \"Hello, world\" DISPLAY 3 UNTIL LOOP",
        };
        const char* codeBlock = "CODE\n"
                                "start   GOSBVL  =SAVPTR       save the pointers\n"
                                "        A=DAT1  A             read the object\n"
                                "        RTN\n"
                                "* a comment line\n"
                                "        GOVLNG  =GETPTRLOOP   back to KAL\n"
                                "ENDCODE\n";
        const char* freeBlock = "CODEM\n"
                                "  SAVE A=DAT1.A D1+5 % a comment\n"
                                "  (* a comment\n"
                                "     over lines *)\n"
                                "  { UP2 EXITNC3 } *lbl GOSUB lbl\n"
                                "  LOADKAL\n"
                                "ENDCODE\n";
        QByteArray out;
        out.reserve(5 * 1024 * 1024 + 4096);
        while (out.size() < 5 * 1024 * 1024) {
            const unsigned pick = random() % 20;
            if (pick == 0)
                out += codeBlock;
            else if (pick == 1)
                out += freeBlock;
            else
                out += QByteArray(kal[random() % std::size(kal)]) + '\n';
        }
        return out;
    }();
    return text;
}

std::unique_ptr<TEditorControl> makeEditor(bool highlighted)
{
    ensureApplication();
    auto editor = std::make_unique<TEditorControl>();
    if (highlighted)
        InstallEditorServices(*editor);
    editor->SendScintilla(B::SCI_SETUNDOCOLLECTION, 0UL);
    editor->SendScintilla(B::SCI_APPENDTEXT, static_cast<unsigned long>(source().size()), source().constData());
    return editor;
}

void BM_HighlightFull(benchmark::State& state)
{
    auto editor = makeEditor(true);
    TkxVXLexer* lexer = EditorLexer(*editor);
    const long lines = editor->lines();
    for (auto _ : state) {
        lexer->rescan();
        const long before = lexer->linesScanned();
        editor->SendScintilla(B::SCI_COLOURISE, 0UL, -1L);
        if (lexer->linesScanned() - before < lines - 1) {
            state.SkipWithError("not every line was styled");
            break;
        }
    }
    // Something of each language was styled: a CODE block's opcode field and a free-form key.
    bool sawCasm = false, sawAsmKey = false;
    for (long i = 0; i < 20000 && !(sawCasm && sawAsmKey); ++i) {
        const long style = editor->SendScintilla(B::SCI_GETSTYLEAT, static_cast<unsigned long>(i));
        sawCasm |= style == TkxVXSyn::cAsmTxt;
        sawAsmKey |= style == TkxVXSyn::AsmKey;
    }
    if (!sawCasm || !sawAsmKey)
        state.SkipWithError("styles missing");
    state.SetBytesProcessed(state.iterations() * source().size());
    state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_HighlightFull)->Unit(benchmark::kMillisecond);

void BM_Scanner(benchmark::State& state)
{
    TkxVXScanner scanner(kxVXSyn1());
    const QByteArray& text = source();
    long tokens = 0;
    for (auto _ : state) {
        tokens = 0;
        scanner.SetRange(rsKal);
        const char* p = text.constData();
        const char* end = p + text.size();
        while (p < end) {
            const char* newline = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
            const char* lineEnd = newline ? newline : end;
            for (scanner.SetLine(std::string_view(p, static_cast<size_t>(lineEnd - p))); !scanner.GetEol(); scanner.Next())
                ++tokens;
            p = lineEnd + 1;
        }
        benchmark::DoNotOptimize(tokens);
    }
    if (tokens < text.size() / 20)
        state.SkipWithError("too few tokens");
    state.SetBytesProcessed(state.iterations() * text.size());
    state.counters["tokens"] = static_cast<double>(tokens);
}
BENCHMARK(BM_Scanner)->Unit(benchmark::kMillisecond);

void BM_AnchorByteScan(benchmark::State& state)
{
    const QByteArray& text = source();
    for (auto _ : state) {
        long blanks = 0;
        long lines = 0;
        for (const char c : text) {
            blanks += static_cast<unsigned char>(c) <= 32;
            lines += c == '\n';
        }
        benchmark::DoNotOptimize(blanks);
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_AnchorByteScan)->Unit(benchmark::kMillisecond);

// One keystroke, typed and taken back in turn in the middle of the text. The
// keystroke's highlight is the styling a window showing 60 lines from the
// edit asks for; the edit itself is timed for the anchor (an editor without a
// highlighter), not for the highlight (manual time: only the part named).
void keystrokes(benchmark::State& state, bool highlighted)
{
    using Clock = std::chrono::steady_clock;
    auto editor = makeEditor(highlighted);
    editor->SendScintilla(B::SCI_COLOURISE, 0UL, -1L);
    TkxVXLexer* lexer = highlighted ? EditorLexer(*editor) : nullptr;
    const long line = editor->lines() / 2;
    const long position = editor->positionFromLineIndex(static_cast<int>(line), 2);
    const long screenEnd = editor->positionFromLineIndex(static_cast<int>(line + 60), 0);
    long scanned = 0;
    bool typed = false;
    for (auto _ : state) {
        const auto editStart = Clock::now();
        if (typed)
            editor->SendScintilla(B::SCI_DELETERANGE, static_cast<unsigned long>(position), 1L);
        else
            editor->SendScintilla(B::SCI_INSERTTEXT, static_cast<unsigned long>(position), "X");
        typed = !typed;
        const auto editEnd = Clock::now();
        const long before = lexer ? lexer->linesScanned() : 0;
        if (lexer)
            editor->SendScintilla(B::SCI_COLOURISE, static_cast<unsigned long>(position), screenEnd);
        const auto highlightEnd = Clock::now();
        if (lexer)
            scanned += lexer->linesScanned() - before;
        const auto timed = lexer ? highlightEnd - editEnd : editEnd - editStart;
        state.SetIterationTime(std::chrono::duration<double>(timed).count());
    }
    if (lexer) {
        // Only the edited line (and the one after it) was scanned again, and the
        // whole text counts as styled.
        const double perKeystroke = static_cast<double>(scanned) / static_cast<double>(state.iterations());
        if (perKeystroke > 2.0 || perKeystroke < 1.0)
            state.SkipWithError("lines scanned do not match the edit");
        if (editor->SendScintilla(B::SCI_GETENDSTYLED) != editor->SendScintilla(B::SCI_GETLENGTH))
            state.SkipWithError("text after the edit left unstyled");
        state.counters["lines_per_keystroke"] = perKeystroke;
    }
}

void BM_Keystroke(benchmark::State& state)
{
    keystrokes(state, true);
}
BENCHMARK(BM_Keystroke)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);

void BM_AnchorEditOnly(benchmark::State& state)
{
    keystrokes(state, false);
}
BENCHMARK(BM_AnchorEditOnly)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);

} // namespace

STEPWELL_ANCHOR(BM_HighlightFull, BM_AnchorByteScan, "styling the whole text / one pass that counts its blanks and lines");
STEPWELL_ANCHOR(BM_Scanner, BM_AnchorByteScan, "the scanner over every line, no editor / the same counting pass");
STEPWELL_ANCHOR(BM_Keystroke, BM_AnchorEditOnly,
                "styling a screen from the edited line / the keystroke's own insert or delete, no highlighter");
