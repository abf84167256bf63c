/*
 * Turns the instruction at a 20-bit address into one line of assembler text and returns the
 * address of the next instruction. The decoders take the opcode one nibble at a time through
 * next(), which moves address_, and each nibble picks a table entry or a further decoder. They
 * store operands in field_, reg_, regName_, number_ and target_, and emit() then expands a
 * template from those members. Operands must therefore be set before emit() runs, and nibbles must
 * be read in opcode order, since some templates read digits themselves. Jump targets are shown by
 * name when the symbol list has one.
 */
#include "Disassembler.h"

#include <algorithm>
#include <cstring>

namespace qmh {
namespace {

// The upper eight entries are all "A", so a raw field nibble of 8 to 15 prints as A, while
// decoders that mask with 7 reach only the first eight.
const char *const kFields[16] = {"P", "WP", "XS", "X", "S", "M", "B", "W",
                                 "A", "A", "A", "A", "A", "A", "A", "A"};
const char *const kRegs[4] = {"A", "B", "C", "D"};
// Second operand for the register at the same index in kRegs, giving the pairs A-B, B-C, C-A and
// D-C.
const char *const kPartners[4] = {"B", "C", "A", "C"};
const char *const kRegNames[8] = {"R0", "R1", "R2", "R3", "R4", "R1", "R2", "R3"};
const char *const k13[16] = {"D0=A", "D1=A", "AD0EX", "AD1EX", "D0=C", "D1=C", "CD0EX", "CD1EX",
                             "D0=AS", "D1=AS", "AD0XS", "AD1XS", "D0=CS", "D1=CS", "CD0XS", "CD1XS"};
const char *const kDat[8] = {"DAT0=A", "DAT1=A", "A=DAT0", "A=DAT1",
                             "DAT0=C", "DAT1=C", "C=DAT0", "C=DAT1"};
// Indexed by the upper two bits of the register nibble, plus 4 for the second group. Nibbles 9 1 6
// give field WP, register C and entry 1, so the text is "?C#A.WP" before the jump part.
const char *const kTests[8] = {"?%r=%s%.%f", "?%r#%s%.%f", "?%r=0%.%f", "?%r#0%.%f",
                               "?%r>%s%.%f", "?%r<%s%.%f", "?%r>=%s%.%f", "?%r<=%s%.%f"};
// Four groups of four: the decoder picks the group and the upper two bits of the last nibble pick
// the entry in it. The order is tied to the index sums in decode().
const char *const kArith[16] = {"%r=%r+%s%.%f", "%r=%r+%r%.%f", "%s=%s+%r%.%f", "%r=%r-1%.%f",
                                "%r=0%.%f",     "%r=%s%.%f",    "%s=%r%.%f",    "%r%sEX%.%f",
                                "%r=%r-%s%.%f", "%r=%r+1%.%f",  "%s=%s-%r%.%f", "%r=%s-%r%.%f",
                                "%rSL.%f",      "%rSR%.%f",     "%r=-%r%.%f",   "%r=-%r-1%.%f"};
// Entry 14 is empty because decode0() handles that nibble itself through k0E.
const char *const k0[16] = {"RTNSXM", "RTN",   "RTNSC",  "RTNCC", "SETHEX", "SETDEC", "RSTK=C", "C=RSTK",
                            "CLRST",  "C=ST",  "ST=C",   "CSTEX", "P=P+1",  "P=P-1",  "",       "RTI"};
const char *const k0E[4] = {"%r=%r&%s%.%f", "%s=%s&%r%.%f", "%r=%r!%s%.%f", "%s=%s!%r%.%f"};
const char *const k800[8] = {"OUT=CS", "OUT=C", "A=IN", "C=IN", "UNCNFG", "CONFIG", "C=ID", "SHUTDN"};
const char *const kBitOps[8] = {"ABIT=0%.%x", "ABIT=1%.%x", "?ABIT=0%.%x", "?ABIT=1%.%x",
                                "CBIT=0%.%x", "CBIT=1%.%x", "?CBIT=0%.%x", "?CBIT=1%.%x"};
const char *const k81Shifts[8] = {"ASLC", "BSLC", "CSLC", "DSLC", "ASRC", "BSRC", "CSRC", "DSRC"};
const char *const k81Srb[4] = {"ASRB", "BSRB", "CSRB", "DSRB"};
const char *const k818Add[4] = {"A=A+%X", "B=B+%X", "C=C+%X", "D=D+%X"};
const char *const k818Sub[4] = {"A=A-%X", "B=B-%X", "C=C-%X", "D=D-%X"};
const char *const k819[4] = {"ASRB%.%f", "BSRB%.%f", "CSRB%.%f", "DSRB%.%f"};
// The first two entries only keep the index equal to the nibble; decode81() does not look them up.
const char *const k81B[8] = {"", "", "PC=A", "PC=C", "A=PC", "C=PC", "APCEX", "CPCEX"};
const char *const kSt[6] = {"ST=0%.%x", "ST=1%.%x", "?ST=0%.%x", "?ST=1%.%x", "?P#%x", "?P=%x"};
const char *const kHstNames[4] = {"XM", "SB", "SR", "MP"};
const char kHex[] = "0123456789ABCDEF";
constexpr uint32_t kFieldA = 15;

// The group must be 0 to 2. Bit 3 of n chooses A or C as the partner, and the caller puts the low
// three bits in regName_: group 2 with n = 9 gives "C%tEX", printed as "CR1EX".
const char *RegisterNameTemplate(uint32_t group, uint32_t n)
{
    static const char *const kLow[3] = {"%t=A", "A=%t", "A%tEX"};
    static const char *const kHigh[3] = {"%t=C", "C=%t", "C%tEX"};
    return n < 8 ? kLow[group] : kHigh[group];
}

} // namespace

// The first name given for an address wins, as try_emplace leaves an existing entry alone. A null
// name is stored as an empty string.
void SymbolList::add(uint32_t address, const char *name)
{
    names_.try_emplace(address + base_, name ? name : "");
}

const std::string *SymbolList::find(uint32_t address) const
{
    auto it = names_.find(address);
    return it == names_.end() ? nullptr : &it->second;
}

// Returns the bytes used, terminator included. A missing name gives 1 and an empty string; a null
// or zero-size buffer also gives 1, but nothing is written. Long names are cut: "ABCDEF" with
// bufSize 4 stores "ABC" and returns 4.
uint32_t CopySymbolName(const SymbolList &symbols, uint32_t address, uint32_t bufSize, char *buf)
{
    if (bufSize == 0 || !buf)
        return 1;
    const std::string *name = symbols.find(address);
    if (!name) {
        buf[0] = 0;
        return 1;
    }
    const uint64_t n = std::min<uint64_t>(name->size() + 1, bufSize);
    std::memcpy(buf, name->data(), n - 1);
    buf[n - 1] = 0;
    return static_cast<uint32_t>(n);
}

// Uses only the low four bits of what the reader returns and wraps from 0xFFFFF to 0. Every call
// consumes a nibble, so an extra or missing call shifts the rest of the decoding.
uint32_t Disassembler::next()
{
    const uint32_t value = read_(address_ & 0xFFFFF) & 0xF;
    address_ = (address_ + 1) & 0xFFFFF;
    return value;
}

// The lowest nibble comes first in memory. Flipping the sign bit and subtracting it extends the
// sign: nibbles E F give 0xFE, then 0x7E, then 0x7E - 0x80 = -2. The count must be 1 to 8 for the
// shifts to stay in range.
uint32_t Disassembler::readSigned(int nibbles)
{
    uint32_t value = 0;
    for (int i = 0; i < nibbles; ++i)
        value |= next() << (4 * i);
    const uint32_t sign = 1u << (4 * nibbles - 1);
    return (value ^ sign) - sign; // two's complement in 32 bits
}

// Characters past the limit are dropped while decoding goes on, so the returned address does not
// depend on the buffer size.
void Disassembler::put(char c)
{
    if (pos_ < limit_)
        out_[pos_++] = c;
}

void Disassembler::put(const char *text)
{
    while (*text)
        put(*text++);
}

void Disassembler::emitHexDigit(uint32_t value) { put(kHex[value & 0xF]); }

// Digits are stored lowest first, so the array is filled from its end. They are read even when
// they do not fit, because address_ must still move past them. The count may not exceed 16, the
// size of the array.
void Disassembler::emitDigits(int count)
{
    char digits[16];
    for (int i = 0; i < count; ++i)
        digits[count - 1 - i] = kHex[next()];
    if (pos_ + count <= limit_) // the group goes out whole or not at all
        for (int i = 0; i < count; ++i)
            put(digits[i]);
}

// Expands the % codes from the current operand members. A digit code such as %5 reads that many
// nibbles from the instruction, so its place in the template matters. %x prints number_ in decimal
// and %X prints number_ + 1, for counts stored one lower than their value.
void Disassembler::emit(const char *templ)
{
    for (const char *p = templ; *p; ++p) {
        if (*p != '%') {
            put(*p);
            continue;
        }
        const char code = *++p;
        if (!code)
            break;
        switch (code) {
        case '.': put('.'); break;
        case '_': put('\t'); break;
        case 'f': put(kFields[field_ & 15]); break;
        case 'r': put(kRegs[reg_ & 3]); break;
        case 's': put(kPartners[reg_ & 3]); break;
        case 't': put(kRegNames[regName_ & 7]); break;
        case 'x': put(std::to_string(number_).c_str()); break;
        case 'X': put(std::to_string(number_ + 1).c_str()); break;
        case 'a': {
            // Targets are computed modulo 2^32, so a backward jump past address 0 becomes a valid
            // 20-bit address only through this mask.
            const uint32_t target = target_ & 0xFFFFF;
            if (const std::string *name = symbols_.find(target)) {
                put(name->c_str());
            } else {
                put('#');
                for (int shift = 16; shift >= 0; shift -= 4)
                    emitHexDigit(target >> shift);
            }
            break;
        }
        default:
            if (code >= '0' && code <= '9')
                emitDigits(code - '0');
            break;
        }
    }
}

void Disassembler::unknown(const char *pattern)
{
    put("Unkown:");
    put(pattern);
}

// Reads the two-nibble jump that follows a test, so the test text must be emitted first. The
// offset counts from its own first nibble: at 0x00105, an offset of 0x10 leads to 0x00115. Zero
// means return instead of jump.
void Disassembler::goyes()
{
    const uint32_t at = address_;
    const int32_t offset = static_cast<int32_t>(readSigned(2));
    if (offset == 0) {
        put(" RTNYES");
        return;
    }
    target_ = at + static_cast<uint32_t>(offset);
    emit(" GOYES %a");
}

uint32_t Disassembler::disassemble(uint32_t address, uint32_t bufSize, char *buf)
{
    address_ = address & 0xFFFFF;
    out_ = buf;
    // One byte is kept for the terminator. The cast comes before the subtraction so that a size of
    // 0 gives -1 and not a huge limit; a null buffer gets the same limit.
    limit_ = buf ? static_cast<int64_t>(bufSize) - 1 : -1;
    pos_ = 0;
    // Clears the operands so that none carries over from the previous call.
    field_ = reg_ = regName_ = number_ = target_ = 0;
    decode();
    if (buf && bufSize > 0)
        buf[pos_] = 0;
    return address_;
}

void Disassembler::decode()
{
    const uint32_t n0 = next();
    switch (n0) {
    case 0x0: decode0(); return;
    case 0x1: decode1(); return;
    case 0x2:
        number_ = next();
        emit("P=%_#%x");
        return;
    case 0x3: {
        number_ = next();
        // The count nibble is one less than the number of digits: 4 prints "LC(5)" and reads five
        // digits, seven nibbles in all.
        emit("LC(%X)%_#");
        emitDigits(static_cast<int>(number_) + 1);
        return;
    }
    case 0x4:
    case 0x5: {
        // Saved before the offset is read, because the jump counts from the offset field and not
        // from the next instruction.
        const uint32_t at = address_;
        const int32_t offset = static_cast<int32_t>(readSigned(2));
        if (offset == 0) {
            put(n0 == 4 ? "RTNC" : "RTNNC");
            return;
        }
        target_ = at + static_cast<uint32_t>(offset);
        emit(n0 == 4 ? "GOC%_%a" : "GONC%_%a");
        return;
    }
    case 0x6: {
        const uint32_t at = address_;
        const int32_t offset = static_cast<int32_t>(readSigned(3));
        // An offset of 3 lands just behind this four-nibble instruction, and 4 skips one nibble
        // more. For NOP5 the returned address is still only four nibbles on, so the skipped nibble
        // is decoded by the next call.
        if (offset == 3) {
            put("NOP4");
        } else if (offset == 4) {
            put("NOP5");
        } else {
            target_ = at + static_cast<uint32_t>(offset);
            emit("GOTO%_%a");
        }
        return;
    }
    case 0x7: {
        const int32_t offset = static_cast<int32_t>(readSigned(3));
        // Calls count from the address after the offset, unlike GOTO. With the opcode at 0x100 and
        // an offset of 0x10, GOTO leads to 0x111 and GOSUB to 0x114.
        target_ = address_ + static_cast<uint32_t>(offset);
        emit("GOSUB%_%a");
        return;
    }
    case 0x8: decode8(); return;
    case 0x9: {
        const uint32_t f = next(), x = next();
        // Bit 3 of the field nibble is not part of the field; it selects the second group of four
        // tests.
        field_ = f & 7;
        reg_ = x & 3;
        emit(kTests[(f > 7 ? 4 : 0) + (x >> 2)]);
        goyes();
        return;
    }
    case 0xA:
    case 0xB: {
        const uint32_t f = next(), x = next();
        field_ = f & 7;
        reg_ = x & 3;
        emit(kArith[(n0 == 0xB ? 8 : 0) + (f > 7 ? 4 : 0) + (x >> 2)]);
        return;
    }
    default: { // C, D, E, F
        const uint32_t x = next();
        field_ = kFieldA;
        reg_ = x & 3;
        // Each of the four opcodes owns one group, always with field A. Nibbles D 6 give entry 4 +
        // 1 = 5 and register C, so the text is "C=A.A".
        emit(kArith[4 * (n0 - 0xC) + (x >> 2)]);
        return;
    }
    }
}

void Disassembler::decode0()
{
    const uint32_t n1 = next();
    if (n1 != 0xE) {
        put(k0[n1]);
        return;
    }
    // Kept unmasked, so that nibble F selects field A in kFields.
    field_ = next();
    const uint32_t x = next();
    reg_ = x & 3;
    emit(k0E[x >> 2]);
}

void Disassembler::decode1()
{
    const uint32_t n1 = next();
    switch (n1) {
    case 0x0:
    case 0x1:
    case 0x2: {
        const uint32_t n = next();
        regName_ = n & 7;
        emit(RegisterNameTemplate(n1, n));
        return;
    }
    case 0x3: put(k13[next()]); return;
    case 0x4: {
        const uint32_t n = next();
        put(kDat[n & 7]);
        put(n < 8 ? ".A" : ".B");
        return;
    }
    case 0x5: {
        const uint32_t k = next(), n = next();
        put(kDat[k & 7]);
        // Bit 3 of k decides whether n is a field or a nibble count less one: 1 5 9 3 prints
        // "DAT1=A.4".
        if (k < 8) {
            field_ = n;
            emit("%.%f");
        } else {
            number_ = n;
            emit("%.%X");
        }
        return;
    }
    case 0x6:
    case 0x7:
    case 0x8:
    case 0xC: {
        number_ = next();
        emit(n1 == 0x6 ? "D0=D0+%X" : n1 == 0x7 ? "D1=D1+%X" : n1 == 0x8 ? "D0=D0-%X" : "D1=D1-%X");
        return;
    }
    case 0x9: emit("D0=(2)%_#%2"); return;
    case 0xA: emit("D0=(4)%_#%4"); return;
    case 0xB: emit("D0=(5)%_#%5"); return;
    case 0xD: emit("D1=(2)%_#%2"); return;
    case 0xE: emit("D1=(4)%_#%4"); return;
    default: emit("D1=(5)%_#%5"); return;
    }
}

void Disassembler::decode80()
{
    const uint32_t n2 = next();
    if (n2 < 8) {
        put(k800[n2]);
        return;
    }
    switch (n2) {
    // Each branch of the inner switch returns, so control does not run on into case 9.
    case 0x8: {
        const uint32_t n3 = next();
        switch (n3) {
        case 0x0: put("INTON"); return;
        case 0x1: {
            const uint32_t n4 = next();
            if (n4 == 0) {
                put("RSI");
            } else {
                unknown("8081");
                emitHexDigit(n4);
            }
            return;
        }
        case 0x2:
            number_ = next();
            emit("LA(%X)%_#");
            emitDigits(static_cast<int>(number_) + 1);
            return;
        case 0x3: put("BUSCB"); return;
        case 0xC: put("PC=(A)"); return;
        case 0xD: put("BUSCD"); return;
        case 0xE: put("PC=(C)"); return;
        case 0xF: put("INTOFF"); return;
        default: { // 4-B: bit operations
            const uint32_t op = n3 - 4;
            number_ = next();
            emit(kBitOps[op]);
            // These four entries of kBitOps are tests and carry a jump offset. Without reading it,
            // the next instruction would start two nibbles too early.
            if (op == 2 || op == 3 || op == 6 || op == 7)
                goyes();
            return;
        }
        }
    }
    case 0x9: put("C+P+1"); return;
    case 0xA: put("RESET"); return;
    case 0xB: put("BUSCC"); return;
    case 0xE: put("SREQ?"); return;
    case 0xC: number_ = next(); emit("C=P%.%x"); return;
    case 0xD: number_ = next(); emit("P=C%.%x"); return;
    default: number_ = next(); emit("CPEX%.%x"); return;
    }
}

void Disassembler::decode81()
{
    const uint32_t n2 = next();
    if (n2 < 8) {
        put(k81Shifts[n2]);
        return;
    }
    if (n2 >= 0xC) {
        put(k81Srb[n2 - 0xC]);
        return;
    }
    switch (n2) {
    case 0x8: {
        field_ = next();
        // All three operand nibbles are read before k is judged, so an unknown operation is as
        // long as a known one.
        const uint32_t k = next();
        number_ = next();
        if (k < 4) {
            emit(k818Add[k]);
        } else if (k >= 8 && k < 12) {
            emit(k818Sub[k - 8]);
        } else {
            unknown("818X");
            emitHexDigit(k);
            put('X');
        }
        return;
    }
    case 0x9: {
        field_ = next();
        const uint32_t k = next();
        if (k < 4) {
            emit(k819[k]);
        } else {
            unknown("819X");
            emitHexDigit(k);
        }
        return;
    }
    case 0xA: {
        field_ = next();
        const uint32_t k = next();
        if (k < 3) {
            // The register nibble is read only for a known group; an unknown one ends after k.
            const uint32_t n = next();
            regName_ = n & 7;
            emit(RegisterNameTemplate(k, n));
            emit("%.%f");
        } else {
            unknown("81AX");
            emitHexDigit(k);
        }
        return;
    }
    default: { // B
        const uint32_t k = next();
        if (k >= 2 && k <= 7) {
            put(k81B[k]);
        } else {
            unknown("81B");
            emitHexDigit(k);
        }
        return;
    }
    }
}

void Disassembler::decode8()
{
    const uint32_t n1 = next();
    switch (n1) {
    case 0x0: decode80(); return;
    case 0x1: decode81(); return;
    case 0x2:
    case 0x3: {
        const uint32_t n = next();
        if (n1 == 0x2) {
            if (n == 0) {
                put("NOP3");
            } else if (n == 15) {
                put("CLRHST");
            } else {
                bool first = true;
                // Lists one part per set bit, lowest first: n = 5 prints "XM=0 SR=0". The test
                // form below joins the parts with '&' instead.
                for (int bit = 0; bit < 4; ++bit)
                    if (n & (1u << bit)) {
                        if (!first)
                            put(' ');
                        put(kHstNames[bit]);
                        put("=0");
                        first = false;
                    }
            }
            return;
        }
        if (n == 0) {
            put("?0=0");
        } else {
            put('?');
            bool first = true;
            for (int bit = 0; bit < 4; ++bit)
                if (n & (1u << bit)) {
                    if (!first)
                        put('&');
                    put(kHstNames[bit]);
                    put("=0");
                    first = false;
                }
        }
        // The offset follows the test even when no bit is set, so it is read in both cases.
        goyes();
        return;
    }
    case 0x4:
    case 0x5:
    case 0x6:
    case 0x7:
    case 0x8:
    case 0x9: {
        const uint32_t op = n1 - 4;
        number_ = next();
        emit(kSt[op]);
        // Entries 0 and 1 of kSt set a bit; the rest are tests followed by a jump.
        if (op >= 2)
            goyes();
        return;
    }
    case 0xA:
    case 0xB: {
        const uint32_t x = next();
        field_ = kFieldA;
        reg_ = x & 3;
        emit(kTests[(n1 == 0xB ? 4 : 0) + (x >> 2)]);
        goyes();
        return;
    }
    case 0xC:
    case 0xE: {
        const uint32_t at = address_;
        const int32_t offset = static_cast<int32_t>(readSigned(4));
        // GOLONG counts from the offset field, GOSUBL from the address behind it. address_ has
        // already moved on because readSigned() ran first.
        target_ = (n1 == 0xC ? at : address_) + static_cast<uint32_t>(offset);
        emit(n1 == 0xC ? "GOLONG%_%a" : "GOSUBL%_%a");
        return;
    }
    default: { // D, F: absolute
        // An absolute address of five nibbles, lowest first: 5 4 3 2 1 gives 0x12345.
        uint32_t value = 0;
        for (int i = 0; i < 5; ++i)
            value |= next() << (4 * i);
        target_ = value;
        emit(n1 == 0xD ? "GOVLNG%_%a" : "GOSBVL%_%a");
        return;
    }
    }
}

} // namespace qmh
