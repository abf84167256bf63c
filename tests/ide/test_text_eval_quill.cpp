// The one-line evaluator on the second emulator running our firmware: the
// same lines come back evaluated as on the first.

#include "../common/StopCounter.h"
#include "../common/WaitFor.h"
#include "../outside/rom/FirmwareSymbols.h"

#include "EvalAreaProgram.h"
#include "EvalLiteralCases.h"
#include "KeptAfterErrorAndOn.h"
#include "FTxtEval.h"
#include "Prompt.h"
#include "QtTestApp.h"
#include "QuillBackend.h"
#include "QuillMDeb.h"
#include "QuillSession.h"
#include "FQuillWindow.h"
#include "UDebugger.h"
#include "lrworking.h"

#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

STEPWELL_QT_TEST_APP;

namespace {

using testwait::waitFor;

TEST(TextEvalOnQuill, LinesComeBackEvaluated)
{
    TemporarySettings settings;
    RecordingPrompt prompt;
    ScopedPrompt scoped(prompt);
    ASSERT_TRUE(firmware_test::loadFirmwareSymbols());
    TDebugger debugger;
    RegisterQuillMBackend(debugger);
    debugger.SetEmulator(2);
    ASSERT_EQ(debugger.EmulatorKind(), 2);
    ASSERT_TRUE(waitFor([] { return RealQuillMachine()->GetRegister(0) == TQuillSession::IdlePc; }));
    TTTextExec window;
    const auto evaluate = [&](const QString& line) {
        window.Edit1->setText(line);
        window.Evaluate();
        EXPECT_TRUE(waitFor([&] { return !window.waiting(); }, 15000));
        return window.Memo1->toPlainText().split(QLatin1Char('\n')).last();
    };
    EXPECT_EQ(evaluate("# 5 # 7 #+"), "--> # 0000C");
    EXPECT_EQ(evaluate("\"abc\""), "--> abc");
    for (const auto& c : EvalLiteralCases)
        EXPECT_EQ(evaluate(QString::fromLatin1(c.line)), QStringLiteral("--> ") + QString::fromLatin1(c.result))
            << c.line;
    // STEPWELL_SCREENSHOTS=<dir> keeps a picture of the transcript.
    if (const QString shots = qEnvironmentVariable("STEPWELL_SCREENSHOTS"); !shots.isEmpty()) {
        window.show();
        window.grab().save(shots + "/evaluator.png");
    }
    debugger.SetEmulator(0);
    Symbols.FreeAll();
    UnresolvedSymbols.FreeAll();
}

class QuillEvaluator : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(firmware_test::loadFirmwareSymbols());
        RegisterQuillMBackend(debugger);
        debugger.SetEmulator(2);
        ASSERT_EQ(debugger.EmulatorKind(), 2);
        ASSERT_TRUE(idle());
    }
    void TearDown() override
    {
        debugger.SetEmulator(0);
        Symbols.FreeAll();
        UnresolvedSymbols.FreeAll();
    }
    static bool idle()
    {
        return waitFor([] { return RealQuillMachine()->GetRegister(0) == TQuillSession::IdlePc; });
    }
    QString evaluate(const QString& line)
    {
        window.Edit1->setText(line);
        window.Evaluate();
        EXPECT_TRUE(waitFor([&] { return !window.waiting(); }, 15000));
        return lastLine();
    }
    QString lastLine() const { return window.Memo1->toPlainText().split(QLatin1Char('\n')).last(); }
    // The line the transcript ends with, once it is the one expected.
    bool transcriptEndsWith(const QString& line) const
    {
        return waitFor([&] { return lastLine() == line; }, 20000);
    }
    // ON as the user presses it: Escape in the emulator's window.
    void pressOn()
    {
        auto* emulator = dynamic_cast<TQuillEmuWindow*>(dynamic_cast<TQuillMDeb&>(*debugger.Backend()).FrontEnd());
        ASSERT_NE(emulator, nullptr);
        QTest::keyClick(emulator->centralWidget(), Qt::Key_Escape);
    }

    TemporarySettings settings;
    RecordingPrompt prompt;
    ScopedPrompt scoped{prompt};
    TDebugger debugger;
    TTTextExec window;
};

// A line still running at the bound is said to run; ON ends it and the watch.
TEST_F(QuillEvaluator, ABusyCalculatorSaysThatAProgramRunsAndONEndsIt)
{
    window.resultTimeoutMs = 1000;
    EXPECT_EQ(evaluate("BEGIN AGAIN"), "--> the line is still running; its result follows when it ends. Press ON in "
                                       "the emulator's window to stop the program");
    EXPECT_TRUE(window.pending());
    EXPECT_EQ(evaluate("# 1"), "--> no result: a running program keeps the calculator from taking the line. Press ON "
                               "in the emulator's window to stop the program, then Enter again");
    EXPECT_TRUE(prompt.shown.empty()) << prompt.shownTexts().join('\n').toStdString();
    pressOn();
    ASSERT_TRUE(idle()) << "ON did not stop the program";
    EXPECT_TRUE(transcriptEndsWith("--> no result: the calculator left no new string on level 1"));
    EXPECT_FALSE(window.pending());
    EXPECT_EQ(evaluate("# 5 # 7 #+"), "--> # 0000C");
}

TEST_F(QuillEvaluator, AFailingLineAndOnKeepTheStackHomeAndPort0)
{
    window.resultTimeoutMs = 1000;   // the failing and the endless line leave no string
    CheckTheCalculatorKeepsWhatItHolds([this](const QString& line) { return evaluate(line); },
                                       [this] {
                                           pressOn();
                                           ASSERT_TRUE(idle()) << "ON did not stop the program";
                                       });
}

// A line that ends after the bound: its result follows the line that said it
// still ran (the second emulator runs this loop for seconds; the first ends it
// within the typing of the keys).
TEST_F(QuillEvaluator, ALineLongerThanTheWaitShowsItsResultWhenItEnds)
{
    window.resultTimeoutMs = 100;
    EXPECT_EQ(evaluate("# 400 BEGIN #1- DUP #0= UNTIL"),
              "--> the line is still running; its result follows when it ends. Press ON in the emulator's window to "
              "stop the program");
    EXPECT_TRUE(transcriptEndsWith("--> # 00000"));
}

// A line that halts at a breakpoint says so, and a halted CPU runs no new
// line; once the KAL window continues it, its result follows. The line runs a
// program in the program area, where the breakpoint is.
TEST_F(QuillEvaluator, ALineStoppedAtABreakpointShowsItsResultOnceContinued)
{
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("area.vx"));
    evalarea::writeObjectFile(program, Symbols.AddressOf("#+"));
    debugger.LoadObject(program);
    ASSERT_TRUE(idle());
    StopReceiver kal;  // the KAL window
    debugger.FollowStops(TDebugger::StopKind::Kal, &kal);
    ASSERT_GE(debugger.ToggleBreakpoint(evalarea::PlusSlot, true), 0);
    EXPECT_EQ(evaluate("EVAL"), evalarea::StoppedText);
    // The stop's notice reaches the KAL window through the event queue, maybe
    // after the evaluator saw the halted CPU.
    EXPECT_TRUE(waitFor([&] { return kal.stops == 1; })) << kal.stops;
    EXPECT_TRUE(debugger.AtKalStop());
    EXPECT_EQ(qint32(debugger.Registers().D0) - 5, evalarea::PlusSlot);
    EXPECT_TRUE(evaluate("# 1").startsWith("--> no result: the CPU is halted at a breakpoint or a step"));
    debugger.ClearBreakpoints();
    debugger.KalRun();
    EXPECT_TRUE(transcriptEndsWith("--> # 0000C")) << lastLine().toStdString();
    EXPECT_FALSE(window.pending());
    EXPECT_EQ(evaluate("# 2 # 3 #+"), "--> # 00005");
}

// A machine breakpoint at the code of a ROM primitive, by its bank-tagged
// address, stops the line there.
TEST_F(QuillEvaluator, AMachineBreakpointAtAPrimitivesRomCodeStopsTheLine)
{
    const qint32 plus = Symbols.AddressOf("#+");
    ASSERT_GT(plus, 0x100000) << "#+ is a bank-tagged ROM entry";
    const qint32 code = (plus & 0xF00000) | debugger.ReadRomAddress(plus);  // its prolog points at its code
    StopReceiver cpu;  // the CPU window
    debugger.FollowStops(TDebugger::StopKind::Machine, &cpu);
    ASSERT_GE(debugger.ToggleBreakpoint(code, false), 0);
    EXPECT_EQ(evaluate("# 5 # 7 #+"), evalarea::StoppedText);
    EXPECT_TRUE(waitFor([&] { return cpu.stops == 1; })) << cpu.stops;
    EXPECT_EQ(debugger.LogicalAddress(debugger.Registers().PC), code);
    // The CPU window's Continue: the line's result follows.
    debugger.ClearBreakpoints();
    debugger.AsmRun();
    EXPECT_TRUE(transcriptEndsWith("--> # 0000C")) << lastLine().toStdString();
    EXPECT_EQ(evaluate("# 2 # 3 #+"), "--> # 00005");
}

TEST_F(QuillEvaluator, TheWaitForTheKeysCoversTheLongestTyping)
{
    window.resultTimeoutMs = 100;
    EXPECT_EQ(evaluate("# 5 # 7 #+"), "--> # 0000C");
}

} // namespace
