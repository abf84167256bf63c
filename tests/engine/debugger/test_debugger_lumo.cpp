// TLumo2Deb against a recording fake of liblumo's nineteen functions.

#include "FakeLumo.h"
#include "test_debugger_fakes.h"

#include "Lumo2Deb.h"
#include "Prompt.h"

#include "../../common/KalStepRegisters.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <algorithm>
#include <mutex>
#include <thread>

namespace {

// Records the waits into the library's log instead of waiting.
class RecordingClock : public TKeyClock {
public:
    bool Wait(std::chrono::milliseconds duration, std::stop_token stop) override
    {
        fake->record("wait " + std::to_string(duration.count()));
        return !stop.stop_requested();
    }
};

// The hooks a test hands the back-end; it answers the stop hook from a script.
struct RecordingHooks {
    std::vector<bool> stopAnswers;       // then true
    std::vector<std::string> seen;
    bool kalAnswer = true;
    TLDeb* ended = nullptr;
    int closes = 0;

    TLDebHooks hooks()
    {
        TLDebHooks h;
        h.OnStop = [this](TLDeb&, bool mustStop) {
            seen.push_back(mustStop ? "stop!" : "stop?");
            if (mustStop)
                return true;
            if (stopAnswers.empty())
                return true;
            bool answer = stopAnswers.front();
            stopAnswers.erase(stopAnswers.begin());
            return answer;
        };
        h.OnKalStep = [this](TLDeb&, uint32_t address) {
            seen.push_back("kal " + hex(address));
            return kalAnswer;
        };
        h.OnClose = [this](TLDeb&) { ++closes; };
        h.OnEnded = [this](TLDeb& sender) { ended = &sender; };
        h.SetRstkOverflow = [this](bool v) { seen.push_back(v ? "rstk on" : "rstk off"); };
        return h;
    }
};

class Lumo2DebTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testApp();
        fake = &library;
    }
    void TearDown() override { fake = nullptr; }
    std::unique_ptr<TLumo2Deb> create(const TLumoFunctions* table = &fakeFunctions)
    {
        auto backend = std::make_unique<TLumo2Deb>("ram.cfg", hooks.hooks(), table,
                                                   std::make_shared<RecordingClock>());
        library.takeLog();
        return backend;
    }
    FakeLumo library;
    RecordingHooks hooks;
};

TEST_F(Lumo2DebTest, CreationAndDestruction)
{
    {
        TLumo2Deb backend("ram.cfg", hooks.hooks(), &fakeFunctions);
        EXPECT_EQ(library.takeLog(), (std::vector<std::string>{"EmuCreate ram.cfg", "EmuCallBackClose",
                                                               "EmuCallBackDebugNotify", "EmuInitLastInstr 256",
                                                               "EmuEnableKalBreakpoint 1"}));
        EXPECT_EQ(CurrentLumoBackend.load(), &backend);
        EXPECT_FALSE(backend.Stopped());
        EXPECT_EQ(backend.Kind(), 3);
    }
    EXPECT_EQ(library.takeLog(), (std::vector<std::string>{"EmuStop", "EmuDestroy"}));
    EXPECT_EQ(hooks.closes, 1);
    EXPECT_EQ(CurrentLumoBackend.load(), nullptr);
}

// Choosing no emulator while it runs: the halt that the destructor's EmuStop
// causes, or one already on its way, reads zero registers ("in interrupt") and
// must neither step nor report a stop after the back-end is gone.
TEST_F(Lumo2DebTest, AHaltWhileTheBackendGoesReachesNoHook)
{
    struct Case {
        bool onStop, onDestroy;
    };
    for (Case c : {Case{true, false}, Case{false, true}}) {
        SCOPED_TRACE(c.onStop ? "halt at EmuStop" : "halt during EmuDestroy");
        hooks = RecordingHooks{};
        hooks.stopAnswers = std::vector<bool>(10, false);
        auto backend = create();
        backend->SetMaxStopLoopSteps(3);
        library.notifyOnStop = c.onStop;
        library.notifyOnDestroy = c.onDestroy;
        backend.reset();
        library.notifyOnStop = library.notifyOnDestroy = false;
        EXPECT_EQ(library.takeLog(), (std::vector<std::string>{"EmuStop", "EmuDestroy"}));
        EXPECT_TRUE(hooks.seen.empty()) << hooks.seen.size() << " hook calls";
        EXPECT_EQ(hooks.closes, 1);
    }
}

TEST_F(Lumo2DebTest, FailedCreateIsReportedAndTheBackendDoesNothing)
{
    RecordingPrompt prompt;
    ScopedPrompt scoped(prompt);
    library.createResult = 0x100;  // only the low byte counts
    {
        TLumo2Deb backend("ram.cfg", hooks.hooks(), &fakeFunctions);
        EXPECT_TRUE(backend.LibraryClosed());
        ASSERT_EQ(prompt.shown.size(), 1u);
        EXPECT_EQ(prompt.shown[0].caption, "Error");
        backend.Run();
        backend.Stop();
        uint8_t n = 0;
        backend.WriteMemory(&n, 0x80000, 1);
        backend.SetBreakpoints({0x80000});
        EXPECT_EQ(backend.ReadRomAddress(0), 0);
    }
    EXPECT_EQ(library.takeLog(), std::vector<std::string>{"EmuCreate ram.cfg"});
    EXPECT_EQ(hooks.closes, 1);
}

// A failed start names the library's reason, and the debugger then shows no
// emulator instead of one that does not run.
TEST_F(Lumo2DebTest, FailedStartNamesTheReasonAndLeavesNoEmulator)
{
    RecordingPrompt prompt;
    ScopedPrompt scoped(prompt);
    library.createResult = 0;
    TLumoFunctions withReason = fakeFunctions;
    withReason.LumoStartError = [](char* buffer, uint32_t size) {
        const std::string why = "the ROM image /x/rom.e28 is missing";
        if (buffer && size)
            buffer[why.copy(buffer, size - 1)] = 0;
        return static_cast<uint32_t>(why.size());
    };
    TDebugger debugger;
    debugger.SetBackendFactory(3, [&withReason](const QString& config, TLDebHooks h) {
        return std::unique_ptr<TLDeb>(std::make_unique<TLumo2Deb>(config, std::move(h), &withReason));
    });
    int changes = 0;
    debugger.SetOnStateChange([&](TDebugger&) { ++changes; });
    debugger.SetEmulator(3);
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_TRUE(prompt.shown[0].text.contains("could not be started")) << prompt.shown[0].text.toStdString();
    EXPECT_TRUE(prompt.shown[0].text.contains("The ROM image /x/rom.e28 is missing")) << prompt.shown[0].text.toStdString();
    pumpEvents();
    EXPECT_EQ(debugger.EmulatorKind(), 0);
    EXPECT_GE(changes, 2);  // chosen, then gone: the menu follows
    EXPECT_EQ(library.takeLog(), std::vector<std::string>{"EmuCreate "}) << "nothing to stop or destroy";
}

TEST_F(Lumo2DebTest, RegisterRoundTrip)
{
    // The library's one-call read gives the same block as the single reads.
    TLumoFunctions oneCall = fakeFunctions;
    oneCall.LumoGetRegisters = [](const int32_t* ids, uint32_t* values, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i)
            values[i] = fake->regs[ids[i]];
    };
    for (const TLumoFunctions* table : {&fakeFunctions, static_cast<const TLumoFunctions*>(&oneCall)}) {
        SCOPED_TRACE(table == &oneCall ? "registers read in one call" : "one register at a time");
        auto backend = create(table);
        for (uint32_t status : {0xA5C3'0F5Au, 0x0001'0B07u, 0x0000'0000u, 0xFFFF'0FFFu}) {
            SCOPED_TRACE(hex(status));
            library.regs.clear();
            for (int id = 0; id <= 21; ++id)
                library.regs[id] = 0x01010101u * static_cast<uint32_t>(id + 1);
            library.regs[LDebRegister::Status] = status;
            library.regs[LDebRegister::V1] = 2;
            library.regs[LDebRegister::V2] = 5;
            library.regs[LDebRegister::RstkPointer] = 3;
            for (int slot = 0; slot < 8; ++slot)
                library.regs[LDebRegister::Rstk0 + slot] = 0x80000u + static_cast<uint32_t>(slot);
            library.regs[LDebRegister::CyclesLow] = 0x89ABCDEF;
            library.regs[LDebRegister::CyclesHigh] = 0x01234567;
            const auto before = library.regs;

            TCpuRegisterBlock block;
            backend->GetRegisters(block);
            EXPECT_EQ(block.A, 0x0606060605050505ull);
            EXPECT_EQ(block.R4, 0x1616161615151515ull);
            EXPECT_EQ(block.D0, 0x02020202u);
            EXPECT_EQ(block.PC, 0x01010101u);
            EXPECT_EQ(block.P, status & 15);
            EXPECT_EQ(block.DecimalMode, (status >> 8) & 1);
            EXPECT_EQ(block.Carry, (status >> 9) & 1);
            EXPECT_EQ(block.InInterrupt, ((status >> 10) & 1) ? 0 : 1);
            for (int i = 0; i < 16; ++i)
                EXPECT_EQ(block.ST[static_cast<size_t>(i)], (status >> (16 + i)) & 1);
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(block.HST[static_cast<size_t>(i)], (status >> (4 + i)) & 1);
            EXPECT_EQ(block.RSTK[0], 0x80003u);
            EXPECT_EQ(block.RSTK[7], 0x80002u);
            EXPECT_EQ(block.Cycles, 0x0123456789ABCDEFull);
            EXPECT_EQ(block.V1, 2u);
            EXPECT_EQ(block.V2, 5u);

            // A KAL step's short read gives its fields as the whole block does.
            ExpectShortReadMatches(block, [&](TCpuRegisterBlock& step, bool stackAndCycles) {
                backend->GetKalStepRegisters(step, stackAndCycles);
            });

            backend->SetRegisters(block);
            auto after = library.regs;
            // Bits 12-15 of the status word are written as 0.
            after[LDebRegister::Status] |= before.at(LDebRegister::Status) & 0xF000;
            EXPECT_EQ(after, before);
        }
    }
}

TEST_F(Lumo2DebTest, SetRegistersKeepsInterruptEnableAndMapsFlags)
{
    auto backend = create();
    library.regs[LDebRegister::Status] = LUMO_STATUS_INT_ENABLE;
    TCpuRegisterBlock block;
    block.InInterrupt = 1;
    block.Carry = 1;
    block.ST[15] = 1;
    block.P = 0x1F;
    backend->SetRegisters(block);
    EXPECT_EQ(library.regs[LDebRegister::Status], 0x8000'0A0Fu);
}

TEST_F(Lumo2DebTest, MemoryInOrder)
{
    auto backend = create();
    const uint8_t two[] = {1, 2};
    backend->WriteMemory(two, 0x80000, 2);
    EXPECT_EQ(library.takeLog(), (std::vector<std::string>{"EmuSetMem 80000 1", "EmuSetMem 80001 2"}));
    uint8_t back[2] = {9, 9};
    backend->ReadMemory(back, 0x80000, 2);
    EXPECT_EQ(back[0], 1);
    EXPECT_EQ(back[1], 2);
}

TEST_F(Lumo2DebTest, SetBreakpointsReplacesThePreviousList)
{
    auto backend = create();
    backend->SetBreakpoints({0x80100, 0x312345});
    EXPECT_EQ(library.takeLog(), (std::vector<std::string>{"EmuSetBreakpoint 80100 1", "EmuSetBreakpoint D2345 8000"}));
    backend->SetBreakpoints({0x80200});
    EXPECT_EQ(library.takeLog(), (std::vector<std::string>{"EmuClearBreakpoint 80100 1",
                                                           "EmuClearBreakpoint D2345 8000",
                                                           "EmuSetBreakpoint 80200 1"}));
    backend->SetBreakpoints({});
    EXPECT_EQ(library.takeLog(), std::vector<std::string>{"EmuClearBreakpoint 80200 1"});
}

TEST_F(Lumo2DebTest, KalNotification)
{
    struct Case {
        const char* what;
        std::array<uint8_t, 3> op;
        bool stopped;
        bool kalAnswer;
        std::vector<std::string> log;
        std::vector<std::string> seen;
    };
    // The cases every back-end shares are in the contract; here the one of
    // this library: a Stop came while the emulator halted for the
    // notification. The library's machine stop for that Stop follows, and
    // the stop is reported once.
    const std::vector<Case> cases = {
        {"while a Stop is under way", {1, 6, 4}, true, true, {}, {"stop?", "rstk off"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hooks = RecordingHooks{};
        hooks.kalAnswer = c.kalAnswer;
        auto backend = create();
        library.historySource[253] = 0xF80500;  // masked to 20 bits
        library.historySource[254] = 0x80600;
        for (int i = 0; i < 3; ++i)
            library.mem[0x80500 + static_cast<uint32_t>(i)] = c.op[static_cast<size_t>(i)];
        library.regs[LDebRegister::D0] = 0x80A05;
        if (c.stopped) {
            backend->Stop();
            library.takeLog();
        }
        library.notify(1);
        if (c.stopped)
            library.notify(0);  // the Stop's own halt
        EXPECT_EQ(library.takeLog(), c.log);
        EXPECT_EQ(hooks.seen, c.seen);
        EXPECT_EQ(backend->Stopped(), c.stopped);
    }
}

TEST_F(Lumo2DebTest, RunToBreakpointGoesAtTheNextStopOnlyWhenPending)
{
    auto backend = create();
    backend->RunTo(0x80300);  // not stopped: nothing
    EXPECT_TRUE(library.takeLog().empty());
    backend->Stop();
    library.takeLog();
    backend->RunTo(0x80300);
    EXPECT_EQ(library.takeLog(), (std::vector<std::string>{"EmuSetBreakpoint 80300 1", "EmuRun"}));
    EXPECT_EQ(backend->RunToAddress(), 0x80300u);
    library.notify(0);
    EXPECT_EQ(library.takeLog(), std::vector<std::string>{"EmuClearBreakpoint 80300 1"});
    library.notify(0);  // nothing pending any more
    EXPECT_TRUE(library.takeLog().empty());
    EXPECT_EQ(backend->RunToAddress(), 0x80300u);

    // A run-to onto a user breakpoint leaves the user's breakpoint in place.
    backend->SetBreakpoints({0x80400});
    backend->RunTo(0x80400);
    library.takeLog();
    library.notify(0);
    EXPECT_TRUE(library.takeLog().empty());
    // Changing the breakpoints keeps a pending run-to's mark; a ROM breakpoint
    // is a mark of another kind and goes, even at the same number.
    for (const uint32_t runTo : {0x80500u, 0x380500u}) {
        backend->Stop();
        backend->SetBreakpoints({});
        backend->RunTo(runTo);
        backend->SetBreakpoints({0x80500, 0x380500});
        library.takeLog();
        backend->SetBreakpoints({});
        const std::vector<std::string> cleared =
            runTo == 0x80500u ? std::vector<std::string>{"EmuClearBreakpoint C0500 8000"}
                              : std::vector<std::string>{"EmuClearBreakpoint 80500 1", "EmuClearBreakpoint C0500 8000"};
        EXPECT_EQ(library.takeLog(), cleared) << hex(runTo);
    }
}

TEST_F(Lumo2DebTest, AStopThatARunAlreadyTookBackLeavesItRunning)
{
    // Stop then Run (or RunTo) in a row: the library notifies the stop with
    // the run waiting behind it. The back-end stays running, reports no stop
    // and keeps the run-to's mark; the next stop counts as before.
    TLumoFunctions table = fakeFunctions;
    table.LumoRunWaiting = [] { return fake->runWaiting; };
    auto backend = create(&table);
    for (const bool runTo : {false, true}) {
        SCOPED_TRACE(runTo ? "run to" : "run");
        hooks.seen.clear();
        backend->Stop();
        if (runTo)
            backend->RunTo(0x80300);
        else
            backend->Run();
        library.takeLog();
        library.runWaiting = 1;
        library.notify(0);
        EXPECT_FALSE(backend->Stopped());
        EXPECT_TRUE(hooks.seen.empty());
        EXPECT_TRUE(library.takeLog().empty()) << "the run-to's mark stays";
        library.runWaiting = 0;
        library.notify(0);
        EXPECT_TRUE(backend->Stopped());
        EXPECT_EQ(hooks.seen, (std::vector<std::string>{"stop?", "rstk off"}));
        const std::vector<std::string> cleared =
            runTo ? std::vector<std::string>{"EmuClearBreakpoint 80300 1"} : std::vector<std::string>{};
        EXPECT_EQ(library.takeLog(), cleared);
    }
}

TEST_F(Lumo2DebTest, SetBanksDividesTheValue)
{
    auto backend = create();
    backend->SetBanks(-70);
    EXPECT_EQ(static_cast<int32_t>(library.regs[LDebRegister::V1]), -2);
    EXPECT_EQ(static_cast<int32_t>(library.regs[LDebRegister::V2]), -35);
}

// Types text and waits (bounded) until its done handler has run on this thread.
std::vector<std::string> typeAndWait(TLumo2Deb& backend, const QByteArray& text)
{
    bool done = false;
    QThread* doneOn = nullptr;
    backend.TypeKeys(text, [&] {
        done = true;
        doneOn = QThread::currentThread();
    });
    QElapsedTimer timer;
    timer.start();
    while (!done && timer.elapsed() < 10000) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(done);
    EXPECT_EQ(doneOn, QThread::currentThread());
    return fake->takeLog();
}

TEST_F(Lumo2DebTest, KeyTimingThroughTheClock)
{
    auto backend = create();
    EXPECT_EQ(typeAndWait(*backend, "AA"),
              (std::vector<std::string>{"EmuSimulateKey 1 5 1", "wait 100", "EmuSimulateKey 0 5 1", "wait 50",
                                        "wait 250", "EmuSimulateKey 1 5 1", "wait 100", "EmuSimulateKey 0 5 1",
                                        "wait 50", "wait 600"}));
    EXPECT_EQ(typeAndWait(*backend, "\x13P"),
              (std::vector<std::string>{"EmuSimulateKey 1 7 2", "wait 100", "EmuSimulateKey 0 7 2", "wait 50",
                                        "EmuSimulateKey 1 1 64", "wait 100", "EmuSimulateKey 0 1 64", "wait 50",
                                        "wait 600"}));
    // A character with no key is skipped.
    EXPECT_EQ(typeAndWait(*backend, "a\x12" "0"),
              (std::vector<std::string>{"EmuSimulateKey 1 3 1", "wait 100", "EmuSimulateKey 0 3 1", "wait 50",
                                        "wait 600"}));
}

TEST_F(Lumo2DebTest, ADoneHandlerWaitsUntilTheFirmwareHasReadTheKeys)
{
    // The emulator holds typed keys until the firmware reads them: however
    // long that takes (a starved emulator thread), the done handler, which
    // may look at what the keys did, comes only after it, and the done delay.
    TLumoFunctions table = fakeFunctions;
    table.LumoKeysWaiting = [] {
        if (fake->keysWaiting == 0)
            return LUMO_BOOL(0);
        --fake->keysWaiting;
        return LUMO_BOOL(1);
    };
    auto backend = create(&table);
    library.keysWaiting = 3;
    EXPECT_EQ(typeAndWait(*backend, "\x13P"),
              (std::vector<std::string>{"EmuSimulateKey 1 7 2", "wait 100", "EmuSimulateKey 0 7 2", "wait 50",
                                        "EmuSimulateKey 1 1 64", "wait 100", "EmuSimulateKey 0 1 64", "wait 50",
                                        "wait 20", "wait 20", "wait 20", "wait 600"}));
}

TEST_F(Lumo2DebTest, ADoneHandlerRunsAfterTheLimitWhenTheFirmwareReadsNoKey)
{
    // A calculator busy with a program never reads the keys: the done handler
    // (the build's search, which then says the calculator is busy) still runs.
    TLumoFunctions table = fakeFunctions;
    table.LumoKeysWaiting = [] { return LUMO_BOOL(1); };
    auto backend = create(&table);
    const std::vector<std::string> log = typeAndWait(*backend, "P");
    const auto polls = std::count(log.begin(), log.end(), std::string("wait 20"));
    EXPECT_EQ(polls, TLumoKeyPressThread::ReadWaitLimit / TLumoKeyPressThread::ReadPollDelay);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "wait 600");
}

TEST_F(Lumo2DebTest, TypingEndsWithTheBackend)
{
    auto backend = std::make_unique<TLumo2Deb>("", hooks.hooks(), &fakeFunctions);  // real clock
    library.takeLog();
    bool done = false;
    backend->TypeKeys(QByteArray(200, 'A'), [&] { done = true; });
    backend.reset();  // cuts the 50-second text short
    pumpEvents();
    EXPECT_FALSE(done);
    EXPECT_EQ(hooks.closes, 1);
    int presses = 0, releases = 0;
    for (const std::string& line : library.takeLog()) {
        presses += line.rfind("EmuSimulateKey 1", 0) == 0;
        releases += line.rfind("EmuSimulateKey 0", 0) == 0;
    }
    EXPECT_LE(presses, 1);           // no burst of keys on the way out
    EXPECT_EQ(presses, releases);    // and no key left down
}

TEST_F(Lumo2DebTest, ClosingTheEmulatorWindowReleasesOnTheUiThread)
{
    auto backend = create();
    std::thread emulator([&] { library.close(); });
    emulator.join();
    EXPECT_TRUE(backend->LibraryClosed());
    EXPECT_EQ(hooks.ended, nullptr);  // queued, not called on the emulator thread
    pumpEvents();
    EXPECT_EQ(hooks.ended, backend.get());
    backend.reset();
    EXPECT_TRUE(library.takeLog().empty());  // no EmuStop, no EmuDestroy
    EXPECT_EQ(hooks.closes, 1);
}

TEST_F(Lumo2DebTest, ClosedWindowThroughTheDebuggerReportsNone)
{
    TDebugger debugger;
    debugger.SetBackendFactory(3, [](const QString& config, TLDebHooks h) {
        return std::unique_ptr<TLDeb>(std::make_unique<TLumo2Deb>(config, std::move(h), &fakeFunctions));
    });
    debugger.SetEmulator(3);
    int none = 0;
    debugger.SetOnStateChange([&](TDebugger& d) { none += d.EmulatorKind() == 0; });
    none = 0;
    library.takeLog();
    std::thread emulator([&] { library.close(); });
    emulator.join();
    pumpEvents();
    EXPECT_EQ(debugger.Backend(), nullptr);
    EXPECT_EQ(none, 1);
    EXPECT_TRUE(library.takeLog().empty());
}

} // namespace
