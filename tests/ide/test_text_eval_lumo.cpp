// The one-line evaluator on the real first emulator running our firmware: a
// typed line is evaluated by the calculator and its result comes back.

#include "../common/StopCounter.h"
#include "../common/WaitFor.h"
#include "../outside/rom/FirmwareSymbols.h"

#include "EvalAreaProgram.h"
#include "EvalLiteralCases.h"
#include "KeptAfterErrorAndOn.h"
#include "FTxtEval.h"
#include "Prompt.h"
#include "QtTestApp.h"
#include "UDebugger.h"
#include "lrworking.h"

#include <lumo_testing.h>

#include <QLineEdit>
#include <QTemporaryDir>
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
        return lastLine();
    }
    QString lastLine() const { return window->Memo1->toPlainText().split(QLatin1Char('\n')).last(); }
    // The line the transcript ends with, once it is the one expected.
    bool transcriptEndsWith(const QString& line) const
    {
        return waitFor([&] { return lastLine() == line; }, 20000);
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

// A line still running at the bound is said to run, not to have left no
// result: the next line is not taken, and the evaluator says why and what to
// do. ON ends the program (the watch ends with it), and lines come back again.
TEST_F(TextEvalOnLumo, ABusyCalculatorSaysThatAProgramRunsAndONEndsIt)
{
    window->resultTimeoutMs = 1000;
    EXPECT_EQ(evaluate("BEGIN AGAIN"), "--> the line is still running; its result follows when it ends. Press ON in "
                                       "the emulator's window to stop the program");
    EXPECT_TRUE(window->pending());
    EXPECT_EQ(evaluate("# 1"), "--> no result: a running program keeps the calculator from taking the line. Press ON "
                               "in the emulator's window to stop the program, then Enter again");
    LumoTestPressOn();
    ASSERT_TRUE(waitFor([] { return LumoTestIsAsleep(); }));
    EXPECT_TRUE(transcriptEndsWith("--> no result: the calculator left no new string on level 1"));
    EXPECT_FALSE(window->pending());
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

// A line that halts at a breakpoint says so, and a halted CPU runs no new
// line; once the KAL window continues it, its result follows. The line runs a
// program in the program area, where the breakpoint is.
TEST_F(TextEvalOnLumo, ALineStoppedAtABreakpointShowsItsResultOnceContinued)
{
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("area.vx"));
    evalarea::writeObjectFile(program, Symbols.AddressOf("#+"));
    Debugger->LoadObject(program);  // taken with the line, at its keys
    StopReceiver kal;  // the KAL window
    Debugger->FollowStops(TDebugger::StopKind::Kal, &kal);
    ASSERT_GE(Debugger->ToggleBreakpoint(evalarea::PlusSlot, true), 0);
    EXPECT_EQ(evaluate("EVAL"), evalarea::StoppedText);
    EXPECT_TRUE(waitFor([&] { return kal.stops == 1; })) << kal.stops;
    EXPECT_TRUE(Debugger->AtKalStop());
    EXPECT_EQ(qint32(Debugger->Registers().D0) - 5, evalarea::PlusSlot);
    EXPECT_TRUE(evaluate("# 1").startsWith("--> no result: the CPU is halted at a breakpoint or a step"));
    Debugger->ClearBreakpoints();
    Debugger->KalRun();
    EXPECT_TRUE(transcriptEndsWith("--> # 0000C")) << lastLine().toStdString();
    EXPECT_FALSE(window->pending());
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
    EXPECT_EQ(evaluate("# 5 # 7 #+"), evalarea::StoppedText);
    EXPECT_TRUE(waitFor([&] { return cpu.stops == 1; })) << cpu.stops;
    EXPECT_EQ(Debugger->LogicalAddress(Debugger->Registers().PC), code);
    // The CPU window's Continue: the line's result follows.
    Debugger->ClearBreakpoints();
    Debugger->AsmRun();
    EXPECT_TRUE(transcriptEndsWith("--> # 0000C")) << lastLine().toStdString();
    EXPECT_EQ(evaluate("# 2 # 3 #+"), "--> # 00005");
}

// The evaluator waits for the keys at least as long as their typing can take.
TEST_F(TextEvalOnLumo, TheWaitForTheKeysCoversTheLongestTyping)
{
    window->resultTimeoutMs = 100;
    EXPECT_EQ(evaluate("# 5 # 7 #+"), "--> # 0000C");
}

} // namespace
