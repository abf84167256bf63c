// The run loop, internal to the core: one template with a loop of its own
// per front end, each with only its own checks compiled in. It sits beside
// the handlers (Handlers.h) so that its dispatch calls them directly and the
// compiler can inline them. Each loop is instantiated in a file of its own
// (RunMachine.cpp, RunMachineKal.cpp, RunHooked.cpp, RunHookedDebugging.cpp):
// one loop is a very large function, and apart they compile in parallel.
#pragma once

#include "Handlers.h"
#include "Machine.h"
#include "RunHooks.h"
#include "RunLoops.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

namespace corvid {
namespace detail {
// A breakpoint bitmap with every address set, made the first time a loop
// needs it; inline, so that the loops share one.
inline const uint64_t* everyAddress() {
    static const std::vector<uint64_t> bitmap((1u << 20) / 64, ~uint64_t(0));
    return bitmap.data();
}
} // namespace detail

namespace {

// A handler never returns this bit: a debugging loop adds it after an
// instruction that pushed a return address.
constexpr uint32_t EventPushed = 1u << 30;

// The Machine's: breakpoints by address and ROM offset, and the KAL stop two
// instructions after D0=D0+5.
template <bool WithKal>
struct MachineChecks {
    static constexpr bool Hooked = false;
    static constexpr bool Debugging = false;
    static constexpr bool Kal = WithKal;
    const Breakpoints& breakpoints;
    int& kalCountdown;
};

// An emulator's own (RunHooks): marks in its memory's bytes, and its hooks.
template <bool WithDebugging>
struct HookChecks {
    static constexpr bool Hooked = true;
    static constexpr bool Debugging = WithDebugging;
    static constexpr bool Kal = WithDebugging;
    RunHooks& hooks;
};

// The run loop keeps few values live per instruction, so that they stay in
// registers: PC, the history slot to write next, the end of the current
// chunk, the page PC runs in as a key and a base, and the cycle counter.
// A chunk is a stretch of
// instructions that needs no look between them: it ends at the end of the
// budget, of the history ring, of a pending KAL countdown, or after a marked
// instruction; the history slot counts the instructions run in it. None of
// these locals has its address taken (no lambda captures them): that would
// keep them in memory throughout the loop. It dispatches with computed gotos
// (handlers), a GCC extension that Clang shares; a function that uses them is
// never inlined, so each loop's own file (RunLoops.h) calls it.
template <class Checks>
RunResult runLoop(Cpu& cpu, History& history, Checks checks, const uint64_t budget, bool skipFirst,
                  const std::atomic<bool>* attention) {
    CpuState& s = cpu.state;
    Bus& bus = cpu.bus;
    static const std::atomic<bool> nobodyCalls{false};
    const std::atomic<bool>& flag = attention ? *attention : nobodyCalls;
    // D0=D0+5 matters to the machine with KAL notifications on and to a
    // debugging loop; elsewhere the handler's event is dropped at compile time.
    constexpr uint32_t eventsHeard = Checks::Kal ? ~0u : ~uint32_t(EventKalAdvance);

    uint32_t pc = s.pc;
    // The history ring: the next slot to write, the ring's bounds.
    History::Cursor recent = history.cursor();
    uint32_t* ring = recent.ring;
    uint32_t* ringEnd = ring + recent.capacity;
    uint32_t* slot = ring + recent.next;
    // Instructions left, not counting those of the chunk under way (from
    // chunkStart up to slot).
    uint64_t remaining = budget;
    uint32_t* chunkStart = slot;
    uint32_t* chunkEnd = slot;
    // Machine: the KAL countdown, in instructions (0: none pending).
    uint64_t kalLeft = 0;
    if constexpr (!Checks::Hooked)
        kalLeft = uint64_t(std::max(checks.kalCountdown, 0));
    // Hooked: a mark hook asked to look at sleep and interrupts after the
    // marked instruction.
    [[maybe_unused]] bool lookAfterMark = false;

    uint8_t spill[Bus::InstructionWindow];
    // The page PC runs in: an instruction that lies wholly inside it (its
    // offset below WindowSpan) is read in place. PC ^ windowKey is that
    // offset while PC is in the page, and at least WindowSpan otherwise
    // (NoWindow: no page). Only a native service or a hook can remap pages
    // while the loop runs; both drop the window.
    constexpr uint32_t WindowSpan = Bus::PageNibbles - Bus::InstructionWindow + 1;
    constexpr uint32_t NoWindow = ~0u;
    uint32_t windowKey = NoWindow;
    const uint8_t* windowBase = nullptr;

    // Nothing below changes the breakpoints or the marks while the loop runs
    // (a hook that does ends the run: it takes the caller's lock).
    bool anyBreakpoint = false;
    [[maybe_unused]] bool anyRom = false;
    [[maybe_unused]] const uint64_t* bitmap = nullptr;
    [[maybe_unused]] const uint8_t* const* markPages = nullptr;
    [[maybe_unused]] uint8_t markBit = 0;
    if constexpr (Checks::Hooked) {
        anyBreakpoint = checks.hooks.marksOn && checks.hooks.markPages;
        markPages = checks.hooks.markPages;
        markBit = checks.hooks.markBit;
    } else {
        anyBreakpoint = checks.breakpoints.any();
        anyRom = checks.breakpoints.anyRom();
        bitmap = checks.breakpoints.cpuBitmap();
    }
    // What the handlers' own checks test: nullptr without breakpoints; with
    // ROM breakpoints a bitmap that sends every instruction to the full check.
    [[maybe_unused]] const uint64_t* quickBitmap = !anyBreakpoint ? nullptr : anyRom ? detail::everyAddress() : bitmap;

    // Every way out goes through `out`, which puts PC, the history and the
    // countdown back. A machine stop (keepKal false) supersedes a pending KAL
    // stop; a pause (attention, sleep, the end of the budget) keeps it.
    StopReason reason = StopReason::Budget;
    bool keepKal = true;
    // The cycle counter, in a register while the loop runs.
    uint64_t cycles = s.cycles;
    // The instruction being executed, and what it did.
    const uint8_t* code = nullptr;
    uint32_t events = 0;
    [[maybe_unused]] uint32_t top = 0;   // the return stack's top before it (debugging)
    // The handlers below by opcode (first nibble high).
#define CORVID_LABEL(h, l) &&op_##h##l,
#define CORVID_LABELS16(h) CORVID_LABEL(h, 0) CORVID_LABEL(h, 1) CORVID_LABEL(h, 2) CORVID_LABEL(h, 3) \
    CORVID_LABEL(h, 4) CORVID_LABEL(h, 5) CORVID_LABEL(h, 6) CORVID_LABEL(h, 7) CORVID_LABEL(h, 8)      \
    CORVID_LABEL(h, 9) CORVID_LABEL(h, A) CORVID_LABEL(h, B) CORVID_LABEL(h, C) CORVID_LABEL(h, D)      \
    CORVID_LABEL(h, E) CORVID_LABEL(h, F)
    static const void* const handlers[256] = {
        CORVID_LABELS16(0) CORVID_LABELS16(1) CORVID_LABELS16(2) CORVID_LABELS16(3) CORVID_LABELS16(4)
        CORVID_LABELS16(5) CORVID_LABELS16(6) CORVID_LABELS16(7) CORVID_LABELS16(8) CORVID_LABELS16(9)
        CORVID_LABELS16(A) CORVID_LABELS16(B) CORVID_LABELS16(C) CORVID_LABELS16(D) CORVID_LABELS16(E)
        CORVID_LABELS16(F)};
#undef CORVID_LABELS16
#undef CORVID_LABEL
#define CORVID_LEAVE(why, keep) \
    do {                        \
        reason = (why);         \
        keepKal = (keep);       \
        goto out;               \
    } while (0)
    // The chunk's instructions leave the budget and the KAL countdown.
#define CORVID_SETTLE()                                  \
    do {                                                 \
        const uint64_t ran = uint64_t(slot - chunkStart); \
        remaining -= ran;                                \
        kalLeft -= kalLeft ? ran : 0;                    \
        chunkStart = slot;                               \
    } while (0)
    // A hook may change anything: the loop's locals go back to the CPU and
    // the log before it, and come from there again after it (the chunk
    // settled first).
#define CORVID_CALL_HOOK(end, call)                 \
    do {                                            \
        CORVID_SETTLE();                            \
        s.pc = pc;                                  \
        s.cycles = cycles;                          \
        recent.next = size_t(slot - ring);          \
        history.putBack(recent);                    \
        end = (call);                               \
        pc = s.pc & AddressMask;                    \
        cycles = s.cycles;                          \
        recent = history.cursor();                  \
        ring = recent.ring;                         \
        ringEnd = ring + recent.capacity;           \
        slot = chunkStart = ring + recent.next;     \
        windowKey = NoWindow;                       \
    } while (0)

lookUp:
    // Sleep and a due key interrupt are looked at before the first
    // instruction and after those that may change them (EventRecheck).
    if (remaining == 0)
        CORVID_LEAVE(StopReason::Budget, true);
    if (flag.load(std::memory_order_relaxed))
        CORVID_LEAVE(StopReason::Attention, true);
    if (cpu.asleep)
        CORVID_LEAVE(StopReason::Asleep, true);
    if (cpu.io.interruptRequested() && cpu.interruptPending()) {
        s.pc = pc;
        cpu.takeInterrupt();
        pc = s.pc;
    }
    windowKey = NoWindow;

newChunk:
    // Up to the end of the budget, of the ring and of a KAL countdown.
    {
        uint64_t n = std::min<uint64_t>(remaining, uint64_t(ringEnd - slot));
        if (kalLeft)
            n = std::min(n, kalLeft);
        chunkStart = slot;
        chunkEnd = slot + n;
    }

    // Before each instruction: the attention flag, the breakpoints (marks),
    // the history; then the instruction is fetched and dispatched. Every
    // handler below ends with its own copy of the common case of this
    // (CORVID_NEXT), so that each has an indirect jump of its own, which the
    // host predicts from the handler it ends; the rare cases come here.
check:
    if (flag.load(std::memory_order_relaxed))
        CORVID_LEAVE(StopReason::Attention, true);
    // skipFirst lets the run's first instruction go whatever sits on it.
    if constexpr (Checks::Hooked) {
        if (anyBreakpoint) {
            const uint8_t* page = markPages[pc >> 12];
            if (page && (__atomic_load_n(page + (pc & (Bus::PageNibbles - 1)), __ATOMIC_RELAXED) & markBit) &&
                !(skipFirst && remaining == budget && slot == chunkStart)) {
                bool end;
                CORVID_CALL_HOOK(end, checks.hooks.atMark());
                if (end)
                    CORVID_LEAVE(StopReason::Breakpoint, false);
                // Not ended: the marked instruction runs at once, alone in
                // its chunk; sleep and interrupts are looked at after it.
                lookAfterMark = true;
                chunkEnd = slot + 1;
            }
        }
    } else {
        if (anyBreakpoint && (Breakpoints::hitCpu(bitmap, pc) || (anyRom && checks.breakpoints.hitRom(pc, bus))) &&
            !(skipFirst && remaining == budget && slot == chunkStart))
            CORVID_LEAVE(StopReason::Breakpoint, false);
    }
    *slot++ = pc;
    {
        // Cpu::step without its sleep test, made above.
        const uint32_t offset = pc ^ windowKey;
        if (offset < WindowSpan) {
            code = windowBase + offset;
        } else {
            const uint32_t start = pc & AddressMask & ~(Bus::PageNibbles - 1);
            windowBase = bus.readPage(start);
            windowKey = windowBase ? start : NoWindow;
            code = bus.instructionAt(pc, spill);
        }
    }
    if constexpr (Checks::Debugging)
        top = s.rstk.top;
    goto *handlers[Nibbles{code}.opcode()];

    // The common case of the checks above, at the end of every handler: no
    // event, the chunk goes on, no attention, no breakpoint (mark) at PC, the
    // instruction read in place.
#define CORVID_NEXT()                                                                                      \
    do {                                                                                                   \
        if (events || slot == chunkEnd) [[unlikely]]                                                       \
            goto endOfChunk;                                                                               \
        if (flag.load(std::memory_order_relaxed)) [[unlikely]]                                             \
            goto check;                                                                                    \
        if constexpr (Checks::Hooked) {                                                                    \
            if (anyBreakpoint) {                                                                           \
                const uint8_t* page = markPages[pc >> 12];                                                 \
                if (page && (__atomic_load_n(page + (pc & (Bus::PageNibbles - 1)), __ATOMIC_RELAXED) & markBit)) \
                    [[unlikely]]                                                                           \
                    goto check;                                                                            \
            }                                                                                              \
        } else {                                                                                           \
            if (quickBitmap && Breakpoints::hitCpu(quickBitmap, pc)) [[unlikely]]                            \
                goto check;                                                                                \
        }                                                                                                  \
        const uint32_t offset = pc ^ windowKey;                                                            \
        if (offset >= WindowSpan) [[unlikely]]                                                             \
            goto check;                                                                                    \
        *slot++ = pc;                                                                                      \
        code = windowBase + offset;                                                                        \
        if constexpr (Checks::Debugging)                                                                   \
            top = s.rstk.top;                                                                              \
        goto *handlers[Nibbles{code}.opcode()];                                                            \
    } while (0)

    // One handler: the instruction, then the next one's dispatch.
#define CORVID_OP(h, l)                                                              \
    op_##h##l : {                                                                    \
        const Outcome outcome = executeCounting<0x##h##l>(cpu, s, pc, Nibbles{code}, cycles); \
        pc = outcome.pc;                                                             \
        events = outcome.events & eventsHeard;                                       \
        if constexpr (Checks::Debugging) {                                           \
            if (s.rstk.top == ((top - 1) & (ReturnStackDepth - 1)))                  \
                events |= EventPushed;                                               \
        }                                                                            \
    }                                                                                \
    CORVID_NEXT();
#define CORVID_OPS16(h) CORVID_OP(h, 0) CORVID_OP(h, 1) CORVID_OP(h, 2) CORVID_OP(h, 3) CORVID_OP(h, 4) \
    CORVID_OP(h, 5) CORVID_OP(h, 6) CORVID_OP(h, 7) CORVID_OP(h, 8) CORVID_OP(h, 9) CORVID_OP(h, A)     \
    CORVID_OP(h, B) CORVID_OP(h, C) CORVID_OP(h, D) CORVID_OP(h, E) CORVID_OP(h, F)
    CORVID_OPS16(0) CORVID_OPS16(1) CORVID_OPS16(2) CORVID_OPS16(3) CORVID_OPS16(4) CORVID_OPS16(5)
    CORVID_OPS16(6) CORVID_OPS16(7) CORVID_OPS16(8) CORVID_OPS16(9) CORVID_OPS16(A) CORVID_OPS16(B)
    CORVID_OPS16(C) CORVID_OPS16(D) CORVID_OPS16(E) CORVID_OPS16(F)
#undef CORVID_OPS16
#undef CORVID_OP
#undef CORVID_NEXT

endOfChunk:
    // The end of a chunk, or an event.
    {
        const bool kalPending = kalLeft != 0;
        CORVID_SETTLE();
        if (slot == ringEnd)
            slot = chunkStart = ring;
        if constexpr (Checks::Hooked) {
            if (lookAfterMark) {
                lookAfterMark = false;
                events |= EventRecheck;
            }
        } else {
            if (kalPending && kalLeft == 0)
                CORVID_LEAVE(StopReason::Kal, false);
        }
        if (events & EventHardBreak) {
            if constexpr (Checks::Hooked) {
                bool end;
                CORVID_CALL_HOOK(end, checks.hooks.afterHardBreak());
                if (end)
                    CORVID_LEAVE(StopReason::HardBreak, false);
                events |= EventRecheck;
            } else {
                CORVID_LEAVE(StopReason::HardBreak, false);
            }
        }
        if (events & EventSleep)
            CORVID_LEAVE(StopReason::Asleep, true);
        if (events & EventKalAdvance) {
            if constexpr (Checks::Hooked) {
                bool end;
                CORVID_CALL_HOOK(end, checks.hooks.afterKalAdvance());
                if (end)
                    CORVID_LEAVE(StopReason::Hook, false);
                events |= EventRecheck;
            } else {
                kalLeft = 2;
            }
        }
        if constexpr (Checks::Debugging) {
            if (events & EventPushed) {
                bool end;
                CORVID_CALL_HOOK(end, checks.hooks.afterPush());
                if (end)
                    CORVID_LEAVE(StopReason::Hook, false);
                events |= EventRecheck;
            }
        }
        if (events & EventRecheck)
            goto lookUp;
        if (remaining == 0)
            CORVID_LEAVE(StopReason::Budget, true);
        goto newChunk;
    }
#undef CORVID_CALL_HOOK
#undef CORVID_LEAVE
out:
    CORVID_SETTLE();
    s.pc = pc;
    s.cycles = cycles;
    recent.next = size_t(slot - ring);
    history.putBack(recent);
    if constexpr (!Checks::Hooked)
        checks.kalCountdown = keepKal ? int(kalLeft) : 0;
    return RunResult{reason, budget - remaining};
#undef CORVID_SETTLE
}

} // namespace
} // namespace corvid
