// Registers of one Corvid CPU. Plain data, copied freely (tests compare
// whole states); the behaviour lives in Cpu and Arithmetic.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace corvid {

constexpr uint32_t AddressMask = 0xFFFFF;   // every address wraps at 20 bits
constexpr int ReturnStackDepth = 8;

// Hardware status bits (HST).
enum HardwareStatus : uint8_t {
    HstXM = 1,  // external module missing (set by RTNSXM)
    HstSB = 2,  // sticky bit: a shift right lost a non-zero bit
    HstSR = 4,  // service request
    HstMP = 8   // module pulled
};

// The return stack is a ring of eight 32-bit slots with a pointer to the top
// (most recent) slot. Popping zeroes the slot it read, so an empty stack pops
// 0, and a ninth push silently overwrites the oldest level.
struct ReturnStack {
    std::array<uint32_t, ReturnStackDepth> ring{};
    uint32_t top = 0;   // slot of level 0; ring index 0..7

    void push(uint32_t value) {
        top = (top - 1) & (ReturnStackDepth - 1);
        ring[top] = value;
    }
    uint32_t pop() {
        uint32_t value = ring[top];
        ring[top] = 0;
        top = (top + 1) & (ReturnStackDepth - 1);
        return value;
    }
    // Level 0 is the top of the stack.
    uint32_t level(int l) const { return ring[(top + l) & (ReturnStackDepth - 1)]; }

    bool operator==(const ReturnStack&) const = default;
};

struct CpuState {
    // A, B, C, D and the scratch registers: 16 nibbles, nibble 0 in bits 0-3.
    uint64_t a = 0, b = 0, c = 0, d = 0;
    std::array<uint64_t, 5> r{};
    uint32_t d0 = 0, d1 = 0, pc = 0;   // 20 bits each
    uint8_t p = 0;                      // pointer, 0..15
    uint16_t st = 0;                    // ST0-ST15, STi in bit i
    uint8_t hst = 0;                    // HardwareStatus bits
    bool carry = false;
    bool decimal = false;               // decimal arithmetic mode
    bool interruptsEnabled = false;     // INTON / INTOFF
    bool inInterrupt = false;           // servicing an interrupt until RTI
    uint64_t cycles = 0;
    ReturnStack rstk;

    bool operator==(const CpuState&) const = default;
};

} // namespace corvid
