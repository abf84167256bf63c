// The CPU and memory windows on the real first emulator (headless) running
// our firmware, with its symbol table: a machine breakpoint stops and the CPU
// window shows it; F8 steps over a call, F7 steps, Continue (F10) runs; register
// edits take effect only while stopped; the memory window edits RAM at a
// symbol's address and finds ROM symbols through the current banks.
//
// With STEPWELL_SCREENSHOT_DIR set, the windows are saved there as PNG files.

#include "../../outside/rom/FirmwareFiles.h"
#include "../../common/StopCounter.h"
#include "../../common/WaitFor.h"
#include "AddressReader.h"
#include "CpuCompare.h"
#include "Desasm.h"
#include "EditLabel.h"
#include "FRamView.h"
#include "HexaView.h"
#include "MenuWalk.h"
#include "Prompt.h"
#include "QtTestApp.h"
#include "UDebugger.h"
#include "emuDebugForm.h"
#include "lrworking.h"
#include "lumo_testing.h"

#include "EditorControl.h"

#include <QCheckBox>
#include <QLabel>
#include <QScrollBar>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <thread>

STEPWELL_QT_TEST_APP;

namespace {

QString programFile(const char* name)
{
    return QStringLiteral(STEPWELL_BIN_DIR "/") + QLatin1String(name);
}

QString hex5(uint32_t value)
{
    return QString::number(value, 16).toUpper().rightJustified(5, QLatin1Char('0'));
}

using testwait::waitFor;

class CpuWindowOnLumo : public ::testing::Test {
protected:
    void SetUp() override
    {
        romImage_ = firmware_test::romImage();
        ASSERT_FALSE(romImage_.empty()) << "the firmware is built beside the tests";
        QStringList options = {QStringLiteral("a"), QStringLiteral("-V"), QStringLiteral("1"), programFile("SUPROM28.LR")};
        ASSERT_TRUE(LoadSymbolTables(Symbols, options));
        ASSERT_GT(Symbols.Count(), 10);

        LumoTestSetHeadless(1);
        LumoTestSetStartHalted(1);
        LumoTestUseRomImage(romImage_.data(), static_cast<uint32_t>(romImage_.size()));
        debugger_ = std::make_unique<TDebugger>();
        ASSERT_EQ(Debugger, debugger_.get());
        textView_ = std::make_unique<TTextView>();
        TextView = textView_.get();
        window_ = std::make_unique<TDebugF>();
        DebugF = window_.get();
        window_->installEventFilter(&counter_);
        Debugger->SetEmulator(3);
        ASSERT_EQ(Debugger->EmulatorKind(), 3);
    }
    void TearDown() override
    {
        window_.reset();
        TextView = nullptr;
        textView_.reset();
        debugger_.reset();
        LumoTestUseRomImage(nullptr, 0);
    }

    // Waits until the CPU window has handled the next stop.
    void expectStop()
    {
        const int before = stops_;
        ASSERT_TRUE(waitFor([&] { return counter_.stops > before; }));
        stops_ = counter_.stops;
        QCoreApplication::processEvents();
        ASSERT_TRUE(Debugger->Backend()->Stopped());
    }
    uint32_t pc() const { return Debugger->Registers().PC; }
    int32_t cpuAddressOf(const char* name) const
    {
        const TCpuRegisterBlock regs = Debugger->Registers();
        const std::optional<quint32> cpu = CpuAddressWithBanks(Symbols.EvalAddress(name), regs.V1, regs.V2);
        return cpu ? int32_t(*cpu) : -1;
    }
    void screenshot(QWidget& widget, const char* name)
    {
        const QString dir = qEnvironmentVariable("STEPWELL_SCREENSHOT_DIR");
        if (!dir.isEmpty())
            widget.grab().save(dir + QLatin1Char('/') + QLatin1String(name));
    }

    TemporarySettings settings_;
    RecordingPrompt prompt_;
    ScopedPrompt scopedPrompt_{prompt_};
    std::vector<uint8_t> romImage_;
    std::unique_ptr<TDebugger> debugger_;
    std::unique_ptr<TTextView> textView_;
    std::unique_ptr<TDebugF> window_;
    StopCounter counter_;
    int stops_ = 0;
};

TEST_F(CpuWindowOnLumo, BreakpointStepsRegistersAndContinue)
{
    TDebugF& w = *window_;
    EXPECT_FALSE(w.isVisible());
    Debugger->AsmStop();
    expectStop();
    EXPECT_TRUE(w.isVisible());

    // A machine breakpoint at the idle loop (a bank-tagged ROM name).
    const int32_t idleTagged = Symbols.EvalAddress("IDLE");
    ASSERT_GE(idleTagged, 0x100000);
    ASSERT_GE(Debugger->ToggleBreakpoint(idleTagged), 0);
    std::vector<int32_t> shownSources;
    Debugger->OnShowAddress = [&](TDebugger&, int32_t address) { shownSources.push_back(address); };
    w.Button2->click();  // Continue
    expectStop();
    // The stop asks for the source of PC, bank-tagged.
    EXPECT_EQ(shownSources, std::vector<int32_t>{idleTagged});
    const int32_t idle = cpuAddressOf("IDLE");
    ASSERT_EQ(pc(), static_cast<uint32_t>(idle));
    const TCpuRegisterBlock regs = Debugger->Registers();
    EXPECT_EQ(w.RPC->Value(), idle);
    EXPECT_EQ(static_cast<uint64_t>(w.RA->Value()), regs.A);
    EXPECT_EQ(w.RD0->Value(), regs.D0);
    EXPECT_EQ(w.RRSTK[7]->Value(), regs.RSTK[7]);  // row "8 "
    EXPECT_EQ(w.RRSTK[6]->Value(), regs.RSTK[0]);  // row "7 "
    EXPECT_EQ(w.RP->Value(), regs.P);
    EXPECT_EQ(w.Label19->text(), QString::number(regs.Cycles));
    ASSERT_GE(w.ListBox1->count(), 256);
    const QString first = w.ListBox1->item(0)->text();
    EXPECT_TRUE(first.startsWith(hex5(idle) + ' ')) << first.toStdString();
    // A click on the line goes to its source.
    QTest::mouseClick(w.ListBox1->viewport(), Qt::LeftButton, {}, w.ListBox1->visualItemRect(w.ListBox1->item(0)).center());
    EXPECT_EQ(shownSources, (std::vector<int32_t>{idleTagged, idleTagged}));
    Debugger->OnShowAddress = nullptr;
    screenshot(w, "cpu-window.png");

    // F7 up to the first call of the idle loop, one instruction at a time.
    int64_t stepTicks = 0;
    for (int i = 0; i < 20 && !w.ListBox1->item(0)->text().contains(QStringLiteral("GOS")); ++i) {
        const uint32_t before = pc();
        Debugger->Step();
        expectStop();
        EXPECT_NE(pc(), before);
        EXPECT_TRUE(w.ListBox1->item(0)->text().startsWith(hex5(pc())));
        EXPECT_TRUE(w.ListBox1->item(1)->text().startsWith(hex5(before)));  // the newest of the history
        stepTicks = w.Label17->text().toLongLong();
    }
    ASSERT_TRUE(w.ListBox1->item(0)->text().contains(QStringLiteral("GOS"))) << w.ListBox1->item(0)->text().toStdString();

    // Snapshot, then F8 over the call: the subroutine runs and the emulator
    // stops behind the call.
    uint32_t behind = pc();
    const QByteArray code = Debugger->ReadMemory(static_cast<int32_t>(behind), 22);
    DesasmInstr(std::span(reinterpret_cast<const uint8_t*>(code.constData()), 22), behind);
    w.Button6->click();  // Img
    Debugger->StepOver();
    expectStop();
    EXPECT_EQ(pc(), behind);
    EXPECT_EQ(w.RPC->Value(), behind);
    EXPECT_GT(w.Label17->text().toLongLong(), stepTicks);  // the whole call ran
    w.Button7->click();  // Cmp
    const QString report = TextView->Text();
    EXPECT_TRUE(report.contains(QStringLiteral("pc       ")));
    EXPECT_TRUE(report.contains(QStringLiteral("Ticks ")));
    EXPECT_TRUE(TextView->isVisible());

    // A register edit while stopped takes effect (Enter in a field writes all).
    w.RC->SetValue(0x0123456789ABCDEFll);
    w.RRSTK[7]->SetValue(0x4A123);
    w.StChecks[5]->setChecked(true);
    w.RC->setFocus();
    w.RC->setEditPos(1);
    QTest::keyClick(w.RC, Qt::Key_Return);
    TCpuRegisterBlock fresh;
    Debugger->GetRegisters(fresh);
    EXPECT_EQ(fresh.C, 0x0123456789ABCDEFull);
    EXPECT_EQ(fresh.RSTK[7], 0x4A123u);
    EXPECT_EQ(fresh.ST[5], 1);
    EXPECT_EQ(fresh.PC, pc());

    // Continue, with F10 as its caption says: the emulator runs, the flags
    // and the list are cleared, and register edits are refused until the
    // next machine stop.
    ASSERT_TRUE(menuwalk::Activate(w));
    QTest::keyClick(&w, Qt::Key_F10);
    ASSERT_TRUE(waitFor([] { return !Debugger->Backend()->Stopped(); }));
    EXPECT_EQ(w.ListBox1->count(), 0);
    EXPECT_FALSE(w.StChecks[5]->isChecked());
    EXPECT_TRUE(w.RC->ReadOnly());
    w.RC->SetValue(0x55);
    EXPECT_FALSE(w.ApplyRegisters());
    Debugger->AsmStop();
    expectStop();
    Debugger->GetRegisters(fresh);
    EXPECT_NE(fresh.C, 0x55u);
    EXPECT_FALSE(w.RC->ReadOnly());

    // Closing the window while stopped resumes the emulator.
    w.close();
    EXPECT_TRUE(waitFor([] { return !Debugger->Backend()->Stopped(); }));
}

// The caption tells what the window shows: opened while the emulator runs,
// no stop yet; "Update" while it runs shows the last stop, marked as not
// stopped; a step while the calculator sleeps in its idle loop's SHUTDN does
// nothing, and the caption says why.
TEST_F(CpuWindowOnLumo, CaptionSaysWhenRunningAndWhenAsleep)
{
    TDebugF& w = *window_;
    // Opened before any stop: there is no last stop to show.
    w.show();
    EXPECT_TRUE(waitFor([&] { return w.windowTitle().contains("no stop shown yet"); })) << w.windowTitle().toStdString();
    Debugger->AsmStop();
    expectStop();
    Debugger->AsmRun();
    ASSERT_TRUE(waitFor([] { return LumoTestIsAsleep() != 0; })) << "the firmware never reached its idle loop";
    const int refreshes = counter_.refreshes;
    w.Button10->click();  // Update
    ASSERT_TRUE(waitFor([&] { return counter_.refreshes > refreshes; }));
    EXPECT_EQ(counter_.stops, stops_) << "a refresh is no stop";
    EXPECT_TRUE(w.windowTitle().contains("not stopped")) << w.windowTitle().toStdString();

    Debugger->AsmStop();
    expectStop();
    const uint32_t at = pc();
    Debugger->Step();
    expectStop();
    EXPECT_EQ(pc(), at) << "asleep: the step did nothing";
    EXPECT_TRUE(w.windowTitle().contains("SHUTDN")) << w.windowTitle().toStdString();
    EXPECT_TRUE(w.windowTitle().contains("key")) << "and what wakes it";
}

// At a KAL stop the emulator is halted, though not at machine level: the
// caption never says it runs. It says whether the registers shown are that
// stop's (after Update) or older, and "running" comes back when it runs on.
TEST_F(CpuWindowOnLumo, CaptionSaysHaltedAtAKalStop)
{
    TDebugF& w = *window_;
    std::string log;
    firmware_test::ProgramBuilder builder;
    const QString object = builder.build(QStringLiteral("kal"), ":: # 5 # 7 DUP ;\n", log);
    ASSERT_FALSE(object.isEmpty()) << log;
    Debugger->AsmStop();
    expectStop();
    Debugger->AsmRun();
    ASSERT_TRUE(waitFor([] { return LumoTestIsAsleep() != 0; })) << "the firmware never reached its idle loop";
    // The program goes to level 1 (left shift wakes the firmware); shift P
    // runs it, and its first KAL instruction halts.
    Debugger->LoadObject(object);
    auto typed = std::make_shared<bool>(false);
    Debugger->TypeKeys("\x13", [typed] { *typed = true; });
    ASSERT_TRUE(waitFor([&] { return *typed && LumoTestIsAsleep() != 0; }));
    Debugger->KalBreak();
    Debugger->TypeKeys("P", {});
    ASSERT_TRUE(waitFor([] { return Debugger->AtKalStop(); }));
    const TCpuRegisterBlock halted = Debugger->Registers();
    ASSERT_TRUE(waitFor([&] { return w.windowTitle().contains("KAL"); })) << w.windowTitle().toStdString();
    EXPECT_FALSE(w.windowTitle().contains("running")) << w.windowTitle().toStdString();
    EXPECT_TRUE(w.windowTitle().contains("Update")) << "the registers shown are the machine stop's";

    const int refreshes = counter_.refreshes;
    w.Button10->click();  // Update
    ASSERT_TRUE(waitFor([&] { return counter_.refreshes > refreshes; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(w.RPC->Value(), int64_t(halted.PC));
    EXPECT_TRUE(w.windowTitle().contains("KAL window")) << w.windowTitle().toStdString();
    EXPECT_FALSE(w.windowTitle().contains("running")) << w.windowTitle().toStdString();
    // Still halted a while later: the caption stays.
    QTest::qWait(600);
    EXPECT_TRUE(Debugger->AtKalStop());
    EXPECT_EQ(Debugger->Registers().PC, halted.PC);
    EXPECT_TRUE(w.windowTitle().contains("KAL window")) << w.windowTitle().toStdString();

    Debugger->KalRun();
    EXPECT_TRUE(waitFor([&] { return w.windowTitle().contains("running"); })) << w.windowTitle().toStdString();
}

TEST_F(CpuWindowOnLumo, StepFromElsewhereMakesTheFieldsReadOnly)
{
    Debugger->AsmStop();
    expectStop();
    TDebugF& w = *window_;
    EXPECT_TRUE(w.ShowsCurrentStop());
    // F7 from the main window: once the emulator has moved on, the stop the
    // window shows is no longer current, even before the new stop's event is
    // handled, and the edit is refused.
    Debugger->Step();
    ASSERT_TRUE(waitFor([&] { return !w.ShowsCurrentStop(); }));
    w.RA->SetValue(0x77);
    EXPECT_FALSE(w.ApplyRegisters());
    TCpuRegisterBlock fresh;
    Debugger->GetRegisters(fresh);
    EXPECT_NE(fresh.A, 0x77u);
    expectStop();
    EXPECT_TRUE(w.ShowsCurrentStop());
}

TEST_F(CpuWindowOnLumo, MemoryWindowEditsRamAtASymbol)
{
    Debugger->AsmStop();
    expectStop();
    const int32_t idleTagged = Symbols.EvalAddress("IDLE");
    Debugger->ToggleBreakpoint(idleTagged);
    Debugger->AsmRun();
    expectStop();  // the firmware has selected its banks

    TMemoryView view;
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const int32_t scr0 = Symbols.EvalAddress("SCR0");
    ASSERT_GE(scr0, 0x80000);
    // Typed in the address box, then Enter.
    view.znCustomEdit1->setLatin1Text("SCR0");
    QTest::keyClick(view.znCustomEdit1, Qt::Key_Return);
    EXPECT_EQ(view.HexaView1->CurrentTop(), scr0);
    EXPECT_EQ(view.ScrollBar1->value(), scr0);
    view.HexaView1->repaint();
    ASSERT_TRUE(view.HexaView1->Painted());

    // Click the third hex digit of the top line and type two nibbles.
    THexaView& hexa = *view.HexaView1;
    QTest::mouseClick(&hexa, Qt::LeftButton, {}, QPoint(2 + (5 + 1 + 2) * hexa.CharWidth() + 1, 1 + 2));
    EXPECT_EQ(hexa.CurrentEdit(), scr0 + 2);
    QTest::keyClicks(&hexa, "a5");
    EXPECT_EQ(Debugger->ReadMemory(scr0 + 2, 2), QByteArray("\x0A\x05", 2));
    EXPECT_EQ(view.windowTitle(), QString::number(scr0 + 3, 16).toUpper());
    EXPECT_EQ(hexa.Model().LineText(0).mid(6 + 2, 2), QByteArray("A5"));
    hexa.repaint();
    screenshot(view, "memory-window.png");

    // A ROM name is bank-tagged: the view goes to its CPU address.
    EXPECT_TRUE(view.GoToText(QStringLiteral("IDLE")));
    EXPECT_EQ(hexa.CurrentTop(), cpuAddressOf("IDLE"));
    // An expression that fails leaves the view where it was.
    EXPECT_FALSE(view.GoToText(QStringLiteral("(NO_SUCH_NAME)")));
    EXPECT_EQ(hexa.CurrentTop(), cpuAddressOf("IDLE"));
    EXPECT_TRUE(view.GoToText(QStringLiteral("(SCR0)+10")));
    EXPECT_EQ(hexa.CurrentTop(), scr0 + 10);
}

} // namespace

namespace {

// Without an emulator: the overflow message comes once, with its stop; the
// instruction list stays empty; nothing can be written back.
TEST(CpuWindowWithoutEmulator, OverflowMessageOnceAndNothingToWrite)
{
    TemporarySettings settings;
    RecordingPrompt prompt;
    ScopedPrompt scoped(prompt);
    TDebugger debugger;
    TDebugF window;
    // The overflow comes with the stop event that belongs to it.
    QCoreApplication::postEvent(&window, new TDebuggerStopEvent(true));
    QCoreApplication::processEvents();
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(prompt.shown[0].caption, QStringLiteral("Message"));
    EXPECT_EQ(prompt.shown[0].text, QStringLiteral("To many RSTK pop"));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.ListBox1->count(), 0);
    EXPECT_EQ(window.Label17->text(), QStringLiteral("0"));
    window.Button10->click();  // Update refreshes with a plain event
    QCoreApplication::processEvents();
    EXPECT_EQ(prompt.shown.size(), 1u);  // a later stop does not repeat it
    EXPECT_FALSE(window.ApplyRegisters());
    EXPECT_TRUE(window.RA->ReadOnly());
}

} // namespace
