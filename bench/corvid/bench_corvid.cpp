// Unthrottled emulation speed of the Corvid core on tight loops, in
// instructions per second, against a minimal interpreter of the same loops
// that does the same bookkeeping per instruction (attention flag, breakpoint
// bitmap, history, cycles). Every run checks where the loop ended, so that
// the figure is that of the loop it names.
#include "Machine.h"

#include <benchmark/benchmark.h>

#include "AnchoredMain.h"

#include <array>
#include <atomic>
#include <initializer_list>
#include <vector>

namespace {

constexpr uint32_t LoopAt = 0x80000;
constexpr uint32_t WalkFrom = 0x90000;
constexpr uint32_t WalkTo = 0xF0000;   // the walked words are non-zero up to here
// Below both LoopAt and WalkFrom, so neither loop ever executes at it: setting it brings
// breakpoint lookups into the run without ending it early.
constexpr uint32_t FarBreakpoint = 0x12345;

// C=C+1.A then GOTO back to it: the shortest loop there is.
constexpr uint64_t CounterBatch = 1 << 20;   // whole turns of two instructions
// One nibble per byte. The jump's displacement is stored low nibble first, D F F giving 0xFFD, or
// -3; it counts from the nibble after the 6, so LoopAt + 3 - 3 lands on LoopAt again.
const std::vector<uint8_t> CounterCode = {0xE, 0x6, 0x6, 0xD, 0xF, 0xF};

// A memory walk like an inner loop: A=DAT0.A, D0=D0+5, ?A#0.A back to the
// start. Each batch walks from WalkFrom and stays below WalkTo.
constexpr uint64_t WalkTurns = 60000;
constexpr uint64_t WalkBatch = 3 * WalkTurns;
// The branch is taken only while the word read is non-zero, so a walk running past WalkTo could
// fall out of the loop. The last turn leaves D0 at 0x90000 + 300000 = 0xD93E0, below 0xF0000.
static_assert(WalkFrom + 5 * WalkTurns < WalkTo);
std::vector<uint8_t> walkCode() {
    // 142 (A=DAT0.A), 164 (D0=D0+5), 8AC yy (?A#0.A -> LoopAt, yy counted from LoopAt + 9)
    std::vector<uint8_t> code = {0x1, 0x4, 0x2, 0x1, 0x6, 0x4, 0x8, 0xA, 0xC};
    // Always -9 in eight bits, 0xF7, pushed as 7 then F because the low nibble comes first.
    const uint32_t offset = (LoopAt - (LoopAt + 9)) & 0xFF;
    code.push_back(uint8_t(offset & 0xF));
    code.push_back(uint8_t(offset >> 4));
    return code;
}

// --- the anchor -------------------------------------------------------------

class MinimalInterpreter {
public:
    // One byte per nibble of a 20-bit address space, and one breakpoint bit per address packed
    // into 64-bit words.
    MinimalInterpreter() : memory_(1u << 20, 0), breakpoints_((1u << 20) / 64, 0) {}

    // The address wraps at 20 bits but the values are stored unmasked, so each must already be in
    // 0 to 15; run() combines them by shifting and or-ing.
    void poke(uint32_t at, const std::vector<uint8_t>& nibbles) {
        for (uint8_t n : nibbles)
            memory_[at++ & 0xFFFFF] = n;
    }
    // The address is not masked here and must be below 0x100000. For 0x12345 this sets bit 5 of
    // word 0x48D.
    void setBreakpoint(uint32_t at) { breakpoints_[at >> 6] |= uint64_t(1) << (at & 63); }

    uint64_t a = 0, c = 0;
    uint32_t d0 = 0, pc = 0;
    bool carry = false;
    uint64_t cycles = 0;

    // Runs the instructions of the two loops only; anything else stops it.
    // Out of line, so that a profiler can count it apart (callgrind
    // --toggle-collect), like Machine::run.
    [[gnu::noinline]] uint64_t run(uint64_t budget, const std::atomic<bool>& attention) {
        // Counts completed instructions only, so the result equals the budget exactly when nothing
        // stopped the loop. Attention and breakpoint are tested before the fetch, leaving pc on
        // the instruction that did not run.
        uint64_t executed = 0;
        for (; executed < budget; ++executed) {
            if (attention.load(std::memory_order_relaxed))
                break;
            if ((breakpoints_[pc >> 6] >> (pc & 63)) & 1)
                break;
            // A ring of the last 256 addresses; the counter may run on freely because the mask
            // picks the slot.
            history_[historyNext_++ & 0xFF] = pc;
            const uint8_t* n = &memory_[pc];
            switch ((n[0] << 4) | n[1]) {
            case 0xE6: {   // C=C+1.A
                cycles += 6;
                // Only the low 20 bits take part, and the upper bits of c are kept. From 0xFFFFF
                // the sum is 0x100000: carry is set and the field becomes 0.
                const uint32_t sum = uint32_t(c & 0xFFFFF) + 1;
                carry = sum > 0xFFFFF;
                c = (c & ~uint64_t(0xFFFFF)) | (sum & 0xFFFFF);
                pc = (pc + 2) & 0xFFFFF;
                break;
            }
            // The second nibble is already the low part of the displacement, hence sixteen labels
            // for one instruction.
            case 0x60: case 0x61: case 0x62: case 0x63: case 0x64: case 0x65: case 0x66: case 0x67:
            case 0x68: case 0x69: case 0x6A: case 0x6B: case 0x6C: case 0x6D: case 0x6E: case 0x6F: {   // GOTO
                cycles += 12;
                // A signed 12-bit displacement: values from 0x800 up are negative, so 0xFFD
                // becomes -3.
                const uint32_t v = n[1] | (n[2] << 4) | (n[3] << 8);
                pc = (pc + 1 + (v < 0x800 ? v : v - 0x1000)) & 0xFFFFF;
                break;
            }
            case 0x14:   // A=DAT0.A only
                cycles += 18;
                if (n[2] != 2)
                    return executed;
                {
                    const uint8_t* m = &memory_[d0];
                    // The nibble at the lowest address is the least significant. Over memory
                    // filled with ones this yields 0x11111, the value the benchmark checks for.
                    a = (a & ~uint64_t(0xFFFFF)) | m[0] | (m[1] << 4) | (m[2] << 8) | (m[3] << 12) | (uint32_t(m[4]) << 16);
                }
                pc = (pc + 3) & 0xFFFFF;
                break;
            case 0x16: {   // D0=D0+n+1
                cycles += 6;
                // The operand holds the increment less one: the 4 in 164 advances d0 by 5, one
                // whole word.
                const uint32_t sum = d0 + n[2] + 1;
                carry = sum > 0xFFFFF;
                d0 = sum & 0xFFFFF;
                pc = (pc + 3) & 0xFFFFF;
                break;
            }
            case 0x8A:   // ?A#0.A only
                cycles += 6;
                if (n[2] != 0xC)
                    return executed;
                // Carry holds the outcome of the test and also decides the branch. Taken, it goes
                // to pc + 3 - 9 from LoopAt + 6, back to LoopAt; otherwise pc skips all five
                // nibbles.
                carry = (a & 0xFFFFF) != 0;
                if (carry)
                    pc = (pc + 3 + int8_t(n[3] | (n[4] << 4))) & 0xFFFFF;
                else
                    pc = (pc + 5) & 0xFFFFF;
                break;
            default:
                return executed;
            }
        }
        return executed;
    }

private:
    std::vector<uint8_t> memory_;
    std::vector<uint64_t> breakpoints_;
    std::array<uint32_t, 256> history_{};
    unsigned historyNext_ = 0;
};

void fillWalk(MinimalInterpreter& m) {
    m.poke(WalkFrom, std::vector<uint8_t>(WalkTo - WalkFrom, 1));
}
void fillWalk(corvid::Machine& m) {
    for (uint32_t a = WalkFrom; a < WalkTo; ++a)
        m.bus.write(a, 1);
}

void BM_AnchorCounterLoop(benchmark::State& state) {
    MinimalInterpreter m;
    m.poke(LoopAt, CounterCode);
    m.pc = LoopAt;
    m.setBreakpoint(FarBreakpoint);
    std::atomic<bool> attention{false};
    for (auto _ : state) {
        // c is not reset between iterations, so the check is relative to its value here. Each
        // batch adds 0x80000 modulo 0x100000, and its even length leaves pc on LoopAt for the next
        // one.
        const uint64_t before = m.c & 0xFFFFF;
        if (m.run(CounterBatch, attention) != CounterBatch || m.pc != LoopAt
            || (m.c & 0xFFFFF) != ((before + CounterBatch / 2) & 0xFFFFF)) {
            state.SkipWithError("the counter loop did not run its batch");
            break;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations() * CounterBatch));
}

void BM_AnchorInnerLoopWalk(benchmark::State& state) {
    MinimalInterpreter m;
    m.poke(LoopAt, walkCode());
    fillWalk(m);
    m.setBreakpoint(FarBreakpoint);
    std::atomic<bool> attention{false};
    for (auto _ : state) {
        m.pc = LoopAt;
        // The previous batch left d0 300000 nibbles further on; without this reset a later walk
        // would leave the filled area.
        m.d0 = WalkFrom;
        if (m.run(WalkBatch, attention) != WalkBatch || m.pc != LoopAt || m.d0 != WalkFrom + 5 * WalkTurns
            || (m.a & 0xFFFFF) != 0x11111) {
            state.SkipWithError("the walk did not run its batch");
            break;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations() * WalkBatch));
}

// --- the core ----------------------------------------------------------------

void poke(corvid::Machine& m, uint32_t at, const std::vector<uint8_t>& nibbles) {
    for (uint8_t n : nibbles)
        m.bus.write(at++, n);
}

// Body shared by both counter benchmarks, which differ only in whether a breakpoint is set; the
// checks match those of the anchor.
void counterLoop(benchmark::State& state, bool withBreakpoint) {
    corvid::Machine m;
    poke(m, LoopAt, CounterCode);
    m.cpu.state.pc = LoopAt;
    if (withBreakpoint)
        m.breakpoints.setCpu(FarBreakpoint, true);
    std::atomic<bool> attention{false};
    for (auto _ : state) {
        const uint64_t before = m.cpu.state.c & 0xFFFFF;
        const corvid::RunResult result = m.run(CounterBatch, true, &attention);
        // The stop reason is checked as well as the count, so a batch ended by anything but its
        // budget is reported as an error.
        if (result.reason != corvid::StopReason::Budget || result.executed != CounterBatch
            || m.cpu.state.pc != LoopAt || (m.cpu.state.c & 0xFFFFF) != ((before + CounterBatch / 2) & 0xFFFFF)) {
            state.SkipWithError("the counter loop did not run its batch");
            break;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations() * CounterBatch));
}

void BM_CounterLoop(benchmark::State& s) { counterLoop(s, false); }
void BM_CounterLoopWithBreakpoint(benchmark::State& s) { counterLoop(s, true); }

void BM_InnerLoopWalk(benchmark::State& state) {
    corvid::Machine m;
    poke(m, LoopAt, walkCode());
    fillWalk(m);
    // Set here as in the anchor, so both walks run with one breakpoint present.
    m.breakpoints.setCpu(FarBreakpoint, true);
    std::atomic<bool> attention{false};
    for (auto _ : state) {
        m.cpu.state.pc = LoopAt;
        m.cpu.state.d0 = WalkFrom;
        const corvid::RunResult result = m.run(WalkBatch, true, &attention);
        if (result.reason != corvid::StopReason::Budget || result.executed != WalkBatch
            || m.cpu.state.pc != LoopAt || m.cpu.state.d0 != WalkFrom + 5 * WalkTurns
            || (m.cpu.state.a & 0xFFFFF) != 0x11111) {
            state.SkipWithError("the walk did not run its batch");
            break;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations() * WalkBatch));
}

} // namespace

BENCHMARK(BM_AnchorCounterLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CounterLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CounterLoopWithBreakpoint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnchorInnerLoopWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InnerLoopWalk)->Unit(benchmark::kMillisecond);

STEPWELL_ANCHOR(BM_CounterLoop, BM_AnchorCounterLoop);
// Both counter benchmarks can share one anchor, since the interpreter tests its bitmap before
// every instruction whether or not a bit is set.
STEPWELL_ANCHOR(BM_CounterLoopWithBreakpoint, BM_AnchorCounterLoop);
STEPWELL_ANCHOR(BM_InnerLoopWalk, BM_AnchorInnerLoopWalk);
