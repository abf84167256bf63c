/*
 * Turns one CPU instruction, given as a run of nibbles, into a line of text and moves the address
 * past it. Decode switches on the first nibble and hands the crowded families to the Group
 * methods, which switch on later nibbles in the same way. Each path sets the instruction's length
 * as well as its text, because DesasmInstr advances by that length even when the text is empty.
 * Jump targets pass through Target, which also collects them in the caller's label list.
 */
#include "Desasm.h"

#include "Utils.h"

namespace {

// The mnemonic vocabulary. An empty entry prints nothing.
constexpr const char* FieldText[16] = {
    ".P", ".WP", ".XS", ".X", ".S", ".M", ".B", ".W", "", "", "", "", "", "", "", ".A"};
// Entry 14 is empty because Group0 decodes that nibble as the longer logic instructions.
constexpr const char* Op0Text[16] = {
    "RTNSXM", "RTN", "RTNSC", "RTNCC", "SETHEX", "SETDEC", "RSTK=C", "C=RSTK",
    "CLRST", "C=ST", "ST=C", "CSTEX", "P+1", "P-1", "", "RTI"};
constexpr const char* Op13Text[16] = {
    "D0=A", "D1=A", "AD0EX", "AD1EX", "D0=C", "D1=C", "CD0EX", "CD1EX",
    "D0=AS", "D1=AS", "AD0XS", "AD1XS", "D0=CS", "D1=CS", "CD0XS", "CD1XS"};
constexpr const char* DatText[8] = {
    "DAT0=A", "DAT1=A", "A=DAT0", "A=DAT1", "DAT0=C", "DAT1=C", "C=DAT0", "C=DAT1"};
constexpr const char* AddText[16] = {
    "A+B", "B+C", "C+A", "D+C", "A+A", "B+B", "C+C", "D+D",
    "B+A", "C+B", "A+C", "C+D", "A-1", "B-1", "C-1", "D-1"};
constexpr const char* ZeroCopyText[16] = {
    "A=0", "B=0", "C=0", "D=0", "A=B", "B=C", "C=A", "D=C",
    "B=A", "C=B", "A=C", "C=D", "ABEX", "BCEX", "ACEX", "CDEX"};
constexpr const char* SubText[16] = {
    "A-B", "B-C", "C-A", "D-C", "A+1", "B+1", "C+1", "D+1",
    "B-A", "C-B", "A-C", "C-D", "A=B-A", "B=C-B", "C=A-C", "D=C-D"};
constexpr const char* ShiftText[16] = {
    "ASL", "BSL", "CSL", "DSL", "ASR", "BSR", "CSR", "DSR",
    "A=-A", "B=-B", "C=-C", "D=-D", "A=-A-1", "B=-B-1", "C=-C-1", "D=-D-1"};
// Two halves of 16: equality and zero tests first, order comparisons second. Callers add 16 to
// reach the second half, so entries can't move between the halves.
constexpr const char* TestText[32] = {
    "?B=A", "?C=B", "?A=C", "?C=D", "?B#A", "?C#B", "?A#C", "?C#D",
    "?A=0", "?B=0", "?C=0", "?D=0", "?A#0", "?B#0", "?C#0", "?D#0",
    "?A>B", "?B>C", "?C>A", "?D>C", "?A<B", "?B<C", "?C<A", "?D<C",
    "?A>=B", "?B>=C", "?C>=A", "?D>=C", "?A<=B", "?B<=C", "?C<=A", "?D<=C"};
constexpr const char* LogicText[16] = {
    "A&&B", "B&&C", "C&&A", "D&&C", "B&&A", "C&&B", "A&&C", "C&&D",
    "A!B", "B!C", "C!A", "D!C", "B!A", "C!B", "A!C", "C!D"};
constexpr const char* Op80Text[16] = {
    "OUT=CS", "OUT=C", "A=IN", "C=IN", "UNCNFG", "CONFIG", "C=ID", "SHUTDN",
    "", "C+P+1", "RESET", "BUSCC", "C=P", "P=C", "SREQ?", "CPEX"};
constexpr const char* Op808Text[16] = {
    "INTON", "RSI", "LA ", "BUSCB", "ABIT=0", "ABIT=1", "?ABIT=0", "?ABIT=1",
    "CBIT=0", "CBIT=1", "?CBIT=0", "?CBIT=1", "PC=(A)", "BUSCD", "PC=(C)", "INTOFF"};
constexpr const char* Op81Text[16] = {
    "ASLC", "BSLC", "CSLC", "DSLC", "ASRC", "BSRC", "CSRC", "DSRC",
    "", "", "", "", "ASRB.W", "BSRB.W", "CSRB.W", "DSRB.W"};
constexpr const char* Op818Text[16] = {
    "A=A+", "B=B+", "C=C+", "D=D+", "", "", "", "",
    "A=A-", "B=B-", "C=C-", "D=D-", "", "", "", ""};
constexpr const char* Op819Text[16] = {
    "ASRB", "BSRB", "CSRB", "DSRB", "", "", "", "", "", "", "", "", "", "", "", ""};
constexpr const char* Op81BText[16] = {
    "", "", "PC=A", "PC=C", "A=PC", "C=PC", "APCEX", "CPCEX", "", "", "", "", "", "", "", ""};
constexpr const char* Op8081Text[16] = {
    "RSI", "LOADFile", "SAVEFile", "DebugBreak", "", "", "", "", "", "", "", "", "", "", "", ""};

constexpr uint32_t AddressMask = 0xFFFFF;

// One instruction being decoded: the nibble run, the address on entry and
// the optional jump-target list.
class InstrDecoder {
public:
    InstrDecoder(std::span<const uint8_t> nibbles, uint32_t address, QByteArrayList* labels)
        : nibbles_(nibbles), address_(address & AddressMask), labels_(labels) {}

    // Text of the instruction; its length goes to `length`.
    QByteArray Decode(int& length);

private:
    // N[i]; past the end of the run a nibble reads as 0.
    uint32_t N(int i) const { return i < static_cast<int>(nibbles_.size()) ? nibbles_[i] & 0xF : 0; }
    // The k-nibble number stored least significant nibble first at N[i].
    uint32_t NibField(int i, int k) const {
        uint32_t v = 0;
        for (int j = k - 1; j >= 0; --j)
            v = (v << 4) | N(i + j);
        return v;
    }
    // n digits from N[first], last stored nibble first (LC, LA).
    QByteArray Digits(int first, int n) const {
        QByteArray s;
        for (int j = first + n - 1; j >= first; --j)
            s += "0123456789ABCDEF"[N(j)];
        return s;
    }
    // Takes a signed 64-bit value so that a jump below zero wraps within 20 bits: -16 becomes
    // FFFF0. The label gets the same text that is printed, without the dot or arrow that
    // RelJumpText adds.
    QByteArray Target(int64_t target) {
        const QByteArray text = IntToHexN(5, target & AddressMask);
        if (labels_)
            labels_->append(text);
        return text;
    }
    // Relative offset of 2 nibbles stored at N[i], counted from the offset field.
    QByteArray RelJumpText(int i) {
        const uint32_t o = NibField(i, 2);
        // A zero offset means return instead of jump, so no label is recorded.
        if (o == 0)
            return " RTY";
        // Sign-extends the byte: 0x80 is 128 - 256 = -128. With the field at nibble 1 of an
        // instruction at 00100, the target is 100 + 1 - 80 hex = 00081.
        const int64_t offset = o < 128 ? o : static_cast<int64_t>(o) - 256;
        const QByteArray text = "." + Target(address_ + i + offset);
        // Position 1 is the plain GOC and GONC form; elsewhere the jump follows a test's text and
        // needs the arrow.
        return i == 1 ? text : " -> " + text;
    }
    static QByteArray Dec(uint32_t v) { return QByteArray::number(v); }
    // Two's complement sign extension: 0xFFF gives -1 and 0x7FF stays 2047.
    static int64_t S12(uint32_t v) { return v < 0x800 ? v : static_cast<int64_t>(v) - 0x1000; }
    static int64_t S16(uint32_t v) { return v < 0x8000 ? v : static_cast<int64_t>(v) - 0x10000; }
    // Mnemonic plus suffix, or nothing when the table has no mnemonic there.
    static QByteArray Named(const char* mnemonic, const QByteArray& rest) {
        return *mnemonic ? mnemonic + rest : QByteArray();
    }

    // Scratch register moves: op 0 Rn=A, 1 A=Rn, 2 ARnEX; a register nibble of
    // 8 or more names C and register n - 8. Other ops give nothing.
    static QByteArray ScratchMove(uint32_t op, uint32_t r, const char* field) {
        const bool fromA = r < 8;
        const QByteArray reg = Dec(fromA ? r : r - 8);
        switch (op) {
        case 0:
            return "R" + reg + (fromA ? "=A" : "=C") + field;
        case 1:
            return (fromA ? "A=R" : "C=R") + reg + field;
        case 2:
            return (fromA ? "AR" : "CR") + reg + "EX" + field;
        default:
            return {};
        }
    }

    QByteArray Group0(int& length);
    QByteArray Group1(int& length);
    QByteArray Group8(int& length);
    QByteArray Group80(int& length);
    QByteArray Group808(int& length);
    QByteArray Group81(int& length);

    std::span<const uint8_t> nibbles_;
    uint32_t address_;
    QByteArrayList* labels_;
};

QByteArray InstrDecoder::Decode(int& length)
{
    const uint32_t a = N(1);
    const uint32_t x = N(2);
    switch (N(0)) {
    case 0x0:
        return Group0(length);
    case 0x1:
        return Group1(length);
    case 0x2:
        length = 2;
        return "P=" + Dec(a);
    case 0x3:
        // The digit count is stored less one, so nibbles 3 2 1 2 3 are 5 long and print LC 321.
        length = a + 3;
        return "LC " + Digits(2, a + 1);
    case 0x4:
    case 0x5: {
        length = 3;
        const bool carry = N(0) == 4;
        // Must be tested before RelJumpText, which would print RTY for a zero offset instead of
        // these return mnemonics.
        if (NibField(1, 2) == 0)
            return carry ? "RTNC" : "RTNNC";
        return (carry ? "GOC " : "GONC ") + RelJumpText(1);
    }
    case 0x6:
        length = 4;
        // The offset counts from its own field at nibble 1, so an offset of 3 reaches the next
        // instruction. GOSUB below counts from the instruction's end instead.
        return "GOTO " + Target(address_ + 1 + S12(NibField(1, 3)));
    case 0x7:
        length = 4;
        return "GOSUB " + Target(address_ + 4 + S12(NibField(1, 3)));
    case 0x8:
        return Group8(length);
    case 0x9:
        length = 5;
        // The top bit of the field nibble picks the test half and the rest names the field: 9 9 0
        // begins ?A>B.WP. The jump offset sits in nibbles 3 and 4.
        return (a < 8 ? TestText[x] + QByteArray(FieldText[a])
                      : TestText[16 + x] + QByteArray(FieldText[a - 8]))
               + RelJumpText(3);
    case 0xA:
        length = 3;
        return a < 8 ? AddText[x] + QByteArray(FieldText[a])
                     : ZeroCopyText[x] + QByteArray(FieldText[a - 8]);
    case 0xB:
        length = 3;
        return a < 8 ? SubText[x] + QByteArray(FieldText[a])
                     : ShiftText[x] + QByteArray(FieldText[a - 8]);
    // From here to the end of the switch the field is fixed to A, so the second nibble goes
    // straight to the operation and two nibbles suffice.
    case 0xC:
        length = 2;
        return AddText[a] + QByteArray(".A");
    case 0xD:
        length = 2;
        return ZeroCopyText[a] + QByteArray(".A");
    case 0xE:
        length = 2;
        return SubText[a] + QByteArray(".A");
    default:
        length = 2;
        return ShiftText[a] + QByteArray(".A");
    }
}

QByteArray InstrDecoder::Group0(int& length)
{
    const uint32_t x = N(1);
    if (x != 0xE) {
        length = 2;
        return Op0Text[x];
    }
    length = 4;
    // The field comes before the operation: 0 E F 0 reads A&&B.A.
    return LogicText[N(3)] + QByteArray(FieldText[N(2)]);
}

QByteArray InstrDecoder::Group1(int& length)
{
    const uint32_t r = N(2);
    const bool fromA = r < 8;
    // Default length for this family; the cases that carry more nibbles overwrite it.
    length = 3;
    switch (N(1)) {
    case 0x0:
    case 0x1:
    case 0x2:
        return ScratchMove(N(1), r, ".W");
    case 0x3:
        return Op13Text[r];
    case 0x4:
        // The register nibble's top bit selects the width here: 1 4 0 is DAT0=A.A and 1 4 8 is
        // DAT0=A.B.
        return fromA ? DatText[r] + QByteArray(".A") : DatText[r - 8] + QByteArray(".B");
    case 0x5:
        length = 4;
        // Below 8 the last nibble is a field code; from 8 up it is a nibble count stored less one,
        // so 1 5 8 3 prints DAT0=A.4.
        return fromA ? DatText[r] + QByteArray(FieldText[N(3)])
                     : DatText[r - 8] + ("." + Dec(N(3) + 1));
    case 0x6:
        // The constant is stored less one, giving 1 to 16; the other pointer additions and
        // subtractions below do the same.
        return "D0+" + Dec(r + 1);
    case 0x7:
        return "D1+" + Dec(r + 1);
    case 0x8:
        return "D0-" + Dec(r + 1);
    case 0xC:
        return "D1-" + Dec(r + 1);
    case 0x9:
    case 0xD:
        length = 4;
        return (N(1) == 0x9 ? "D0=" : "D1=") + IntToHexN(2, NibField(2, 2));
    case 0xA:
    case 0xE:
        length = 6;
        return (N(1) == 0xA ? "D0=" : "D1=") + IntToHexN(4, NibField(2, 4));
    default:  // B, F
        length = 7;
        // The digits are stored lowest first: nibbles 1 B 5 4 3 2 1 print D0=12345.
        return (N(1) == 0xB ? "D0=" : "D1=") + IntToHexN(5, NibField(2, 5));
    }
}

QByteArray InstrDecoder::Group8(int& length)
{
    const uint32_t n = N(2);
    switch (N(1)) {
    case 0x0:
        return Group80(length);
    case 0x1:
        return Group81(length);
    case 0x2:
        length = 3;
        return "HST=0." + Dec(n);
    case 0x3:
        length = 5;
        return "?HST=0." + Dec(n) + RelJumpText(3);
    case 0x4:
        length = 3;
        return "ST=0." + Dec(n);
    case 0x5:
        length = 3;
        return "ST=1." + Dec(n);
    case 0x6:
        length = 5;
        return "?ST=0." + Dec(n) + RelJumpText(3);
    // In this and the other five-nibble tests the offset field starts at nibble 3, and a zero
    // offset prints RTY.
    case 0x7:
        length = 5;
        return "?ST=1." + Dec(n) + RelJumpText(3);
    case 0x8:
        length = 5;
        return "?P#" + Dec(n) + RelJumpText(3);
    case 0x9:
        length = 5;
        return "?P=" + Dec(n) + RelJumpText(3);
    case 0xA:
        length = 5;
        return TestText[n] + QByteArray(".A") + RelJumpText(3);
    case 0xB:
        length = 5;
        return TestText[16 + n] + QByteArray(".A") + RelJumpText(3);
    case 0xC:
        length = 6;
        // As with GOTO and GOSUB, this long jump counts from its offset field and GOSUBL from the
        // end of its six nibbles.
        return "GOTOL " + Target(address_ + 2 + S16(NibField(2, 4)));
    case 0xD:
        length = 7;
        // An absolute address, so neither the sign nor the instruction's own address comes into
        // it.
        return "GOVLNG " + Target(NibField(2, 5));
    case 0xE:
        length = 6;
        return "GOSUBL " + Target(address_ + 6 + S16(NibField(2, 4)));
    default:
        length = 7;
        return "GOSBVL " + Target(NibField(2, 5));
    }
}

QByteArray InstrDecoder::Group80(int& length)
{
    const uint32_t x = N(2);
    switch (x) {
    case 0x8:
        return Group808(length);
    case 0xC:
    case 0xD:
    case 0xF:
        length = 4;
        // These three name one nibble of C, which the fourth nibble supplies.
        return Op80Text[x] + ("." + Dec(N(3)));
    default:
        length = 3;
        return Op80Text[x];
    }
}

QByteArray InstrDecoder::Group808(int& length)
{
    const uint32_t x = N(3);
    const uint32_t b = N(4);
    switch (x) {
    case 0x1:
        // RSI is 5 nibbles in the CPU; the emulators' own services carry one operand nibble.
        length = b == 0 ? 5 : 6;
        return Op8081Text[b];
    case 0x2:
        // Five nibbles of opcode and count come before b + 1 digits, so b = 0 is six nibbles long
        // with a single digit.
        length = b + 6;
        return "LA " + Digits(5, b + 1);
    case 0x4:
    case 0x5:
    case 0x8:
    case 0x9:
        length = 5;
        return Op808Text[x] + ("." + Dec(b));
    case 0x6:
    case 0x7:
    case 0xA:
    case 0xB:
        // The bit number takes nibble 4, so the offset field and the base of the jump are at
        // nibble 5.
        length = 7;
        return Op808Text[x] + ("." + Dec(b)) + RelJumpText(5);
    default:  // 0, 3, C, D, E, F
        length = 4;
        return Op808Text[x];
    }
}

QByteArray InstrDecoder::Group81(int& length)
{
    const uint32_t x = N(2);
    const uint32_t f = N(3);
    switch (x) {
    case 0x8:
        length = 6;
        // Nibbles 8 1 8 F 0 4 print A=A+5.A: field, operation, then the constant stored less one.
        // Named keeps the constant and field from printing alone for an empty table entry.
        return Named(Op818Text[N(4)], Dec(N(5) + 1) + FieldText[f]);
    case 0x9:
        length = 5;
        return Named(Op819Text[N(4)], FieldText[f]);
    case 0xA:
        length = 6;
        // Same moves as in Group1 but with a field of their own: 8 1 A F 1 2 prints A=R2.A.
        return ScratchMove(N(4), N(5), FieldText[f]);
    case 0xB:
        length = 4;
        // Here the fourth nibble chooses the operation, not a field.
        return Op81BText[f];
    default:  // 0-7, C-F
        length = 3;
        return Op81Text[x];
    }
}

} // namespace

QByteArray DesasmInstr(std::span<const uint8_t> nibbles, uint32_t& address, QByteArrayList* labels)
{
    InstrDecoder decoder(nibbles, address, labels);
    int length = 0;
    QByteArray text = decoder.Decode(length);
    // Every path of Decode sets a length of at least 2, so a caller's loop makes progress even
    // over unnamed codes. The sum wraps at 20 bits: FFFFF plus 2 is 00001.
    address = (address + length) & AddressMask;
    return text;
}
