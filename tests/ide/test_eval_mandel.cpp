/*
 * Checks the evaluation window and the Mandelbrot widget. The first half follows a typed line on
 * its way: it is packed into a calculator program, sent by a back-end, and its result is read from
 * the data stack and shown without quotes. A fake back-end stands in for the emulator, so a test
 * can close it in the middle of a wait or place an answer in its memory by hand. The second half
 * checks the mapping from pixels to the plane, the zoom, the timing text and the conditions under
 * which the widget renders.
 */
#include "../common/Latin1Entries.h"
#include "../common/WaitFor.h"
#include "QtTestApp.h"

#include "FTxtEval.h"
#include "Mandel.h"
#include "TextEval.h"
#include "test_debugger_fakes.h"

#include "Errors.h"
#include "firmware_cells.h"

#include <QLineEdit>
#include <QTextEdit>
#include <QToolTip>
#include <gtest/gtest.h>

STEPWELL_QT_TEST_APP;

namespace {

TEST(TextEval, ProgramBytes)
{
    // The five nibbles in the middle are the length, lowest nibble first, and they count
    // themselves, so an empty text gives 5.
    EXPECT_EQ(EvalProgramNibbles(""), "D9D20C2A20" "50000" "9DBB3CA593EBBB3B2130");
    const QByteArray empty = EvalObjectFile("");
    // Eight header bytes and 10 + 5 + 20 = 35 nibbles, rounded up to 18 bytes, make 26. The odd
    // last nibble 0 sits in the low half of its byte and the high half is filled with F, hence F0.
    EXPECT_EQ(empty.size(), 26);
    EXPECT_EQ(uint8_t(empty.back()), 0xF0);
    EXPECT_TRUE(empty.startsWith("VXVX28-C"));

    // Three characters are six nibbles, and with the length's own five that is 11, written B0000.
    // The low nibble of each character goes first: # is 23 and becomes 32.
    EXPECT_EQ(EvalProgramNibbles("# 5").mid(10, 5), "B0000");
    EXPECT_EQ(EvalProgramNibbles("# 5").mid(15, 6), "320253");
    EXPECT_EQ(EvalObjectFile("# 5").size(), 29);
}

TEST(TextEval, ResultsAndText)
{
    EXPECT_EQ(ResultText("\"12\""), "12");
    EXPECT_EQ(ResultText("Error Nesting too deep"), "Error Nesting too deep") << "only a quoted result loses quotes";
    // A lone quote is not a quoted text: one character cannot be both the opening and the closing
    // quote.
    EXPECT_EQ(ResultText("\""), "\"");
    EXPECT_EQ(CalculatorText(QStringLiteral("caf\u00e9")), QByteArray("caf\xe9"));
    EXPECT_THROW(CalculatorText(QStringLiteral("\u03c0")), EStepwell);

    // Level 1 is reached in two steps: the cell holds the stack pointer 90000, and the word there
    // points to the object at 91000. The object counts as a string only if it begins with the
    // string prolog; anything else gives -1.
    std::map<qint32, qint32> memory = {{qint32(fw::DataStackCell), 0x90000}, {0x90000, 0x91000}, {0x91000, qint32(fw::StringProlog)}};
    auto read = [&](qint32 a) { return memory.count(a) ? memory[a] : 0; };
    EXPECT_EQ(Level1String(read), 0x91000);
    memory[0x91000] = 0x2911;
    EXPECT_EQ(Level1String(read), -1);
}

// The window's wait for a result ends whatever happens to the emulator,
// also when the back-end goes before it has typed the keys (a released
// back-end drops their completion), and the next Enter evaluates again.
TEST(TextEvalWindow, TheWaitEndsWhenTheEmulatorGoesAndTheNextEnterWorks)
{

    struct KeysNeverTyped : FakeBackend {
        using FakeBackend::FakeBackend;
        void TypeKeys(const QByteArray&, std::function<void()>) override { calls.push_back("TypeKeys"); }
    };
    bool typesKeys = false;
    // Borrowed: the debugger owns the back-end, so this pointer is good only until the next
    // SetEmulator. The factory sets it again whenever it runs.
    FakeBackend* backend = nullptr;
    TDebugger debugger;
    debugger.SetBackendFactory(3, [&](const QString&, TLDebHooks hooks) {
        std::unique_ptr<FakeBackend> made = typesKeys ? std::make_unique<FakeBackend>(std::move(hooks))
                                                      : std::make_unique<KeysNeverTyped>(std::move(hooks));
        backend = made.get();
        return std::unique_ptr<TLDeb>(std::move(made));
    });
    TTTextExec window;
    window.resultTimeoutMs = 3600 * 1000; // only the emulator's going ends these waits
    const auto lastLine = [&] { return window.Memo1->toPlainText().split(QLatin1Char('\n')).last(); };

    const struct {
        const char* what;
        std::function<void()> happen;
    } cases[] = {
        {"closed", [&] { debugger.SetEmulator(0); }},
        {"closed at once", [&] { debugger.SetEmulator(0); }},
        {"closed and chosen again", [&] {
             debugger.SetEmulator(0);
             debugger.SetEmulator(3);
         }},
    };
    for (const auto& c : cases) {
        typesKeys = false;
        debugger.SetEmulator(3);
        window.Edit1->setText("# 1");
        window.Evaluate();
        ASSERT_TRUE(window.waiting()) << c.what;
        // "closed at once" skips this wait, so the emulator may go before the window has asked for
        // any keys. The other cases close it after the request, when the completion is
        // outstanding.
        if (std::string(c.what) != "closed at once")
            testwait::waitFor([&] { return backend->count("TypeKeys") == 1; }, 5000);
        c.happen();
        EXPECT_TRUE(testwait::waitFor([&] { return !window.waiting(); })) << c.what;
        EXPECT_EQ(lastLine(), "--> no result: the emulator was closed") << c.what;
    }

    // Chosen again, the emulator answers the next Enter.
    typesKeys = true;
    // The last case left a back-end chosen that drops the completion. Closing it first makes the
    // factory run again, now with typesKeys set.
    debugger.SetEmulator(0);
    debugger.SetEmulator(3);
    window.Edit1->setText("\"ok\"");
    window.Evaluate();
    ASSERT_TRUE(window.waiting());
    backend->putWord(qint32(fw::DataStackCell), 0x90000);
    backend->putWord(0x90000, 0x91000);
    backend->putWord(0x91000, qint32(fw::StringProlog));
    // The length word counts its own five nibbles and four for the two characters, so 9. The
    // characters follow with the first in the low byte: 6F is "o", 6B is "k".
    backend->putWord(0x91005, 9);
    backend->putWord(0x9100A, 0x6B6F, 4);
    // The answer counts once the calculator is back asleep in its idle loop (SHUTDN before PC).
    backend->regs.PC = 0x497F;
    backend->putWord(0x497C, 0x708, 3);
    EXPECT_TRUE(testwait::waitFor([&] { return !window.waiting(); }));
    EXPECT_TRUE(lastLine().startsWith("--> ")) << lastLine().toStdString();
    EXPECT_FALSE(lastLine().startsWith("--> no result")) << lastLine().toStdString();
    debugger.SetEmulator(0);
}

TEST(Mandel, PixelMappingAndZoom)
{
    const MandelRegion region;
    double re = 0, im = 0;
    // The centre of the default region falls on column 160 and row 99, not row 100.
    MandelPixelToComplex(region, 320, 200, 160, 99, re, im);
    EXPECT_DOUBLE_EQ(re, -0.5);
    EXPECT_DOUBLE_EQ(im, 0.0);
    // A drag may run in either direction; both orders of the corners must give one region with its
    // edges in rising order.
    const MandelRegion a = MandelZoom(region, 320, 200, 10, 20, 110, 120);
    const MandelRegion b = MandelZoom(region, 320, 200, 110, 120, 10, 20);
    EXPECT_EQ(a.X1, b.X1);
    EXPECT_EQ(a.Y2, b.Y2);
    EXPECT_LE(a.X1, a.X2);
    EXPECT_LE(a.Y1, a.Y2);
    EXPECT_TRUE(MandelTimingText(0.0123456789, true, 1000000000).endsWith(" cycles per loop"));
    // The digits are cut and not rounded: 0.0123456789 would round to 0.01235.
    EXPECT_EQ(MandelTimingText(0.0123456789, false, 1000000000), "0.01234s");
}

TEST(Mandel, RendersAndZoomsOnlyOnADrag)
{
    TMandel mandel;
    mandel.show(); // sizes reach a shown widget
    EXPECT_TRUE(mandel.SpdCalcul.endsWith(" cycles per loop"));
    mandel.resize(57, 40);
    // The bitmap's width is rounded down, from 57 to 56, so it can be narrower than the widget.
    EXPECT_EQ(mandel.dib().Width, 56);
    int recalcs = 0;
    mandel.OnRecalc = [&] { ++recalcs; };
    mandel.resize(57, 8);
    EXPECT_EQ(recalcs, 0) << "a bitmap lower than 10 pixels renders nothing";
    mandel.resize(320, 200);
    mandel.SetCoordinate(0, -1.5);
    // Away from the default region the text gives plain seconds instead of cycles per loop.
    EXPECT_TRUE(mandel.SpdCalcul.endsWith("s"));
    EXPECT_FALSE(mandel.SpdCalcul.contains("cycles"));
    mandel.Reset();
    EXPECT_TRUE(mandel.region().isDefault());
}

// The line is sent to the calculator: a character outside Latin-1 is not
// entered, and the line says which in a tip.
TEST(TextEval, TheLineRefusesCharactersOutsideLatin1AndSaysWhich)
{
    TTTextExec window;
    window.show();
    window.Edit1->setText(QStringLiteral("# 1"));
    for (const latin1entries::Way& way : latin1entries::ways()) {
        SCOPED_TRACE(way.how);
        way.enter(window.Edit1);
        EXPECT_EQ(window.Edit1->text(), QStringLiteral("# 1"));
        EXPECT_EQ(QToolTip::text(), way.says);
        // Without this, a tip left from one way of entering could satisfy the check for the next.
        QToolTip::hideText();
    }
}

} // namespace
