/*
 * Turns a MachineState into a byte record and back. encode writes the fields one after another,
 * and loadState checks the whole record before it reads them in the same order, so a change to one
 * side needs the same change on the other and a new Version. Each field has a fixed width, which
 * lets savedStateSize measure the record by encoding a default state.
 */
#include "SavedState.h"

#include <array>
#include <vector>

namespace quillm {
namespace {

constexpr uint8_t Magic[4] = {'Q', 'M', 'S', 'T'};
constexpr uint16_t Version = 1;

// The common reflected CRC-32, bit by bit: 0 - (crc & 1) is all ones when the low bit is set and 0
// otherwise, which applies the polynomial without a branch. The text 123456789 gives 0xCBF43926.
uint32_t crc32(const uint8_t* data, size_t n) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

class Writer {
public:
    // Lowest byte first: put(0x1234, 2) appends 0x34, then 0x12. Bits above the given width are
    // dropped.
    void put(uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i, v >>= 8)
            out.push_back(uint8_t(v));
    }
    std::vector<uint8_t> out;
};

class Reader {
public:
    Reader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
    // Past the end the missing bytes read as 0, so it never leaves the buffer.
    uint64_t get(int bytes) {
        uint64_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v |= uint64_t(at_ < n_ ? p_[at_++] : 0) << (8 * i);
        return v;
    }

private:
    const uint8_t* p_;
    size_t n_;
    size_t at_ = 0;
};

std::vector<uint8_t> encode(const MachineState& s) {
    Writer w;
    for (uint8_t m : Magic)
        w.put(m, 1);
    w.put(Version, 2);
    w.put(0, 2);   // length, filled in below
    const corvid::CpuState& c = s.cpu;
    for (uint64_t r : {c.a, c.b, c.c, c.d, c.r[0], c.r[1], c.r[2], c.r[3], c.r[4]})
        w.put(r, 8);
    w.put(c.d0, 4);
    w.put(c.d1, 4);
    w.put(c.pc, 4);
    w.put(c.p, 1);
    w.put(c.st, 2);
    w.put(c.hst, 1);
    // Five flags share one byte: carry and asleep alone give 1 + 16 = 17. loadState tests the same
    // bits.
    w.put(uint32_t(c.carry) | uint32_t(c.decimal) << 1 | uint32_t(c.interruptsEnabled) << 2 |
              uint32_t(c.inInterrupt) << 3 | uint32_t(s.asleep) << 4,
          1);
    w.put(c.cycles, 8);
    for (uint32_t slot : c.rstk.ring)
        w.put(slot, 4);
    w.put(c.rstk.top, 1);
    w.put(s.outLines, 2);
    w.put(s.model, 1);
    for (const ModuleMap::Slot& slot : s.bus.chain) {
        w.put(slot.state, 1);
        w.put(slot.size, 4);
        w.put(slot.base, 4);
    }
    w.put(s.bus.v1, 4);
    w.put(s.bus.v2, 4);
    // The 4 counts the checksum still to come. Bytes 6 and 7 follow four of magic and two of
    // version, and must be filled in before the checksum, which covers them.
    size_t length = w.out.size() + 4;
    w.out[6] = uint8_t(length);
    w.out[7] = uint8_t(length >> 8);
    w.put(crc32(w.out.data(), w.out.size()), 4);
    return w.out;
}

} // namespace

size_t savedStateSize() { return encode(MachineState{}).size(); }

size_t saveState(const MachineState& state, uint8_t* buffer, size_t size) {
    std::vector<uint8_t> bytes = encode(state);
    if (!buffer || size < bytes.size())
        return 0;
    std::copy(bytes.begin(), bytes.end(), buffer);
    return bytes.size();
}

std::optional<MachineState> loadState(const uint8_t* buffer, size_t size) {
    const size_t length = savedStateSize();
    // A longer buffer is accepted and the bytes after the record are ignored.
    if (!buffer || size < length)
        return std::nullopt;
    for (int i = 0; i < 4; ++i)
        if (buffer[i] != Magic[i])
            return std::nullopt;
    Reader r(buffer + 4, length - 4);
    // The || fixes the order of the two reads: version first, then length.
    if (r.get(2) != Version || r.get(2) != length)
        return std::nullopt;
    uint32_t stored = uint32_t(buffer[length - 4]) | uint32_t(buffer[length - 3]) << 8 |
                      uint32_t(buffer[length - 2]) << 16 | uint32_t(buffer[length - 1]) << 24;
    if (crc32(buffer, length - 4) != stored)
        return std::nullopt;
    MachineState s;
    corvid::CpuState& c = s.cpu;
    for (uint64_t* reg : {&c.a, &c.b, &c.c, &c.d, &c.r[0], &c.r[1], &c.r[2], &c.r[3], &c.r[4]})
        *reg = r.get(8);
    c.d0 = uint32_t(r.get(4)) & corvid::AddressMask;
    c.d1 = uint32_t(r.get(4)) & corvid::AddressMask;
    c.pc = uint32_t(r.get(4)) & corvid::AddressMask;
    c.p = uint8_t(r.get(1) & 0xF);
    c.st = uint16_t(r.get(2));
    c.hst = uint8_t(r.get(1) & 0xF);
    uint32_t flags = uint32_t(r.get(1));
    c.carry = flags & 1;
    c.decimal = flags & 2;
    c.interruptsEnabled = flags & 4;
    c.inInterrupt = flags & 8;
    s.asleep = flags & 16;
    c.cycles = r.get(8);
    for (uint32_t& slot : c.rstk.ring)
        slot = uint32_t(r.get(4));
    // The mask keeps the index inside the ring whatever the byte holds.
    c.rstk.top = uint32_t(r.get(1)) & (corvid::ReturnStackDepth - 1);
    s.outLines = uint16_t(r.get(2) & 0xFFF);
    s.model = uint8_t(r.get(1) & 1);
    // Slots and banks are taken as stored; ModuleMap::setConfig is what limits them to valid
    // states and 20-bit addresses.
    for (ModuleMap::Slot& slot : s.bus.chain) {
        slot.state = uint8_t(r.get(1));
        slot.size = uint32_t(r.get(4));
        slot.base = uint32_t(r.get(4));
    }
    s.bus.v1 = uint32_t(r.get(4));
    s.bus.v2 = uint32_t(r.get(4));
    return s;
}

} // namespace quillm
