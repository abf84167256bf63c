#include "Desasm.h"

#include <array>
#include <cstring>

namespace {

// A table entry padded to a fixed size: it is copied whole and the output
// advances by its length, so writing one costs a single fixed-size copy.
// Each table comes in the decoder's two output widths: Latin-1 and UTF-16.
template <typename Char>
struct Mnemonic {
    Char text[12] = {};
    uint8_t size = 0;
};

template <typename Char, size_t N>
constexpr std::array<Mnemonic<Char>, N> Texts(const char* const (&texts)[N])
{
    std::array<Mnemonic<Char>, N> table{};
    for (size_t i = 0; i < N; ++i)
        for (const char* c = texts[i]; *c; ++c)
            table[i].text[table[i].size++] = *c;
    return table;
}

// The mnemonic vocabulary. An empty entry prints nothing.
template <typename Char>
constexpr std::array<Mnemonic<Char>, 16> FieldText = Texts<Char, 16>({
    ".P", ".WP", ".XS", ".X", ".S", ".M", ".B", ".W", "", "", "", "", "", "", "", ".A"});
template <typename Char>
constexpr std::array<Mnemonic<Char>, 16> Op0Text = Texts<Char, 16>({
    "RTNSXM", "RTN", "RTNSC", "RTNCC", "SETHEX", "SETDEC", "RSTK=C", "C=RSTK",
    "CLRST", "C=ST", "ST=C", "CSTEX", "P+1", "P-1", "", "RTI"});
template <typename Char>
constexpr std::array<Mnemonic<Char>, 16> Op13Text = Texts<Char, 16>({
    "D0=A", "D1=A", "AD0EX", "AD1EX", "D0=C", "D1=C", "CD0EX", "CD1EX",
    "D0=AS", "D1=AS", "AD0XS", "AD1XS", "D0=CS", "D1=CS", "CD0XS", "CD1XS"});
template <typename Char>
constexpr std::array<Mnemonic<Char>, 8> DatText = Texts<Char, 8>({
    "DAT0=A", "DAT1=A", "A=DAT0", "A=DAT1", "DAT0=C", "DAT1=C", "C=DAT0", "C=DAT1"});
template <typename Char>
constexpr std::array<Mnemonic<Char>, 16> AddText = Texts<Char, 16>({
    "A+B", "B+C", "C+A", "D+C", "A+A", "B+B", "C+C", "D+D",
    "B+A", "C+B", "A+C", "C+D", "A-1", "B-1", "C-1", "D-1"});
template <typename Char>
constexpr std::array<Mnemonic<Char>, 16> ZeroCopyText = Texts<Char, 16>({
    "A=0", "B=0", "C=0", "D=0", "A=B", "B=C", "C=A", "D=C",
    "B=A", "C=B", "A=C", "C=D", "ABEX", "BCEX", "ACEX", "CDEX"});
template <typename Char>
constexpr std::array<Mnemonic<Char>, 16> SubText = Texts<Char, 16>({
    "A-B", "B-C", "C-A", "D-C", "A+1", "B+1", "C+1", "D+1",
    "B-A", "C-B", "A-C", "C-D", "A=B-A", "B=C-B", "C=A-C", "D=C-D"});
template <typename Char>
constexpr std::array<Mnemonic<Char>, 16> ShiftText = Texts<Char, 16>({
    "ASL", "BSL", "CSL", "DSL", "ASR", "BSR", "CSR", "DSR",
    "A=-A", "B=-B", "C=-C", "D=-D", "A=-A-1", "B=-B-1", "C=-C-1", "D=-D-1"});
template <typename Char>
constexpr std::array<Mnemonic<Char>, 32> TestText = Texts<Char, 32>({
    "?B=A", "?C=B", "?A=C", "?C=D", "?B#A", "?C#B", "?A#C", "?C#D",
    "?A=0", "?B=0", "?C=0", "?D=0", "?A#0", "?B#0", "?C#0", "?D#0",
    "?A>B", "?B>C", "?C>A", "?D>C", "?A<B", "?B<C", "?C<A", "?D<C",
    "?A>=B", "?B>=C", "?C>=A", "?D>=C", "?A<=B", "?B<=C", "?C<=A", "?D<=C"});
template <typename Char>
constexpr std::array<Mnemonic<Char>, 16> LogicText = Texts<Char, 16>({
    "A&&B", "B&&C", "C&&A", "D&&C", "B&&A", "C&&B", "A&&C", "C&&D",
    "A!B", "B!C", "C!A", "D!C", "B!A", "C!B", "A!C", "C!D"});
template <typename Char>
constexpr std::array<Mnemonic<Char>, 16> Op80Text = Texts<Char, 16>({
    "OUT=CS", "OUT=C", "A=IN", "C=IN", "UNCNFG", "CONFIG", "C=ID", "SHUTDN",
    "", "C+P+1", "RESET", "BUSCC", "C=P", "P=C", "SREQ?", "CPEX"});
template <typename Char>
constexpr std::array<Mnemonic<Char>, 16> Op808Text = Texts<Char, 16>({
    "INTON", "RSI", "LA ", "BUSCB", "ABIT=0", "ABIT=1", "?ABIT=0", "?ABIT=1",
    "CBIT=0", "CBIT=1", "?CBIT=0", "?CBIT=1", "PC=(A)", "BUSCD", "PC=(C)", "INTOFF"});
template <typename Char>
constexpr std::array<Mnemonic<Char>, 16> Op81Text = Texts<Char, 16>({
    "ASLC", "BSLC", "CSLC", "DSLC", "ASRC", "BSRC", "CSRC", "DSRC",
    "", "", "", "", "ASRB.W", "BSRB.W", "CSRB.W", "DSRB.W"});
template <typename Char>
constexpr std::array<Mnemonic<Char>, 16> Op818Text = Texts<Char, 16>({
    "A=A+", "B=B+", "C=C+", "D=D+", "", "", "", "",
    "A=A-", "B=B-", "C=C-", "D=D-", "", "", "", ""});
template <typename Char>
constexpr std::array<Mnemonic<Char>, 16> Op819Text = Texts<Char, 16>({
    "ASRB", "BSRB", "CSRB", "DSRB", "", "", "", "", "", "", "", "", "", "", "", ""});
template <typename Char>
constexpr std::array<Mnemonic<Char>, 16> Op81BText = Texts<Char, 16>({
    "", "", "PC=A", "PC=C", "A=PC", "C=PC", "APCEX", "CPCEX", "", "", "", "", "", "", "", ""});
template <typename Char>
constexpr std::array<Mnemonic<Char>, 16> Op8081Text = Texts<Char, 16>({
    "RSI", "LOADFile", "SAVEFile", "DebugBreak", "", "", "", "", "", "", "", "", "", "", "", ""});

constexpr uint32_t AddressMask = 0xFFFFF;
constexpr char HexDigits[] = "0123456789ABCDEF";

// One instruction being decoded: the nibble run and the address on entry.
// Texts are written straight to the output, Latin-1 (char) or UTF-16
// (char16_t); table entries are copied whole, so the output needs room past
// the text's end (DesasmRowRoom in all).
template <typename Char>
class InstrDecoder {
public:
    InstrDecoder(const uint8_t* nibbles, uint32_t address, Char* out)
        : n_(nibbles), address_(address & AddressMask), out_(out) {}

    // Writes the text and returns the instruction's length.
    int Decode();
    Char* End() const { return out_; }
    bool HasTarget() const { return hasTarget_; }
    uint32_t TargetAddress() const { return target_; }

private:
    uint32_t N(int i) const { return n_[i] & 0xF; }
    // The k-nibble number stored least significant nibble first at N[i].
    uint32_t NibField(int i, int k) const {
        uint32_t v = 0;
        for (int j = k - 1; j >= 0; --j)
            v = (v << 4) | N(i + j);
        return v;
    }

    // Literal texts: a copy of known size, no loop over the characters.
    template <size_t N>
    void Put(const char (&s)[N]) {
        for (size_t i = 0; i < N - 1; ++i)
            out_[i] = static_cast<Char>(s[i]);
        out_ += N - 1;
    }
    void Put(const Mnemonic<Char>& m) {
        std::memcpy(out_, m.text, sizeof m.text);
        out_ += m.size;
    }
    void Put(char c) { *out_++ = static_cast<Char>(c); }
    void Dec(uint32_t v) {   // at most 16 here: one digit or "1" and one
        const bool two = v >= 10;
        Char* const out = out_;
        out[0] = static_cast<Char>(two ? '1' : '0' + v);
        out[1] = static_cast<Char>('0' + v - 10);
        out_ = out + 1 + two;
    }
    void Hex(uint32_t v, int k) {
        for (int j = k - 1; j >= 0; --j)
            *out_++ = static_cast<Char>(HexDigits[(v >> (4 * j)) & 0xF]);
    }
    // n digits from N[first], last stored nibble first (LC, LA).
    void Digits(int first, int n) {
        for (int j = first + n - 1; j >= first; --j)
            *out_++ = static_cast<Char>(HexDigits[N(j)]);
    }
    void Target(int64_t target) {
        const uint32_t t = static_cast<uint32_t>(target) & AddressMask;
        hasTarget_ = true;
        target_ = t;
        Hex(t, 5);
    }
    // Relative offset of 2 nibbles stored at N[i], counted from the offset field.
    void RelJumpText(int i) {
        const uint32_t o = NibField(i, 2);
        if (o == 0) {
            Put(" RTY");
            return;
        }
        const int64_t offset = o < 128 ? o : static_cast<int64_t>(o) - 256;
        if (i == 1)
            Put(".");
        else
            Put(" -> .");
        Target(address_ + i + offset);
    }
    static int64_t S12(uint32_t v) { return v < 0x800 ? v : static_cast<int64_t>(v) - 0x1000; }
    static int64_t S16(uint32_t v) { return v < 0x8000 ? v : static_cast<int64_t>(v) - 0x10000; }
    template <typename First, typename Second>
    void Pair(const First& first, const Second& second) {
        Put(first);
        Put(second);
    }

    // Scratch register moves: op 0 Rn=A, 1 A=Rn, 2 ARnEX; a register nibble of
    // 8 or more names C and register n - 8. Other ops give nothing.
    template <typename Field>
    void ScratchMove(uint32_t op, uint32_t r, const Field& field) {
        const bool fromA = r < 8;
        const uint32_t reg = fromA ? r : r - 8;
        switch (op) {
        case 0:
            Put('R'), Dec(reg), Put(fromA ? "=A" : "=C"), Put(field);
            return;
        case 1:
            Put(fromA ? "A=R" : "C=R"), Dec(reg), Put(field);
            return;
        case 2:
            Put(fromA ? "AR" : "CR"), Dec(reg), Put("EX"), Put(field);
            return;
        default:
            return;
        }
    }

    int Group0();
    int Group1();
    int Group8();
    int Group80();
    int Group808();
    int Group81();

    const uint8_t* n_;
    uint32_t address_;
    Char* out_;
    bool hasTarget_ = false;
    uint32_t target_ = 0;
};

template <typename Char>
int InstrDecoder<Char>::Decode()
{
    const uint32_t a = N(1);
    const uint32_t x = N(2);
    switch (N(0)) {
    case 0x0:
        return Group0();
    case 0x1:
        return Group1();
    case 0x2:
        Put("P="), Dec(a);
        return 2;
    case 0x3:
        Put("LC "), Digits(2, static_cast<int>(a) + 1);
        return static_cast<int>(a) + 3;
    case 0x4:
    case 0x5: {
        const bool carry = N(0) == 4;
        if (NibField(1, 2) == 0)
            carry ? Put("RTNC") : Put("RTNNC");
        else
            carry ? Put("GOC ") : Put("GONC "), RelJumpText(1);
        return 3;
    }
    case 0x6:
        Put("GOTO "), Target(address_ + 1 + S12(NibField(1, 3)));
        return 4;
    case 0x7:
        Put("GOSUB "), Target(address_ + 4 + S12(NibField(1, 3)));
        return 4;
    case 0x8:
        return Group8();
    case 0x9:
        if (a < 8)
            Pair(TestText<Char>[x], FieldText<Char>[a]);
        else
            Pair(TestText<Char>[16 + x], FieldText<Char>[a - 8]);
        RelJumpText(3);
        return 5;
    case 0xA:
        if (a < 8)
            Pair(AddText<Char>[x], FieldText<Char>[a]);
        else
            Pair(ZeroCopyText<Char>[x], FieldText<Char>[a - 8]);
        return 3;
    case 0xB:
        if (a < 8)
            Pair(SubText<Char>[x], FieldText<Char>[a]);
        else
            Pair(ShiftText<Char>[x], FieldText<Char>[a - 8]);
        return 3;
    case 0xC:
        Pair(AddText<Char>[a], ".A");
        return 2;
    case 0xD:
        Pair(ZeroCopyText<Char>[a], ".A");
        return 2;
    case 0xE:
        Pair(SubText<Char>[a], ".A");
        return 2;
    default:
        Pair(ShiftText<Char>[a], ".A");
        return 2;
    }
}

template <typename Char>
int InstrDecoder<Char>::Group0()
{
    const uint32_t x = N(1);
    if (x != 0xE) {
        Put(Op0Text<Char>[x]);
        return 2;
    }
    Pair(LogicText<Char>[N(3)], FieldText<Char>[N(2)]);
    return 4;
}

template <typename Char>
int InstrDecoder<Char>::Group1()
{
    const uint32_t r = N(2);
    const bool fromA = r < 8;
    switch (N(1)) {
    case 0x0:
    case 0x1:
    case 0x2:
        ScratchMove(N(1), r, ".W");
        return 3;
    case 0x3:
        Put(Op13Text<Char>[r]);
        return 3;
    case 0x4:
        if (fromA)
            Pair(DatText<Char>[r], ".A");
        else
            Pair(DatText<Char>[r - 8], ".B");
        return 3;
    case 0x5:
        if (fromA)
            Pair(DatText<Char>[r], FieldText<Char>[N(3)]);
        else
            Pair(DatText<Char>[r - 8], "."), Dec(N(3) + 1);
        return 4;
    case 0x6:
        Put("D0+"), Dec(r + 1);
        return 3;
    case 0x7:
        Put("D1+"), Dec(r + 1);
        return 3;
    case 0x8:
        Put("D0-"), Dec(r + 1);
        return 3;
    case 0xC:
        Put("D1-"), Dec(r + 1);
        return 3;
    case 0x9:
    case 0xD:
        Put(N(1) == 0x9 ? "D0=" : "D1="), Hex(NibField(2, 2), 2);
        return 4;
    case 0xA:
    case 0xE:
        Put(N(1) == 0xA ? "D0=" : "D1="), Hex(NibField(2, 4), 4);
        return 6;
    default:  // B, F
        Put(N(1) == 0xB ? "D0=" : "D1="), Hex(NibField(2, 5), 5);
        return 7;
    }
}

template <typename Char>
int InstrDecoder<Char>::Group8()
{
    const uint32_t n = N(2);
    switch (N(1)) {
    case 0x0:
        return Group80();
    case 0x1:
        return Group81();
    case 0x2:
        Put("HST=0."), Dec(n);
        return 3;
    case 0x3:
        Put("?HST=0."), Dec(n), RelJumpText(3);
        return 5;
    case 0x4:
        Put("ST=0."), Dec(n);
        return 3;
    case 0x5:
        Put("ST=1."), Dec(n);
        return 3;
    case 0x6:
        Put("?ST=0."), Dec(n), RelJumpText(3);
        return 5;
    case 0x7:
        Put("?ST=1."), Dec(n), RelJumpText(3);
        return 5;
    case 0x8:
        Put("?P#"), Dec(n), RelJumpText(3);
        return 5;
    case 0x9:
        Put("?P="), Dec(n), RelJumpText(3);
        return 5;
    case 0xA:
        Pair(TestText<Char>[n], ".A"), RelJumpText(3);
        return 5;
    case 0xB:
        Pair(TestText<Char>[16 + n], ".A"), RelJumpText(3);
        return 5;
    case 0xC:
        Put("GOTOL "), Target(address_ + 2 + S16(NibField(2, 4)));
        return 6;
    case 0xD:
        Put("GOVLNG "), Target(NibField(2, 5));
        return 7;
    case 0xE:
        Put("GOSUBL "), Target(address_ + 6 + S16(NibField(2, 4)));
        return 6;
    default:
        Put("GOSBVL "), Target(NibField(2, 5));
        return 7;
    }
}

template <typename Char>
int InstrDecoder<Char>::Group80()
{
    const uint32_t x = N(2);
    switch (x) {
    case 0x8:
        return Group808();
    case 0xC:
    case 0xD:
    case 0xF:
        Pair(Op80Text<Char>[x], "."), Dec(N(3));
        return 4;
    default:
        Put(Op80Text<Char>[x]);
        return 3;
    }
}

template <typename Char>
int InstrDecoder<Char>::Group808()
{
    const uint32_t x = N(3);
    const uint32_t b = N(4);
    switch (x) {
    case 0x1:
        // RSI is 5 nibbles in the CPU; the emulators' own services carry one operand nibble.
        Put(Op8081Text<Char>[b]);
        return b == 0 ? 5 : 6;
    case 0x2:
        Put("LA "), Digits(5, static_cast<int>(b) + 1);
        return static_cast<int>(b) + 6;
    case 0x4:
    case 0x5:
    case 0x8:
    case 0x9:
        Pair(Op808Text<Char>[x], "."), Dec(b);
        return 5;
    case 0x6:
    case 0x7:
    case 0xA:
    case 0xB:
        Pair(Op808Text<Char>[x], "."), Dec(b), RelJumpText(5);
        return 7;
    default:  // 0, 3, C, D, E, F
        Put(Op808Text<Char>[x]);
        return 4;
    }
}

template <typename Char>
int InstrDecoder<Char>::Group81()
{
    const uint32_t x = N(2);
    const uint32_t f = N(3);
    switch (x) {
    case 0x8:
        // Nothing at all when the table has no mnemonic there.
        if (Op818Text<Char>[N(4)].size)
            Put(Op818Text<Char>[N(4)]), Dec(N(5) + 1), Put(FieldText<Char>[f]);
        return 6;
    case 0x9:
        if (Op819Text<Char>[N(4)].size)
            Pair(Op819Text<Char>[N(4)], FieldText<Char>[f]);
        return 5;
    case 0xA:
        ScratchMove(N(4), N(5), FieldText<Char>[f]);
        return 6;
    case 0xB:
        Put(Op81BText<Char>[f]);
        return 4;
    default:  // 0-7, C-F
        Put(Op81Text<Char>[x]);
        return 3;
    }
}

} // namespace

namespace {

// The decoder reads up to N[20]; a shorter run is padded with zeros.
struct PaddedRun {
    explicit PaddedRun(std::span<const uint8_t> nibbles) : run(nibbles.data()) {
        if (nibbles.size() < sizeof padded) {
            std::memset(padded, 0, sizeof padded);
            if (!nibbles.empty())
                std::memcpy(padded, nibbles.data(), nibbles.size());
            run = padded;
        }
    }
    uint8_t padded[DesasmMaxInstrLength];
    const uint8_t* run;
};

// Decodes into line.text from offset at on; line.size counts from the start.
void DecodeInto(std::span<const uint8_t> nibbles, uint32_t& address, TDesasmLine& line, int at)
{
    const PaddedRun nibbleRun(nibbles);
    InstrDecoder<char> decoder(nibbleRun.run, address, line.text + at);
    line.length = decoder.Decode();
    line.size = static_cast<int>(decoder.End() - line.text);
    line.hasTarget = decoder.HasTarget();
    line.target = decoder.TargetAddress();
    address = (address + static_cast<uint32_t>(line.length)) & AddressMask;
}

// Five upper-case hex digits of the low 20 bits of value.
template <typename Char>
void PutHex5(Char* out, uint32_t value)
{
    out[0] = static_cast<Char>(HexDigits[(value >> 16) & 0xF]);
    out[1] = static_cast<Char>(HexDigits[(value >> 12) & 0xF]);
    out[2] = static_cast<Char>(HexDigits[(value >> 8) & 0xF]);
    out[3] = static_cast<Char>(HexDigits[(value >> 4) & 0xF]);
    out[4] = static_cast<Char>(HexDigits[value & 0xF]);
}

constexpr int RowPrefix = 6;   // "AAAAA "

// Every byte as two UTF-16 hex digits, the first in the low half.
constexpr std::array<uint32_t, 256> HexPairs16 = [] {
    std::array<uint32_t, 256> pairs{};
    for (uint32_t b = 0; b < 256; ++b)
        pairs[b] = static_cast<uint32_t>(HexDigits[b >> 4]) | static_cast<uint32_t>(HexDigits[b & 0xF]) << 16;
    return pairs;
}();

// The row prefix in UTF-16: a digit and two pairs, then the blank.
void PutRowPrefix16(char16_t* out, uint32_t address)
{
    out[0] = static_cast<char16_t>(HexDigits[(address >> 16) & 0xF]);
    std::memcpy(out + 1, &HexPairs16[(address >> 8) & 0xFF], 4);
    std::memcpy(out + 3, &HexPairs16[address & 0xFF], 4);
    out[5] = u' ';
}

} // namespace

void DesasmInstrInto(std::span<const uint8_t> nibbles, uint32_t& address, TDesasmLine& line)
{
    DecodeInto(nibbles, address, line, 0);
}

void DesasmRowInto(std::span<const uint8_t> nibbles, uint32_t address, TDesasmLine& line)
{
    PutHex5(line.text, address);
    line.text[RowPrefix - 1] = ' ';
    DecodeInto(nibbles, address, line, RowPrefix);
}

int DesasmRowUtf16(std::span<const uint8_t> nibbles, uint32_t address, char16_t* out)
{
    PutRowPrefix16(out, address);
    const PaddedRun nibbleRun(nibbles);
    InstrDecoder<char16_t> decoder(nibbleRun.run, address, out + RowPrefix);
    decoder.Decode();
    return static_cast<int>(decoder.End() - out);
}

namespace {

// The text as a QByteArray, in the buffer of the last one handed out on this
// thread when its caller has let that go (the usual loop over a listing keeps
// each text only until the next call): then no call allocates. A caller that
// keeps its texts gets a buffer of its own each time, as before.
QByteArray ReusedText(std::string_view text)
{
    if (text.empty())
        return QByteArray(text.data(), 0);
    thread_local QByteArray last;
    if (!last.isDetached())   // none yet, or still held by its caller
        last = QByteArray(DesasmTextMaxLength, Qt::Uninitialized);
    last.resize(static_cast<qsizetype>(text.size()));   // within its capacity
    std::memcpy(last.data(), text.data(), text.size());
    return last;
}

} // namespace

QByteArray DesasmInstr(std::span<const uint8_t> nibbles, uint32_t& address, QByteArrayList* labels)
{
    TDesasmLine line;
    DecodeInto(nibbles, address, line, 0);
    if (labels && line.hasTarget) {
        char target[5];
        PutHex5(target, line.target);
        labels->emplace_back(target, 5);
    }
    return ReusedText(line.View());
}
