// The KAL window on the real first emulator running our firmware, with
// programs built by our toolchain: a KAL breakpoint stops on an object, the
// stepping buttons, the stacks, the execute line, the memory watch, the
// profiler and flash-pointer panels. With KALWIN_SCREENSHOT_DIR set, a picture
// of the window at a stop is written there.

#include "../../common/StopCounter.h"
#include "../../common/WaitFor.h"
#include "../../outside/rom/FirmwareSymbols.h"

#include "HexaEdit.h"
#include "KalWalkers.h"
#include "MouseScroolControl.h"
#include "Prompt.h"
#include "QtTestApp.h"
#include "UDebugger.h"
#include "kaldebform.h"
#include "lrworking.h"

#include <lumo_testing.h>

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

#include <thread>

STEPWELL_QT_TEST_APP;

using namespace firmware_test;
using KalWalk::Hex5;

namespace {

using testwait::waitFor;

QStringList lines(const QPlainTextEdit* memo)
{
    return memo->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList items(const QListWidget* list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

class KalWindowOnLumo : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(loadFirmwareSymbols());
        rom_ = romImage();
        ASSERT_EQ(rom_.size(), 0x100000u);
        LumoTestSetHeadless(1);
        LumoTestUseRomImage(rom_.data(), uint32_t(rom_.size()));
        debugger_ = std::make_unique<TDebugger>();
        ASSERT_EQ(Debugger, debugger_.get());
        window = std::make_unique<TTKalDebForm>();
        window->installEventFilter(&counter);
        debugger_->SetEmulator(3);
        ASSERT_EQ(debugger_->EmulatorKind(), 3);
        ASSERT_TRUE(waitFor([] { return LumoTestIsAsleep(); })) << "the firmware never reached its idle loop";
    }
    void TearDown() override
    {
        window.reset();
        debugger_.reset();
        LumoTestUseRomImage(nullptr, 0);
        Symbols.FreeAll();
        UnresolvedSymbols.FreeAll();
    }

    void type(const QByteArray& keys, bool wait = true)
    {
        // Shared: without waiting, the typing ends after this call has returned.
        auto done = std::make_shared<bool>(false);
        Debugger->TypeKeys(keys, [done] { *done = true; });
        if (wait) {
            ASSERT_TRUE(waitFor([&] { return *done; }));
            ASSERT_TRUE(waitFor([] { return LumoTestIsAsleep(); }));
        }
    }
    // Builds and loads a program; its address (on level 1 after the shift key).
    uint32_t load(const QString& name, const QByteArray& source)
    {
        std::string log;
        const QString object = builder.build(name, source, log);
        EXPECT_FALSE(object.isEmpty()) << log;
        if (object.isEmpty())
            return 0;
        Debugger->LoadObject(object);
        type("\x13");
        const int32_t dsktop = Symbols.EvalAddress("DSKTOP");
        return uint32_t(Debugger->ReadAddress(Debugger->ReadAddress(dsktop)));
    }
    bool waitStop()
    {
        const int before = counter.stops;
        return waitFor([&] { return counter.stops > before; });
    }
    QString next() const { return window->Memo2->toPlainText(); }
    QString at() const { return window->Label4->text(); }
    QString level1() const
    {
        const QStringList stack = lines(window->Memo4);
        return stack.isEmpty() ? QString() : stack.last();
    }
    void continueToIdle()
    {
        window->Button2Click();
        ASSERT_TRUE(waitFor([] { return LumoTestIsAsleep(); }));
    }

    std::vector<uint8_t> rom_;
    std::unique_ptr<TDebugger> debugger_;
    std::unique_ptr<TTKalDebForm> window;
    StopCounter counter;
    ProgramBuilder builder;
    RecordingPrompt prompt;
    ScopedPrompt scoped{prompt};
    TemporarySettings settings;
};

// x+5 # 5, x+15 # 7, x+25 :: # 3 #+ ; (to x+50), x+50 #+, x+55 #2+, x+60 DUP, x+65 SEMI
const QByteArray Program = ":: # 5 # 7 :: # 3 #+ ; #+ #2+ DUP ;\n";

void placeForPicture(TTKalDebForm& w)
{
    w.resize(1240, 800);
    const std::pair<TSizeAndScroolPanel*, QRect> places[] = {
        {w.Control, {0, 0, 270, 260}},           {w.Kal_Stack, {275, 0, 330, 260}},
        {w.Return_Stack, {610, 0, 330, 260}},    {w.Last_Instructions, {945, 0, 140, 260}},
        {w.Local_Variables, {0, 265, 270, 150}}, {w.Virtual_Stack, {275, 265, 330, 150}},
        {w.Temporary_Objects, {610, 265, 330, 290}}, {w.Step_Over_Entry_Points, {945, 265, 140, 150}},
        {w.Memory_Test, {945, 420, 193, 65}},   {w.FlashPointers, {0, 420, 270, 135}},
        {w.Profiler, {275, 420, 330, 135}},      {w.Home_Directory, {0, 560, 270, 235}},
        {w.BITMAPS, {275, 560, 160, 235}},       {w.MATRIX, {440, 560, 330, 235}},
        {w.Memory_Map, {775, 560, 460, 235}},
    };
    for (const auto& [panel, rect] : places) {
        panel->setGeometry(rect);
        panel->show();
    }
}

} // namespace

TEST_F(KalWindowOnLumo, BreakpointStepStepOverContinueAndRedraw)
{
    const uint32_t x = load("steps", Program);
    ASSERT_NE(x, 0u);
    ASSERT_EQ(Debugger->ToggleBreakpoint(int32_t(x + 15), true), 0);
    type("P", false);

    // The KAL breakpoint on # 7 stops there; level 1 is the 5 just pushed.
    ASSERT_TRUE(waitStop());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(at(), "D0=" + Hex5(x + 15));
    EXPECT_EQ(next(), "# 00007");
    EXPECT_EQ(window->IP, x + 25);
    EXPECT_EQ(level1(), "1: " + Hex5(x + 5) + " # 00005");
    ASSERT_FALSE(items(window->ListBox2).isEmpty());
    EXPECT_TRUE(items(window->ListBox2).last().endsWith(" xIDLE")) << items(window->ListBox2).join("|").toStdString();
    EXPECT_EQ(items(window->ListBox5).first(), "255: " + Hex5(x + 15));
    EXPECT_EQ(items(window->ListBox4).last(), QString::fromLatin1(KalWalk::EndOfBlock));
    // The first stop of this emulator: no earlier stop to count a run time from.
    EXPECT_EQ(window->ms->text(), QString());

    // Step in: the embedded secondary is next; Step Over would run to behind it.
    window->Button1Click();
    ASSERT_TRUE(waitStop());
    EXPECT_EQ(at(), "D0=" + Hex5(x + 25));
    // One KAL step from the stop before: a fraction of a millisecond.
    EXPECT_TRUE(window->ms->text().endsWith("ms")) << window->ms->text().toStdString();
    EXPECT_LT(window->ms->text().chopped(2).toDouble(), 1.0) << window->ms->text().toStdString();
    EXPECT_EQ(next(), ":: # 00003 #+  ;");
    EXPECT_EQ(Debugger->KalStepOverTarget(), int32_t(x + 50));

    // Step Over runs the whole secondary.
    window->Button4Click();
    ASSERT_TRUE(waitStop());
    EXPECT_EQ(at(), "D0=" + Hex5(x + 50));
    EXPECT_EQ(next(), "#+");
    EXPECT_EQ(lines(window->Memo4).size(), 2);
    EXPECT_TRUE(level1().endsWith(" # 0000A"));
    EXPECT_FALSE(window->ms->text().isEmpty());
    EXPECT_TRUE(window->ms->text().endsWith("ms"));

    // Step in twice: into the ROM secondary #2+, whose caller's next slot tops the return stack.
    window->Button1Click();
    ASSERT_TRUE(waitStop());
    EXPECT_EQ(next(), "#2+");
    window->Button1Click();
    ASSERT_TRUE(waitStop());
    EXPECT_NE(at(), "D0=" + Hex5(x + 60));
    ASSERT_FALSE(items(window->ListBox2).isEmpty());
    EXPECT_EQ(items(window->ListBox2).first(), "1: " + Hex5(x + 60) + " DUP");

    if (qEnvironmentVariableIsSet("KALWIN_SCREENSHOT_DIR")) {
        placeForPicture(*window);
        window->Button9Click();  // temporary objects
        window->Button7Click();  // home
        QCoreApplication::processEvents();
        window->grab().save(qEnvironmentVariable("KALWIN_SCREENSHOT_DIR") + "/kalwin-stop.png");
    }

    // Continue: the program ends; the stack views are cleared.
    continueToIdle();
    EXPECT_TRUE(window->Memo4->toPlainText().isEmpty());
    EXPECT_TRUE(items(window->ListBox2).isEmpty());
    EXPECT_TRUE(next().isEmpty());

    // Redraw reads the pointers the idle loop saved: DUP left two 11s.
    window->Button5Click();
    EXPECT_EQ(lines(window->Memo4).size(), 2);
    EXPECT_TRUE(level1().endsWith(" # 00011")) << level1().toStdString();
    EXPECT_EQ(Debugger->KalStepOverTarget(), 0);
}

TEST_F(KalWindowOnLumo, StepOverACallTheExclusionListAndStepByStep)
{
    const uint32_t x = load("over", Program);
    ASSERT_NE(x, 0u);
    Debugger->ToggleBreakpoint(int32_t(x + 55), true);
    window->Memo5->setPlainText("COLA\ndup\n");
    type("P", false);
    ASSERT_TRUE(waitStop());
    EXPECT_EQ(next(), "#2+");
    EXPECT_EQ(Debugger->KalStepOverTarget(), int32_t(x + 60));

    // Over the ROM secondary's call: it runs whole.
    window->Button4Click();
    ASSERT_TRUE(waitStop());
    EXPECT_EQ(at(), "D0=" + Hex5(x + 60));
    EXPECT_EQ(lines(window->Memo4).size(), 1);
    EXPECT_TRUE(level1().endsWith(" # 00011"));
    // DUP is in the list (in lower case): no step-over target.
    EXPECT_EQ(next(), "DUP");
    EXPECT_EQ(Debugger->KalStepOverTarget(), -1);
    window->Button4Click();  // behaves as Step in
    ASSERT_TRUE(waitStop());
    EXPECT_EQ(at(), "D0=" + Hex5(x + 65));

    // Stp by Stp while the calculator waits: the next KAL instruction, the
    // first of the program that P runs, stops.
    Debugger->ClearBreakpoints();
    continueToIdle();
    const uint32_t y = load("again", Program);
    ASSERT_NE(y, 0u);
    window->Button3Click();
    type("P", false);
    ASSERT_TRUE(waitStop());
    EXPECT_EQ(at(), "D0=" + Hex5(y + 5));
    EXPECT_EQ(next(), "# 00005");
    continueToIdle();
}

TEST_F(KalWindowOnLumo, ExecuteLineRunsANamedEntryAtTheStop)
{
    const uint32_t x = load("exec", Program);
    ASSERT_NE(x, 0u);
    Debugger->ToggleBreakpoint(int32_t(x + 15), true);
    type("P", false);
    ASSERT_TRUE(waitStop());
    ASSERT_EQ(lines(window->Memo4).size(), 1);

    // An unknown name only beeps: nothing runs.
    const TCpuRegisterBlock before = Debugger->Registers();
    QTest::keyClicks(window->Edit1, "NoSuchEntry");
    QTest::keyClick(window->Edit1, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(Debugger->Registers(), before);

    // DUP runs as if it were the next element; the same slot comes again.
    window->Edit1->clear();
    QTest::keyClicks(window->Edit1, "DUP");
    QTest::keyClick(window->Edit1, Qt::Key_Return);
    ASSERT_TRUE(waitStop());
    EXPECT_EQ(at(), "D0=" + Hex5(x + 15));
    EXPECT_EQ(lines(window->Memo4).size(), 2);
    EXPECT_EQ(window->Edit1->selectedText(), "DUP");
    Debugger->ClearBreakpoints();
    continueToIdle();
}

TEST_F(KalWindowOnLumo, MemoryWatchStopsWhenTheCellChanges)
{
    const uint32_t x = load("watch", Program);
    ASSERT_NE(x, 0u);
    EXPECT_TRUE(Debugger->WatchStopOnEqual());  // "Mem EQ" unchecked at start
    Debugger->ToggleBreakpoint(int32_t(x + 15), true);
    type("P", false);
    ASSERT_TRUE(waitStop());

    // Watch the cell # 7 is about to be pushed into, for any change.
    const uint32_t cell = Debugger->Registers().D1 - 5;
    QByteArray now = Debugger->ReadMemory(int32_t(cell), 5);
    QString digits;
    for (char n : now)
        digits += QLatin1Char("0123456789ABCDEF"[n & 15]);
    QTest::keyClicks(window->HexaEdit1, Hex5(cell));
    QTest::keyClick(window->HexaEdit1, Qt::Key_Return);
    QTest::keyClicks(window->HexaEdit2, digits);
    EXPECT_EQ(Debugger->WatchValue().size(), 0);  // not armed while typing
    QTest::keyClick(window->HexaEdit2, Qt::Key_Return);
    EXPECT_EQ(window->HexaEdit3->text(), "FFFFF");
    window->CheckBox2->setChecked(true);
    EXPECT_EQ(Debugger->WatchAddress(), int32_t(cell));
    EXPECT_EQ(Debugger->WatchValue().size(), 5);
    EXPECT_FALSE(Debugger->WatchStopOnEqual());

    Debugger->ClearBreakpoints();
    window->Button2Click();
    ASSERT_TRUE(waitStop());
    EXPECT_EQ(at(), "D0=" + Hex5(x + 25));
    ASSERT_TRUE(waitFor([&] { return !prompt.shown.empty(); }));
    EXPECT_EQ(prompt.shown.front().text, "memory change");

    // An address that does not evaluate turns the watch off.
    window->HexaEdit1->setFocus();
    window->HexaEdit1->selectAll();
    QTest::keyClicks(window->HexaEdit1, "(");
    QTest::keyClick(window->HexaEdit1, Qt::Key_Return);
    EXPECT_EQ(Debugger->WatchAddress(), -1);
    continueToIdle();
}

TEST_F(KalWindowOnLumo, ProfilerAndFlashPanelsFill)
{
    const uint32_t x = load("profile", Program);
    ASSERT_NE(x, 0u);
    window->CheckBox3->setChecked(true);
    window->CheckBox1->setChecked(true);
    EXPECT_TRUE(Debugger->Profiling());
    EXPECT_TRUE(Debugger->FlashTrace());
    type("P");
    window->CheckBox3->setChecked(false);
    window->CheckBox1->setChecked(false);
    EXPECT_FALSE(Debugger->Profiling());
    EXPECT_FALSE(Debugger->FlashTrace());
    const QString report = window->Memo3->toPlainText();
    EXPECT_TRUE(report.contains("#2+")) << report.toStdString();
    EXPECT_TRUE(report.endsWith("ms"));
    // The program never enters FLASHPSEC: the tally stays empty.
    EXPECT_TRUE(window->Memo1->toPlainText().isEmpty());
}

// The report names every firmware secondary that ran (the entry's address
// less 10 is where the firmware's listing puts its name); only the program in
// RAM, which has no name, is shown in hex.
TEST_F(KalWindowOnLumo, ProfilerNamesTheFirmwareSecondariesThatRan)
{
    const uint32_t x = load("named", ":: # 5 # 7 #MAX #2+ # 1 SWAPDROP DROPTRUE DROP ;\n");
    ASSERT_NE(x, 0u);
    window->CheckBox3->setChecked(true);
    type("P");
    window->CheckBox3->setChecked(false);
    const QStringList lines = window->Memo3->toPlainText().split(QRegularExpression(QStringLiteral("[\r\n]+")));
    QStringList names;
    for (const QString& line : lines)
        if (line.size() > 20)
            names << line.left(20).trimmed();
    for (const char* name : {"#MAX", "#2+", "SWAPDROP", "DROPTRUE"})
        EXPECT_TRUE(names.contains(QLatin1String(name))) << name << " in " << names.join(' ').toStdString();
    for (const QString& name : names) {
        bool hex = false;
        const uint32_t address = name.toUInt(&hex, 16);
        if (hex) {
            EXPECT_GE(address & 0xFFFFF, 0x80000u) << "a firmware secondary without its name: " << name.toStdString();
        }
    }
}

// Step in at the idle loop: the calculator sleeps in SHUTDN, nothing runs,
// and the window says why and what wakes it.
TEST_F(KalWindowOnLumo, SteppingWhileAsleepSaysWhy)
{
    ASSERT_TRUE(LumoTestIsAsleep());
    window->Button1Click();
    ASSERT_TRUE(waitFor([&] { return next().contains("SHUTDN"); })) << next().toStdString();
    EXPECT_TRUE(next().contains("key"));
    EXPECT_TRUE(LumoTestIsAsleep());
    window->Button2Click();
}

TEST_F(KalWindowOnLumo, FlashTallyCountsThePointersFlashpsecRuns)
{
    // FLASHPTR a b has the body a (3 nibbles) then b (4 nibbles): Id = b * 0x1000 + a.
    // Neither Id nor its slot in the bank's FlashList table has a name, so
    // the report shows the Id in hex. The pointer run once comes first in
    // the program and last in the report.
    const uint32_t x = load("flash",
                            ":: FLASHPTR 3 2 FLASHPSEC\n"
                            "   FLASHPTR 2 7 FLASHPSEC\n"
                            "   FLASHPTR 2 7 FLASHPSEC ;\n");
    ASSERT_NE(x, 0u);
    window->CheckBox1->setChecked(true);
    ASSERT_TRUE(Debugger->FlashTrace());
    // The debugger holds FLASHPSEC bank-tagged, as the firmware's names load;
    // the KAL pointer, a plain CPU address, meets it through the current banks.
    EXPECT_EQ(Debugger->FlashPSecAddress(), Symbols.EvalAddress("FLASHPSEC"));
    EXPECT_NE(Debugger->FlashPSecAddress() & 0xFFFFF, Debugger->FlashPSecAddress());
    type("P");
    window->CheckBox1->setChecked(false);

    // The memo holds the report, the most counted pointer first.
    const QString blanks(13, QLatin1Char(' '));  // the name column is 20 wide
    const QString report = "0007002" + blanks + "2\r\n" + "0002003" + blanks + "1\r\n";
    EXPECT_EQ(Debugger->FlashReport(), report);
    EXPECT_EQ(window->Memo1->toPlainText(), QString(report).replace("\r\n", "\n"));  // the memo keeps plain line breaks
}

TEST_F(KalWindowOnLumo, GraphicsAndArraysMetOnTheStacksFillTheirPanels)
{
    // An array of three reals (73 nibbles) and an 8 x 2 grob (24 nibbles) pushed, then # 1.
    const uint32_t x = load("objects",
                            ":: ARRY [ % 1 % 2.5 % -3 ]\n"
                            "   ASSEMBLEM $(5)DOGROB $(5)#13 $(5)#2 $(5)#8 $1F81 !KAL\n"
                            "   # 1 ;\n");
    ASSERT_NE(x, 0u);
    Debugger->ToggleBreakpoint(int32_t(x + 5 + 73 + 24), true);
    type("P", false);
    ASSERT_TRUE(waitStop());
    EXPECT_EQ(next(), "# 00001");
    const QStringList stack = lines(window->Memo4);
    ASSERT_EQ(stack.size(), 2) << window->Memo4->toPlainText().toStdString();
    EXPECT_EQ(stack[0], "2: " + Hex5(x + 5) + " Array of DOREAL 1");
    EXPECT_EQ(stack[1], "1: " + Hex5(x + 78) + " Grob 1");
    EXPECT_EQ(items(window->ListBox1), QStringList{"1 8*2"});
    EXPECT_EQ(items(window->ListBox6), QStringList{"1 DOREAL 3"});

    window->resize(1240, 800);
    window->BITMAPS->move(0, 0);
    window->ListBox1->setCurrentRow(0);
    window->ListBox1Click();
    const QPixmap picture = window->Image1->pixmap();
    ASSERT_FALSE(picture.isNull());
    const QImage image = picture.toImage();
    ASSERT_EQ(image.size(), QSize(8, 2));
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(1, 0), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(4, 0), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(3, 1), QColor(Qt::black));
    EXPECT_EQ(window->BITMAPS->size(), QSize(8 * 2 + 82, 2 * 2 + 17));

    window->ListBox6->setCurrentRow(0);
    window->ListBox6Click();
    ASSERT_EQ(window->StringGrid1->columnCount(), 4);
    ASSERT_EQ(window->StringGrid1->rowCount(), 2);
    EXPECT_EQ(window->StringGrid1->item(0, 3)->text(), "3");
    EXPECT_EQ(window->StringGrid1->item(1, 0)->text(), "1");
    EXPECT_EQ(window->StringGrid1->item(1, 1)->text(), "% 1.");
    EXPECT_EQ(window->StringGrid1->item(1, 2)->text(), "% 2.5");
    EXPECT_EQ(window->StringGrid1->item(1, 3)->text(), "% -3.");

    if (qEnvironmentVariableIsSet("KALWIN_SCREENSHOT_DIR")) {
        placeForPicture(*window);
        window->BITMAPS->resize(160, 235);
        window->Memory_Test->hide();
        window->Button9Click();
        window->Button7Click();
        window->TempObjsList->setCurrentRow(window->TempObjsList->count() - 1);
        window->TempObjsListClick();
        QCoreApplication::processEvents();
        window->grab().save(qEnvironmentVariable("KALWIN_SCREENSHOT_DIR") + "/kalwin-objects.png");
    }
    Debugger->ClearBreakpoints();
    continueToIdle();
}
