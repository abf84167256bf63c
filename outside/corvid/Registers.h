// The emulators' register numbering: every register as 32-bit words by id.
//   0 PC, 1 D0, 2 D1, 4..21 A, B, C, D, R0-R4 as (low, high) pairs,
//   28 status word, 31 V1, 32 V2, 63 return-stack pointer (the ring slot of
//   level 0), 64..71 the ring ring, 72/73 the cycle counter low/high.
// Status word: bits 0-3 P, 4-7 HST, 16-31 ST; which CPU flag sits in bits
// 8-11 is each emulator's own choice, given by a StatusLayout.
#pragma once

#include "Bus.h"
#include "CpuState.h"

#include <cstddef>
#include <cstdint>

namespace corvid {

struct StatusLayout {
    uint32_t decimal;          // set in decimal mode
    uint32_t carry;
    uint32_t notInInterrupt;   // set while no interrupt is being serviced
    uint32_t interruptsEnabled;
};

// Reads register `id`; unknown ids read 0.
uint32_t readRegister(const CpuState& s, const Bus& bus, const StatusLayout& layout, int id);
// values[i] := readRegister(ids[i]) for i = 0 .. count-1.
void readRegisters(const CpuState& s, const Bus& bus, const StatusLayout& layout, const int32_t* ids,
                   uint32_t* values, uint32_t count);
// Writes register `id`; unknown ids are ignored. Values are masked to each
// register's width (20 bits for PC, D0, D1; 3 bits for the ring pointer).
void writeRegister(CpuState& s, Bus& bus, const StatusLayout& layout, int id, uint32_t value);

} // namespace corvid
