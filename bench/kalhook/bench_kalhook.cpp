// A KAL-level run with the debugger attached against the same run without
// KAL notifications, on both emulators: our firmware's KAL loop BEGIN ZERO
// DROP AGAIN, which dispatches every few instructions (the worst case for
// the KAL step hook). No KAL breakpoint, watch, profiler or tally is set, so
// the hook looks at every KAL step and lets it go.
//
// Slices of a fixed wall time, notifications on and off in turn on the same
// emulator; the figure is simulated CPU cycles per second. Each hooked slice
// checks that the hook saw every KAL step: the loop's KAL steps per cycle
// are counted once on the core itself, by single steps over one round.
//
// BM_KalLoopHooked_* reports hooked_vs_plain, the median ratio of the
// interleaved pairs (the goal: 0.25 or more); its anchor BM_KalLoopPlain_*
// runs plain slices on their own, so the anchored ratio is the slowdown.
#include "AnchoredMain.h"
#include "FirmwareEntries.h"
#include "Lumo2Deb.h"
#include "Machine.h"
#include "QuillMDeb.h"
#include "UDebugger.h"
#include "lumo.h"
#include "lumo_testing.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t Runstream = 0x82000;
constexpr uint32_t ReturnStack = 0x84000;
constexpr uint32_t DataStack = 0x90000;
constexpr auto Slice = std::chrono::milliseconds(40);

std::vector<uint8_t> word(uint32_t v)
{
    std::vector<uint8_t> n;
    for (int i = 0; i < 5; ++i, v >>= 4)
        n.push_back(uint8_t(v & 0xF));
    return n;
}

// The loop's runstream and the inner loop's entry.
struct KalLoop {
    std::vector<uint8_t> stream;
    uint32_t innerLoop = 0;
};

const KalLoop& kalLoop()
{
    static const KalLoop loop = [] {
        auto names = firmware_test::firmwareEntries();
        KalLoop l;
        for (const char* name : {"BEGIN", "ZERO", "DROP", "AGAIN"}) {
            auto w = word(names.at(name));
            l.stream.insert(l.stream.end(), w.begin(), w.end());
        }
        l.innerLoop = names.at("LOOP");
        return l;
    }();
    return loop;
}

const std::vector<uint8_t>& rom()
{
    static const std::vector<uint8_t> image = firmware_test::firmwareRomBytes();
    return image;
}

// KAL steps (D0=D0+5, nibbles 1 6 4) per CPU cycle of the loop, counted on
// the core by single steps over one round once the loop has settled.
double kalStepsPerCycle()
{
    static const double ratio = [] {
        corvid::Machine m;
        m.bus.setRom(rom());
        m.reset();
        m.bus.setBanks(1, 1);
        for (size_t i = 0; i < kalLoop().stream.size(); ++i)
            m.bus.write(Runstream + uint32_t(i), kalLoop().stream[i]);
        m.cpu.state.pc = kalLoop().innerLoop;
        m.cpu.state.d0 = Runstream;
        m.cpu.state.d1 = DataStack;
        m.cpu.state.b = ReturnStack;
        auto isKalStep = [&] {
            const uint32_t pc = m.cpu.state.pc;
            return m.bus.read(pc) == 1 && m.bus.read(pc + 1) == 6 && m.bus.read(pc + 2) == 4;
        };
        for (int i = 0; i < 1000; ++i)  // past BEGIN
            m.stepOne();
        // One round: from the inner loop's entry with this D0 back to it.
        while (m.cpu.state.pc != kalLoop().innerLoop)
            m.stepOne();
        const uint32_t d0 = m.cpu.state.d0;
        const uint64_t cycles = m.cpu.state.cycles;
        int steps = 0;
        do {
            steps += isKalStep();
            m.stepOne();
        } while (m.cpu.state.pc != kalLoop().innerLoop || m.cpu.state.d0 != d0);
        return double(steps) / double(m.cpu.state.cycles - cycles);
    }();
    return ratio;
}

QCoreApplication& app()
{
    static int argc = 1;
    static char name[] = "bench_kalhook";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* instance = new QCoreApplication(argc, argv);
    return *instance;
}

// One emulator under the debugger, as the benchmark drives it.
class Front {
public:
    explicit Front(uint8_t kind) : kind_(kind) { app(); }
    virtual ~Front() = default;

    // One slice; answers cycles per second, or -1 when the loop did not run
    // or (hooked) the hook missed KAL steps.
    double slice(bool hooked)
    {
        notifications(hooked);
        const uint64_t c0 = cycles();
        const uint64_t calls0 = kalCalls_.load();
        const auto t0 = std::chrono::steady_clock::now();
        debugger_.AsmRun();
        std::this_thread::sleep_for(Slice);
        stop();
        const auto t1 = std::chrono::steady_clock::now();
        QCoreApplication::processEvents();   // the stop events
        const uint64_t ran = cycles() - c0;
        const double calls = double(kalCalls_.load() - calls0);
        const double steps = double(ran) * kalStepsPerCycle();
        if (ran == 0 || !loopRan())
            return -1;
        // Each slice starts and ends inside a round (three KAL steps).
        if (hooked ? std::abs(calls - steps) > 4 : calls != 0)
            return -1;
        return double(ran) / std::chrono::duration<double>(t1 - t0).count();
    }

protected:
    // The debugger with the emulator of this kind, its hook counted.
    void attach(std::function<std::unique_ptr<TLDeb>(const QString&, TLDebHooks)> make)
    {
        debugger_.SetBackendFactory(kind_, [this, make](const QString& config, TLDebHooks hooks) {
            hooks.OnKalStep = [this, inner = hooks.OnKalStep](TLDeb& sender, uint32_t address) {
                kalCalls_.fetch_add(1, std::memory_order_relaxed);
                return inner(sender, address);
            };
            hooks.OnStop = [this, inner = hooks.OnStop](TLDeb& sender, bool mustStop) {
                const bool stop = inner(sender, mustStop);
                stops_.fetch_add(stop, std::memory_order_relaxed);
                return stop;
            };
            return make(config, std::move(hooks));
        });
        debugger_.SetEmulator(kind_);
    }
    // Stops at machine level and waits for the stop's report.
    void stop()
    {
        const int before = stops_.load();
        debugger_.AsmStop();
        while (stops_.load() == before)
            std::this_thread::yield();
    }
    void load()
    {
        stop();
        debugger_.WriteMemory(Runstream, QByteArray(reinterpret_cast<const char*>(kalLoop().stream.data()),
                                                    qsizetype(kalLoop().stream.size())));
        TCpuRegisterBlock r = debugger_.Registers();
        r.PC = kalLoop().innerLoop;
        r.D0 = Runstream;
        r.D1 = DataStack;
        r.B = ReturnStack;
        r.V1 = 1;
        r.InInterrupt = 0;
        debugger_.SetRegisters(r);
    }
    // The stacks where the loop keeps them, D0 in the runstream.
    bool loopRan()
    {
        TCpuRegisterBlock r;
        debugger_.GetRegisters(r);
        const bool inStream = (r.D0 >= Runstream && r.D0 <= Runstream + 20) || r.D0 == ReturnStack;
        return inStream && (r.D1 == DataStack || r.D1 == DataStack - 5) && (r.B & 0xFFFFF) == ReturnStack + 5;
    }
    // The cycles of the last stop's register block.
    uint64_t cycles() const { return debugger_.Registers().Cycles; }
    virtual void notifications(bool on) = 0;

    TDebugger debugger_;
    std::atomic<uint64_t> kalCalls_{0};
    std::atomic<int> stops_{0};

private:
    uint8_t kind_;
};

class LumoFront : public Front {
public:
    LumoFront() : Front(TLumo2Deb::LumoKind)
    {
        LumoTestSetHeadless(1);
        LumoTestUseRomImage(rom().data(), uint32_t(rom().size()));
        LumoTestSetStartHalted(1);
        attach([](const QString& config, TLDebHooks hooks) {
            return std::unique_ptr<TLDeb>(std::make_unique<TLumo2Deb>(config, std::move(hooks)));
        });
        load();
    }
    ~LumoFront() override { LumoTestUseRomImage(nullptr, 0); }

private:
    void notifications(bool on) override { EmuEnableKalBreakpoint(on ? 1 : 0); }
};

class QuillFront : public Front {
public:
    QuillFront() : Front(TQuillMDeb::QuillKind)
    {
        TQuillMachine& m = *RealQuillMachine();
        const QByteArray romFile = STEPWELL_BIN_DIR "/rom.e28";
        m.Stop();
        m.Configure(1, 0x7FFFFFFF);
        m.Configure(2, 0);
        m.LoadRom(romFile);
        m.CreatePort(0, 0x80000);
        m.Reset();
        attach([&m](const QString&, TLDebHooks hooks) {
            auto backend = std::make_unique<TQuillMDeb>(std::move(hooks), m, [] { return false; });
            backend->Hook();
            return std::unique_ptr<TLDeb>(std::move(backend));
        });
        load();
    }

private:
    // Without a debugging handler the library raises no codes.
    void notifications(bool on) override
    {
        if (on)
            static_cast<TQuillMDeb*>(debugger_.Backend())->Hook();
        else
            RealQuillMachine()->SetDebuggingHandler(nullptr);
    }
};

template <class F>
F& front()
{
    static F instance;
    return instance;
}

// Interleaved pairs: plain then hooked; the hooked slice is this benchmark's time.
template <class F>
void hookedVsPlain(benchmark::State& state)
{
    F& f = front<F>();
    std::vector<double> ratios;
    double hookedSum = 0, plainSum = 0, hookedCycles = 0;
    for (auto _ : state) {
        const double plain = f.slice(false);
        const double hooked = f.slice(true);
        if (plain <= 0 || hooked <= 0) {
            state.SkipWithError("the loop did not run, or the hook missed KAL steps");
            return;
        }
        plainSum += plain;
        hookedSum += hooked;
        hookedCycles += hooked * std::chrono::duration<double>(Slice).count();
        ratios.push_back(hooked / plain);
        state.SetIterationTime(std::chrono::duration<double>(Slice).count());
    }
    std::sort(ratios.begin(), ratios.end());
    const double n = double(ratios.size());
    state.SetItemsProcessed(int64_t(hookedCycles));
    state.counters["plain_cycles_per_s"] = plainSum / n;
    state.counters["hooked_cycles_per_s"] = hookedSum / n;
    state.counters["hooked_vs_plain"] = ratios[ratios.size() / 2];
    state.counters["kal_steps_per_s"] = hookedSum / n * kalStepsPerCycle();
}

template <class F>
void plainOnly(benchmark::State& state)
{
    F& f = front<F>();
    double cycles = 0;
    for (auto _ : state) {
        const double plain = f.slice(false);
        if (plain <= 0) {
            state.SkipWithError("the loop did not run");
            return;
        }
        cycles += plain * std::chrono::duration<double>(Slice).count();
        state.SetIterationTime(std::chrono::duration<double>(Slice).count());
    }
    state.SetItemsProcessed(int64_t(cycles));
}

void BM_KalLoopPlain_Lumo(benchmark::State& s) { plainOnly<LumoFront>(s); }
void BM_KalLoopHooked_Lumo(benchmark::State& s) { hookedVsPlain<LumoFront>(s); }
void BM_KalLoopPlain_Quillm(benchmark::State& s) { plainOnly<QuillFront>(s); }
void BM_KalLoopHooked_Quillm(benchmark::State& s) { hookedVsPlain<QuillFront>(s); }

} // namespace

BENCHMARK(BM_KalLoopPlain_Lumo)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KalLoopHooked_Lumo)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KalLoopPlain_Quillm)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KalLoopHooked_Quillm)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);
STEPWELL_ANCHOR(BM_KalLoopHooked_Lumo, BM_KalLoopPlain_Lumo);
STEPWELL_ANCHOR(BM_KalLoopHooked_Quillm, BM_KalLoopPlain_Quillm);
