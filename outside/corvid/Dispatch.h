// The CPU's decode table, shared by Cpu::step and the machine's run loop so
// that the loop can call a handler without a step() in between. Internal to
// the core.
#pragma once

#include <cstdint>

namespace corvid {

class Cpu;

namespace detail {

// The nibbles of the instruction being executed, fetched once (Bus::
// instructionAt): a pointer into the page it sits in, or into a copy when it
// runs across a page end or off the map.
struct Nibbles {
    const uint8_t* cells;
    [[gnu::always_inline]] unsigned operator[](unsigned k) const { return __atomic_load_n(cells + k, __ATOMIC_RELAXED) & 0xFu; }
    // count nibbles from k on, the first one least significant.
    [[gnu::always_inline]] uint32_t value(unsigned k, int count) const {
        uint32_t v = 0;
#pragma GCC unroll 8
        for (int i = count - 1; i >= 0; --i)
            v = (v << 4) | (*this)[k + unsigned(i)];
        return v;
    }
    [[gnu::always_inline]] unsigned opcode() const { return ((*this)[0] << 4) | (*this)[1]; }
};

// A handler's own event beside the StepEvent bits: the instruction may have
// changed whether a key interrupt is due or whether the CPU sleeps (INTON,
// RTI, RSI, a native service), so the run loop looks again. Never leaves the
// core.
constexpr uint32_t EventRecheck = 1u << 31;

// Where execution goes on, and the StepEvent bits of what else happened.
struct Outcome {
    uint32_t pc;
    uint32_t events;
};

// Executes the instruction at pc, whose first two nibbles chose the handler.
// PC itself is left to the caller, which stores Outcome::pc.
using Handler = Outcome (*)(Cpu&, uint32_t pc, Nibbles at);

struct DispatchTable {
    Handler handlers[256];   // by the first two nibbles, first nibble high
    uint8_t cycles[256];     // a rough cost of each
};

extern const DispatchTable& dispatch;

} // namespace detail
} // namespace corvid
