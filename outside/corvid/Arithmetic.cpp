/*
 * Computes the field operations that are not inline in the header, leaving register bits outside
 * the field as they were. The decimal loops address nibbles by register position, first to last,
 * while the shifts extract the field, work on it at bit 0 and insert it back. The decimal loops do
 * not test for an empty field; the inline callers do so first.
 */
#include "Arithmetic.h"

namespace corvid::arith {
namespace {

int digit(uint64_t reg, int i) { return int((reg >> (i * 4)) & 0xF); }
uint64_t withDigit(uint64_t reg, int i, int value) {
    return (reg & ~(uint64_t(0xF) << (i * 4))) | (uint64_t(value & 0xF) << (i * 4));
}

} // namespace

// Decimal work goes a digit at a time, the way the hardware's BCD adder does.
uint64_t decimalAdd(uint64_t x, uint64_t y, const Field& f, unsigned carryIn, bool& carry) {
    unsigned c = carryIn;
    for (int i = f.first; i <= f.last; ++i) {
        // c can exceed 1, because addConstant passes its whole constant as carryIn: digit 9 plus
        // 16 gives 25, so 5 stays and 2 carries on.
        unsigned s = unsigned(digit(x, i)) + unsigned(digit(y, i)) + c;
        c = s / 10;
        x = withDigit(x, i, int(s % 10));
    }
    carry = c != 0;
    return x;
}

uint64_t decimalSub(uint64_t x, uint64_t y, const Field& f, unsigned borrowIn, bool& carry) {
    int b = int(borrowIn);
    for (int i = f.first; i <= f.last; ++i) {
        int s = digit(x, i) - digit(y, i) - b;
        b = 0;
        // Loops because subConstant's borrow may be worth several tens: 3 - 16 = -13 becomes 7
        // with a borrow of 2.
        while (s < 0) {
            s += 10;
            ++b;
        }
        x = withDigit(x, i, s);
    }
    carry = b != 0;
    return x;
}

uint64_t negate(uint64_t x, const Field& f, bool decimal, bool& carry) {
    if (f.empty)
        return x;
    // Zero inside the field and x elsewhere, so sub yields 0 - x: decimal 001 in three digits
    // becomes 999 with carry set.
    uint64_t zero = x & ~f.mask;
    uint64_t result = sub(zero, x, f, decimal, carry);
    return f.insert(x, f.extract(result));
}

uint64_t complement(uint64_t x, const Field& f, bool decimal, bool& carry) {
    if (f.empty)
        return x;
    carry = false;
    if (!decimal)
        return f.insert(x, ~f.extract(x));
    // Nines' complement, with no carry between digits: 125 becomes 874.
    for (int i = f.first; i <= f.last; ++i)
        x = withDigit(x, i, 9 - digit(x, i));
    return x;
}

uint64_t shiftLeftNibble(uint64_t x, const Field& f) {
    if (f.empty)
        return x;
    return f.insert(x, f.extract(x) << 4);
}

uint64_t shiftRightNibble(uint64_t x, const Field& f, bool& sticky) {
    if (f.empty)
        return x;
    uint64_t v = f.extract(x);
    // Sticky is set but never cleared here, so it accumulates over several shifts.
    if (v & 0xF)
        sticky = true;
    return f.insert(x, v >> 4);
}

uint64_t shiftRightBit(uint64_t x, const Field& f, bool& sticky) {
    if (f.empty)
        return x;
    uint64_t v = f.extract(x);
    if (v & 1)
        sticky = true;
    return f.insert(x, v >> 1);
}


} // namespace corvid::arith
