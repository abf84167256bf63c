// Unthrottled speed of the two emulators, one core with two front ends, on
// the same programs in the same run: a counter loop in RAM, and our
// firmware's KAL inner loop running BEGIN ZERO DROP AGAIN. Each emulator
// runs on its own thread for a fixed wall time per iteration; the figure is
// simulated CPU cycles per second (both count cycles with the core's one
// cost table); slices of the two alternate, and the median ratio of each
// pair is reported as quillm_vs_lumo (the goal: at least 0.9).
// After every run the registers are checked to show that the program named
// is what ran.
#include "FirmwareEntries.h"
#include "lumo.h"
#include "lumo_testing.h"
#include "quillm.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t LoopAt = 0x80100;
constexpr uint32_t Runstream = 0x82000;
constexpr uint32_t ReturnStack = 0x84000;
constexpr uint32_t DataStack = 0x90000;
constexpr uint32_t InnerLoop = 0x02000;
constexpr uint64_t CounterCyclesPerRound = 6 + 12;   // C=C+1.A, GOTO
constexpr auto Slice = std::chrono::milliseconds(40);



// The two programs as nibbles to write at CPU addresses.
struct Program {
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> pieces;
    uint32_t pc = 0, d0 = 0, d1 = 0, b = 0;
};

std::vector<uint8_t> word(uint32_t v) {
    std::vector<uint8_t> n;
    for (int i = 0; i < 5; ++i, v >>= 4)
        n.push_back(uint8_t(v & 0xF));
    return n;
}

Program counterLoop() {
    // C=C+1.A, GOTO back to it.
    return Program{{{LoopAt, {0xE, 0x6, 0x6, 0xD, 0xF, 0xF}}}, LoopAt, 0, 0, 0};
}

Program innerLoop() {
    auto names = firmware_test::firmwareEntries();
    std::vector<uint8_t> stream;
    for (const char* name : {"BEGIN", "ZERO", "DROP", "AGAIN"}) {
        auto w = word(names.at(name));
        stream.insert(stream.end(), w.begin(), w.end());
    }
    return Program{{{Runstream, stream}}, InnerLoop, Runstream, DataStack, ReturnStack};
}

// One front end as the benchmark drives it.
struct FrontEnd {
    virtual ~FrontEnd() = default;
    virtual void load(const Program& p) = 0;
    virtual void run() = 0;
    virtual void stop() = 0;
    virtual uint64_t cycles() = 0;
    virtual uint32_t reg(int id) = 0;
};

struct Lumo : FrontEnd {
    Lumo() {
        static std::vector<uint8_t> rom = firmware_test::firmwareRomBytes();
        LumoTestSetHeadless(1);
        LumoTestUseRomImage(rom.data(), uint32_t(rom.size()));
        LumoTestSetStartHalted(1);
        EmuCreate("");
    }
    ~Lumo() override { EmuDestroy(); }
    void load(const Program& p) override {
        for (auto& [at, nibbles] : p.pieces)
            for (size_t i = 0; i < nibbles.size(); ++i)
                EmuSetMem(at + uint32_t(i), nibbles[i]);
        EmuSetRegister(LUMO_REG_V1, 1);
        EmuSetRegister(LUMO_REG_PC, p.pc);
        EmuSetRegister(LUMO_REG_D0, p.d0);
        EmuSetRegister(LUMO_REG_D1, p.d1);
        EmuSetRegister(LUMO_REG_B_LO, p.b);
        EmuSetRegister(LUMO_REG_STATUS, LUMO_STATUS_NOT_IN_INTERRUPT);
    }
    void run() override { EmuRun(); }
    void stop() override {
        EmuStop();   // a request: wait until the emulator took it
        while (LumoTestIsRunning())
            std::this_thread::yield();
    }
    uint64_t cycles() override {
        return uint64_t(EmuGetRegister(LUMO_REG_CYCLES_HI)) << 32 | EmuGetRegister(LUMO_REG_CYCLES_LO);
    }
    uint32_t reg(int id) override { return EmuGetRegister(id); }
};

struct Quill : FrontEnd {
    std::vector<uint8_t> rom = firmware_test::firmwareRomBytes();
    std::vector<uint8_t> port0 = std::vector<uint8_t>(0x80000, 0);
    Quill() {
        QMStop();
        QMSetMemoryModule(QM_MODULE_ROM, rom.data(), uint32_t(rom.size() - 1));
        QMSetMemoryModule(QM_MODULE_PORT0, port0.data(), uint32_t(port0.size() - 1));
        QMConfigure(QM_CONFIG_SPEED, QM_SPEED_UNLIMITED);
        QMReset();
    }
    ~Quill() override {
        QMStop();
        QMSetMemoryModule(QM_MODULE_ROM, nullptr, 0);
        QMSetMemoryModule(QM_MODULE_PORT0, nullptr, 0);
    }
    void load(const Program& p) override {
        for (auto& [at, nibbles] : p.pieces)
            for (size_t i = 0; i < nibbles.size(); ++i)
                port0.at(at - 0x80000 + i) = nibbles[i];
        QMSetRegister(QM_REG_V1, 1);
        QMSetRegister(QM_REG_PC, p.pc);
        QMSetRegister(QM_REG_D0, p.d0);
        QMSetRegister(QM_REG_D1, p.d1);
        QMSetRegister(QM_REG_B_LO, p.b);
        QMSetRegister(QM_REG_STATUS, 0);
    }
    void run() override { QMRun(); }
    void stop() override { QMStop(); }
    uint64_t cycles() override {   // four clock ticks per cycle
        return (uint64_t(QMGetRegister(QM_REG_CYCLES_HI)) << 32 | QMGetRegister(QM_REG_CYCLES_LO)) / 4;
    }
    uint32_t reg(int id) override { return QMGetRegister(id); }   // same numbering for these
};

// Checks, after a slice, that the counter loop is what ran: the counter went
// up once per 18 cycles.
bool counterLoopRan(FrontEnd& f, uint32_t counterBefore, uint64_t cycles) {
    uint32_t counter = f.reg(LUMO_REG_C_LO) & 0xFFFFF;
    uint32_t pc = f.reg(LUMO_REG_PC);
    // A slice may start and end inside a round: one round either way.
    uint32_t rounds = uint32_t(cycles / CounterCyclesPerRound);
    uint32_t extra = (counter - counterBefore - rounds) & 0xFFFFF;
    return pc >= LoopAt && pc < LoopAt + 6 && extra <= 1;
}

// ... and that the KAL loop is: the stacks where the loop keeps them, D0 in
// the runstream, PC in the firmware.
bool innerLoopRan(FrontEnd& f) {
    uint32_t d0 = f.reg(LUMO_REG_D0), d1 = f.reg(LUMO_REG_D1), b = f.reg(LUMO_REG_B_LO) & 0xFFFFF;
    uint32_t pc = f.reg(LUMO_REG_PC);
    bool inStream = (d0 >= Runstream && d0 <= Runstream + 20) || d0 == ReturnStack;   // AGAIN reads it
    return inStream && (d1 == DataStack || d1 == DataStack - 5) &&
           b == ReturnStack + 5 && pc < 0x80000;
}

// One slice of a front end: its cycles per second, or a negative value when
// the program named did not run.
double slice(FrontEnd& front, bool counter) {
    uint64_t c0 = front.cycles();
    uint32_t counterBefore = front.reg(LUMO_REG_C_LO) & 0xFFFFF;
    auto t0 = std::chrono::steady_clock::now();
    front.run();
    std::this_thread::sleep_for(Slice);
    front.stop();
    auto t1 = std::chrono::steady_clock::now();
    uint64_t cycles = front.cycles() - c0;
    bool ran = counter ? counterLoopRan(front, counterBefore, cycles) : innerLoopRan(front);
    if (!ran || cycles == 0)
        return -1;
    return double(cycles) / std::chrono::duration<double>(t1 - t0).count();
}

// Slices of the two emulators taken in turn, so that both see the same load
// of the machine; the ratio is the median of the pairs' ratios.
void sideBySide(benchmark::State& state, bool counter) {
    Lumo lumo;
    Quill quill;
    Program program = counter ? counterLoop() : innerLoop();
    lumo.load(program);
    quill.load(program);
    std::vector<double> ratios;
    double lumoSum = 0, quillSum = 0;
    for (auto _ : state) {
        double l = slice(lumo, counter);
        double q = slice(quill, counter);
        if (l <= 0 || q <= 0) {
            state.SkipWithError("the program named did not run");
            return;
        }
        lumoSum += l;
        quillSum += q;
        ratios.push_back(q / l);
        state.SetIterationTime(2 * std::chrono::duration<double>(Slice).count());
    }
    std::sort(ratios.begin(), ratios.end());
    double n = double(ratios.size());
    state.counters["lumo_cycles_per_s"] = lumoSum / n;
    state.counters["quillm_cycles_per_s"] = quillSum / n;
    state.counters["quillm_vs_lumo"] = ratios[ratios.size() / 2];
}

void BM_CounterLoop_QuillmVsLumo(benchmark::State& s) { sideBySide(s, true); }
void BM_FirmwareInnerLoop_QuillmVsLumo(benchmark::State& s) { sideBySide(s, false); }

} // namespace

BENCHMARK(BM_CounterLoop_QuillmVsLumo)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirmwareInnerLoop_QuillmVsLumo)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);
