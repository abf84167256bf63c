// One of the core's run loops (the machine's, KAL notifications off); see RunLoop.h.
#include "RunLoop.h"

namespace corvid {

RunResult detail::runMachine(Cpu& cpu, History& history, const Breakpoints& breakpoints, int& kalCountdown, uint64_t budget,
                             bool skipBreakpoint, const std::atomic<bool>* attention) {
    return runLoop(cpu, history, MachineChecks<false>{breakpoints, kalCountdown}, budget, skipBreakpoint, attention);
}

} // namespace corvid
