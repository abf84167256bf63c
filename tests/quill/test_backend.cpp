// The second back-end on a scripted machine: the register block both ways,
// ROM reads, banks, run control with its run-to mark and bounded stop loop,
// the KAL dispatch check and the return-stack check.

#include "FakeQuillMachine.h"
#include "QuillMDeb.h"

#include "../common/KalStepRegisters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

class QuillBackend : public ::testing::Test {
protected:
    QuillBackend()
    {
        RegisterMask = 0x7E;
    }
    ~QuillBackend() override { RegisterMask = 0x7E; }

    TLDebHooks hooks()
    {
        TLDebHooks h;
        h.OnStop = [this](TLDeb&, bool mustStop) {
            ++stopAsks;
            mustStops += mustStop;
            return mustStop || stopAnswer;
        };
        h.OnKalStep = [this](TLDeb&, uint32_t address) {
            kalSteps.push_back(address);
            return kalAnswer;
        };
        h.SetRstkOverflow = [this](bool value) { overflowLog.push_back(value); };
        return h;
    }
    std::unique_ptr<TQuillMDeb> make()
    {
        return std::make_unique<TQuillMDeb>(hooks(), machine, [this] { return stackCheck; });
    }
    int count(const QString& call) const { return int(machine.calls.count(call)); }

    FakeQuillMachine machine;
    int stopAsks = 0, mustStops = 0;
    bool stopAnswer = true, kalAnswer = false, stackCheck = true;
    std::vector<uint32_t> kalSteps;
    std::vector<bool> overflowLog;
};

} // namespace

TEST_F(QuillBackend, RegistersMapOntoTheLibrarysIndices)
{
    auto deb = make();
    machine.regs[5] = 0x11111111;   // A high
    machine.regs[4] = 0x22222222;   // A low
    machine.regs[28] = (1u << 8) | (1u << 9) | (0xAu << 4) | 7 | (1u << (16 + 15)) | (1u << 11);
    machine.regs[63] = 6;           // the ring index: level 0 in slot 6
    for (int slot = 0; slot < 8; ++slot)
        machine.regs[size_t(64 + slot)] = 0x100u + uint32_t(slot);
    machine.regs[72] = 0xFFFFFFFC;  // -4 ticks: -1 cycle
    machine.regs[73] = 0xFFFFFFFF;
    TCpuRegisterBlock b;
    deb->GetRegisters(b);
    EXPECT_EQ(b.A, 0x1111111122222222ull);
    EXPECT_EQ(b.P, 7u);
    EXPECT_EQ(b.InInterrupt, 1);
    EXPECT_EQ(b.Carry, 1);
    EXPECT_EQ(b.DecimalMode, 0);
    EXPECT_EQ(b.HST, (std::array<uint8_t, 4>{0, 1, 0, 1}));
    EXPECT_EQ(b.ST[15], 1);
    EXPECT_EQ(b.ST[0], 0);
    EXPECT_EQ(b.RSTK[0], 0x106u);
    EXPECT_EQ(b.RSTK[1], 0x107u);
    EXPECT_EQ(b.RSTK[2], 0x100u);
    EXPECT_EQ(int64_t(b.Cycles), -1);

    // A KAL step's short read gives its fields as the whole block does.
    machine.regs[6] = 0x806F0;      // B low
    machine.regs[7] = 0x3;          // B high
    machine.regs[1] = 0x80100;      // D0
    machine.regs[2] = 0xBFFFB;      // D1
    machine.regs[31] = 4;
    machine.regs[32] = 6;
    deb->GetRegisters(b);
    ExpectShortReadMatches(b, [&](TCpuRegisterBlock& step, bool stackAndCycles) {
        deb->GetKalStepRegisters(step, stackAndCycles);
    });
}

TEST_F(QuillBackend, BanksAreWrittenBackOnlyWhenChanged)
{
    auto deb = make();
    // A bank value the mask cannot hold stays as it is when the block did not change it.
    RegisterMask = 0x0E;
    machine.regs[31] = 5;
    machine.regs[32] = 1;
    TCpuRegisterBlock b;
    deb->GetRegisters(b);
    deb->SetRegisters(b);
    EXPECT_EQ(machine.regs[31], 5u);
    EXPECT_EQ(machine.regs[32], 1u);
    b.V2 = 7;
    deb->SetRegisters(b);
    EXPECT_EQ(machine.regs[32], 6u);   // through the mask
    EXPECT_EQ(machine.regs[31], 5u);
}

TEST_F(QuillBackend, SetBanksThroughTheModelsMask)
{
    struct Case {
        uint32_t mask;
        int32_t value;
        uint32_t v1, v2;
    } cases[] = {
        {0x7E, 0x60, 3, 0x30}, {0x0E, 0x60, 0, 0}, {0x7E, 0x40, 2, 0x20}, {0x7E, -64, 2, 0x60}, {0x0E, 0x0C, 0, 6},
    };
    for (const Case& c : cases) {
        RegisterMask = c.mask;
        auto deb = make();
        deb->SetBanks(c.value);
        EXPECT_EQ(machine.regs[31], c.v1) << std::hex << c.mask << " " << c.value;
        EXPECT_EQ(machine.regs[32], c.v2) << std::hex << c.mask << " " << c.value;
    }
}

// The image's bytes carry breakpoint marks in bit 4; a ROM word is the
// nibbles without them. (The reads every back-end shares are in the contract.)
TEST_F(QuillBackend, ReadRomAddressLeavesTheMarksOut)
{
    auto deb = make();
    machine.rom.assign(0x80000, 0);
    for (uint32_t i = 0; i < 5; ++i)
        machine.rom[0x40000 + 0x123 + i] = uint8_t(0xA + i) | 0x10;
    EXPECT_EQ(deb->ReadRomAddress(int32_t(0x100000 + 0x123)), 0xEDCBA);
    EXPECT_EQ(deb->ReadRomAddress(0x00123), 0);
}

// Run steps past the instruction it stopped at, then runs; a Stop stops
// once the stop loop has asked.
TEST_F(QuillBackend, RunStepsFirstAndStopAsksTheHook)
{
    auto deb = make();
    deb->Run();
    EXPECT_EQ(machine.calls, QStringList({"Step", "Run"}));
    deb->Stop();
    deb->JoinWorker();
    EXPECT_TRUE(deb->Stopped());
    EXPECT_GE(stopAsks, 1);
}

// Inside a KAL step the hook reads the registers it uses; they are those
// of the whole block, as outside a step.
TEST_F(QuillBackend, TheKalStepsRegistersAreThoseOfTheWholeBlock)
{
    machine.regs[0] = 0x02006;      // PC past D0=D0+5
    machine.regs[1] = 0x80105;      // D0
    machine.regs[2] = 0xBFFFB;      // D1
    machine.regs[6] = 0x806F0;      // B low
    machine.regs[7] = 0x3;          // B high
    machine.regs[31] = 4;
    machine.regs[32] = 6;
    machine.regs[72] = 0x400;       // 0x100 cycles
    std::copy_n("\1\6\4", 3, machine.memory.begin() + 0x02003);
    int steps = 0;
    TLDebHooks h = hooks();
    h.OnKalStep = [&](TLDeb& sender, uint32_t address) {
        ++steps;
        EXPECT_EQ(address, 0x80100u);
        TCpuRegisterBlock whole;
        sender.GetRegisters(whole);
        ExpectShortReadMatches(whole, [&](TCpuRegisterBlock& step, bool stackAndCycles) {
            sender.GetKalStepRegisters(step, stackAndCycles);
        });
        return false;
    };
    TQuillMDeb deb(h, machine, [] { return false; });
    deb.KalStepCheck();
    EXPECT_EQ(steps, 1);
}

// A user's Stop from another thread while the hook is inside a KAL step. The
// library keeps the emulator for code 0's handler: the Stop's QMStop waits
// until the handler has returned. A halting step has reported its stop and
// left the emulator at the KAL stop: that stop is the only one, and the
// emulator stays there. A step that does not halt leaves the Stop to stop.
TEST_F(QuillBackend, AStopMeetingAKalStepInFlightIsReportedOnce)
{
    struct Case {
        bool halts;
        int kalStops, machineStops;
        bool machineStopped, stepped;
    } cases[] = {
        {true, 1, 0, false, false},
        {false, 0, 1, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.halts ? "a halting KAL step" : "a KAL step that runs on");
        FakeQuillMachine fresh;
        machine.memory = fresh.memory;
        machine.calls.clear();
        stopAsks = 0;
        machine.regs[0] = 0x02006;      // PC just past D0=D0+5
        machine.regs[1] = 0x80105;
        std::copy_n("\1\6\4", 3, machine.memory.begin() + 0x02003);

        std::atomic<bool> handlerReturned{false};
        const std::thread::id emulatorThread = std::this_thread::get_id();
        machine.beforeStop = [&] {
            if (std::this_thread::get_id() != emulatorThread)
                while (!handlerReturned)
                    std::this_thread::yield();
        };
        machine.onStep = [this] { machine.regs[0] += 2; };

        std::unique_ptr<TQuillMDeb> deb;
        std::atomic<bool> inHook{false};
        int kalStops = 0;
        TLDebHooks h = hooks();
        h.OnKalStep = [&](TLDeb& sender, uint32_t) {
            inHook = true;
            while (!sender.Stopped())   // until the Stop has begun
                std::this_thread::yield();
            kalStops += c.halts;
            return c.halts;
        };
        deb = std::make_unique<TQuillMDeb>(h, machine, [] { return false; });
        std::thread user([&] {
            while (!inHook)
                std::this_thread::yield();
            deb->Stop();
        });
        deb->KalStepCheck();            // on the emulator's thread
        handlerReturned = true;
        user.join();
        deb->JoinWorker();

        EXPECT_EQ(kalStops, c.kalStops);
        EXPECT_EQ(stopAsks, c.machineStops);
        EXPECT_EQ(deb->Stopped(), c.machineStopped);
        EXPECT_EQ(machine.regs[0] != 0x02006, c.stepped) << "the PC moved past the KAL stop";
        EXPECT_GE(count("Stop"), 1);
        machine.beforeStop = nullptr;
        machine.onStep = nullptr;
    }
}

// The library raises the codes of the return-stack check only while the
// check is on; only the hooked back-end chooses them.
TEST_F(QuillBackend, TheReturnStackCodesAreRaisedOnlyWhileTheCheckIsOn)
{
    stackCheck = false;
    auto deb = make();
    deb->Hook();
    EXPECT_EQ(machine.debuggingCodes, 1u) << "the KAL step's code only";
    deb->SetStackCheck(true);
    EXPECT_EQ(machine.debuggingCodes, ~0u);
    deb->SetStackCheck(false);
    EXPECT_EQ(machine.debuggingCodes, 1u);

    stackCheck = true;
    deb->Hook();
    EXPECT_EQ(machine.debuggingCodes, ~0u);
    {
        auto other = make();
        other->Hook();
        deb->SetStackCheck(false);   // no longer the hooked one
        EXPECT_EQ(machine.debuggingCodes, ~0u);
    }
}

TEST_F(QuillBackend, TheReturnStackCheckMarksAndStopsPastSixLevels)
{
    auto deb = make();
    machine.regs[63] = 0;
    machine.regs[65] = 0x01234;
    machine.regs[66] = 0x05678;

    stackCheck = false;
    deb->StackCheckMark();
    machine.regs[71] = 0xF00000;
    deb->StackCheckStop();
    EXPECT_EQ(machine.regs[65], 0x01234u);
    EXPECT_TRUE(machine.calls.isEmpty());
    EXPECT_TRUE(overflowLog.empty());

    stackCheck = true;
    machine.regs[28] = 1u << 8;               // in an interrupt: no mark
    deb->StackCheckMark();
    EXPECT_EQ(machine.regs[65], 0x01234u);
    machine.regs[28] = 0;
    deb->StackCheckMark();
    EXPECT_EQ(machine.regs[65], 0xF01234u);
    EXPECT_EQ(machine.regs[66], 0x05678u);    // ST15 clear: one level
    machine.regs[28] = 1u << 31;
    deb->StackCheckMark();
    EXPECT_EQ(machine.regs[66], 0xF05678u);

    machine.regs[71] = 0x05678;               // level 7 unmarked: nothing
    deb->StackCheckStop();
    EXPECT_TRUE(overflowLog.empty());
    deb->RunTo(0x1000);                       // not stopped yet: ignored
    machine.regs[71] = 0xF05678;
    deb->StackCheckStop();
    EXPECT_EQ(overflowLog, std::vector<bool>{true});
    EXPECT_TRUE(deb->Stopped());
    EXPECT_EQ(count("Stop"), 1);
    EXPECT_GE(stopAsks, 1);
}

TEST_F(QuillBackend, TheCallbacksReachTheHookedBackendUntilItGoes)
{
    auto deb = make();
    deb->Hook();
    ASSERT_NE(machine.breakpointHandler, nullptr);
    ASSERT_NE(machine.debuggingHandler, nullptr);
    EXPECT_EQ(CurrentQuillBackend.load(), deb.get());
    machine.breakpointHandler();
    EXPECT_TRUE(deb->Stopped());
    EXPECT_EQ(machine.debuggingHandler(7), 1);
    deb.reset();
    EXPECT_EQ(CurrentQuillBackend.load(), nullptr);
    EXPECT_EQ(machine.breakpointHandler, nullptr);
    EXPECT_EQ(machine.debuggingHandler, nullptr);
    EXPECT_EQ(machine.calls.last(), "Stop");
}

TEST_F(QuillBackend, HistoryIsTheLast256Instructions)
{
    auto deb = make();
    for (uint32_t i = 0; i < 256; ++i)
        machine.log.push_back(0x1000 + i);
    TInstructionHistory h{};
    deb->GetInstructionHistory(h);
    EXPECT_EQ(h[0], 0x1000);
    EXPECT_EQ(h[255], 0x10FF);
}
