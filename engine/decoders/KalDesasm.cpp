#include "KalDesasm.h"

#include "Errors.h"
#include "Utils.h"

#include <algorithm>
#include <bit>
#include <bitset>
#include <charconv>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include <time.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

const std::array<const char*, PrologCount> PrologNames = {
    "DOACPTR", "DOAPLET", "DOARRY", "DOBAK", "DOBINT", "DOCHAR", "DOCMP", "DOCODE",
    "DOCOL", "DOCSTR", "DOECMP", "DOEREL", "DOEXT", "DOEXT0", "DOEXT2", "DOEXT3",
    "DOEXT4", "DOFLASHP", "DOFONT", "DOGROB", "DOHXS", "DOIDNT", "DOINT", "DOLAM",
    "DOLIB", "DOLIST", "DOLNGCMP", "DOLNGREAL", "DOLNKARRY", "DOMATRIX", "DOMINIFONT",
    "DOREAL", "DOROMP", "DORRP", "DOSYMB", "DOTAG", "SEMI"};

void InitPrologTable(TPrologTable& table, const TKalSymbolLookup& symbols)
{
    for (int i = 0; i < PrologCount; ++i)
        table[i] = symbols.AddressOfName(PrologNames[i]) & 0x3FFFF;
}

namespace {

constexpr quint32 AddressMask = 0xFFFFF;
// Long loops look at the clock once per this many steps.
constexpr int TimeCheckInterval = 256;
constexpr char HexDigits[] = "0123456789ABCDEF";

// Eight characters in the order they are written: the first in the lowest byte.
void StoreChars(char* out, quint64 chars)
{
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, &chars, sizeof chars);
    } else {
        for (int i = 0; i < 8; ++i, chars >>= 8)
            out[i] = static_cast<char>(chars & 0xFF);
    }
}

// The 8 hex digits of value, the most significant first (for StoreChars).
quint64 HexChars(quint32 value)
{
    quint64 x = value;
    x = (x | (x << 16)) & 0x0000FFFF0000FFFFULL;
    x = (x | (x << 8)) & 0x00FF00FF00FF00FFULL;
    x = (x | (x << 4)) & 0x0F0F0F0F0F0F0F0FULL;   // nibble i in byte i
    x = __builtin_bswap64(x);
    const quint64 letters = ((x + 0x0606060606060606ULL) >> 4) & 0x0101010101010101ULL;
    return x + 0x3030303030303030ULL + 7 * letters;
}

// Eight characters with every control character (below 32) made a space.
quint64 WithoutControls(quint64 x)
{
    const quint64 control = ~(((x & 0x7F7F7F7F7F7F7F7FULL) + 0x6060606060606060ULL) | x) & 0x8080808080808080ULL;
    const quint64 mask = (control >> 7) * 0xFF;
    return (x & ~mask) | (0x2020202020202020ULL & mask);
}

quint32 At(quint32 address, qint64 offset)
{
    return static_cast<quint32>(address + offset) & AddressMask;
}

// A failure while printing one object; its message follows "Error ".
class DecompileFailure : public std::exception {
public:
    explicit DecompileFailure(const char* message) : message_(message) {}
    const char* what() const noexcept override { return message_; }

private:
    const char* message_;
};

QByteArray MessageOfCurrentException()
{
    try {
        throw;
    } catch (const EStepwell& e) {
        return e.message().toLatin1();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return {};
    }
}

} // namespace

// Reads every field through the caller's word and 64-bit readers.
class TKalDecompiler::FieldReader {
public:
    explicit FieldReader(const TKalDecompiler& owner) : d_(owner) {}
    quint32 Word(quint32 address) const { return d_.readAddr_(address) & AddressMask; }
    quint64 Read64(quint32 address) const { return d_.read64_(address); }
    static constexpr bool ReadsAhead = false;

private:
    const TKalDecompiler& d_;
};

// Memory read through the caller's bulk reader a block at a time and kept,
// two nibbles to a byte, for the rest of the call: a field is then one
// unaligned load and a shift. The bytes lie at their place in a map of the
// whole memory, so that no lookup is needed; a block's stamp says whether
// the current call has read it. Filling a block also fills the 16 nibbles
// after it, so that no field of up to 16 nibbles reads past what its block
// filled.
class TKalDecompiler::BlockCache {
public:
    explicit BlockCache(const TReadNibblesFn& read)
        : read_(read), bytes_(std::make_unique_for_overwrite<quint8[]>(Bytes + TailBytes)),
          stamps_(std::make_unique<quint8[]>(Blocks))
    {
    }

    static constexpr bool ReadsAhead = true;
    // Nibbles that ReadAhead makes ready.
    static constexpr quint32 AheadNibbles = 128;   // a block: at most two blocks hold them

    // Reads the blocks of the AheadNibbles nibbles from address (masked),
    // so that reading them cannot fail; false when a read failed. ready: the
    // block of the last address made ready this call, or ~0.
    bool ReadAhead(quint32 address, quint32& ready)
    {
        const quint32 first = address >> BlockShift;
        if (first == ready) [[likely]]
            return true;
        const quint32 next = (first + 1) & (Blocks - 1);
        try {
            if (stamps_[first] != stamp_)
                Fill(first);
            if (stamps_[next] != stamp_)
                Fill(next);
        } catch (...) {
            return false;
        }
        ready = first;
        return true;
    }

    // Blocks read by earlier calls are stale from now on.
    void NewCall()
    {
        if (++stamp_ == 0) {
            std::fill_n(stamps_.get(), Blocks, 0);
            stamp_ = 1;
        }
    }

    // The 16 nibbles at address (wrapping at 2^20); nibble i in bits 4i to 4i+3.
    [[gnu::always_inline]] quint64 Read64(quint32 address) { return Read64At(Bytes16(address), address); }
    // The 5 nibbles at address.
    [[gnu::always_inline]] quint32 Word(quint32 address) { return WordAt(Bytes16(address), address); }
    // The same where ReadAhead made the nibbles ready (address masked).
    [[gnu::always_inline]] quint64 ReadyRead64(quint32 address)
    {
        return Read64At(bytes_.get() + (address >> 1), address);
    }
    [[gnu::always_inline]] quint32 ReadyWord(quint32 address) { return WordAt(bytes_.get() + (address >> 1), address); }

private:
    static constexpr int BlockShift = 7;
    static constexpr quint32 BlockNibbles = 1u << BlockShift;
    static constexpr size_t Blocks = (AddressMask + 1) >> BlockShift;
    static constexpr size_t Bytes = (AddressMask + 1) / 2;
    static constexpr size_t TailBytes = 8;   // the first 16 nibbles again, after the last block
    static constexpr size_t FillNibbles = BlockNibbles + 2 * TailBytes;

    // The byte that holds the nibble at address, its block read.
    [[gnu::always_inline]] const quint8* Bytes16(quint32& address)
    {
        address &= AddressMask;
        const quint32 block = address >> BlockShift;
        if (stamps_[block] != stamp_) [[unlikely]]
            Fill(block);
        return bytes_.get() + (address >> 1);
    }
    static quint64 Read64At(const quint8* at, quint32 address)
    {
        const unsigned odd = address & 1;
        // An odd address starts in the high half of a byte: one nibble more from the ninth.
        return (Load(at) >> (4 * odd)) | ((quint64{at[8]} << 60) & (0 - quint64{odd}));
    }
    static quint32 WordAt(const quint8* at, quint32 address)
    {
        return static_cast<quint32>(Load(at) >> (4 * (address & 1))) & AddressMask;
    }
    static quint64 Load(const quint8* at)
    {
        quint64 x;
        std::memcpy(&x, at, sizeof x);
        if constexpr (std::endian::native != std::endian::little)
            x = ByteSwap(x);
        return x;
    }
    static quint64 ByteSwap(quint64 x)
    {
        quint64 y = 0;
        for (int i = 0; i < 8; ++i, x >>= 8)
            y = y << 8 | (x & 0xFF);
        return y;
    }

    [[gnu::noinline]] void Fill(quint32 block)
    {
        // Read first, then store: a failing read leaves every byte as it was.
        std::array<quint8, FillNibbles> nibbles{};
        const quint32 first = block << BlockShift;
        if (first + nibbles.size() <= AddressMask + 1) {
            read_(nibbles.data(), first, static_cast<int>(nibbles.size()));
        } else {
            // The last block: the nibbles after it wrap round to address 0.
            read_(nibbles.data(), first, static_cast<int>(BlockNibbles));
            read_(nibbles.data() + BlockNibbles, 0, static_cast<int>(FillNibbles - BlockNibbles));
        }
        quint8* const bytes = bytes_.get() + first / 2;
#if defined(__SSE2__)
        // 16 nibbles to 8 bytes at a time: each 16-bit lane's low byte becomes
        // its two nibbles, then the lanes are packed to bytes.
        static_assert(FillNibbles % 16 == 0);
        const __m128i low = _mm_set1_epi8(0x0F);
        const __m128i lane = _mm_set1_epi16(0x00FF);
        for (size_t i = 0; i < FillNibbles; i += 16) {
            __m128i x = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(nibbles.data() + i)), low);
            x = _mm_and_si128(_mm_or_si128(x, _mm_srli_epi16(x, 4)), lane);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(bytes + i / 2), _mm_packus_epi16(x, x));
        }
#else
        for (size_t i = 0; i < FillNibbles / 2; ++i)
            bytes[i] = static_cast<quint8>((nibbles[2 * i] & 0xF) | (nibbles[2 * i + 1] & 0xF) << 4);
#endif
        stamps_[block] = stamp_;
    }

    const TReadNibblesFn& read_;
    const std::unique_ptr<quint8[]> bytes_;    // nibble 2k in the low half of byte k
    const std::unique_ptr<quint8[]> stamps_;   // of the call that filled each block (small: cheap to clear)
    quint8 stamp_ = 0;                         // of the current call; 0 for none
};

// One top-level decompilation. Every object appends its text to the one line
// being built, so that the line's limit holds at any depth and no text is
// copied from level to level; a failed object drops what it had appended.
template <class Memory>
class TKalDecompiler::Walk {
public:
    Walk(TKalDecompiler& owner, Memory& memory, std::chrono::steady_clock::time_point start,
         std::chrono::steady_clock::time_point deadline, qint64 lineLimit)
        : d_(owner), memory_(memory), start_(start), deadline_(deadline), lineLimit_(lineLimit),
          clockEvery_(owner.clock_ ? 1 : 16), store_(owner.line_)
    {
        if (store_.size() < 256)
            store_.resize(256);
        begin_ = out_ = store_.data();
        end_ = begin_ + store_.size();
        limit_ = reinterpret_cast<quintptr>(begin_) + static_cast<quintptr>(lineLimit_);
    }

    // DecompObj: the object or pointer word at address, under its own error
    // guard; word, when not -1, is the word at address already read, and
    // prolog its index of prolog.
    void Object(quint32& address, qint64 word = -1, int prolog = -1);
    QByteArray Line() const { return QByteArray(begin_, static_cast<qsizetype>(Size())); }

private:
    enum class Composite { Secondary, List, Symbolic, Unit, Matrix };

    // Prologs whose objects print by their own rule; the others are pointer words.
    static constexpr quint64 Printed = ((quint64{1} << PrologCount) - 1)
        & ~(quint64{1} << piDOAPLET | quint64{1} << piDOFONT | quint64{1} << piDOMINIFONT
            | quint64{1} << piDORRP | quint64{1} << piSEMI);
    // Prologs of the objects a pointer word prints inline.
    static constexpr quint64 Inline = quint64{1} << piDOBINT | quint64{1} << piDOCHAR | quint64{1} << piDOCMP
        | quint64{1} << piDOREAL | quint64{1} << piDOCSTR | quint64{1} << piDOHXS | quint64{1} << piDOIDNT
        | quint64{1} << piDOLAM | quint64{1} << piDOECMP | quint64{1} << piDOEREL | quint64{1} << piDOTAG
        | quint64{1} << piDOINT | quint64{1} << piDOLNGREAL | quint64{1} << piDOLNGCMP | quint64{1} << piDOFLASHP;
    static bool In(quint64 set, int prolog) { return prolog >= 0 && (set >> prolog & 1); }

    // Quick: the nibbles were made ready by ReadAhead.
    template <bool Quick = false>
    quint32 R(quint32 address)
    {
        if constexpr (Quick)
            return memory_.ReadyWord(address);
        else
            return memory_.Word(address);
    }
    template <bool Quick = false>
    quint64 R64(quint32 address)
    {
        if constexpr (Quick)
            return memory_.ReadyRead64(address);
        else
            return memory_.Read64(address);
    }
    quint32 NibbleAt(quint32 address) { return R(address) & 0xF; }
    // The clock is read at every 16th check only (every check with a clock
    // of the caller's): a few microseconds of lag on a limit of seconds.
    // Once past the limit, every check fails.
    [[gnu::always_inline]] void CheckTime()
    {
        if (--untilClock_ <= 0) [[unlikely]]
            ReadClock();
    }
    void ReadClock();
    void CheckTimeEvery(qint64 step)
    {
        if (step % TimeCheckInterval == TimeCheckInterval - 1)
            CheckTime();
    }
    // Characters a text may still add before the line's limit.
    qint64 Room() const { return lineLimit_ - static_cast<qint64>(Size()); }
    // Room() < 0, with one comparison.
    bool PastLimit() const { return reinterpret_cast<quintptr>(out_) > limit_; }
    size_t Size() const { return static_cast<size_t>(out_ - begin_); }

    // Room for count more characters; the caller writes them and moves out_.
    // Quick: the caller made sure of the room (QuickRoom) already.
    template <bool Quick = false>
    [[gnu::always_inline]] char* Reserve(size_t count)
    {
        if constexpr (!Quick) {
            if (static_cast<size_t>(end_ - out_) < count) [[unlikely]]
                Grow(count);
        }
        return out_;
    }
    void Grow(size_t count)
    {
        const size_t size = Size();
        store_.resize(std::max(2 * store_.size(), size + count));
        begin_ = store_.data();
        out_ = begin_ + size;
        end_ = begin_ + store_.size();
        limit_ = reinterpret_cast<quintptr>(begin_) + static_cast<quintptr>(lineLimit_);
    }
    template <bool Quick = false>
    [[gnu::always_inline]] void Append(const char* text, size_t count)
    {
        std::memcpy(Reserve<Quick>(count), text, count);
        out_ += count;
    }

    // Literals: their length is known here, so the copy is inlined.
    template <bool Quick = false, size_t N>
    void Put(const char (&text)[N]) { Append<Quick>(text, N - 1); }
    template <bool Quick = false>
    void PutText(const char* text) { Append<Quick>(text, std::strlen(text)); }
    template <bool Quick = false>
    void Put(char c) { *Reserve<Quick>(1) = c, ++out_; }
    void Put(const QByteArray& text) { Append(text.constData(), static_cast<size_t>(text.size())); }
    template <bool Quick = false>
    void Put(std::string_view text) { Append<Quick>(text.data(), text.size()); }
    // Eight characters written at once, of which only the first count stay.
    template <bool Quick = false>
    void Hex(quint64 value, int digits)
    {
        if (digits <= 8) {
            StoreChars(Reserve<Quick>(8), HexChars(static_cast<quint32>(value << (4 * (8 - digits)))));
        } else {
            char* out = Reserve<Quick>(16);
            StoreChars(out, HexChars(static_cast<quint32>(value >> 32)));
            StoreChars(out + 8, HexChars(static_cast<quint32>(value)));
        }
        out_ += digits;
    }
    template <bool Quick = false>
    void Dec(qint64 value)
    {
        char* out = Reserve<Quick>(24);
        out_ = std::to_chars(out, out + 24, value).ptr;
    }

    void Print(int prolog, quint32 a, quint32& end);
    template <bool Quick = false>
    [[gnu::always_inline]] void Real(quint32 a);
    template <bool Quick = false>
    [[gnu::always_inline]] void String(quint32 a, quint32 length);
    void Characters(quint32 first, int count);
    void Integer(quint32 a, quint32& end);
    // count hex digits read downwards from the nibble at a + top, cut after
    // KalMaxItemText of them or at the line's limit.
    void DigitsDown(quint32 a, qint64 top, qint64 count);
    void LongReal(quint32 a, quint32& end);
    void RomPointer(quint32 a);
    void FlashPointer(quint32 a);
    void CompositeText(Composite kind, quint32 a, quint32& end);
    bool QuickElement(quint32& current, quint32 word, int prolog);
    // Room on the line a quick element needs: the longest it prints, with
    // what the 8-character writes may touch past it.
    static constexpr ptrdiff_t QuickRoom = 128;
    static constexpr quint32 QuickString = 48;   // characters
    QByteArray Dump(quint32 a, quint32 length);

    TKalDecompiler& d_;
    Memory& memory_;
    const std::chrono::steady_clock::time_point start_;
    const std::chrono::steady_clock::time_point deadline_;   // of a shared budget
    const qint64 lineLimit_;
    const int clockEvery_;   // checks from one clock reading to the next
    std::string& store_;   // the decompiler's, reused from call to call; its size is the capacity
    char* begin_;   // the line in store_
    char* out_;     // where the next character goes
    char* end_;     // the end of store_
    quintptr limit_;   // where the line's limit falls (begin_ + lineLimit_)
    int depth_ = 0;
    int objects_ = 0;
    quint32 readyElements_ = ~0u;   // ReadAhead's block of the last quick element
    quint32 readyTargets_ = ~0u;    // and of the last object a quick pointer word points at
    bool abandoned_ = false;   // an element failed in place, or the line is full: every composite ends
    int untilClock_ = 1;       // checks left until the clock is read; the first check reads it
    bool timedOut_ = false;
};

template <class Memory>
void TKalDecompiler::Walk<Memory>::ReadClock()
{
    if (!timedOut_) {
        const auto now = d_.Now();
        timedOut_ = now - start_ > KalDecompileTimeLimit || now > deadline_;
    }
    if (timedOut_) {
        untilClock_ = 0;
        throw DecompileFailure("TimeOut");
    }
    // No more checks than objects left before the bound: every object takes
    // a check, so that a quick element (which needs two left) never passes it.
    untilClock_ = std::min(clockEvery_, KalMaxObjects - objects_ + 1);
}

template <class Memory>
void TKalDecompiler::Walk<Memory>::Object(quint32& address, qint64 knownWord, int knownProlog)
{
    const quint32 start = address;
    quint32 resume = start;   // where the address stays when the object fails
    const size_t mark = Size();
    ++depth_;
    try {
        if (depth_ > KalMaxNesting)
            throw DecompileFailure(KalNestingTooDeep);
        if (++objects_ > KalMaxObjects)
            throw DecompileFailure(KalTooManyObjects);
        CheckTime();
        const quint32 word = knownWord >= 0 ? static_cast<quint32>(knownWord) : R(start);
        const int prolog = knownWord >= 0 ? knownProlog : d_.IndexOfProlog(word);
        if (In(Printed, prolog)) {
            quint32 end = start;
            Print(prolog, start, end);
            address = end;
        } else {
            // A pointer word: atomic objects it points at print inline.
            address = resume = At(start, 5);
            const int target = d_.IndexOfProlog(R(word));
            if (In(Inline, target)) {
                quint32 ignoredEnd = word;
                Print(target, word, ignoredEnd);
            } else {
                const std::string_view name = d_.NameOfCpuAddress(word);
                if (name.empty()) {
                    Put("PTR ");
                    Hex(word, 5);
                } else {
                    Put(name);
                }
            }
        }
    } catch (...) {
        out_ = begin_ + mark;
        Put("Error ");
        Put(MessageOfCurrentException());
        address = resume;
        if (resume == start)
            abandoned_ = true;
    }
    --depth_;
}

template <class Memory>
void TKalDecompiler::Walk<Memory>::Print(int prolog, quint32 a, quint32& end)
{
    // Length-prefixed objects occupy 5 + L nibbles.
    auto lengthField = [&] { return R(At(a, 5)); };
    auto pastBody = [&](quint32 length) { return At(a, 5 + static_cast<qint64>(length)); };
    switch (prolog) {
    case piDOBINT:
        Put("# ");
        Hex(R(At(a, 5)), 5);
        end = At(a, 10);
        return;
    case piDOCHAR:
        Put("CHR ");
        Hex(R(At(a, 5)), 2);
        end = At(a, 7);
        return;
    case piDOREAL:
        Real(a);
        end = At(a, 21);
        return;
    case piDOCMP:
        Put("Cmp ");
        Hex(R64(At(a, 5)), 16);
        Hex(R64(At(a, 21)), 16);
        end = At(a, 37);
        return;
    case piDOEREL:
        Put("%% ");
        Hex(R(At(a, 5)), 5);
        Put(' ');
        Hex(R64(At(a, 10)), 16);
        end = At(a, 26);
        return;
    case piDOECMP:
        Put("ECmp ");
        Hex(R(At(a, 5)), 5);
        Put(' ');
        Hex(R64(At(a, 10)), 16);
        Hex(R(At(a, 26)), 5);
        Put(' ');
        Hex(R64(At(a, 31)), 16);
        end = At(a, 47);
        return;
    case piDOCSTR: {
        const quint32 length = lengthField();
        String(a, length);
        end = pastBody(length);
        return;
    }
    case piDOHXS: {
        const quint32 length = lengthField();
        const qint64 digits = static_cast<qint64>(length) - 5;
        // From the last digit (A+L+4) down to the first (A+10).
        Put("HXS ");
        Hex(static_cast<quint64>(digits), 5);
        Put(' ');
        DigitsDown(a, static_cast<qint64>(length) + 4, digits);
        end = pastBody(length);
        return;
    }
    case piDOIDNT:
    case piDOLAM: {
        const int n = static_cast<int>(R(At(a, 5)) & 0xFF);
        PutText(prolog == piDOIDNT ? "IDNT " : "LAM ");
        Characters(At(a, 7), n);
        end = At(a, 7 + 2 * n);
        return;
    }
    case piDOTAG: {
        const int n = static_cast<int>(R(At(a, 5)) & 0xFF);
        Put(':');
        Characters(At(a, 7), n);
        Put(':');
        quint32 tagged = At(a, 7 + 2 * n);
        Object(tagged);
        end = tagged;
        return;
    }
    case piDOINT:
        Integer(a, end);
        return;
    case piDOLNGREAL:
        LongReal(a, end);
        return;
    case piDOLNGCMP: {
        quint32 firstEnd = a;
        Put("LNReal ");
        LongReal(a, firstEnd);
        Put(' ');
        LongReal(At(firstEnd, -5), end);
        return;
    }
    case piDOROMP:
        RomPointer(a);
        end = At(a, 11);
        return;
    case piDOFLASHP:
        FlashPointer(a);
        end = At(a, 12);
        return;
    case piDOACPTR:
        Put("Ext pointer ");
        Hex(R(At(a, 5)), 5);
        Put(' ');
        Hex(R(At(a, 10)), 5);
        end = At(a, 15);
        return;
    case piDOCOL:
        CompositeText(Composite::Secondary, a, end);
        return;
    case piDOLIST:
        CompositeText(Composite::List, a, end);
        return;
    case piDOSYMB:
        CompositeText(Composite::Symbolic, a, end);
        return;
    case piDOEXT:
        CompositeText(Composite::Unit, a, end);
        return;
    case piDOMATRIX:
        CompositeText(Composite::Matrix, a, end);
        return;
    case piDOARRY: {
        const quint32 length = lengthField();
        Put("Array of ");
        Put(d_.symbols_.NameOfCpuAddress(static_cast<qint32>(R(At(a, 10)))));
        if (d_.onArray_) {
            const QByteArray shown = d_.onArray_(Dump(a, length));
            Put(' ');
            Put(shown);
        }
        end = pastBody(length);
        return;
    }
    case piDOGROB: {
        const quint32 length = lengthField();
        Put("Grob");
        if (d_.onGrob_) {
            const QByteArray shown = d_.onGrob_(Dump(a, length));
            Put(' ');
            Put(shown);
        }
        end = pastBody(length);
        return;
    }
    default: {
        const char* word = "";
        switch (prolog) {
        case piDOCODE: word = "Code"; break;
        case piDOLIB: word = "Lib"; break;
        case piDOBAK: word = "Bak"; break;
        case piDOEXT0: word = "Lib Data"; break;
        case piDOEXT2: word = "Ext1"; break;
        case piDOEXT3: word = "Ext2"; break;
        case piDOEXT4: word = "Ext3"; break;
        case piDOLNKARRY: word = "LnkArray"; break;
        }
        end = pastBody(lengthField());
        PutText(word);
        return;
    }
    }
}

template <class Memory>
template <bool Quick>
[[gnu::always_inline]] inline void TKalDecompiler::Walk<Memory>::Real(quint32 a)
{
    const quint64 v = R64<Quick>(At(a, 5));
    auto nibble = [v](int i) { return static_cast<int>((v >> (4 * i)) & 0xF); };
    const int exponent = nibble(0) + 10 * nibble(1) + 100 * nibble(2);
    char* const out = Reserve<Quick>(40);
    char* p = out;
    *p++ = '%';
    *p++ = ' ';
    if (nibble(15) != 0)
        *p++ = '-';
    const int first = nibble(14);
    if (first >= 10)
        *p++ = '1';
    *p++ = static_cast<char>('0' + first % 10);
    *p++ = '.';
    // The 11 digits after the point (nibbles 13 down to 3) up to the last
    // one that is not 0.
    const quint64 digits = (v >> 12) & 0xFFFFFFFFFFFULL;
    if (digits != 0) {
        StoreChars(p, HexChars(static_cast<quint32>(digits >> 12)));
        if (digits & 0xFFF)
            StoreChars(p + 8, HexChars(static_cast<quint32>(digits << 20)));
        p += 11 - std::countr_zero(digits) / 4;
    }
    out_ = p;
    if (exponent != 0) {
        PutText<Quick>(exponent < 500 ? "E" : "E-");
        Dec<Quick>(exponent < 500 ? exponent : 1000 - exponent);
    }
}

template <class Memory>
template <bool Quick>
[[gnu::always_inline]] inline void TKalDecompiler::Walk<Memory>::String(quint32 a, quint32 length)
{
    const qint64 count = (static_cast<qint64>(length) - 5) / 2;
    const qint64 shown = std::min<qint64>(KalMaxItemText, std::max<qint64>(Room(), 0));
    Put<Quick>('"');
    // Eight characters per 16-nibble read; character k lies at A+8+2k.
    const qint64 written = std::max<qint64>(std::min(count, shown), 0);
    char* const out = Reserve<Quick>(static_cast<size_t>(written) + 8);
    for (qint64 chunk = 0; 8 * chunk < written; ++chunk) {
        if (chunk % (TimeCheckInterval / 8) == TimeCheckInterval / 8 - 1)
            CheckTime();   // once per TimeCheckInterval characters
        StoreChars(out + 8 * chunk, WithoutControls(R64<Quick>(At(a, 10 + 16 * chunk))));
    }
    out_ += written;
    if (count > shown)
        Put<Quick>(KalCutMark);
    Put<Quick>('"');
}

template <class Memory>
void TKalDecompiler::Walk<Memory>::Characters(quint32 first, int count)
{
    for (int k = 0; k < count; ++k)
        Put(static_cast<char>(R(At(first, 2 * k)) & 0xFF));
}

template <class Memory>
void TKalDecompiler::Walk<Memory>::Integer(quint32 a, quint32& end)
{
    const quint32 length = R(At(a, 5));
    end = At(a, static_cast<qint64>(length) + 5);
    if (length <= 5)
        return;
    // The L-6 digits from A+L+3 down to A+10, then the sign nibble at A+L+4.
    const bool negative = NibbleAt(At(a, length + 4)) == 9;
    PutText(negative ? "ZINT -" : "ZINT ");
    if (length == 6)
        Put('0');
    else
        DigitsDown(a, static_cast<qint64>(length) + 3, static_cast<qint64>(length) - 6);
}

template <class Memory>
void TKalDecompiler::Walk<Memory>::DigitsDown(quint32 a, qint64 top, qint64 count)
{
    const qint64 shown = std::min<qint64>(KalMaxItemText, std::max<qint64>(Room(), 0));
    for (qint64 k = 0; k < count; ++k) {
        if (k >= shown) {
            Put(KalCutMark);
            break;
        }
        CheckTimeEvery(k);
        Put(HexDigits[NibbleAt(At(a, top - k))]);
    }
}

template <class Memory>
void TKalDecompiler::Walk<Memory>::LongReal(quint32 a, quint32& end)
{
    quint32 mantissaEnd = a;
    Put("LNReal ");
    Integer(a, mantissaEnd);
    Put('.');
    Integer(At(mantissaEnd, -5), end);
}

template <class Memory>
void TKalDecompiler::Walk<Memory>::RomPointer(quint32 a)
{
    const QByteArray name = d_.symbols_.NameOfAddress(static_cast<qint32>(R64(At(a, 5)) & 0xFFFFFF));
    Put("ROMPTR ");
    if (name.size() > 1 && name.startsWith('~')) {
        Put(name);
        return;
    }
    Dec(R(At(a, 5)) & 0xFFF);
    Put(' ');
    Dec(R(At(a, 8)) & 0xFFF);
}

template <class Memory>
void TKalDecompiler::Walk<Memory>::FlashPointer(quint32 a)
{
    const QByteArray name = d_.symbols_.NameOfAddress(static_cast<qint32>(R64(At(a, 5)) & 0xFFFFFFF));
    Put("FLASHPTR ");
    if (name.size() > 1 && name.startsWith('^')) {
        Put(name);
        return;
    }
    // Bit 5 of the second number is a flag, not part of it.
    Dec(R(At(a, 5)) & 0xFFF);
    Put(' ');
    Dec(R(At(a, 8)) & 0xFFDF);
}

template <class Memory>
void TKalDecompiler::Walk<Memory>::CompositeText(Composite kind, quint32 a, quint32& end)
{
    const bool matrix = kind == Composite::Matrix;
    switch (kind) {
    case Composite::Secondary: Put(":: "); break;
    case Composite::List: Put("{ "); break;
    case Composite::Symbolic: Put("DOSYMB "); break;
    case Composite::Unit: Put("UNIT "); break;
    case Composite::Matrix: Put("DOMATRIX"); break;
    }
    const quint32 semi = static_cast<quint32>(d_.prologs_[piSEMI]);
    quint32 current = At(a, 5);
    // Ends at SEMI; early when an element fails in place (it would be read
    // again), when the line is full, or when an inner walk gave up.
    // Quick elements: the composite is deep enough to hold them, and their
    // nibbles are read ahead (so that reading them cannot fail).
    const bool quickDepth = depth_ < KalMaxNesting;
    while (!abandoned_) {
        bool ready = false;
        if constexpr (Memory::ReadsAhead)
            ready = quickDepth && memory_.ReadAhead(current, readyElements_);
        quint32 word = 0;
        try {
            if constexpr (Memory::ReadsAhead)
                word = ready ? R<true>(current) : R(current);
            else
                word = R(current);
        } catch (...) {
            // The element cannot even be looked at: it fails in place.
            Put("Error ");
            Put(MessageOfCurrentException());
            if (!matrix)
                Put(' ');
            abandoned_ = true;
            break;
        }
        if (word == semi) {
            current = At(current, 5);
            break;
        }
        const quint32 before = current;
        const int prolog = d_.IndexOfProlog(word);
        if (!ready || !QuickElement(current, word, prolog))
            Object(current, word, prolog);
        if (!matrix)
            Put(' ');
        if (current == before)
            break;
        if (PastLimit()) {
            Put(KalCutMark);
            abandoned_ = true;
        }
    }
    switch (kind) {
    case Composite::Secondary: Put(" ;"); break;
    case Composite::List: Put(" }"); break;
    case Composite::Symbolic:
    case Composite::Unit: Put(" [;]"); break;
    case Composite::Matrix: Put("[;]"); break;
    }
    end = current;
}

// An element printed without the guard of Object: only where nothing can
// fail (its nibbles already read, no bound reached, room on the line), and
// only for the commonest objects. False: nothing was done, Object prints it.
template <class Memory>
[[gnu::always_inline]] inline bool TKalDecompiler::Walk<Memory>::QuickElement(quint32& current, quint32 word, int prolog)
{
    if constexpr (!Memory::ReadsAhead) {
        return false;
    } else {
        if (untilClock_ <= 1 || end_ - out_ < QuickRoom)   // the clock to read, or the object bound
            return false;
        quint32 end = current;
        switch (prolog) {
        case piDOBINT:
            Put<true>("# ");
            Hex<true>(R<true>(At(current, 5)), 5);
            end = At(current, 10);
            break;
        case piDOREAL:
            Real<true>(current);
            end = At(current, 21);
            break;
        case piDOCSTR: {
            const quint32 length = R<true>(At(current, 5));
            if (length < 5 || length > 5 + 2 * QuickString)
                return false;
            String<true>(current, length);
            end = At(current, 5 + static_cast<qint64>(length));
            break;
        }
        default: {
            // A pointer word to an object not printed inline, its name found before.
            if (In(Printed, prolog) || !memory_.ReadAhead(word, readyTargets_) || In(Inline, d_.IndexOfProlog(R<true>(word))))
                return false;
            std::string_view name;
            if (!d_.CachedName(word, name))
                return false;
            if (name.empty()) {
                Put<true>("PTR ");
                Hex<true>(word, 5);
            } else {
                Put<true>(name);
            }
            end = At(current, 5);
        }
        }
        // What Object counts.
        ++objects_;
        --untilClock_;
        current = end;
        return true;
    }
}

template <class Memory>
QByteArray TKalDecompiler::Walk<Memory>::Dump(quint32 a, quint32 length)
{
    // The whole object and the nibble after it: L + 6 nibbles from A.
    const qint64 count = static_cast<qint64>(length) + 6;
    QByteArray dump;
    dump.reserve(count);
    for (qint64 done = 0; done < count; done += 16) {
        CheckTimeEvery(done / 16);
        const quint64 chunk = R64(At(a, done));
        for (qint64 i = 0; i < 16 && done + i < count; ++i)
            dump += HexDigits[(chunk >> (4 * i)) & 0xF];
    }
    return dump;
}

TKalDecompiler::TKalDecompiler(const TPrologTable& prologs, TReadAddrFn readAddr, TRead64Fn read64,
                               const TKalSymbolLookup& symbols)
    : prologs_(prologs), readAddr_(std::move(readAddr)), read64_(std::move(read64)), symbols_(symbols)
{
    HashPrologs();
}

void TKalDecompiler::HashPrologs()
{
    // A multiplier without collisions turns up within some tens of tries
    // for a table seven times the prologs. The first index wins when
    // several prologs share an address (unknown names all give 0x3FFFF);
    // addresses no word can equal are left out.
    auto slotOf = [](qint32 word, quint32 multiplier) {
        return (static_cast<quint32>(word) * multiplier) >> (32 - PrologHashBits);
    };
    // The multiplier found for the last table of this thread is tried first:
    // windows build a decompiler per object, all over the same table.
    thread_local quint32 lastMultiplier = 2654435761u;
    quint32 multiplier = lastMultiplier;
    for (int attempt = 0; attempt < 4096; ++attempt, multiplier = 2654435761u + attempt * 0x9E3779B6u) {
        int placed = 0;
        for (; placed < PrologCount; ++placed) {
            const qint32 word = prologs_[static_cast<size_t>(placed)];
            if (word < 0 || word > static_cast<qint32>(AddressMask))
                continue;
            PrologSlot& slot = prologSlots_[slotOf(word, multiplier)];
            if (slot.word < 0)
                slot = PrologSlot{word, placed};
            else if (slot.word != word)
                break;   // a collision: try the next multiplier
        }
        if (placed == PrologCount) {
            prologMultiplier_ = lastMultiplier = multiplier;
            prologHashPerfect_ = true;
            return;
        }
        for (int i = 0; i < placed; ++i) {
            const qint32 word = prologs_[static_cast<size_t>(i)];
            if (word >= 0 && word <= static_cast<qint32>(AddressMask))
                prologSlots_[slotOf(word, multiplier)] = PrologSlot{};
        }
    }
}

int TKalDecompiler::ScanForProlog(quint32 word) const
{
    for (int i = 0; i < PrologCount; ++i)
        if (prologs_[static_cast<size_t>(i)] == static_cast<qint64>(word))
            return i;
    return -1;
}

TKalDecompiler::TKalDecompiler(const TPrologTable& prologs, TReadNibblesFn readNibbles,
                               const TKalSymbolLookup& symbols)
    : TKalDecompiler(prologs, TReadAddrFn{}, TRead64Fn{}, symbols)
{
    readNibbles_ = std::move(readNibbles);
    blocks_ = std::make_unique<BlockCache>(readNibbles_);
}

TKalDecompiler::~TKalDecompiler() = default;

void TKalDecompiler::SetDumpHandlers(TDumpFn onGrob, TDumpFn onArray)
{
    onGrob_ = std::move(onGrob);
    onArray_ = std::move(onArray);
}

void TKalDecompiler::SetClock(TKalClock clock)
{
    clock_ = std::move(clock);
}

std::chrono::steady_clock::time_point TKalDecompiler::Now() const
{
    if (clock_)
        return clock_();
    // The coarse clock costs a few nanoseconds; its few milliseconds of grain
    // are nothing beside a limit of seconds.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return std::chrono::steady_clock::time_point(std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec));
}

std::string_view TKalDecompiler::NameOfCpuAddress(quint32 word)
{
    if (!namesCleared_) {
        for (NameSlot& slot : names_)
            slot.key = 0;
        namesCleared_ = true;
    }
    NameSlot& slot = names_[NameSlotOf(word)];
    const quint64 key = generation_ << 20 | word;
    if (slot.key == key)
        return std::string_view(slot.text, slot.size);
    const QByteArray name = symbols_.NameOfCpuAddress(static_cast<qint32>(word));
    if (static_cast<size_t>(name.size()) > sizeof slot.text) {
        longName_.assign(name.constData(), static_cast<size_t>(name.size()));
        return longName_;
    }
    slot.size = static_cast<quint32>(name.size());
    std::memcpy(slot.text, name.constData(), slot.size);
    slot.key = key;
    return std::string_view(slot.text, slot.size);
}

QByteArray TKalDecompiler::Decompile(quint32& address, TKalBudget* budget)
{
    ++generation_;
    if (blocks_) {
        blocks_->NewCall();
        return Run(*blocks_, address, budget);
    }
    FieldReader fields(*this);
    return Run(fields, address, budget);
}

template <class Memory>
QByteArray TKalDecompiler::Run(Memory& memory, quint32& address, TKalBudget* budget)
{
    address &= AddressMask;
    try {
        const auto start = Now();
        auto deadline = std::chrono::steady_clock::time_point::max();
        qint64 lineLimit = KalMaxLineText;
        if (budget) {
            if (!budget->started) {
                budget->started = true;
                budget->start = start;
            }
            if (budget->textLeft <= 0)
                return KalCutMark;
            deadline = budget->start + budget->time;
            lineLimit = std::min(lineLimit, budget->textLeft);
        }
        Walk<Memory> walk(*this, memory, start, deadline, lineLimit);
        walk.Object(address);
        QByteArray text = walk.Line();
        if (budget)
            budget->textLeft -= text.size();
        return text;
    } catch (...) {
        // Only the clock itself can fail here.
        return "Error " + MessageOfCurrentException();
    }
}

void DecompileObject(quint32& address, const TPrologTable& prologs, QByteArray& text,
                     const TReadAddrFn& readAddr, const TRead64Fn& read64,
                     const TDumpFn& onGrob, const TDumpFn& onArray, TKalBudget* budget)
{
    TKalDecompiler decompiler(prologs, readAddr, read64);
    decompiler.SetDumpHandlers(onGrob, onArray);
    text = decompiler.Decompile(address, budget);
}

void DecompileObject(quint32& address, const TPrologTable& prologs, QByteArray& text,
                     const TReadNibblesFn& readNibbles, const TDumpFn& onGrob, const TDumpFn& onArray,
                     TKalBudget* budget)
{
    TKalDecompiler decompiler(prologs, readNibbles);
    decompiler.SetDumpHandlers(onGrob, onArray);
    text = decompiler.Decompile(address, budget);
}
