#include "Utils.h"

#include "Errors.h"
#include "FileUtils.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr char HexDigits[] = "0123456789ABCDEF";

QString streamError(const char* what, qint64 a, qint64 b, qint64 size)
{
    return QStringLiteral("Nibble stream: %1 %2, %3 outside the stream of %4 nibbles")
        .arg(QString::fromLatin1(what)).arg(a).arg(b).arg(size);
}

} // namespace

// --- TVXStream --------------------------------------------------------------

void TVXStream::SetSize(qint64 newSize)
{
    if (newSize < 0)
        throw EStepwell(QStringLiteral("Nibble stream: negative size %1").arg(newSize));
    const qint64 oldSize = data_.size();
    data_.resize(newSize);
    if (newSize > oldSize)
        std::memset(data_.data() + oldSize, 0, size_t(newSize - oldSize));
}

qint64 TVXStream::Read(uint8_t* buffer, qint64 count)
{
    if (count < 0)
        throw EStepwell(streamError("read at", position_, count, Size()));
    // A shrinking SetSize may have left Position past the end: nothing to read.
    const qint64 n = std::max<qint64>(0, std::min(count, Size() - position_));
    if (n > 0)
        std::memcpy(buffer, data_.constData() + position_, size_t(n));
    Seek(position_ + count, FromBeginning);
    return n;
}

qint64 TVXStream::Write(const uint8_t* buffer, qint64 count)
{
    if (count < 0)
        throw EStepwell(streamError("write at", position_, count, Size()));
    // Past the end (after a shrinking SetSize) the gap is filled with zeros.
    if (position_ + count > Size())
        SetSize(position_ + count);
    if (count > 0)
        std::memcpy(data_.data() + position_, buffer, size_t(count));
    position_ += count;
    return count;
}

qint64 TVXStream::Seek(qint64 offset, int origin)
{
    switch (origin) {
    case FromBeginning: position_ = offset; break;
    case FromCurrent: position_ = position_ + offset; break;
    case FromEnd: position_ = Size() - offset; break;
    default: break;
    }
    position_ = std::clamp<qint64>(position_, 0, Size());
    return position_;
}

void TVXStream::LoadFromFile(const QString& fileName)
{
    const QByteArray nibbles = LoadObjectFileNibbles(fileName);
    data_.clear();
    position_ = 0;
    SetSize(nibbles.size());
    for (char nibble : nibbles)
        WriteNibbles(1, static_cast<unsigned char>(nibble));
    Seek(0, FromBeginning);
}

int TVXStream::ReadAddress()
{
    uint8_t nibbles[5] = {0, 0, 0, 0, 0};
    Read(nibbles, 5);
    int value = 0;
    for (int i = 4; i >= 0; --i)
        value = value * 16 + (nibbles[i] & 0xF);
    return value;
}

void TVXStream::InsertAddress(int value, qint64 at)
{
    if (at < 0 || at > Size())
        throw EStepwell(streamError("insert at", at, 5, Size()));
    const qint64 oldSize = Size();
    SetSize(oldSize + 5);
    std::memmove(data_.data() + at + 5, data_.constData() + at, size_t(oldSize - at));
    PutNibbles(at, 5, value);
}

void TVXStream::PutNibbles(qint64 at, qint64 count, qint64 value)
{
    if (at < 0 || count < 0 || at > Size() || count > Size() - at)
        throw EStepwell(streamError("put at", at, count, Size()));
    for (qint64 k = 0; k < count; ++k) {
        // Beyond the 16th nibble the two's complement repeats its sign.
        const qint64 nibble = k < 16 ? (value >> (4 * k)) & 0xF : (value < 0 ? 0xF : 0);
        data_[at + k] = char(nibble);
    }
}

qint64 TVXStream::WriteNibbles(qint64 count, qint64 value)
{
    qint64 result = 0;
    uint64_t bits = static_cast<uint64_t>(value);
    for (qint64 k = 0; k < count; ++k) {
        const uint8_t nibble = uint8_t(bits & 0xF);
        result = Write(&nibble, 1);
        bits >>= 4;
    }
    return result;
}

// --- hexadecimal text -------------------------------------------------------

std::optional<uint32_t> TryHexToUInt32(QByteArrayView s)
{
    if (s.isEmpty())
        return std::nullopt;
    uint64_t value = 0;
    for (char c : s) {
        const int digit = hexDigitValue(c);
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + uint64_t(digit);
        if (value > 0xFFFFFFFFu)
            return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

int32_t HexToInt(const QByteArray& s)
{
    const std::optional<uint32_t> value = TryHexToUInt32(s);
    if (!value)
        throw EStepwell(QString::fromLatin1(s) + QStringLiteral(" is not an hex number"));
    return static_cast<int32_t>(*value);
}

int64_t HexStrToInt64(const QByteArray& s)
{
    uint64_t value = 0;
    for (char c : s) {
        const int digit = hexDigitValue(c);
        if (digit < 0)
            throw EStepwell(QString::fromLatin1(s) + QStringLiteral(" is Not an hex value"));
        value = value * 16 + uint64_t(digit);
    }
    return static_cast<int64_t>(value);
}

QByteArray IntToHexN(int n, int64_t value)
{
    if (n <= 0)
        return {};
    QByteArray result(n, '0');
    uint64_t bits = static_cast<uint64_t>(value);
    const bool negative = value < 0;
    for (int i = n - 1, k = 0; i >= 0; --i, ++k) {
        const unsigned nibble = k < 16 ? unsigned(bits >> (4 * k)) & 0xF : (negative ? 0xF : 0);
        result[i] = HexDigits[nibble];
    }
    return result;
}

QByteArray BytesToHexNibbles(const QByteArray& s)
{
    QByteArray result;
    result.reserve(s.size() * 2);
    for (char c : s) {
        const auto byte = static_cast<unsigned char>(c);
        result.append(HexDigits[byte & 0xF]);
        result.append(HexDigits[byte >> 4]);
    }
    return result;
}

QByteArray HexNibblesToBytes(const QByteArray& s)
{
    QByteArray result((s.size() + 1) / 2, '\0');
    for (qsizetype i = 0; i < result.size(); ++i) {
        const int low = hexDigitValue(s[2 * i]);
        const int high = 2 * i + 1 < s.size() ? hexDigitValue(s[2 * i + 1]) : -1;
        result[i] = char((16 * high + low) & 0xFF);
    }
    return result;
}

QByteArray BytesToNibbles(const QByteArray& s)
{
    QByteArray result;
    result.reserve(s.size() * 2);
    for (char c : s) {
        const auto byte = static_cast<unsigned char>(c);
        result.append(char(byte & 0xF));
        result.append(char(byte >> 4));
    }
    return result;
}

// --- object files -----------------------------------------------------------

QByteArray ObjectFileNibbles(const QByteArray& fileContents)
{
    // Any "VXVX2?-?" header goes, whatever model and kind it names.
    if (fileContents.startsWith("VXVX2"))
        return BytesToNibbles(fileContents.mid(ObjectFileHeaderSize));
    return BytesToNibbles(fileContents);
}

QByteArray LoadObjectFileNibbles(const QString& fileName)
{
    return ObjectFileNibbles(LoadFileToString(fileName, fileutils::MaxObjectFileBytes));
}

// --- words and blanks ---------------------------------------------------------

int SkipBlanks(const QByteArray& s, int p)
{
    p = std::max(p, 1);
    while (p <= s.size() && isBlank(s[p - 1]))
        ++p;
    return std::min<qsizetype>(p, s.size() + 1);
}

int SkipNonBlanks(const QByteArray& s, int p)
{
    p = std::max(p, 1);
    while (p <= s.size() && !isBlank(s[p - 1]))
        ++p;
    return std::min<qsizetype>(p, s.size() + 1);
}

int NextWordStart(const QByteArray& s, int p)
{
    return SkipBlanks(s, SkipNonBlanks(s, p));
}

QByteArray GetWord(const QByteArray& s, int n)
{
    int p = SkipBlanks(s, 1);
    for (int i = 1; i < n && p <= s.size(); ++i)
        p = NextWordStart(s, p);
    return s.mid(p - 1, SkipNonBlanks(s, p) - p);
}

// --- text transforms ----------------------------------------------------------

namespace {

// The tab expansion reads the text a block at a time and stops only at tabs
// and line feeds: sixteen bytes with SSE2 (every x86-64 has it), else eight
// bytes in a plain 64-bit word.
#if defined(__SSE2__)
constexpr int ScanBlock = 16;
constexpr int MaskBitsPerByte = 1;

// Copies the block at in to out; one bit for each of its tabs and line
// feeds, the first byte lowest.
inline std::uint64_t CopyBlock(const char* in, char* out)
{
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), block);
    const __m128i found = _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('\t')),
                                       _mm_cmpeq_epi8(block, _mm_set1_epi8('\n')));
    return static_cast<unsigned>(_mm_movemask_epi8(found));
}

qsizetype CountTabs(const char* p, const char* end)
{
    qsizetype count = 0;
    const __m128i tab = _mm_set1_epi8('\t');
    while (end - p >= ScanBlock) {
        // Up to 255 blocks into per-byte counters (a match is -1), then summed.
        __m128i counters = _mm_setzero_si128();
        for (int i = 0; i < 255 && end - p >= ScanBlock; ++i, p += ScanBlock)
            counters = _mm_sub_epi8(counters, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), tab));
        const __m128i sums = _mm_sad_epu8(counters, _mm_setzero_si128());
        count += _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums));
    }
    for (; p < end; ++p)
        count += *p == '\t';
    return count;
}
#else
constexpr int ScanBlock = 8;
constexpr int MaskBitsPerByte = 8;

inline std::uint64_t Load8(const char* p)
{
    std::uint64_t x;
    std::memcpy(&x, p, sizeof x);
    if constexpr (std::endian::native == std::endian::big)
        x = __builtin_bswap64(x);
    return x;
}

// The high bit of each byte of x that is zero.
inline std::uint64_t ZeroBytes(std::uint64_t x)
{
    const std::uint64_t low7 = (x & 0x7F7F7F7F7F7F7F7Full) + 0x7F7F7F7F7F7F7F7Full;
    return ~(low7 | x | 0x7F7F7F7F7F7F7F7Full);
}

// Copies the block at in to out; the high bit of each of its tabs and line
// feeds, the first byte lowest.
inline std::uint64_t CopyBlock(const char* in, char* out)
{
    std::memcpy(out, in, ScanBlock);
    const std::uint64_t x = Load8(in);
    return ZeroBytes(x ^ 0x0909090909090909ull) | ZeroBytes(x ^ 0x0A0A0A0A0A0A0A0Aull);
}

qsizetype CountTabs(const char* p, const char* end)
{
    qsizetype count = 0;
    for (; end - p >= ScanBlock; p += ScanBlock)
        count += std::popcount(ZeroBytes(Load8(p) ^ 0x0909090909090909ull));
    for (; p < end; ++p)
        count += *p == '\t';
    return count;
}
#endif

} // namespace

namespace {

// Expands the tabs of a text handed over in one piece or several (a file read
// a piece at a time): the column of a tab may count from a line feed of an
// earlier piece.
class TabExpansion {
public:
    explicit TabExpansion(int tabWidth) : tabWidth_(tabWidth) {}

    void reserve(qsizetype length) { result_.reserve(length); }

    void append(const char* in, const char* end)
    {
        // Each tab widens the text by at most tabWidth - 1: a small piece gets
        // room as if it were all tabs (room that is never written costs no
        // memory), a large one as many as it holds. And room for a whole block
        // (or a tab's blanks) stored past the end of the text.
        const qsizetype length = end - in;
        const qsizetype tabs = length <= 1024 * 1024 ? length : CountTabs(in, end);
        const qsizetype needed = length_ + length + tabs * (tabWidth_ - 1) + std::max(ScanBlock, tabWidth_);
        if (needed > result_.size())
            result_.resize(std::max(needed, result_.size() + result_.size() / 2));
        char* out = result_.data() + length_;
        const char* lineStart = result_.constData() + lineStart_;
        constexpr char Blanks[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
        const qsizetype width = tabWidth_;
        while (end - in >= ScanBlock) {
            // The block is copied whole. Its line feeds stay where they are;
            // at its first tab the rest of the block moves, so the next block
            // starts just after that tab, and what was copied past it is
            // written over.
            std::uint64_t found = CopyBlock(in, out);
            for (;;) {
                if (!found) {
                    in += ScanBlock;
                    out += ScanBlock;
                    break;
                }
                const int i = std::countr_zero(found) / MaskBitsPerByte;
                if (in[i] == '\n') {
                    lineStart = out + i + 1;
                    found &= found - 1;
                    continue;
                }
                in += i + 1;
                out += i;
                const qsizetype blanks = width - (out - lineStart) % width;
                if (blanks <= 8)
                    std::memcpy(out, Blanks, 8);
                else
                    std::memset(out, ' ', static_cast<size_t>(blanks));
                out += blanks;
                break;
            }
        }
        for (; in < end; ++in) {
            if (*in == '\t') {
                const qsizetype blanks = tabWidth_ - (out - lineStart) % tabWidth_;
                std::memset(out, ' ', static_cast<size_t>(blanks));
                out += blanks;
            } else {
                *out++ = *in;
                if (*in == '\n')
                    lineStart = out;
            }
        }
        length_ = out - result_.constData();
        lineStart_ = lineStart - result_.constData();
        Q_ASSERT(length_ <= result_.size());
    }

    QByteArray take()
    {
        result_.truncate(length_);
        result_.squeeze();
        return std::move(result_);
    }

private:
    const int tabWidth_;
    QByteArray result_;       // the expanded text, then room
    qsizetype length_ = 0;    // of the expanded text in result_
    qsizetype lineStart_ = 0; // just after the last line feed written
};

} // namespace

QByteArray ExpandTabs(const QByteArray& s, int tabWidth)
{
    if (tabWidth <= 0 || !std::memchr(s.constData(), '\t', static_cast<size_t>(s.size())))
        return s;   // shared, not copied: most sources hold no tab
    TabExpansion expansion(tabWidth);
    expansion.append(s.constData(), s.constData() + s.size());
    return expansion.take();
}

QByteArray EncodeLineBreaks(const QByteArray& s)
{
    QByteArray result(s);
    for (char& c : result) {
        if (c == '\n')
            c = char(246);
        else if (c == '\r')
            c = char(243);
    }
    return result;
}

QByteArray DecodeLineBreaks(const QByteArray& s)
{
    QByteArray result(s);
    for (char& c : result) {
        if (c == char(246))
            c = '\n';
        else if (c == char(243))
            c = '\r';
    }
    return result;
}

QByteArray CollapseBackslashes(const QByteArray& s)
{
    QByteArray result;
    result.reserve(s.size());
    for (char c : s) {
        if (c == '\\' && result.endsWith('\\'))
            continue;
        result.append(c);
    }
    return result;
}

void ReverseString(QByteArray& s)
{
    std::reverse(s.begin(), s.end());
}

// --- files ------------------------------------------------------------------

void SaveStringToFile(const QByteArray& s, const QString& fileName)
{
    fileutils::writeWholeFile(fileName, s);
}

QByteArray LoadFileHead(const QString& fileName, qint64 limit)
{
    // Only the head is read: the file's size does not matter.
    fileutils::UserFileReader file(fileName, -1);
    return file.readHead(std::max<qint64>(limit, 0));
}

QByteArray LoadFileToString(const QString& fileName, qint64 maxBytes, fileutils::DiskStamp* stamp)
{
    fileutils::UserFileReader file(fileName, maxBytes);
    if (stamp)
        *stamp = file.stamp();
    return file.readAll();
}

QByteArray LoadFileExpandingTabs(const QString& fileName, int tabWidth, qint64 maxBytes,
                                 fileutils::DiskStamp* stamp)
{
    if (tabWidth <= 0)
        return LoadFileToString(fileName, maxBytes, stamp);
    fileutils::UserFileReader file(fileName, maxBytes);
    if (stamp)
        *stamp = file.stamp();
    // One piece of the file at a time, always in the same buffer: the file's
    // bytes are never held whole beside the text made of them.
    constexpr qint64 Piece = 256 * 1024;
    std::vector<char> piece(static_cast<size_t>(Piece));
    TabExpansion expansion(tabWidth);
    expansion.reserve(file.stamp().size + Piece);
    for (;;) {
        const qint64 read = file.read(piece.data(), Piece);
        if (read == 0)
            break;
        expansion.append(piece.data(), piece.data() + read);
    }
    return expansion.take();
}

void CopyFileContents(const QString& source, const QString& dest)
{
    SaveStringToFile(LoadFileToString(source), dest);
}

QString GetProgramDir()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Without an application object (tools, some tests) ask the kernel.
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
}
