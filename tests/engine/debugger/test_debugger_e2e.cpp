// The debugger on the real liblumo: a small hand-assembled program in the ROM
// image, run to a breakpoint, stepped, stepped over a call, edited, stopped at
// KAL level in a tiny inner loop, and finally closed from the emulator's side.

#include "../../common/WaitFor.h"
#include "test_debugger_fakes.h"

#include "Lumo2Deb.h"
#include "lumo_testing.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <atomic>
#include <thread>

namespace {

// 00000  1B00008   D0=80000
// 00007  7B00      GOSUB 00016
// 0000B  164       D0=D0+5        the inner loop's advance to the next object
// 0000E  D2        C=0.A
// 00010  D2        C=0.A
// 00012  64FF      GOTO 00007
// 00016  D0        A=0.A
// 00018  E4        A+1.A
// 0001A  01        RTN
std::vector<uint8_t> program()
{
    const char* text = "1B00008" "7B00" "164" "D2" "D2" "64FF" "D0" "E4" "01";
    std::vector<uint8_t> rom(0x100, 0);
    for (size_t i = 0; text[i]; ++i)
        rom[i] = static_cast<uint8_t>(QByteArray(1, text[i]).toInt(nullptr, 16));
    return rom;
}

using testwait::waitFor;

class DebuggerOnLumo : public ::testing::Test {
protected:
    void SetUp() override
    {
        testApp();
        rom_ = program();
        LumoTestSetHeadless(1);
        LumoTestSetStartHalted(1);
        LumoTestUseRomImage(rom_.data(), static_cast<uint32_t>(rom_.size()));
        debugger.FollowStops(TDebugger::StopKind::Machine, &asmWindow);
        debugger.FollowStops(TDebugger::StopKind::Kal, &kalWindow);
        debugger.SetOnStateChange([this](TDebugger& d) {
            states.push_back(d.EmulatorKind());
            statesOnUiThread = statesOnUiThread && QThread::currentThread() == thread();
        });
        states.clear();
        debugger.SetEmulator(3);
        ASSERT_EQ(debugger.EmulatorKind(), 3);
    }
    void TearDown() override { LumoTestUseRomImage(nullptr, 0); }

    // Waits for the next machine-level stop and refreshes nothing: the stop
    // hook has filled the register block before it posted.
    void expectAsmStop()
    {
        const int before = asmStops;
        ASSERT_TRUE(waitFor([&] { return asmWindow.stops > before; }));
        asmStops = asmWindow.stops;
        EXPECT_TRUE(asmWindow.onOwnThread);
        EXPECT_TRUE(debugger.Backend()->Stopped());
    }
    void expectKalStop()
    {
        const int before = kalStops;
        ASSERT_TRUE(waitFor([&] { return kalWindow.stops > before; }));
        kalStops = kalWindow.stops;
        EXPECT_TRUE(kalWindow.onOwnThread);
        EXPECT_FALSE(debugger.Backend()->Stopped());
    }
    uint32_t pc() const { return debugger.Registers().PC; }
    QThread* thread() const { return QThread::currentThread(); }

    std::vector<uint8_t> rom_;
    StopReceiver asmWindow;
    StopReceiver kalWindow;
    TDebugger debugger;
    std::vector<int> states;
    bool statesOnUiThread = true;
    int asmStops = 0;
    int kalStops = 0;
};

TEST_F(DebuggerOnLumo, MachineLevelRunStepStepOverAndRegisters)
{
    debugger.AsmStop();
    expectAsmStop();
    EXPECT_EQ(pc(), 0u);

    // Run to a breakpoint behind the call.
    ASSERT_EQ(debugger.ToggleBreakpoint(0x0000B), 0);
    debugger.AsmRun();
    expectAsmStop();
    EXPECT_EQ(pc(), 0x0000Bu);
    EXPECT_EQ(debugger.Registers().D0, 0x80000u);
    EXPECT_EQ(debugger.Registers().A & 0xFFFFF, 1u);

    // One instruction at a time.
    debugger.AsmStep();
    expectAsmStop();
    EXPECT_EQ(pc(), 0x0000Eu);
    EXPECT_EQ(debugger.Registers().D0, 0x80005u);
    debugger.StepOver();  // F8 on a plain instruction steps
    expectAsmStop();
    EXPECT_EQ(pc(), 0x00010u);
    debugger.Step();
    expectAsmStop();
    debugger.Step();
    expectAsmStop();
    EXPECT_EQ(pc(), 0x00007u);  // at the GOSUB

    // Step over the call: it runs and the emulator stops behind it.
    debugger.ToggleBreakpoint(0x0000B);  // removes the user breakpoint
    EXPECT_EQ(debugger.BreakpointCount(), 0);
    TCpuRegisterBlock block = debugger.Registers();
    block.A = 0;
    debugger.SetRegisters(block);
    debugger.AsmStepOver();
    expectAsmStop();
    EXPECT_EQ(pc(), 0x0000Bu);
    EXPECT_EQ(debugger.Registers().A & 0xFFFFF, 1u);  // the subroutine ran
    TInstructionHistory history{};
    debugger.GetInstructionHistory(history);
    EXPECT_EQ(history[255], 0x1A);  // its RTN was the last instruction

    // Change a register and read it back from the emulator.
    block = debugger.Registers();
    block.C = 0x0123456789ABCDEFull;
    block.ST[3] = 1;
    block.Carry = 1;
    debugger.SetRegisters(block);
    TCpuRegisterBlock fresh;
    debugger.GetRegisters(fresh);
    EXPECT_EQ(fresh, block);

    // Memory through the debugger.
    debugger.WriteMemory(0x80100, QByteArray("\x01\x02\x03\x04\x05", 5));
    EXPECT_EQ(debugger.ReadAddress(0x80100), 0x54321);
    EXPECT_EQ(debugger.ReadRomAddress(0x000000), 0x0000B1);  // the ROM image from offset 0
    EXPECT_EQ(asmWindow.stops, asmStops);  // nothing arrived twice
}

TEST_F(DebuggerOnLumo, KalLevelStopsInTheInnerLoop)
{
    debugger.AsmStop();
    expectAsmStop();
    debugger.AsmRun();  // the loop runs freely at KAL level
    debugger.KalBreak();
    expectKalStop();
    const uint32_t d0 = debugger.Registers().D0;
    std::array<int32_t, 256> kalHistory;
    debugger.GetKalHistory(kalHistory);
    EXPECT_EQ(kalHistory[255], static_cast<int32_t>(d0 - 5));
    EXPECT_EQ(debugger.KalRunTo(), -1);
    EXPECT_FALSE(debugger.KalFreeRun());

    debugger.Step();  // F7 at KAL level: the next KAL instruction
    expectKalStop();
    EXPECT_EQ(debugger.Registers().D0, d0 + 5);

    // A KAL breakpoint ahead of the loop stops a free run there.
    const int32_t target = static_cast<int32_t>(d0 + 5 * 20 - 5);
    debugger.ToggleBreakpoint(target, true);
    debugger.KalRun();
    expectKalStop();
    EXPECT_EQ(debugger.Registers().D0, static_cast<uint32_t>(target + 5));
    EXPECT_GT(debugger.LastRunCycles(), 0u);
    EXPECT_EQ(asmWindow.stops, asmStops);

    // A stop at machine level from there.
    debugger.AsmStop();
    expectAsmStop();
}

// The back-end's notifications, with a Stop made on another thread (as the UI
// thread does) while the emulator waits for the first KAL notification. The
// library takes the Stop's request once the callback has returned.
std::atomic<int> notificationsDone{0};
std::atomic<bool> stopRaced{false};
std::atomic<bool> raceStarted{false};
std::thread racingStop;
void notifyWithARacingStop(LUMO_BOOL kal)
{
    TLumo2Deb* backend = CurrentLumoBackend.load();
    if (!backend)
        return;
    if (kal && !stopRaced.exchange(true)) {
        racingStop = std::thread([backend] { backend->Stop(); });
        while (!backend->Stopped())
            std::this_thread::yield();
        raceStarted = true;
    }
    if (kal)
        backend->KalNotify();
    else
        backend->MachineStop();
    ++notificationsDone;
}

TEST_F(DebuggerOnLumo, AStopDuringAKalNotificationIsReportedOnce)
{
    debugger.AsmStop();
    expectAsmStop();
    stopRaced = raceStarted = false;
    notificationsDone = 0;
    EmuCallBackDebugNotify(&notifyWithARacingStop);
    debugger.AsmRun();
    ASSERT_TRUE(waitFor([] { return raceStarted.load(); }));
    racingStop.join();
    // The KAL notification, then the library's halt for the Stop.
    ASSERT_TRUE(waitFor([] { return notificationsDone >= 2; }));
    // One more stop after them, so that whatever they posted has arrived.
    debugger.AsmStop();
    ASSERT_TRUE(waitFor([] { return notificationsDone >= 3; }));
    pumpEvents();
    EXPECT_EQ(asmWindow.stops, asmStops + 2) << "the raced Stop once, then the last one";
    EXPECT_EQ(kalWindow.stops, 0);
    EXPECT_TRUE(debugger.Backend()->Stopped());
}

// The back-end's notifications, where a machine stop reaches the back-end
// only once the test has asked for the run that follows the Stop (the
// emulator thread is slower than the thread that asks).
std::atomic<bool> runAsked{false};
std::atomic<int> machineStops{0};
void notifyAfterTheRun(LUMO_BOOL kal)
{
    TLumo2Deb* backend = CurrentLumoBackend.load();
    if (!backend)
        return;
    if (kal) {
        backend->KalNotify();
        return;
    }
    ++machineStops;
    waitFor([] { return runAsked.load(); }, 5000);
    backend->MachineStop();
    ++notificationsDone;
}

TEST_F(DebuggerOnLumo, StopThenRunInARowLeavesItRunning)
{
    // From the UI thread and from another one (the debugger's own threads):
    // the Stop is notified once, the emulator runs on, and the back-end says
    // it runs. Then a Stop stops it as ever.
    debugger.AsmStop();
    expectAsmStop();
    debugger.AsmRun();
    EmuCallBackDebugNotify(&notifyAfterTheRun);
    for (const bool otherThread : {false, true}) {
        SCOPED_TRACE(otherThread ? "another thread" : "the UI thread");
        runAsked = false;
        machineStops = 0;
        notificationsDone = 0;
        auto stopThenRun = [this] {
            debugger.AsmStop();
            debugger.AsmRun();
            runAsked = true;
        };
        if (otherThread)
            std::thread(stopThenRun).join();
        else
            stopThenRun();
        ASSERT_TRUE(waitFor([] { return notificationsDone >= 1; }));
        EXPECT_TRUE(waitFor([] { return LumoTestIsRunning() != 0; }));
        EXPECT_FALSE(debugger.Backend()->Stopped());
        pumpEvents();
        EXPECT_EQ(asmWindow.stops, asmStops) << "no stop to show: it runs";
        EXPECT_EQ(machineStops, 1);
    }
    machineStops = 0;
    debugger.AsmStop();
    expectAsmStop();
    EXPECT_EQ(machineStops, 1);
}

TEST_F(DebuggerOnLumo, ClosingTheEmulatorWindowReleasesTheBackend)
{
    debugger.ToggleBreakpoint(0x0000B);
    states.clear();
    LumoTestCloseWindow();
    ASSERT_TRUE(waitFor([&] { return debugger.Backend() == nullptr; }));
    EXPECT_EQ(states, std::vector<int>{0});  // "None"
    EXPECT_TRUE(statesOnUiThread);
    EXPECT_EQ(CurrentLumoBackend.load(), nullptr);
    EXPECT_EQ(debugger.BreakpointCount(), 1);  // kept until the next choice
    EXPECT_EQ(debugger.ToggleBreakpoint(0x00010), -1);

    // A new choice starts a new emulator.
    debugger.SetEmulator(3);
    EXPECT_EQ(debugger.EmulatorKind(), 3);
    EXPECT_EQ(debugger.BreakpointCount(), 0);
    debugger.AsmStop();
    expectAsmStop();
}

TEST_F(DebuggerOnLumo, ChoosingNoneEndsTheEmulator)
{
    debugger.AsmStop();
    expectAsmStop();
    debugger.AsmRun();
    states.clear();
    debugger.SetEmulator(0);
    EXPECT_EQ(debugger.Backend(), nullptr);
    EXPECT_EQ(states, (std::vector<int>{0, 0}));  // the close hook, then the choice
    pumpEvents();
}

} // namespace
