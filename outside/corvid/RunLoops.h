// The core's run loops, one per front end, internal to the core: Machine::run
// and runWithHooks choose one. Each is compiled in a file of its own from the
// template in RunLoop.h.
#pragma once

#include <atomic>
#include <cstdint>

namespace corvid {

class Breakpoints;
class Cpu;
class History;
class RunHooks;
struct RunResult;

namespace detail {

// The machine's (Machine::run), with KAL notifications off and on.
RunResult runMachine(Cpu& cpu, History& history, const Breakpoints& breakpoints, int& kalCountdown, uint64_t budget,
                     bool skipBreakpoint, const std::atomic<bool>* attention);
RunResult runMachineKal(Cpu& cpu, History& history, const Breakpoints& breakpoints, int& kalCountdown,
                        uint64_t budget, bool skipBreakpoint, const std::atomic<bool>* attention);

// An emulator's own (runWithHooks), without and with debugging.
RunResult runHooked(Cpu& cpu, History& log, RunHooks& hooks, uint64_t budget, bool skipFirstMark,
                    const std::atomic<bool>& attention);
RunResult runHookedDebugging(Cpu& cpu, History& log, RunHooks& hooks, uint64_t budget, bool skipFirstMark,
                             const std::atomic<bool>& attention);

} // namespace detail
} // namespace corvid
