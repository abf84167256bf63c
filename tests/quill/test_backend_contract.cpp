// What the debugger counts on from every back-end (TLDeb), run against both:
// the first emulator's TLumo2Deb on a recording fake of liblumo, the second's
// TQuillMDeb on a scripted machine. A rig per back-end plays its emulator:
// registers, memory, ROM, a machine stop, the inner loop's step, the marks.

#include "FakeLumo.h"
#include "FakeQuillMachine.h"
#include "QuillMDeb.h"
#include "test_debugger_fakes.h"

#include "../common/KalStepRegisters.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The hooks a test hands the back-end: the stop hook answers from a script
// (then true), the KAL step hook with kalAnswer.
struct HookLog {
    std::vector<bool> stopAnswers;
    int stopAsks = 0, mustStops = 0;
    bool kalAnswer = false;
    std::vector<uint32_t> kalSteps;
    std::vector<bool> overflow;   // what SetRstkOverflow was told

    TLDebHooks hooks()
    {
        TLDebHooks h;
        h.OnStop = [this](TLDeb&, bool mustStop) {
            ++stopAsks;
            mustStops += mustStop;
            if (mustStop || stopAnswers.empty())
                return true;
            const bool answer = stopAnswers.front();
            stopAnswers.erase(stopAnswers.begin());
            return answer;
        };
        h.OnKalStep = [this](TLDeb&, uint32_t address) {
            kalSteps.push_back(address);
            return kalAnswer;
        };
        h.SetRstkOverflow = [this](bool on) { overflow.push_back(on); };
        return h;
    }
};

class LumoRig {
public:
    LumoRig()
    {
        testApp();
        fake = &library_;
    }
    ~LumoRig() { fake = nullptr; }

    std::unique_ptr<TLDeb> make(TLDebHooks hooks)
    {
        auto backend = std::make_unique<TLumo2Deb>("ram.cfg", std::move(hooks), &fakeFunctions);
        backend_ = backend.get();
        library_.takeLog();
        return backend;
    }
    void setMaxStopLoopSteps(int steps) { backend_->SetMaxStopLoopSteps(steps); }
    void setRom(std::vector<uint8_t> nibbles) { library_.rom = std::move(nibbles); }
    // A breakpoint, a step's end or a Stop halts the emulator.
    void machineStops() { library_.notify(0); }
    void stop() { backend_->Stop(); }
    // The emulator has just executed the instruction op at `at`, with D0 now d0.
    void innerLoopStepped(uint32_t at, std::array<uint8_t, 3> op, uint32_t d0)
    {
        library_.historySource[253] = at;
        for (size_t i = 0; i < op.size(); ++i)
            library_.mem[at + uint32_t(i)] = op[i];
        library_.regs[LDebRegister::D0] = d0;
        library_.notify(1);
    }
    // Whether the emulator was left halted since the last look.
    bool leftHalted() { return !taken("EmuRun"); }
    int steps()
    {
        const std::vector<std::string>& calls = drain();
        return int(std::count(calls.begin(), calls.end(), std::string("EmuStep")));
    }
    uint32_t& reg(int id) { return library_.regs[id]; }
    bool marked(uint32_t address) const { return library_.marks.count(address) > 0; }
    void markByOthers(uint32_t address) { library_.marks.insert(address); }

private:
    const std::vector<std::string>& drain()
    {
        for (std::string& line : library_.takeLog())
            log_.push_back(std::move(line));
        return log_;
    }
    bool taken(const std::string& call)
    {
        const std::vector<std::string>& calls = drain();
        const bool seen = std::count(calls.begin(), calls.end(), call) > 0;
        log_.clear();
        return seen;
    }

    FakeLumo library_;
    TLumo2Deb* backend_ = nullptr;
    std::vector<std::string> log_;
};

class QuillRig {
public:
    QuillRig() { RegisterMask = 0x7E; }
    ~QuillRig() { RegisterMask = 0x7E; }

    std::unique_ptr<TLDeb> make(TLDebHooks hooks)
    {
        auto backend = std::make_unique<TQuillMDeb>(std::move(hooks), machine_, [] { return false; });
        backend_ = backend.get();
        return backend;
    }
    void setMaxStopLoopSteps(int steps) { backend_->SetMaxStopLoopSteps(steps); }
    void setRom(std::vector<uint8_t> nibbles) { machine_.rom = std::move(nibbles); }
    void machineStops() { backend_->BreakpointHit(); }
    void stop()
    {
        backend_->Stop();
        backend_->JoinWorker();
    }
    void innerLoopStepped(uint32_t at, std::array<uint8_t, 3> op, uint32_t d0)
    {
        std::copy(op.begin(), op.end(), machine_.memory.begin() + at);
        machine_.regs[0] = at + 3;   // PC just past it
        machine_.regs[1] = d0;
        backend_->KalStepCheck();
    }
    bool leftHalted()
    {
        const bool halted = machine_.calls.contains("Stop");
        machine_.calls.clear();
        return halted;
    }
    int steps() const { return int(machine_.calls.count("Step")); }
    uint32_t& reg(int id) { return machine_.regs.at(size_t(id)); }
    bool marked(uint32_t address) const { return machine_.marks.count(int32_t(address)) > 0; }
    void markByOthers(uint32_t address) { machine_.marks.insert(int32_t(address)); }

private:
    FakeQuillMachine machine_;
    TQuillMDeb* backend_ = nullptr;
};

template <typename Rig>
class BackendContract : public ::testing::Test {
protected:
    Rig rig;
    HookLog log;
};

using Rigs = ::testing::Types<LumoRig, QuillRig>;
class RigNames {
public:
    template <typename T>
    static std::string GetName(int)
    {
        return std::is_same_v<T, LumoRig> ? "Lumo" : "QuillM";
    }
};
TYPED_TEST_SUITE(BackendContract, Rigs, RigNames);

TCpuRegisterBlock sampleBlock()
{
    TCpuRegisterBlock b;
    b.A = 0x0123456789ABCDEFull;
    b.B = 0xFEDCBA9876543210ull;
    b.C = 1;
    b.D = 0xFFFFFFFF00000000ull;
    b.R0 = 2;
    b.R1 = 3;
    b.R2 = 4;
    b.R3 = 5;
    b.R4 = 0x8000000000000000ull;
    b.D0 = 0x806F8;
    b.D1 = 0xBFFFB;
    b.PC = 0x0497F;
    b.P = 9;
    b.Carry = 1;
    b.InInterrupt = 0;
    b.DecimalMode = 1;
    for (int i = 0; i < 16; ++i)
        b.ST[size_t(i)] = uint8_t(i % 3 == 0);
    b.HST = {1, 0, 1, 1};
    b.V1 = 1;
    b.V2 = 2;   // the second emulator's mask keeps even banks only
    for (int i = 0; i < 8; ++i)
        b.RSTK[size_t(i)] = 0x10000u * uint32_t(i) + 0x123u;
    return b;
}

// A block written is the block read (cycles aside: they count in the
// back-end's unit), the return stack through the ring index, the status bits
// outside the block kept; a KAL step's short read gives the same fields.
TYPED_TEST(BackendContract, ARegisterBlockReadsBackAsWritten)
{
    auto backend = this->rig.make(this->log.hooks());
    this->rig.reg(LDebRegister::RstkPointer) = 3;
    this->rig.reg(LDebRegister::Status) = 1u << 11;   // interrupts enabled: not in the block
    const TCpuRegisterBlock written = sampleBlock();
    backend->SetRegisters(written);
    TCpuRegisterBlock read;
    backend->GetRegisters(read);
    read.Cycles = written.Cycles;
    EXPECT_EQ(read, written);
    EXPECT_TRUE(this->rig.reg(LDebRegister::Status) & (1u << 11));
    EXPECT_EQ(this->rig.reg(LDebRegister::Rstk0 + ((3 + 7) & 7)), written.RSTK[7]);
    ExpectShortReadMatches(read, [&](TCpuRegisterBlock& step, bool stackAndCycles) {
        backend->GetKalStepRegisters(step, stackAndCycles);
    });
}

TYPED_TEST(BackendContract, MemoryReadsBackWhatWasWritten)
{
    auto backend = this->rig.make(this->log.hooks());
    const uint8_t written[] = {1, 2, 0xF, 0};
    backend->WriteMemory(written, 0x80000, 4);
    uint8_t back[4] = {9, 9, 9, 9};
    backend->ReadMemory(back, 0x80000, 4);
    EXPECT_TRUE(std::equal(std::begin(back), std::end(back), std::begin(written)));
}

TYPED_TEST(BackendContract, ReadRomAddressReadsFiveNibblesInsideTheImage)
{
    auto backend = this->rig.make(this->log.hooks());
    std::vector<uint8_t> rom(0x40000 + 16, 0);
    for (size_t i = 0; i < 5; ++i) {
        rom[11 + i] = uint8_t(i + 1);
        rom[0x40000 + 11 + i] = uint8_t(i + 6);
    }
    this->rig.setRom(rom);
    struct Case {
        int32_t bankAddress;
        int32_t value;
    } cases[] = {
        {11, 0x54321},
        {0x10000B, 0xA9876},   // bank 1, the image's last five nibbles
        {0x10000C, 0},         // one past: the last nibble would lie at the size
        {0x200000, 0},         // a bank past the image
    };
    for (const Case& c : cases)
        EXPECT_EQ(backend->ReadRomAddress(c.bankAddress), c.value) << std::hex << c.bankAddress;
    this->rig.setRom({});
    EXPECT_EQ(backend->ReadRomAddress(11), 0) << "no image";
}

// After a machine stop the back-end steps while the stop hook says no, at
// most its bound of steps, then asks once more with mustStop and stops.
TYPED_TEST(BackendContract, TheStopLoopStepsWhileTheHookSaysNoAndIsBounded)
{
    struct Case {
        const char* what;
        std::vector<bool> answers;
        int steps, asks, mustStops;
    } cases[] = {
        {"the hook stops at the third stop", {false, false, true}, 2, 3, 0},
        {"the hook never stops", std::vector<bool>(60, false), 50, 52, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TypeParam rig;
        HookLog log;
        log.stopAnswers = c.answers;
        auto backend = rig.make(log.hooks());
        rig.setMaxStopLoopSteps(50);
        rig.machineStops();
        EXPECT_EQ(rig.steps(), c.steps);
        EXPECT_EQ(log.stopAsks, c.asks);
        EXPECT_EQ(log.mustStops, c.mustStops);
        EXPECT_TRUE(backend->Stopped());
        ASSERT_FALSE(log.overflow.empty());
        EXPECT_FALSE(log.overflow.back()) << "the overflow flag is cleared after the loop";
    }
}

// The inner loop's step (D0=D0+5) reports the next KAL object at D0 - 5;
// the hook's true leaves the emulator halted there, which is no machine stop.
TYPED_TEST(BackendContract, TheInnerLoopsStepReportsTheNextKalObject)
{
    struct Case {
        const char* what;
        std::array<uint8_t, 3> op;
        bool kalAnswer, reported, halted;
    } cases[] = {
        {"D0=D0+5 and the hook halts", {1, 6, 4}, true, true, true},
        {"D0=D0+5 and the hook runs on", {1, 6, 4}, false, true, false},
        {"D0=D0+4", {1, 6, 3}, true, false, false},
        {"the same nibbles in another order", {6, 1, 4}, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TypeParam rig;
        HookLog log;
        log.kalAnswer = c.kalAnswer;
        auto backend = rig.make(log.hooks());
        rig.innerLoopStepped(0x80500, c.op, 0x80A05);
        EXPECT_EQ(log.kalSteps, c.reported ? std::vector<uint32_t>{0x80A00} : std::vector<uint32_t>{});
        EXPECT_EQ(rig.leftHalted(), c.halted);
        EXPECT_FALSE(backend->Stopped()) << "a KAL stop is no machine stop";
        EXPECT_EQ(log.stopAsks, 0);
    }
}

TYPED_TEST(BackendContract, StepAndRunToActOnlyWhenStopped)
{
    auto backend = this->rig.make(this->log.hooks());
    backend->Step();
    backend->RunTo(0x80300);
    EXPECT_EQ(this->rig.steps(), 0);
    EXPECT_FALSE(this->rig.marked(0x80300));
    EXPECT_FALSE(backend->Stopped());
}

// A run-to marks its address until the next machine stop, whatever stopped
// it; a user's breakpoint at the same address, and anyone else's mark, stay.
TYPED_TEST(BackendContract, TheRunToMarkGoesAtTheNextStopOnlyWhilePending)
{
    TypeParam& rig = this->rig;
    auto backend = rig.make(this->log.hooks());
    rig.stop();
    backend->RunTo(0x80300);
    EXPECT_TRUE(rig.marked(0x80300));
    EXPECT_FALSE(backend->Stopped());
    rig.machineStops();                      // stopped elsewhere: the mark goes
    EXPECT_FALSE(rig.marked(0x80300));
    EXPECT_TRUE(backend->Stopped());

    rig.markByOthers(0x80300);
    rig.machineStops();                      // nothing pending: left alone
    EXPECT_TRUE(rig.marked(0x80300));

    backend->SetBreakpoints({0x80400});
    backend->RunTo(0x80400);                 // onto a user breakpoint
    rig.machineStops();
    EXPECT_TRUE(rig.marked(0x80400));

    // Changing the breakpoints keeps a pending run-to's mark.
    backend->SetBreakpoints({});
    backend->RunTo(0x80500);
    backend->SetBreakpoints({0x80500});
    backend->SetBreakpoints({});
    EXPECT_TRUE(rig.marked(0x80500));
    EXPECT_EQ(this->log.overflow, std::vector<bool>(this->log.overflow.size(), false));
}

} // namespace
