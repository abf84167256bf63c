// The instruction handlers, internal to the core. Cpu.cpp reaches them
// through the dispatch table (single steps); each run loop's own file includes
// them too, so that its dispatch calls them directly and inlines them. They
// have internal linkage: every file that includes this gets its own copies.
#pragma once

#include "Arithmetic.h"
#include "Cpu.h"
#include "Dispatch.h"

#include <cstddef>
#include <new>
#include <utility>

namespace corvid {

namespace {

using detail::Handler;
using detail::Nibbles;
using detail::Outcome;
using detail::EventRecheck;

// Field selectors for every code and pointer value, built once per file.
struct FieldTable {
    Field fields[16][16];
    // Only the codes for P and WP give different entries along p; the other rows repeat one field
    // sixteen times, so that a lookup needs no case distinction.
    FieldTable() {
        for (int code = 0; code < 16; ++code)
            for (int p = 0; p < 16; ++p)
                fields[code][p] = fieldFor(code, p);
    }
};
// Filled by a run-time constructor, so a handler that looks up a field must not run before this
// file's static initialisation.
const FieldTable fieldTable;
// P is read at the moment of the call. A handler that changes P afterwards still holds the old
// selector.
inline const Field& field(int code, const CpuState& s) { return fieldTable.fields[code & 0xF][s.p & 0xF]; }
// The fixed fields of the short forms, as constants the compiler can fold.
constexpr Field fieldA{0, 4, false, 0xFFFFF};
// Short forms skip the table, so these hand-written masks must agree with what fieldFor returns
// for FieldA and FieldW.
constexpr Field fieldW{0, 15, false, ~uint64_t(0)};

// A, B, C, D by number, without a branch or a table: they lie side by side.
static_assert(offsetof(CpuState, b) == offsetof(CpuState, a) + 8 && offsetof(CpuState, c) == offsetof(CpuState, a) + 16 &&
              offsetof(CpuState, d) == offsetof(CpuState, a) + 24);
// Only the low two bits of i count, so opcode digits can be passed unmasked: 6 gives C, as 2 does.
// The static_assert above guards the address arithmetic if the members of CpuState are ever
// reordered.
inline uint64_t& work(CpuState& s, int i) {
    return *std::launder(reinterpret_cast<uint64_t*>(reinterpret_cast<char*>(&s) + offsetof(CpuState, a) + 8 * unsigned(i & 3)));
}
// R5-R7 have no registers of their own; they address R0-R2.
inline uint64_t& scratch(CpuState& s, int i) { return s.r[size_t((i & 7) % 5)]; }

// Two's complement of the given width: 0xFE becomes 254 - 256 = -2. The argument must already be
// cut to that width.
inline int32_t signed8(uint32_t v) { return v < 0x80 ? int32_t(v) : int32_t(v) - 0x100; }
inline int32_t signed12(uint32_t v) { return v < 0x800 ? int32_t(v) : int32_t(v) - 0x1000; }
inline int32_t signed16(uint32_t v) { return v < 0x8000 ? int32_t(v) : int32_t(v) - 0x10000; }

inline uint32_t wrap(uint32_t a) { return a & AddressMask; }
// A negative offset wraps modulo 2^32 in the addition, and the mask then brings it into 20 bits:
// base 0 with offset -1 gives 0xFFFFF.
inline uint32_t wrap(uint32_t base, int32_t offset) { return (base + uint32_t(offset)) & AddressMask; }

// The target is taken as it is, so the caller must have cut it to 20 bits.
inline Outcome goTo(uint32_t target, uint32_t events = EventNone) { return {target, events}; }
inline Outcome next(uint32_t pc, uint32_t length, uint32_t events = EventNone) { return {wrap(pc + length), events}; }
// The slots are 32 bits wide, hence the mask. With an empty stack the pop yields 0 and execution
// goes on at address 0.
inline Outcome returnFromSubroutine(CpuState& s) { return goTo(s.rstk.pop() & AddressMask); }

// The nibble number wraps at 16. LC and LA rely on this when their digits run past nibble 15 and
// go on at nibble 0.
inline uint64_t setNibble(uint64_t reg, int i, uint64_t n) {
    int sh = (i & 0xF) * 4;
    return (reg & ~(uint64_t(0xF) << sh)) | ((n & 0xF) << sh);
}
inline int getNibble(uint64_t reg, int i) { return int((reg >> ((i & 0xF) * 4)) & 0xF); }

inline uint64_t withA(uint64_t reg, uint32_t value) { return (reg & ~uint64_t(AddressMask)) | (value & AddressMask); }

// A taken jump with a 2-nibble offset counted from the offset field; offset
// 0 returns instead.
[[gnu::always_inline]] inline Outcome branchIf(Cpu& c, uint32_t pc, Nibbles at, bool taken, uint32_t offsetAt, uint32_t length) {
    // Carry is not touched here, so op4 and op5 can branch on it and leave it as it was.
    if (!taken)
        return next(pc, length);
    uint32_t offset = at.value(offsetAt, 2);
    // Zero is checked before the offset is used, so no branch can aim at its own offset field.
    if (offset == 0)
        return returnFromSubroutine(c.state);
    // With pc 0x100, offsetAt 1 and offset 0xFE the target is 0x101 - 2 = 0x0FF.
    return goTo(wrap(pc + offsetAt, signed8(offset)));
}
// Tests set carry to their outcome, then jump (or return) when it holds.
[[gnu::always_inline]] inline Outcome test(Cpu& c, uint32_t pc, Nibbles at, bool outcome, uint32_t offsetAt, uint32_t length) {
    // A failed test clears carry, so the code behind the branch can still ask for the result.
    c.state.carry = outcome;
    return branchIf(c, pc, at, outcome, offsetAt, length);
}

// --- Register families (the disassembler's text tables name them) --------

// Operand pairs (destination, source) of the add/subtract families; 0 A, 1 B, 2 C, 3 D.
constexpr uint8_t PairDst[12] = {0, 1, 2, 3, 0, 1, 2, 3, 1, 2, 0, 2};
// Read together with PairDst as columns: column 3 is D=D+C, column 9 is C=C+B. Columns 4..7 add a
// register to itself; subFamily uses those numbers for increments and skips them here.
constexpr uint8_t PairSrc[12] = {1, 2, 0, 2, 0, 1, 2, 3, 0, 1, 2, 3};
// Copies 4..11 of the zero/copy family and the exchanges 12..15.
constexpr uint8_t CopyDst[16] = {0, 1, 2, 3, 0, 1, 2, 3, 1, 2, 0, 2, 0, 1, 0, 2};
// Columns 0..3 are fillers, because zeroCopyFamily clears the register there without a source.
// Column 4 is A=B, and column 15 exchanges C and D.
constexpr uint8_t CopySrc[16] = {0, 0, 0, 0, 1, 2, 0, 2, 0, 1, 2, 3, 1, 2, 2, 3};
// Compare operands: equality tests 0..7, ordered tests 16..31.
constexpr uint8_t TestX[16] = {1, 2, 0, 2, 1, 2, 0, 2, 0, 1, 2, 3, 0, 1, 2, 3};
// From entry 8 on testFamily compares with the constant 0 and does not look here; the zeros do not
// mean register A.
constexpr uint8_t TestY[16] = {0, 1, 2, 3, 0, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr uint8_t OrderX[16] = {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3};
// The same four pairs repeat for each relation, so the low two bits pick the pair and the next two
// the relation.
constexpr uint8_t OrderY[16] = {1, 2, 0, 2, 1, 2, 0, 2, 1, 2, 0, 2, 1, 2, 0, 2};
// Logic pairs 0..7 (AND), the same again for OR.
constexpr uint8_t LogicDst[8] = {0, 1, 2, 3, 1, 2, 0, 2};
// Columns 0..3 and 4..7 cover the same pairs of registers with the destination swapped: 0 is A
// with B into A, 4 is B with A into B.
constexpr uint8_t LogicSrc[8] = {1, 2, 0, 2, 0, 1, 2, 3};

[[gnu::always_inline]] inline void addFamily(CpuState& s, int x, const Field& f) {
    if (x < 12) {
        uint64_t& dst = work(s, PairDst[x]);
        dst = arith::add(dst, work(s, PairSrc[x]), f, s.decimal, s.carry);
    } else {
        // 12..15 decrement A..D, so 14 is C=C-1.
        uint64_t& dst = work(s, x - 12);
        dst = arith::subConstant(dst, 1, f, s.decimal, s.carry);
    }
}

[[gnu::always_inline]] inline void subFamily(CpuState& s, int x, const Field& f) {
    if (x < 4 || (x >= 8 && x < 12)) {
        uint64_t& dst = work(s, PairDst[x]);
        dst = arith::sub(dst, work(s, PairSrc[x]), f, s.decimal, s.carry);
    } else if (x < 8) {
        // 4..7 increment A..D, so 6 is C=C+1.
        uint64_t& dst = work(s, x - 4);
        dst = arith::addConstant(dst, 1, f, s.decimal, s.carry);
    } else {
        // A=B-A, B=C-B, C=A-C, D=C-D
        static constexpr uint8_t Minuend[4] = {1, 2, 0, 2};
        uint64_t& dst = work(s, x - 12);
        uint64_t diff = arith::sub(work(s, Minuend[x - 12]), dst, f, s.decimal, s.carry);
        // Only the field of the difference is taken over. The minuend is another register, and its
        // nibbles outside the field must not reach dst.
        dst = f.insert(dst, f.extract(diff));
    }
}

// Copies, exchanges and clears work on masks alone and leave carry as it was, unlike the
// arithmetic families, which hand it to arith.
[[gnu::always_inline]] inline void zeroCopyFamily(CpuState& s, int x, const Field& f) {
    if (x < 4) {
        uint64_t& dst = work(s, x);
        dst &= ~f.mask;
    } else if (x < 12) {
        uint64_t& dst = work(s, CopyDst[x]);
        dst = (dst & ~f.mask) | (work(s, CopySrc[x]) & f.mask);
    } else {
        uint64_t& x1 = work(s, CopyDst[x]);
        uint64_t& x2 = work(s, CopySrc[x]);
        // The whole old value is kept, since the next line overwrites the field that the second
        // register still needs.
        uint64_t t = x1;
        x1 = (x1 & ~f.mask) | (x2 & f.mask);
        x2 = (x2 & ~f.mask) | (t & f.mask);
    }
}

// The low two bits of x name the register and the upper two the operation: 6 is 1 * 4 + 2, a right
// shift of C by one nibble.
void shiftFamily(CpuState& s, int x, const Field& f) {
    uint64_t& dst = work(s, x & 3);
    bool sticky = false;
    switch (x >> 2) {
    case 0: dst = arith::shiftLeftNibble(dst, f); break;
    case 1: dst = arith::shiftRightNibble(dst, f, sticky); break;
    case 2: dst = arith::negate(dst, f, s.decimal, s.carry); break;
    default: dst = arith::complement(dst, f, s.decimal, s.carry); break;
    }
    // The sticky bit is only ever set here. It stays through later shifts that lose nothing, until
    // the program clears it with op82.
    if (sticky)
        s.hst |= HstSB;
}

// Test number 0..31 as the disassembler numbers them.
[[gnu::always_inline]] inline bool testFamily(CpuState& s, int x, const Field& f) {
    using arith::Compare;
    if (x < 8)
        return arith::compare(work(s, TestX[x]), work(s, TestY[x]), f, x < 4 ? Compare::Equal : Compare::NotEqual);
    if (x < 16)
        return arith::compare(work(s, TestX[x]), 0, f, x < 12 ? Compare::Equal : Compare::NotEqual);
    static constexpr Compare Order[4] = {Compare::Greater, Compare::Less, Compare::GreaterEqual, Compare::LessEqual};
    int y = x - 16;
    // Test 21 gives y = 5: the pair is B and C, the relation Order[1], so it asks whether B < C.
    return arith::compare(work(s, OrderX[y]), work(s, OrderY[y]), f, Order[y >> 2]);
}

// DAT transfers: op 0..7 as in DAT0=A, DAT1=A, A=DAT0, A=DAT1, DAT0=C, ...
[[gnu::always_inline]] inline void datTransfer(Cpu& c, int op, int firstNibble, int count) {
    CpuState& s = c.state;
    // Bit 0 of op picks the pointer, bit 1 the direction (set means memory to register) and bit 2
    // the register, so 6 is C=DAT0.
    uint32_t address = (op & 1) ? s.d1 : s.d0;
    uint64_t& reg = (op & 4) ? s.c : s.a;
    if (firstNibble == 0) {
        // From nibble 0 up: the nibbles at address are the register's low ones.
        if (op & 2) {
            // A shift by 64 is undefined, so 16 nibbles get the full mask directly; 5 nibbles give
            // 0xFFFFF. The OR in the next line needs readNibbles to return nothing above the
            // nibbles asked for.
            const uint64_t mask = count >= 16 ? ~uint64_t(0) : (uint64_t(1) << (4 * count)) - 1;
            reg = (reg & ~mask) | c.bus.readNibbles(address, count);
        } else {
            c.bus.writeNibbles(address, reg, count);
        }
        return;
    }
    // Memory starts at the pointer whatever the field: for M (first nibble 3, count 12) the nibble
    // at address goes with register nibble 3, the one at address + 11 with nibble 14.
    for (int i = 0; i < count; ++i) {
        int n = (firstNibble + i) & 0xF;
        if (op & 2)
            reg = setNibble(reg, n, c.nibble(address + uint32_t(i)));
        else
            c.bus.write(address + uint32_t(i), uint8_t(getNibble(reg, n)));
    }
}

// --- Group 0 -------------------------------------------------------------

[[gnu::always_inline]] inline Outcome op0(Cpu& c, uint32_t pc, Nibbles at) {
    CpuState& s = c.state;
    int x = at[1];
    switch (x) {
    case 0x0: s.hst |= HstXM; return returnFromSubroutine(s);
    case 0x1: return returnFromSubroutine(s);
    case 0x2: s.carry = true; return returnFromSubroutine(s);
    case 0x3: s.carry = false; return returnFromSubroutine(s);
    case 0x4: s.decimal = false; break;
    case 0x5: s.decimal = true; break;
    case 0x6: s.rstk.push(uint32_t(s.c & AddressMask)); break;
    case 0x7: s.c = withA(s.c, s.rstk.pop()); break;
    // The low twelve status bits are the program's working set; this and the next three transfers
    // with C leave ST12-ST15 alone.
    case 0x8: s.st &= 0xF000; break;
    case 0x9: s.c = (s.c & ~uint64_t(0xFFF)) | (s.st & 0xFFF); break;
    case 0xA: s.st = uint16_t((s.st & 0xF000) | (s.c & 0xFFF)); break;
    case 0xB: {
        uint16_t st = s.st;
        s.st = uint16_t((st & 0xF000) | (s.c & 0xFFF));
        s.c = (s.c & ~uint64_t(0xFFF)) | (st & 0xFFF);
        break;
    }
    case 0xC:
        // Carry reports the wrap and must be worked out before P changes: 15 becomes 0 with carry
        // set, anything else clears it. The decrement below mirrors this at 0.
        s.carry = s.p == 15;
        s.p = uint8_t((s.p + 1) & 0xF);
        break;
    case 0xD:
        s.carry = s.p == 0;
        s.p = uint8_t((s.p - 1) & 0xF);
        break;
    case 0xE: {
        // Codes 8..14 select an empty field whose mask is 0, so the destination keeps its value,
        // but the instruction still takes four nibbles.
        const Field& f = field(at[2], s);
        int o = at[3];
        uint64_t& dst = work(s, LogicDst[o & 7]);
        uint64_t src = work(s, LogicSrc[o & 7]);
        // The upper bit of the digit turns AND into OR over the same eight pairs: 1 is B=B&C, 9 is
        // B=B|C.
        uint64_t v = o < 8 ? (dst & src) : (dst | src);
        dst = (dst & ~f.mask) | (v & f.mask);
        return next(pc, 4);
    }
    case 0xF: {
        // The flag is cleared before the run loop looks again, which EventRecheck asks for, so a
        // key interrupt that has become due meanwhile can be noticed.
        s.inInterrupt = false;
        Outcome back = returnFromSubroutine(s);
        back.events = EventRecheck;
        return back;
    }
    }
    return next(pc, 2);
}

// --- Group 1 -------------------------------------------------------------

[[gnu::always_inline]] inline Outcome op10(Cpu& c, uint32_t pc, Nibbles at) {
    CpuState& s = c.state;
    int r = at[2];
    // Bit 3 of r picks C instead of A, and scratch drops it again: r = 10 stores C in R2, r = 13
    // stores C in R0. op11 and op12 read the digit the same way.
    scratch(s, r) = r < 8 ? s.a : s.c;
    return next(pc, 3);
}

[[gnu::always_inline]] inline Outcome op11(Cpu& c, uint32_t pc, Nibbles at) {
    CpuState& s = c.state;
    int r = at[2];
    (r < 8 ? s.a : s.c) = scratch(s, r);
    return next(pc, 3);
}

[[gnu::always_inline]] inline Outcome op12(Cpu& c, uint32_t pc, Nibbles at) {
    CpuState& s = c.state;
    int r = at[2];
    std::swap(r < 8 ? s.a : s.c, scratch(s, r));
    return next(pc, 3);
}

[[gnu::always_inline]] inline Outcome op13(Cpu& c, uint32_t pc, Nibbles at) {
    CpuState& s = c.state;
    int x = at[2];
    uint32_t& ptr = (x & 1) ? s.d1 : s.d0;
    uint64_t& reg = (x & 4) ? s.c : s.a;
    uint32_t mask = x < 8 ? AddressMask : 0xFFFF;   // the S forms move four nibbles
    // Kept for the exchange forms, because the next line overwrites the pointer. With D0 =
    // 0x12345, A = 0xABCDE and x = 10 (exchange, four nibbles) D0 becomes 0x1BCDE and A 0xA2345.
    uint32_t old = ptr;
    ptr = (ptr & ~mask) | (uint32_t(reg) & mask);
    if (x & 2)
        reg = (reg & ~uint64_t(mask)) | (old & mask);
    return next(pc, 3);
}

[[gnu::always_inline]] inline Outcome op14(Cpu& c, uint32_t pc, Nibbles at) {
    // True for 2, 3, 6 and 7: bit 3 clear means five nibbles, bit 1 set means a read. Writes and
    // the two-nibble forms go through datTransfer.
    const unsigned x = at[2];
    if ((x & 0xA) == 2) [[likely]] {
        // A=DAT0.A, A=DAT1.A, C=DAT0.A, C=DAT1.A (the inner loop's fetch)
        CpuState& s = c.state;
        uint64_t& reg = (x & 4) ? s.c : s.a;
        reg = (reg & ~uint64_t(AddressMask)) | c.bus.readNibbles((x & 1) ? s.d1 : s.d0, 5);
    } else {
        datTransfer(c, int(x & 7), 0, x < 8 ? 5 : 2);
    }
    return next(pc, 3);
}

Outcome op15(Cpu& c, uint32_t pc, Nibbles at) {
    int x = at[2];
    int n = at[3];
    if (x < 8) {
        // Below 8 the last digit is a field code, and an empty field moves nothing. From 8 on it
        // is a count less one, starting at nibble 0, so 15 moves the whole register.
        const Field& f = field(n, c.state);
        if (!f.empty)
            datTransfer(c, x, f.first, f.nibbles());
    } else {
        datTransfer(c, x & 7, 0, n + 1);
    }
    return next(pc, 4);
}

[[gnu::always_inline]] inline Outcome pointerAdd(Cpu& c, uint32_t pc, Nibbles at, uint32_t& ptr) {
    uint32_t n = at[2] + 1u;
    uint32_t sum = ptr + n;
    // The sum is formed in 32 bits, so passing the top of the address space shows before the wrap:
    // 0xFFFFE + 5 = 0x100003 sets carry and leaves 0x00003.
    c.state.carry = sum > AddressMask;
    ptr = wrap(sum);
    // The event goes out only when D0 itself advances by 5. The address comparison tells op16 from
    // op17, which share this code.
    return next(pc, 3, n == 5 && &ptr == &c.state.d0 ? EventKalAdvance : EventNone);
}
[[gnu::always_inline]] inline Outcome pointerSub(Cpu& c, uint32_t pc, Nibbles at, uint32_t& ptr) {
    uint32_t n = at[2] + 1u;
    // Compared before the subtraction, while the old pointer is still there: 2 - 5 sets carry and
    // wraps to 0xFFFFD.
    c.state.carry = ptr < n;
    ptr = wrap(ptr - n);
    return next(pc, 3);
}
[[gnu::always_inline]] inline Outcome op16(Cpu& c, uint32_t pc, Nibbles at) { return pointerAdd(c, pc, at, c.state.d0); }
[[gnu::always_inline]] inline Outcome op17(Cpu& c, uint32_t pc, Nibbles at) { return pointerAdd(c, pc, at, c.state.d1); }
[[gnu::always_inline]] inline Outcome op18(Cpu& c, uint32_t pc, Nibbles at) { return pointerSub(c, pc, at, c.state.d0); }
[[gnu::always_inline]] inline Outcome op1C(Cpu& c, uint32_t pc, Nibbles at) { return pointerSub(c, pc, at, c.state.d1); }

template <int Digits, bool D1>
[[gnu::always_inline]] inline Outcome loadPointer(Cpu& c, uint32_t pc, Nibbles at) {
    uint32_t& ptr = D1 ? c.state.d1 : c.state.d0;
    uint32_t mask = Digits == 5 ? AddressMask : ((1u << (Digits * 4)) - 1);
    // Upper digits of the pointer survive a short load: D0 = 0x12345 with the two stored digits F,
    // 0 becomes 0x1230F, as the first digit is the least significant.
    ptr = (ptr & ~mask) | at.value(2, Digits);
    return next(pc, 2 + Digits);
}

// --- Groups 2 to 7 -------------------------------------------------------

[[gnu::always_inline]] inline Outcome op2(Cpu& c, uint32_t pc, Nibbles at) {
    c.state.p = at[1];
    return next(pc, 2);
}

// LC: n+1 digits into C from nibble P upwards, the first stored digit at P.
[[gnu::always_inline]] inline Outcome op3(Cpu& c, uint32_t pc, Nibbles at) {
    CpuState& s = c.state;
    int n = at[1];
    // n is the digit count less one, hence the inclusive bound. With P = 14 and n = 3 the digits
    // land in nibbles 14, 15, 0 and 1. P itself does not move.
    for (int i = 0; i <= n; ++i)
        s.c = setNibble(s.c, s.p + i, at[2 + i]);
    return next(pc, uint32_t(n) + 3);
}

[[gnu::always_inline]] inline Outcome op4(Cpu& c, uint32_t pc, Nibbles at) { return branchIf(c, pc, at, c.state.carry, 1, 3); }
[[gnu::always_inline]] inline Outcome op5(Cpu& c, uint32_t pc, Nibbles at) { return branchIf(c, pc, at, !c.state.carry, 1, 3); }

[[gnu::always_inline]] inline Outcome op6(Cpu& c, uint32_t pc, Nibbles at) {
    // The offset counts from its own field at pc + 1, so 0xFFF (-1) jumps back to the instruction
    // itself.
    return goTo(wrap(pc + 1, signed12(at.value(1, 3))));
}
[[gnu::always_inline]] inline Outcome op7(Cpu& c, uint32_t pc, Nibbles at) {
    uint32_t ret = wrap(pc + 4);
    c.state.rstk.push(ret);
    // Unlike op6, a call counts its offset from the return address, pc + 4. op8C and op8E differ
    // in the same way.
    return goTo(wrap(ret, signed12(at.value(1, 3))));
}

// --- Group 8 -------------------------------------------------------------

Outcome op8081(Cpu& c, uint32_t pc, Nibbles at) {
    int n = at[4];
    // This form has no operand digit, so it returns with length 5 before at[5] is read as one.
    if (n == 0) {   // RSI: a key still down asks for another interrupt
        if (c.io.anyKeyDown())
            c.io.requestInterrupt();
        return next(pc, 5, EventRecheck);
    }
    int operand = at[5];
    switch (n) {
    case 1: {
        // A service sees PC at the next instruction, and may move it.
        c.state.pc = wrap(pc + 6);
        const bool halt = c.services.call(operand, c) == ServiceResult::Halt;
        // PC is taken from the state after the call, not worked out from pc, so that a jump made
        // by the service holds. A halt adds its event but leaves that PC in place.
        return goTo(c.state.pc, EventRecheck | (halt ? EventHardBreak : EventNone));
    }
    case 3: return next(pc, 6, EventHardBreak);
    default: return next(pc, 6);   // reserved: no effect
    }
}

Outcome op808(Cpu& c, uint32_t pc, Nibbles at) {
    CpuState& s = c.state;
    int x = at[3];
    switch (x) {
    case 0x0: s.interruptsEnabled = true; return next(pc, 4, EventRecheck);
    case 0x1: return op8081(c, pc, at);
    case 0x2: {   // LA, like LC into A
        int n = at[4];
        for (int i = 0; i <= n; ++i)
            s.a = setNibble(s.a, s.p + i, at[5 + i]);
        return next(pc, uint32_t(n) + 6);
    }
    // The bit number is a single digit, so these forms and the bit tests reach bits 0..15 of the
    // register.
    case 0x4: s.a &= ~(uint64_t(1) << at[4]); return next(pc, 5);
    case 0x5: s.a |= uint64_t(1) << at[4]; return next(pc, 5);
    case 0x8: s.c &= ~(uint64_t(1) << at[4]); return next(pc, 5);
    case 0x9: s.c |= uint64_t(1) << at[4]; return next(pc, 5);
    // Bit tests: a key scan looks at a key here (see Io::noteBitTested).
    case 0x6: c.io.noteBitTested(s.a, at[4]); return test(c, pc, at, ((s.a >> at[4]) & 1) == 0, 5, 7);
    case 0x7: c.io.noteBitTested(s.a, at[4]); return test(c, pc, at, ((s.a >> at[4]) & 1) != 0, 5, 7);
    case 0xA: c.io.noteBitTested(s.c, at[4]); return test(c, pc, at, ((s.c >> at[4]) & 1) == 0, 5, 7);
    case 0xB: c.io.noteBitTested(s.c, at[4]); return test(c, pc, at, ((s.c >> at[4]) & 1) != 0, 5, 7);
    // The target comes from memory: A serves as the address of five nibbles. The forms 2 and 3 of
    // op81's case B jump to the register's value itself.
    case 0xC: return goTo(c.value(uint32_t(s.a), 5));
    case 0xE: return goTo(c.value(uint32_t(s.c), 5));
    case 0xF: s.interruptsEnabled = false; break;
    default: break;   // 3 BUSCB, D BUSCD: no bus to talk to
    }
    return next(pc, 4);
}

Outcome op80(Cpu& c, uint32_t pc, Nibbles at) {
    CpuState& s = c.state;
    int x = at[2];
    switch (x) {
    // Only the lowest output nibble is replaced; the other two are carried over from the current
    // output.
    case 0x0: c.io.setOut(uint16_t((c.io.out() & 0xFF0) | (s.c & 0xF))); break;
    case 0x1: c.io.setOut(uint16_t(s.c & 0xFFF)); break;
    case 0x2: s.a = (s.a & ~uint64_t(0xFFFF)) | c.io.in(s.inInterrupt); break;
    case 0x3: s.c = (s.c & ~uint64_t(0xFFFF)) | c.io.in(s.inInterrupt); break;
    case 0x6: s.c = withA(s.c, 0); break;   // C=ID: no module in the chain
    case 0x7:
        // Sleep is refused while Io says so; execution then simply goes on, with a recheck instead
        // of EventSleep. Only the real sleep sets asleep, which goes together with the event.
        if (!c.io.maySleep())   // a key waits to be read: awake at once
            return next(pc, 3, EventRecheck);
        c.asleep = true;
        return next(pc, 3, EventSleep);
    case 0x8: return op808(c, pc, at);
    // Adds P + 1, so 1..16, to the A field. Decimal mode is passed as false and so has no effect.
    case 0x9: s.c = arith::addConstant(s.c, s.p + 1u, fieldA, false, s.carry); break;
    case 0xC: s.c = setNibble(s.c, at[3], s.p); return next(pc, 4);
    case 0xD: s.p = uint8_t(getNibble(s.c, at[3])); return next(pc, 4);
    case 0xE: s.c = setNibble(s.c, 0, 0); break;   // SREQ?: nobody requests service
    case 0xF: {
        int n = at[3];
        // P is saved first, since the next line replaces it with the nibble of C that is then
        // overwritten.
        uint8_t p = s.p;
        s.p = uint8_t(getNibble(s.c, n));
        s.c = setNibble(s.c, n, p);
        return next(pc, 4);
    }
    default: break;   // 4 UNCNFG, 5 CONFIG, A RESET, B BUSCC: the bus is fixed
    }
    return next(pc, 3);
}

Outcome op81(Cpu& c, uint32_t pc, Nibbles at) {
    CpuState& s = c.state;
    int x = at[2];
    bool sticky = false;
    switch (x) {
    case 0x0: case 0x1: case 0x2: case 0x3:
        // Cases 0..3 and 4..7 both pass x unreduced; work keeps its low two bits, so 5 rotates B
        // to the right.
        work(s, x) = arith::rotateLeftNibble(work(s, x));
        break;
    case 0x4: case 0x5: case 0x6: case 0x7:
        work(s, x) = arith::rotateRightNibble(work(s, x), sticky);
        break;
    case 0x8: {   // A=A+n / A=A-n in the field, always hex
        const Field& f = field(at[3], s);
        int r = at[4];
        unsigned k = at[5] + 1u;
        // 0..3 add to A..D and 8..11 subtract from them. Other digits change nothing, yet the
        // length stays 6.
        if (r < 4)
            work(s, r) = arith::addConstant(work(s, r), k, f, false, s.carry);
        else if (r >= 8 && r < 12)
            work(s, r) = arith::subConstant(work(s, r), k, f, false, s.carry);
        return next(pc, 6);
    }
    case 0x9: {
        const Field& f = field(at[3], s);
        int r = at[4];
        if (r < 4)
            work(s, r) = arith::shiftRightBit(work(s, r), f, sticky);
        // This form returns early and so has to record the lost bit itself; the shared check at
        // the end is not reached.
        if (sticky)
            s.hst |= HstSB;
        return next(pc, 5);
    }
    case 0xA: {
        const Field& f = field(at[3], s);
        int kind = at[4];
        int r = at[5];
        uint64_t& reg = r < 8 ? s.a : s.c;
        uint64_t& rn = scratch(s, r);
        // Kind 0 stores the field into the scratch register, 1 loads it back and 2 exchanges the
        // two. Other kinds do nothing but are still six nibbles long.
        if (kind == 0)
            rn = (rn & ~f.mask) | (reg & f.mask);
        else if (kind == 1)
            reg = (reg & ~f.mask) | (rn & f.mask);
        else if (kind == 2) {
            uint64_t t = reg;
            reg = (reg & ~f.mask) | (rn & f.mask);
            rn = (rn & ~f.mask) | (t & f.mask);
        }
        return next(pc, 6);
    }
    case 0xB: {
        int op = at[3];
        uint32_t after = wrap(pc + 4);
        uint64_t& reg = (op & 1) ? s.c : s.a;
        switch (op) {
        case 2: case 3: return goTo(uint32_t(reg) & AddressMask);
        case 4: case 5: reg = withA(reg, after); break;
        case 6: case 7: {
            // The target is read before the return address replaces it: at pc 0x100 with A =
            // 0x04000 execution goes to 0x04000 and A is left with 0x00104.
            uint32_t target = uint32_t(reg) & AddressMask;
            reg = withA(reg, after);
            return goTo(target);
        }
        default: break;
        }
        return next(pc, 4);
    }
    case 0xC: case 0xD: case 0xE: case 0xF:
        // C..F shift A..D right by one bit over the whole register, with work again reducing x.
        work(s, x) = arith::shiftRightBit(work(s, x), fieldW, sticky);
        break;
    }
    if (sticky)
        s.hst |= HstSB;
    return next(pc, 3);
}

[[gnu::always_inline]] inline Outcome op82(Cpu& c, uint32_t pc, Nibbles at) {
    // Each set bit of the digit clears that status bit: 3 clears HstXM and HstSB and keeps the
    // other two.
    c.state.hst &= uint8_t(~at[2]);
    return next(pc, 3);
}
// The branch is taken when none of the selected bits is set. The bits are left standing, so a
// program clears them with op82.
[[gnu::always_inline]] inline Outcome op83(Cpu& c, uint32_t pc, Nibbles at) { return test(c, pc, at, (c.state.hst & at[2]) == 0, 3, 5); }
[[gnu::always_inline]] inline Outcome op84(Cpu& c, uint32_t pc, Nibbles at) {
    c.state.st &= uint16_t(~(1u << at[2]));
    return next(pc, 3);
}
[[gnu::always_inline]] inline Outcome op85(Cpu& c, uint32_t pc, Nibbles at) {
    c.state.st |= uint16_t(1u << at[2]);
    return next(pc, 3);
}
[[gnu::always_inline]] inline Outcome op86(Cpu& c, uint32_t pc, Nibbles at) { return test(c, pc, at, ((c.state.st >> at[2]) & 1) == 0, 3, 5); }
[[gnu::always_inline]] inline Outcome op87(Cpu& c, uint32_t pc, Nibbles at) { return test(c, pc, at, ((c.state.st >> at[2]) & 1) != 0, 3, 5); }
[[gnu::always_inline]] inline Outcome op88(Cpu& c, uint32_t pc, Nibbles at) { return test(c, pc, at, c.state.p != at[2], 3, 5); }
[[gnu::always_inline]] inline Outcome op89(Cpu& c, uint32_t pc, Nibbles at) { return test(c, pc, at, c.state.p == at[2], 3, 5); }
[[gnu::always_inline]] inline Outcome op8A(Cpu& c, uint32_t pc, Nibbles at) { return test(c, pc, at, testFamily(c.state, at[2], fieldA), 3, 5); }
[[gnu::always_inline]] inline Outcome op8B(Cpu& c, uint32_t pc, Nibbles at) { return test(c, pc, at, testFamily(c.state, 16 + at[2], fieldA), 3, 5); }
[[gnu::always_inline]] inline Outcome op8C(Cpu& c, uint32_t pc, Nibbles at) {
    return goTo(wrap(pc + 2, signed16(at.value(2, 4))));
}
[[gnu::always_inline]] inline Outcome op8D(Cpu& c, uint32_t pc, Nibbles at) {
    // Five digits fill exactly 20 bits, so the absolute target needs no wrap.
    return goTo(at.value(2, 5));
}
[[gnu::always_inline]] inline Outcome op8E(Cpu& c, uint32_t pc, Nibbles at) {
    uint32_t ret = wrap(pc + 6);
    c.state.rstk.push(ret);
    return goTo(wrap(ret, signed16(at.value(2, 4))));
}
[[gnu::always_inline]] inline Outcome op8F(Cpu& c, uint32_t pc, Nibbles at) {
    c.state.rstk.push(wrap(pc + 7));
    return goTo(at.value(2, 5));
}

// --- Groups 9 to F: register arithmetic ----------------------------------

[[gnu::always_inline]] inline Outcome op9(Cpu& c, uint32_t pc, Nibbles at) {
    CpuState& s = c.state;
    int a = at[1];
    int x = at[2];
    // Bit 3 of the second nibble moves on to the ordered tests and the low three bits are the
    // field code: a = 10, x = 4 is test 20, A < B, in XS. The A field is reached through op8A and
    // op8B.
    return test(c, pc, at, testFamily(s, (a >= 8 ? 16 : 0) + x, field(a & 7, s)), 3, 5);
}

[[gnu::always_inline]] inline Outcome opA(Cpu& c, uint32_t pc, Nibbles at) {
    CpuState& s = c.state;
    int a = at[1];
    int x = at[2];
    // Field codes 0..7 add or decrement, and 8..15 reuse the same eight fields for clears, copies
    // and exchanges. opB splits in the same way.
    if (a < 8)
        addFamily(s, x, field(a, s));
    else
        zeroCopyFamily(s, x, field(a - 8, s));
    return next(pc, 3);
}

[[gnu::always_inline]] inline Outcome opB(Cpu& c, uint32_t pc, Nibbles at) {
    CpuState& s = c.state;
    int a = at[1];
    int x = at[2];
    if (a < 8)
        subFamily(s, x, field(a, s));
    else
        shiftFamily(s, x, field(a - 8, s));
    return next(pc, 3);
}

// The second nibble is a template argument and the field a constant, so the family's case choice
// can be settled at compile time. Adding a case to a family also changes these two-nibble forms.
template <int X> [[gnu::always_inline]] inline Outcome opC(Cpu& c, uint32_t pc, Nibbles at) { addFamily(c.state, X, fieldA); return next(pc, 2); }
template <int X> [[gnu::always_inline]] inline Outcome opD(Cpu& c, uint32_t pc, Nibbles at) { zeroCopyFamily(c.state, X, fieldA); return next(pc, 2); }
template <int X> [[gnu::always_inline]] inline Outcome opE(Cpu& c, uint32_t pc, Nibbles at) { subFamily(c.state, X, fieldA); return next(pc, 2); }
template <int X> [[gnu::always_inline]] inline Outcome opF(Cpu& c, uint32_t pc, Nibbles at) { shiftFamily(c.state, X, fieldA); return next(pc, 2); }

// --- The dispatch table, indexed by the first two nibbles ------------------

constexpr Handler ShortC[16] = {opC<0>, opC<1>, opC<2>, opC<3>, opC<4>, opC<5>, opC<6>, opC<7>,
                                opC<8>, opC<9>, opC<10>, opC<11>, opC<12>, opC<13>, opC<14>, opC<15>};
constexpr Handler ShortD[16] = {opD<0>, opD<1>, opD<2>, opD<3>, opD<4>, opD<5>, opD<6>, opD<7>,
                                opD<8>, opD<9>, opD<10>, opD<11>, opD<12>, opD<13>, opD<14>, opD<15>};
constexpr Handler ShortE[16] = {opE<0>, opE<1>, opE<2>, opE<3>, opE<4>, opE<5>, opE<6>, opE<7>,
                                opE<8>, opE<9>, opE<10>, opE<11>, opE<12>, opE<13>, opE<14>, opE<15>};
constexpr Handler ShortF[16] = {opF<0>, opF<1>, opF<2>, opF<3>, opF<4>, opF<5>, opF<6>, opF<7>,
                                opF<8>, opF<9>, opF<10>, opF<11>, opF<12>, opF<13>, opF<14>, opF<15>};
// The null entries belong to groups that handlerOf resolves through their own tables first. They
// must stay in step with its switch, or a null handler would be called.
constexpr Handler Groups[16] = {op0, nullptr, op2, op3, op4, op5, op6, op7,
                                nullptr, op9, opA, opB, nullptr, nullptr, nullptr, nullptr};
constexpr Handler Ones[16] = {op10, op11, op12, op13, op14, op15, op16, op17,
                              op18, loadPointer<2, false>, loadPointer<4, false>, loadPointer<5, false>,
                              op1C, loadPointer<2, true>, loadPointer<4, true>, loadPointer<5, true>};
constexpr Handler Eights[16] = {op80, op81, op82, op83, op84, op85, op86, op87,
                                op88, op89, op8A, op8B, op8C, op8D, op8E, op8F};

// The handler of an opcode byte (first nibble high).
constexpr Handler handlerOf(unsigned op) {
    // op must be below 256, because the default branch indexes Groups with op >> 4.
    const unsigned x = op & 0xF;
    switch (op >> 4) {
    case 0x1: return Ones[x];
    case 0x8: return Eights[x];
    case 0xC: return ShortC[x];
    case 0xD: return ShortD[x];
    case 0xE: return ShortE[x];
    case 0xF: return ShortF[x];
    default: return Groups[op >> 4];
    }
}

// A rough cost model: memory transfers and long jumps take longer.
constexpr uint8_t cyclesOf(unsigned op) {
    if (op == 0x14 || op == 0x15)
        return 18;
    if (op >= 0x60 && op < 0x80)
        return 12;
    if (op >= 0x8C && op < 0x90)
        return 14;
    // Loading a constant costs more with each digit: 4 for one digit, 19 for sixteen.
    if (op >= 0x30 && op < 0x40)
        return uint8_t(4 + (op & 0xF));
    return 6;
}

// One instruction with its handler called directly, so that the compiler
// can inline it into the run loop. The loop keeps the cycle counter in a
// register: it goes to the state only around the instructions that may call
// a native service (80x), which sees the whole CPU.
template <unsigned Op>
[[gnu::always_inline]] inline Outcome executeCounting(Cpu& c, CpuState& s, uint32_t pc, Nibbles at, uint64_t& cycles) {
    constexpr Handler handler = handlerOf(Op);
    // The cost is added before the handler runs, so a service called from 80x sees a counter that
    // includes its own instruction.
    cycles += cyclesOf(Op);
    if constexpr (Op != 0x80)
        return handler(c, pc, at);
    // s must be the state of c, since the handler reaches the counter through c. It is read back
    // afterwards, so that a change made during the call is not lost.
    s.cycles = cycles;
    const Outcome outcome = handler(c, pc, at);
    cycles = s.cycles;
    return outcome;
}

} // namespace
} // namespace corvid
