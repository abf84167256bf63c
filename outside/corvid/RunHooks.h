// The core's run loop for an emulator that keeps its own breakpoints and
// debugging events instead of a Machine's: breakpoint marks in the bytes of
// its memory, an instruction log, and calls into the emulator at a mark,
// after a hard break, after D0=D0+5 and after a pushed return address. Each
// variant is a loop of its own, compiled with only the checks it needs, so
// that the emulators share one fast loop without slowing each other.
#pragma once

#include "Cpu.h"
#include "Machine.h"

#include <atomic>
#include <cstdint>

namespace corvid {

class RunHooks {
public:
    // Before each instruction, when marksOn: the byte at PC in markPages (one
    // pointer per Bus page, nullptr where nothing can be marked) carries
    // markBit. The loop reads these once, when it starts.
    const uint8_t* const* markPages = nullptr;
    uint8_t markBit = 0;
    bool marksOn = false;

    // Each hook is called between instructions, with the CPU state and the
    // log up to date, and answers whether the run must end. It may change
    // anything (registers, memory map, the log's size, step the CPU): the
    // loop takes it all up again afterwards, and looks at sleep and a due
    // key interrupt before the next instruction.
    //
    // Before the marked instruction at PC runs; when the hook answers false
    // it runs at once.
    virtual bool atMark() = 0;
    // After a break instruction (80813x) or a service that asked to halt.
    virtual bool afterHardBreak() = 0;
    // Only in the debugging variant: after D0=D0+5, and after an instruction
    // that pushed a return address.
    virtual bool afterKalAdvance() = 0;
    virtual bool afterPush() = 0;

protected:
    ~RunHooks() = default;
};

// Runs up to `budget` instructions of `cpu`, each address pushed to `log`.
// With skipFirstMark the first instruction runs whatever mark it carries
// (resuming there). Stops: Breakpoint when atMark ended the run, HardBreak
// when afterHardBreak did, Hook when a debugging hook did; Asleep, Attention
// and Budget as Machine::run.
RunResult runWithHooks(Cpu& cpu, History& log, RunHooks& hooks, bool debugging, uint64_t budget,
                       bool skipFirstMark, const std::atomic<bool>& attention);

} // namespace corvid
