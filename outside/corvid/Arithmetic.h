// Arithmetic, logic, shifts and compares within a field, in hex or decimal.
// Each function returns the whole new register value; carry and the sticky
// bit come back through the out-parameters the instruction needs.
#pragma once

#include "Fields.h"

#include <cstdint>

namespace corvid::arith {

// Decimal forms, a digit at a time (the inline functions below call them).
uint64_t decimalAdd(uint64_t x, uint64_t y, const Field& f, unsigned carryIn, bool& carry);
uint64_t decimalSub(uint64_t x, uint64_t y, const Field& f, unsigned borrowIn, bool& carry);

// xs + ys of two field values; carry is the carry out of the field's top
// nibble (out of bit 63 for a whole register).
inline uint64_t addCarrying(uint64_t xs, uint64_t ys, const Field& f, bool& carry) {
    const uint64_t sum = xs + ys;
    carry = f.nibbles() < 16 ? (sum >> (f.nibbles() * 4)) != 0 : sum < xs;
    return sum;
}

// x + y within the field; carry is the carry out of the field's top nibble.
inline uint64_t add(uint64_t x, uint64_t y, const Field& f, bool decimal, bool& carry) {
    if (f.empty)
        return x;
    if (decimal)
        return decimalAdd(x, y, f, 0, carry);
    return f.insert(x, addCarrying(f.extract(x), f.extract(y), f, carry));
}

// x - y within the field; carry is the borrow.
inline uint64_t sub(uint64_t x, uint64_t y, const Field& f, bool decimal, bool& carry) {
    if (f.empty)
        return x;
    if (decimal)
        return decimalSub(x, y, f, 0, carry);
    uint64_t xs = f.extract(x), ys = f.extract(y);
    carry = xs < ys;
    return f.insert(x, xs - ys);
}

// x + k / x - k where k is a small constant added at the field's low nibble.
inline uint64_t addConstant(uint64_t x, unsigned k, const Field& f, bool decimal, bool& carry) {
    if (f.empty)
        return x;
    if (decimal)
        return decimalAdd(x, 0, f, k, carry);
    return f.insert(x, addCarrying(f.extract(x), k, f, carry));
}

inline uint64_t subConstant(uint64_t x, unsigned k, const Field& f, bool decimal, bool& carry) {
    if (f.empty)
        return x;
    if (decimal)
        return decimalSub(x, 0, f, k, carry);
    uint64_t xs = f.extract(x);
    carry = xs < k;
    return f.insert(x, xs - k);
}
// 0 - x (carry set when x was not zero) and the digit-wise complement
// (carry cleared).
uint64_t negate(uint64_t x, const Field& f, bool decimal, bool& carry);
uint64_t complement(uint64_t x, const Field& f, bool decimal, bool& carry);

// Nibble shifts within the field; a right shift that drops a non-zero
// nibble sets sticky.
uint64_t shiftLeftNibble(uint64_t x, const Field& f);
uint64_t shiftRightNibble(uint64_t x, const Field& f, bool& sticky);
// One-bit shift right within the field; a dropped 1 sets sticky.
uint64_t shiftRightBit(uint64_t x, const Field& f, bool& sticky);
// Circular nibble rotations of the whole register.
inline uint64_t rotateLeftNibble(uint64_t x) { return (x << 4) | (x >> 60); }
inline uint64_t rotateRightNibble(uint64_t x, bool& sticky) {
    if (x & 0xF)
        sticky = true;
    return (x >> 4) | (x << 60);
}

enum class Compare : uint8_t { Equal, NotEqual, Greater, Less, GreaterEqual, LessEqual };
[[gnu::always_inline]] inline bool compare(uint64_t x, uint64_t y, const Field& f, Compare how) {
    uint64_t xs = f.extract(x), ys = f.extract(y);
    switch (how) {
    case Compare::Equal: return xs == ys;
    case Compare::NotEqual: return xs != ys;
    case Compare::Greater: return xs > ys;
    case Compare::Less: return xs < ys;
    case Compare::GreaterEqual: return xs >= ys;
    case Compare::LessEqual: return xs <= ys;
    }
    return false;
}

} // namespace corvid::arith
