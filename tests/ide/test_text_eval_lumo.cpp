// The one-line evaluator on the real first emulator running our firmware: a
// typed line is evaluated by the calculator and its result comes back.

#include "../common/StopCounter.h"
#include "../common/WaitFor.h"
#include "../outside/rom/FirmwareSymbols.h"

#include "EvalLiteralCases.h"
#include "KeptAfterErrorAndOn.h"
#include "FTxtEval.h"
#include "Prompt.h"
#include "QtTestApp.h"
#include "UDebugger.h"
#include "lrworking.h"

#include <lumo_testing.h>

#include <QLineEdit>
#include <QTextEdit>

#include <gtest/gtest.h>

STEPWELL_QT_TEST_APP;

using namespace firmware_test;

namespace {

using testwait::waitFor;

class TextEvalOnLumo : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(loadFirmwareSymbols());
        rom_ = romImage();
        LumoTestSetHeadless(1);
        LumoTestUseRomImage(rom_.data(), uint32_t(rom_.size()));
        debugger_ = std::make_unique<TDebugger>();
        window = std::make_unique<TTTextExec>();
        debugger_->SetEmulator(3);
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

    QString evaluate(const QString& line)
    {
        window->Edit1->setText(line);
        window->Evaluate();
        EXPECT_TRUE(waitFor([&] { return !window->waiting(); }, 20000));
        return window->Memo1->toPlainText().split(QLatin1Char('\n')).last();
    }

    TemporarySettings settings;
    RecordingPrompt prompt;
    ScopedPrompt scoped{prompt};
    std::vector<uint8_t> rom_;
    std::unique_ptr<TDebugger> debugger_;
    std::unique_ptr<TTTextExec> window;
};

TEST_F(TextEvalOnLumo, LinesComeBackEvaluated)
{
    EXPECT_EQ(evaluate("# 5 # 7 #+"), "--> # 0000C");
    EXPECT_EQ(window->Edit1->text(), "# 5 # 7 #+") << "Enter does not clear the line";
    EXPECT_EQ(evaluate("\"abc\""), "--> abc") << "a string is its own text";
    EXPECT_TRUE(evaluate("# 1 # 2").startsWith("--> "));
}

TEST_F(TextEvalOnLumo, LiteralsComeBackDecompiled)
{
    for (const auto& c : EvalLiteralCases)
        EXPECT_EQ(evaluate(QString::fromLatin1(c.line)), QStringLiteral("--> ") + QString::fromLatin1(c.result))
            << c.line;
}

// A line that runs for ever keeps the calculator busy: the next line is not
// taken, and the evaluator says why and what to do, once the typing that
// waits for the keys to be read has ended (not before it). ON ends the
// program, and lines come back again.
TEST_F(TextEvalOnLumo, ABusyCalculatorSaysThatAProgramRunsAndONEndsIt)
{
    EXPECT_TRUE(evaluate("BEGIN AGAIN").startsWith("--> "));
    EXPECT_EQ(evaluate("# 1"), "--> no result: a running program keeps the calculator from taking the line. Press ON "
                               "in the emulator's window to stop the program, then Enter again");
    LumoTestPressOn();
    ASSERT_TRUE(waitFor([] { return LumoTestIsAsleep(); }));
    EXPECT_EQ(evaluate("# 5 # 7 #+"), "--> # 0000C");
}

TEST_F(TextEvalOnLumo, AFailingLineAndOnKeepTheStackHomeAndPort0)
{
    window->resultTimeoutMs = 1000;   // the failing and the endless line leave no string
    CheckTheCalculatorKeepsWhatItHolds([this](const QString& line) { return evaluate(line); },
                                       [] {
                                           LumoTestPressOn();
                                           ASSERT_TRUE(waitFor([] { return LumoTestIsAsleep(); }));
                                       });
}

// A line that halts at a breakpoint says so; a halted CPU runs no new line.
TEST_F(TextEvalOnLumo, ALineThatStopsAtABreakpointSaysItStopped)
{
    // A KAL breakpoint at the line's EVAL in the evaluator's program (a
    // program goes to C0000: DOCOL, the line as a string, then the words).
    const QString line = QStringLiteral("# 5 # 7 #+");
    const qint32 eval = 0xC0000 + 5 + 10 + 2 * qint32(line.size()) + 5;
    StopReceiver kal;  // the KAL window
    Debugger->FollowStops(TDebugger::StopKind::Kal, &kal);
    ASSERT_GE(Debugger->ToggleBreakpoint(eval, true), 0);
    EXPECT_EQ(evaluate(line), "--> no result: the line stopped at a breakpoint or a step; the CPU is halted "
                                      "there (the CPU or the KAL window shows where; Continue runs it on)");
    EXPECT_EQ(kal.stops, 1);
    EXPECT_TRUE(Debugger->AtKalStop());
    EXPECT_TRUE(evaluate("# 1").startsWith("--> no result: the CPU is halted at a breakpoint or a step"));
    Debugger->ClearBreakpoints();
    Debugger->KalRun();
    ASSERT_TRUE(waitFor([] { return LumoTestIsAsleep(); }));
    EXPECT_EQ(evaluate("# 2 # 3 #+"), "--> # 00005");
}

// A machine breakpoint at the code of a ROM primitive, by its bank-tagged
// address, stops the line there. The KAL step halts the CPU right on that
// code (the inner loop has just jumped to it): the run that follows must
// still honour the breakpoint.
TEST_F(TextEvalOnLumo, AMachineBreakpointAtAPrimitivesRomCodeStopsTheLine)
{
    const qint32 plus = Symbols.AddressOf("#+");
    ASSERT_GT(plus, 0x100000) << "#+ is a bank-tagged ROM entry";
    const qint32 code = (plus & 0xF00000) | Debugger->ReadRomAddress(plus);  // its prolog points at its code
    StopReceiver cpu;  // the CPU window
    Debugger->FollowStops(TDebugger::StopKind::Machine, &cpu);
    ASSERT_GE(Debugger->ToggleBreakpoint(code, false), 0);
    EXPECT_EQ(evaluate("# 5 # 7 #+"), "--> no result: the line stopped at a breakpoint or a step; the CPU is halted "
                                      "there (the CPU or the KAL window shows where; Continue runs it on)");
    EXPECT_EQ(cpu.stops, 1);
    EXPECT_EQ(Debugger->LogicalAddress(Debugger->Registers().PC), code);
    Debugger->ClearBreakpoints();
    Debugger->AsmRun();
    ASSERT_TRUE(waitFor([] { return LumoTestIsAsleep(); }));
    EXPECT_EQ(evaluate("# 2 # 3 #+"), "--> # 00005");
}

// The evaluator waits for the keys at least as long as their typing can take.
TEST_F(TextEvalOnLumo, TheWaitForTheKeysCoversTheLongestTyping)
{
    window->resultTimeoutMs = 100;
    EXPECT_EQ(evaluate("# 5 # 7 #+"), "--> # 0000C");
}

} // namespace
