// Unthrottled emulation speed of the Corvid core on tight loops; the figure
// that matters is items_per_second (instructions per second).
#include "Machine.h"

#include <benchmark/benchmark.h>

#include <initializer_list>

namespace {

constexpr uint32_t LoopAt = 0x80000;

void poke(corvid::Machine& m, uint32_t at, std::initializer_list<uint8_t> nibbles) {
    for (uint8_t n : nibbles)
        m.bus.write(at++, n);
}

// C=C+1.A then GOTO back to it: the shortest loop there is.
void counterLoop(corvid::Machine& m) {
    poke(m, LoopAt, {0xE, 0x6, 0x6, 0xD, 0xF, 0xF});
    m.cpu.state.pc = LoopAt;
}

// A memory walk: A=DAT0.A, D0=D0+5, ?A#0.A jumps back, like an inner loop.
void walkLoop(corvid::Machine& m) {
    // 142 (A=DAT0 A), 164 (D0=D0+5), 8A C yy (?A#0.A -> LoopAt)
    poke(m, LoopAt, {0x1, 0x4, 0x2, 0x1, 0x6, 0x4, 0x8, 0xA, 0xC});
    uint32_t offsetAt = LoopAt + 9;
    uint32_t offset = (LoopAt - offsetAt) & 0xFF;
    poke(m, offsetAt, {uint8_t(offset & 0xF), uint8_t(offset >> 4)});
    for (uint32_t a = 0x90000; a < 0xF0000; ++a)
        m.bus.write(a, 1);
    m.cpu.state.pc = LoopAt;
    m.cpu.state.d0 = 0x90000;
}

void runLoop(benchmark::State& state, void (*setup)(corvid::Machine&), bool withBreakpoint) {
    corvid::Machine m;
    setup(m);
    if (withBreakpoint)
        m.breakpoints.setCpu(0x12345, true);
    std::atomic<bool> attention{false};
    constexpr uint64_t Batch = 1 << 20;
    for (auto _ : state) {
        if (m.cpu.state.d0 > 0xEF000)
            m.cpu.state.d0 = 0x90000;
        auto result = m.run(Batch, true, &attention);
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(int64_t(state.iterations() * Batch));
}

void BM_CounterLoop(benchmark::State& s) { runLoop(s, counterLoop, false); }
void BM_CounterLoopWithBreakpoint(benchmark::State& s) { runLoop(s, counterLoop, true); }
void BM_InnerLoopWalk(benchmark::State& s) { runLoop(s, walkLoop, false); }

} // namespace

BENCHMARK(BM_CounterLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CounterLoopWithBreakpoint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InnerLoopWalk)->Unit(benchmark::kMillisecond);
