#include "Cpu.h"

#include "Dispatch.h"
#include "Handlers.h"
#include "Machine.h"
#include "RunHooks.h"
#include "RunLoops.h"

namespace corvid {
namespace {

// The handler table of single steps; the run loops (RunLoop.h) dispatch on
// their own.
struct Dispatch : detail::DispatchTable {
    Dispatch() {
        for (unsigned op = 0; op < 256; ++op) {
            handlers[op] = handlerOf(op);
            cycles[op] = cyclesOf(op);
        }
    }
};
const Dispatch dispatchTable;

} // namespace

const detail::DispatchTable& detail::dispatch = dispatchTable;

uint32_t Cpu::step() {
    if (asleep)
        return EventNone;
    const uint32_t pc = state.pc;
    uint8_t spill[Bus::InstructionWindow];
    const Nibbles at{bus.instructionAt(pc, spill)};
    // Through the table: one indirect call per opcode (single steps only;
    // the run loop has handlers of its own).
    const unsigned op = at.opcode();
    state.cycles += detail::dispatch.cycles[op];
    const Outcome outcome = detail::dispatch.handlers[op](*this, pc, at);
    state.pc = outcome.pc;
    return outcome.events & ~EventRecheck;
}

bool Cpu::takeInterrupt() {
    if (!interruptPending())
        return false;
    io.clearInterruptRequest();
    asleep = false;
    state.rstk.push(state.pc);
    state.pc = InterruptVector;
    state.inInterrupt = true;
    return true;
}

RunResult Machine::run(uint64_t budget, bool skipBreakpoint, const std::atomic<bool>* attention) {
    // KAL notifications on or off: a loop each, the other's check compiled out.
    if (kalNotifications)
        return detail::runMachineKal(cpu, history, breakpoints, kalCountdown_, budget, skipBreakpoint, attention);
    return detail::runMachine(cpu, history, breakpoints, kalCountdown_, budget, skipBreakpoint, attention);
}

RunResult runWithHooks(Cpu& cpu, History& log, RunHooks& hooks, bool debugging, uint64_t budget, bool skipFirstMark,
                       const std::atomic<bool>& attention) {
    return debugging ? detail::runHookedDebugging(cpu, log, hooks, budget, skipFirstMark, attention)
                     : detail::runHooked(cpu, log, hooks, budget, skipFirstMark, attention);
}

void Cpu::reset() {
    state = CpuState{};
    asleep = false;
}

} // namespace corvid