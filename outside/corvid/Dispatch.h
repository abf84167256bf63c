// The CPU's decode table, shared by Cpu::step and the machine's run loop so
// that the loop can call a handler without a step() in between. Internal to
// the core.
#pragma once

#include <cstdint>

namespace corvid {

class Cpu;

namespace detail {

// Executes the instruction at pc, whose first two nibbles chose the handler;
// returns the StepEvent bits.
using Handler = uint32_t (*)(Cpu&, uint32_t pc);

struct DispatchTable {
    Handler handlers[256];   // by the first two nibbles, first nibble high
    uint8_t cycles[256];     // a rough cost of each
};

extern const DispatchTable& dispatch;

} // namespace detail
} // namespace corvid
