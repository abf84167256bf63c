// One of the core's run loops (an emulator's own, with debugging); see RunLoop.h.
#include "RunLoop.h"

namespace corvid {

RunResult detail::runHookedDebugging(Cpu& cpu, History& log, RunHooks& hooks, uint64_t budget, bool skipFirstMark,
                                     const std::atomic<bool>& attention) {
    return runLoop(cpu, log, HookChecks<true>{hooks}, budget, skipFirstMark, &attention);
}

} // namespace corvid
