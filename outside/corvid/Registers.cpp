/*
 * Translates between the numbered 32-bit words an emulator sees and the CPU state and bank
 * numbers. Reads of a few ids go through one switch each, while larger requests fill a table once
 * and pick from it. Both paths must give the same answer for the same id, so a register added to
 * one belongs in the other and in writeRegister.
 */
#include "Registers.h"

namespace corvid {
namespace {

// Expects an id from 4 to 21; both ids of a pair reach the same 64-bit register, as the division
// drops the odd bit. Ids 6 and 7 give 1, so B; 20 and 21 give 8, which falls to the default and
// picks r[4].
uint64_t* pairRegister(CpuState& s, int id) {
    switch ((id - 4) / 2) {
    case 0: return &s.a;
    case 1: return &s.b;
    case 2: return &s.c;
    case 3: return &s.d;
    default: return &s.r[size_t((id - 12) / 2)];
    }
}

uint32_t statusWord(const CpuState& s, const StatusLayout& l) {
    uint32_t w = (s.p & 0xFu) | (uint32_t(s.hst & 0xF) << 4) | (uint32_t(s.st) << 16);
    if (s.decimal) w |= l.decimal;
    if (s.carry) w |= l.carry;
    if (!s.inInterrupt) w |= l.notInInterrupt;
    if (s.interruptsEnabled) w |= l.interruptsEnabled;
    return w;
}

void setStatusWord(CpuState& s, const StatusLayout& l, uint32_t w) {
    s.p = uint8_t(w & 0xF);
    s.hst = uint8_t((w >> 4) & 0xF);
    s.st = uint16_t(w >> 16);
    s.decimal = (w & l.decimal) != 0;
    s.carry = (w & l.carry) != 0;
    // The layout's bit means the opposite of the field, so a word of 0 puts the CPU inside an
    // interrupt.
    s.inInterrupt = (w & l.notInInterrupt) == 0;
    s.interruptsEnabled = (w & l.interruptsEnabled) != 0;
}

} // namespace

namespace {

// One register by its id; inlined into both readers below.
inline uint32_t registerValue(const CpuState& s, const Bus& bus, const StatusLayout& layout, int id) {
    switch (id) {
    case 0: return s.pc;
    case 1: return s.d0;
    case 2: return s.d1;
    case 28: return statusWord(s, layout);
    case 31: return bus.v1();
    case 32: return bus.v2();
    case 63: return s.rstk.top;
    case 72: return uint32_t(s.cycles);
    case 73: return uint32_t(s.cycles >> 32);
    default: break;
    }
    if (id >= 4 && id <= 21) {
        // The const_cast only lets readers share pairRegister; the value is copied and nothing is
        // written through the pointer.
        uint64_t v = *pairRegister(const_cast<CpuState&>(s), id);
        return (id & 1) ? uint32_t(v >> 32) : uint32_t(v);
    }
    if (id >= 64 && id <= 71)
        return s.rstk.ring[size_t(id - 64)];
    return 0;
}

} // namespace

uint32_t readRegister(const CpuState& s, const Bus& bus, const StatusLayout& layout, int id) {
    return registerValue(s, bus, layout, id);
}

void readRegisters(const CpuState& s, const Bus& bus, const StatusLayout& layout, const int32_t* ids,
                   uint32_t* values, uint32_t count) {
    if (count <= 8) {
        for (uint32_t i = 0; i < count; ++i)
            values[i] = registerValue(s, bus, layout, ids[i]);
        return;
    }
    // Many at once (a whole register block): every register laid out once,
    // then picked by id.
    constexpr uint32_t Ids = 74;
    // Slots not filled below, such as 3 or 22, stay 0, which is what registerValue answers for
    // unknown ids.
    uint32_t all[Ids] = {};
    all[0] = s.pc;
    all[1] = s.d0;
    all[2] = s.d1;
    const uint64_t wide[9] = {s.a, s.b, s.c, s.d, s.r[0], s.r[1], s.r[2], s.r[3], s.r[4]};
    for (int i = 0; i < 9; ++i) {
        all[4 + 2 * i] = uint32_t(wide[i]);
        all[5 + 2 * i] = uint32_t(wide[i] >> 32);
    }
    all[28] = statusWord(s, layout);
    all[31] = bus.v1();
    all[32] = bus.v2();
    all[63] = s.rstk.top;
    for (int i = 0; i < ReturnStackDepth; ++i)
        all[64 + i] = s.rstk.ring[size_t(i)];
    all[72] = uint32_t(s.cycles);
    all[73] = uint32_t(s.cycles >> 32);
    // As unsigned, a negative id becomes a huge one, so a single comparison rejects both ends.
    for (uint32_t i = 0; i < count; ++i)
        values[i] = uint32_t(ids[i]) < Ids ? all[ids[i]] : 0;
}

void writeRegister(CpuState& s, Bus& bus, const StatusLayout& layout, int id, uint32_t value) {
    switch (id) {
    case 0: s.pc = value & AddressMask; return;
    case 1: s.d0 = value & AddressMask; return;
    case 2: s.d1 = value & AddressMask; return;
    case 28: setStatusWord(s, layout, value); return;
    // setBanks takes both banks, so the one not being written is passed back unchanged.
    case 31: bus.setBanks(value, bus.v2()); return;
    case 32: bus.setBanks(bus.v1(), value); return;
    case 63: s.rstk.top = value & (ReturnStackDepth - 1); return;
    case 72: s.cycles = (s.cycles & ~uint64_t(0xFFFFFFFF)) | value; return;
    case 73: s.cycles = (s.cycles & 0xFFFFFFFF) | (uint64_t(value) << 32); return;
    default: break;
    }
    if (id >= 4 && id <= 21) {
        uint64_t& r = *pairRegister(s, id);
        // Only the addressed half changes: writing 1 to id 5 when A is 0x200000003 gives
        // 0x100000003.
        if (id & 1)
            r = (r & 0xFFFFFFFF) | (uint64_t(value) << 32);
        else
            r = (r & ~uint64_t(0xFFFFFFFF)) | value;
        return;
    }
    if (id >= 64 && id <= 71)
        s.rstk.ring[size_t(id - 64)] = value;
}

} // namespace corvid
