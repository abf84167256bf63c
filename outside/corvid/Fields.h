// Field selectors: which nibbles of a 16-nibble register an instruction
// touches. P and WP follow the pointer register.
#pragma once

#include <cstdint>

namespace corvid {

enum FieldCode : uint8_t {
    FieldP = 0, FieldWP = 1, FieldXS = 2, FieldX = 3, FieldS = 4,
    FieldM = 5, FieldB = 6, FieldW = 7, FieldA = 15
};

struct Field {
    uint8_t first = 0;     // lowest nibble
    uint8_t last = 0;      // highest nibble, inclusive
    bool empty = false;    // codes 8..14: no selector, the instruction touches nothing
    uint64_t mask = 0;     // the field's bits within the register

    int nibbles() const { return empty ? 0 : last - first + 1; }
    int shift() const { return first * 4; }
    uint64_t extract(uint64_t reg) const { return (reg & mask) >> shift(); }
    uint64_t insert(uint64_t reg, uint64_t value) const {
        return (reg & ~mask) | ((value << shift()) & mask);
    }
};

inline Field makeField(int first, int last) {
    Field f;
    f.first = uint8_t(first);
    f.last = uint8_t(last);
    int bits = (last - first + 1) * 4;
    uint64_t ones = bits >= 64 ? ~uint64_t(0) : ((uint64_t(1) << bits) - 1);
    f.mask = ones << (first * 4);
    return f;
}

inline Field emptyField() {
    Field f;
    f.empty = true;
    return f;
}

// The nibble range of field code `code` (0..15) with pointer p.
inline Field fieldFor(int code, int p) {
    switch (code) {
    case FieldP: return makeField(p, p);
    case FieldWP: return makeField(0, p);
    case FieldXS: return makeField(2, 2);
    case FieldX: return makeField(0, 2);
    case FieldS: return makeField(15, 15);
    case FieldM: return makeField(3, 14);
    case FieldB: return makeField(0, 1);
    case FieldW: return makeField(0, 15);
    case FieldA: return makeField(0, 4);
    default: return emptyField();
    }
}

} // namespace corvid
