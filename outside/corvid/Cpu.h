// One Corvid CPU: executes one instruction per step() on its state, through
// the bus and the I/O it is wired to. Decoding is table-driven on the first
// two nibbles; each handler reads the rest of its instruction.
#pragma once

#include "Bus.h"
#include "CpuState.h"
#include "Io.h"
#include "Services.h"

#include <cstdint>

namespace corvid {

// What an instruction did besides changing the state; step() returns a set of
// these bits (0 for an ordinary instruction).
enum StepEvent : uint32_t {
    EventNone = 0,
    EventKalAdvance = 1,   // D0=D0+5 (nibbles 1 6 4): the inner loop moved on
    EventHardBreak = 2,    // 80813x, or a service that asked to halt
    EventSleep = 4         // SHUTDN: the CPU sleeps until a key goes down
};

constexpr uint32_t InterruptVector = 0x0000F;

class Cpu {
public:
    Cpu(Bus& bus, Io& io, const ServiceTable& services) : bus(bus), io(io), services(services) {}

    CpuState state;
    Bus& bus;
    Io& io;
    const ServiceTable& services;
    bool asleep = false;

    // Executes the instruction at PC. A sleeping CPU does nothing.
    uint32_t step();

    // Takes a pending key interrupt when interrupts are enabled and none is
    // being serviced: pushes PC and jumps to InterruptVector. Answers whether
    // it did. Called between instructions.
    bool takeInterrupt();
    bool interruptPending() const {
        return io.interruptRequested() && state.interruptsEnabled && !state.inInterrupt;
    }
    // A key went down: a sleeping CPU wakes.
    void wake() { asleep = false; }

    void reset();

    // Helpers the handlers and services share.
    uint8_t nibble(uint32_t address) const { return bus.read(address); }
    uint32_t value(uint32_t address, int count) const { return uint32_t(bus.readNibbles(address, count)); }
};

} // namespace corvid
