#include "Desasm.h"

#include <array>
#include <cstring>

namespace {

// A table entry padded to a fixed size: it is copied whole and the output
// advances by its length, so writing one costs a single fixed-size copy.
struct Mnemonic {
    char text[12] = {};
    uint8_t size = 0;
};

template <size_t N>
constexpr std::array<Mnemonic, N> Texts(const char* const (&texts)[N])
{
    std::array<Mnemonic, N> table{};
    for (size_t i = 0; i < N; ++i)
        for (const char* c = texts[i]; *c; ++c)
            table[i].text[table[i].size++] = *c;
    return table;
}

// The mnemonic vocabulary. An empty entry prints nothing.
constexpr std::array<Mnemonic, 16> FieldText = Texts<16>({
    ".P", ".WP", ".XS", ".X", ".S", ".M", ".B", ".W", "", "", "", "", "", "", "", ".A"});
constexpr std::array<Mnemonic, 16> Op0Text = Texts<16>({
    "RTNSXM", "RTN", "RTNSC", "RTNCC", "SETHEX", "SETDEC", "RSTK=C", "C=RSTK",
    "CLRST", "C=ST", "ST=C", "CSTEX", "P+1", "P-1", "", "RTI"});
constexpr std::array<Mnemonic, 16> Op13Text = Texts<16>({
    "D0=A", "D1=A", "AD0EX", "AD1EX", "D0=C", "D1=C", "CD0EX", "CD1EX",
    "D0=AS", "D1=AS", "AD0XS", "AD1XS", "D0=CS", "D1=CS", "CD0XS", "CD1XS"});
constexpr std::array<Mnemonic, 8> DatText = Texts<8>({
    "DAT0=A", "DAT1=A", "A=DAT0", "A=DAT1", "DAT0=C", "DAT1=C", "C=DAT0", "C=DAT1"});
constexpr std::array<Mnemonic, 16> AddText = Texts<16>({
    "A+B", "B+C", "C+A", "D+C", "A+A", "B+B", "C+C", "D+D",
    "B+A", "C+B", "A+C", "C+D", "A-1", "B-1", "C-1", "D-1"});
constexpr std::array<Mnemonic, 16> ZeroCopyText = Texts<16>({
    "A=0", "B=0", "C=0", "D=0", "A=B", "B=C", "C=A", "D=C",
    "B=A", "C=B", "A=C", "C=D", "ABEX", "BCEX", "ACEX", "CDEX"});
constexpr std::array<Mnemonic, 16> SubText = Texts<16>({
    "A-B", "B-C", "C-A", "D-C", "A+1", "B+1", "C+1", "D+1",
    "B-A", "C-B", "A-C", "C-D", "A=B-A", "B=C-B", "C=A-C", "D=C-D"});
constexpr std::array<Mnemonic, 16> ShiftText = Texts<16>({
    "ASL", "BSL", "CSL", "DSL", "ASR", "BSR", "CSR", "DSR",
    "A=-A", "B=-B", "C=-C", "D=-D", "A=-A-1", "B=-B-1", "C=-C-1", "D=-D-1"});
constexpr std::array<Mnemonic, 32> TestText = Texts<32>({
    "?B=A", "?C=B", "?A=C", "?C=D", "?B#A", "?C#B", "?A#C", "?C#D",
    "?A=0", "?B=0", "?C=0", "?D=0", "?A#0", "?B#0", "?C#0", "?D#0",
    "?A>B", "?B>C", "?C>A", "?D>C", "?A<B", "?B<C", "?C<A", "?D<C",
    "?A>=B", "?B>=C", "?C>=A", "?D>=C", "?A<=B", "?B<=C", "?C<=A", "?D<=C"});
constexpr std::array<Mnemonic, 16> LogicText = Texts<16>({
    "A&&B", "B&&C", "C&&A", "D&&C", "B&&A", "C&&B", "A&&C", "C&&D",
    "A!B", "B!C", "C!A", "D!C", "B!A", "C!B", "A!C", "C!D"});
constexpr std::array<Mnemonic, 16> Op80Text = Texts<16>({
    "OUT=CS", "OUT=C", "A=IN", "C=IN", "UNCNFG", "CONFIG", "C=ID", "SHUTDN",
    "", "C+P+1", "RESET", "BUSCC", "C=P", "P=C", "SREQ?", "CPEX"});
constexpr std::array<Mnemonic, 16> Op808Text = Texts<16>({
    "INTON", "RSI", "LA ", "BUSCB", "ABIT=0", "ABIT=1", "?ABIT=0", "?ABIT=1",
    "CBIT=0", "CBIT=1", "?CBIT=0", "?CBIT=1", "PC=(A)", "BUSCD", "PC=(C)", "INTOFF"});
constexpr std::array<Mnemonic, 16> Op81Text = Texts<16>({
    "ASLC", "BSLC", "CSLC", "DSLC", "ASRC", "BSRC", "CSRC", "DSRC",
    "", "", "", "", "ASRB.W", "BSRB.W", "CSRB.W", "DSRB.W"});
constexpr std::array<Mnemonic, 16> Op818Text = Texts<16>({
    "A=A+", "B=B+", "C=C+", "D=D+", "", "", "", "",
    "A=A-", "B=B-", "C=C-", "D=D-", "", "", "", ""});
constexpr std::array<Mnemonic, 16> Op819Text = Texts<16>({
    "ASRB", "BSRB", "CSRB", "DSRB", "", "", "", "", "", "", "", "", "", "", "", ""});
constexpr std::array<Mnemonic, 16> Op81BText = Texts<16>({
    "", "", "PC=A", "PC=C", "A=PC", "C=PC", "APCEX", "CPCEX", "", "", "", "", "", "", "", ""});
constexpr std::array<Mnemonic, 16> Op8081Text = Texts<16>({
    "RSI", "LOADFile", "SAVEFile", "DebugBreak", "", "", "", "", "", "", "", "", "", "", "", ""});

constexpr uint32_t AddressMask = 0xFFFFF;
constexpr char HexDigits[] = "0123456789ABCDEF";

// One instruction being decoded into a line: the nibble run and the address
// on entry. Texts are written straight into the line's buffer.
class InstrDecoder {
public:
    // The text goes to line.text from offset at on.
    InstrDecoder(const uint8_t* nibbles, uint32_t address, TDesasmLine& line, int at = 0)
        : n_(nibbles), address_(address & AddressMask), line_(line), out_(line.text + at) {}

    // Writes the text and returns the instruction's length.
    int Decode();
    void Finish() { line_.size = static_cast<int>(out_ - line_.text); }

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
        std::memcpy(out_, s, N - 1);
        out_ += N - 1;
    }
    void Put(const Mnemonic& m) {
        std::memcpy(out_, m.text, sizeof m.text);
        out_ += m.size;
    }
    void Put(char c) { *out_++ = c; }
    void Dec(uint32_t v) {   // at most 16 here: one digit or "1" and one
        const bool two = v >= 10;
        char* const out = out_;
        out[0] = static_cast<char>(two ? '1' : '0' + v);
        out[1] = static_cast<char>('0' + v - 10);
        out_ = out + 1 + two;
    }
    void Hex(uint32_t v, int k) {
        for (int j = k - 1; j >= 0; --j)
            *out_++ = HexDigits[(v >> (4 * j)) & 0xF];
    }
    // n digits from N[first], last stored nibble first (LC, LA).
    void Digits(int first, int n) {
        for (int j = first + n - 1; j >= first; --j)
            *out_++ = HexDigits[N(j)];
    }
    void Target(int64_t target) {
        const uint32_t t = static_cast<uint32_t>(target) & AddressMask;
        line_.hasTarget = true;
        line_.target = t;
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
    TDesasmLine& line_;
    char* out_;
};

int InstrDecoder::Decode()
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
            Pair(TestText[x], FieldText[a]);
        else
            Pair(TestText[16 + x], FieldText[a - 8]);
        RelJumpText(3);
        return 5;
    case 0xA:
        if (a < 8)
            Pair(AddText[x], FieldText[a]);
        else
            Pair(ZeroCopyText[x], FieldText[a - 8]);
        return 3;
    case 0xB:
        if (a < 8)
            Pair(SubText[x], FieldText[a]);
        else
            Pair(ShiftText[x], FieldText[a - 8]);
        return 3;
    case 0xC:
        Pair(AddText[a], ".A");
        return 2;
    case 0xD:
        Pair(ZeroCopyText[a], ".A");
        return 2;
    case 0xE:
        Pair(SubText[a], ".A");
        return 2;
    default:
        Pair(ShiftText[a], ".A");
        return 2;
    }
}

int InstrDecoder::Group0()
{
    const uint32_t x = N(1);
    if (x != 0xE) {
        Put(Op0Text[x]);
        return 2;
    }
    Pair(LogicText[N(3)], FieldText[N(2)]);
    return 4;
}

int InstrDecoder::Group1()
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
        Put(Op13Text[r]);
        return 3;
    case 0x4:
        if (fromA)
            Pair(DatText[r], ".A");
        else
            Pair(DatText[r - 8], ".B");
        return 3;
    case 0x5:
        if (fromA)
            Pair(DatText[r], FieldText[N(3)]);
        else
            Pair(DatText[r - 8], "."), Dec(N(3) + 1);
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

int InstrDecoder::Group8()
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
        Pair(TestText[n], ".A"), RelJumpText(3);
        return 5;
    case 0xB:
        Pair(TestText[16 + n], ".A"), RelJumpText(3);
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

int InstrDecoder::Group80()
{
    const uint32_t x = N(2);
    switch (x) {
    case 0x8:
        return Group808();
    case 0xC:
    case 0xD:
    case 0xF:
        Pair(Op80Text[x], "."), Dec(N(3));
        return 4;
    default:
        Put(Op80Text[x]);
        return 3;
    }
}

int InstrDecoder::Group808()
{
    const uint32_t x = N(3);
    const uint32_t b = N(4);
    switch (x) {
    case 0x1:
        // RSI is 5 nibbles in the CPU; the emulators' own services carry one operand nibble.
        Put(Op8081Text[b]);
        return b == 0 ? 5 : 6;
    case 0x2:
        Put("LA "), Digits(5, static_cast<int>(b) + 1);
        return static_cast<int>(b) + 6;
    case 0x4:
    case 0x5:
    case 0x8:
    case 0x9:
        Pair(Op808Text[x], "."), Dec(b);
        return 5;
    case 0x6:
    case 0x7:
    case 0xA:
    case 0xB:
        Pair(Op808Text[x], "."), Dec(b), RelJumpText(5);
        return 7;
    default:  // 0, 3, C, D, E, F
        Put(Op808Text[x]);
        return 4;
    }
}

int InstrDecoder::Group81()
{
    const uint32_t x = N(2);
    const uint32_t f = N(3);
    switch (x) {
    case 0x8:
        // Nothing at all when the table has no mnemonic there.
        if (Op818Text[N(4)].size)
            Put(Op818Text[N(4)]), Dec(N(5) + 1), Put(FieldText[f]);
        return 6;
    case 0x9:
        if (Op819Text[N(4)].size)
            Pair(Op819Text[N(4)], FieldText[f]);
        return 5;
    case 0xA:
        ScratchMove(N(4), N(5), FieldText[f]);
        return 6;
    case 0xB:
        Put(Op81BText[f]);
        return 4;
    default:  // 0-7, C-F
        Put(Op81Text[x]);
        return 3;
    }
}

} // namespace

namespace {

// Decodes into line.text from offset at on; line.size counts from the start.
void DecodeInto(std::span<const uint8_t> nibbles, uint32_t& address, TDesasmLine& line, int at)
{
    // The decoder reads up to N[20]; a shorter run is padded with zeros.
    constexpr size_t Needed = DesasmMaxInstrLength;
    uint8_t padded[Needed];
    const uint8_t* run = nibbles.data();
    if (nibbles.size() < Needed) {
        std::memset(padded, 0, Needed);
        if (!nibbles.empty())
            std::memcpy(padded, nibbles.data(), nibbles.size());
        run = padded;
    }
    line.hasTarget = false;
    InstrDecoder decoder(run, address, line, at);
    line.length = decoder.Decode();
    decoder.Finish();
    address = (address + static_cast<uint32_t>(line.length)) & AddressMask;
}

// Five upper-case hex digits of the low 20 bits of value.
void PutHex5(char* out, uint32_t value)
{
    out[0] = HexDigits[(value >> 16) & 0xF];
    out[1] = HexDigits[(value >> 12) & 0xF];
    out[2] = HexDigits[(value >> 8) & 0xF];
    out[3] = HexDigits[(value >> 4) & 0xF];
    out[4] = HexDigits[value & 0xF];
}

constexpr int RowPrefix = 6;   // "AAAAA "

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
