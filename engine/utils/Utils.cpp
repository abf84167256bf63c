#include "Utils.h"

#include "Errors.h"
#include "FileUtils.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstring>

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
    return ObjectFileNibbles(LoadFileToString(fileName));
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

QByteArray ExpandTabs(const QByteArray& s, int tabWidth)
{
    const char* in = s.constData();
    const char* const end = in + s.size();
    const char* tab = static_cast<const char*>(std::memchr(in, '\t', static_cast<size_t>(s.size())));
    if (tabWidth <= 0 || !tab)
        return s;   // shared, not copied: most sources hold no tab
    // Each tab widens the text by at most tabWidth - 1: one allocation.
    const qsizetype tabs = std::count(tab, end, '\t');
    QByteArray result(s.size() + tabs * (tabWidth - 1), Qt::Uninitialized);
    char* out = result.data();
    const char* lineStart = out;   // just after the last line feed written
    // Runs between tabs are copied whole; only the column of a tab needs the
    // last line feed before it, searched backwards within the run.
    while (tab) {
        const size_t run = static_cast<size_t>(tab - in);
        std::memcpy(out, in, run);
        if (const void* feed = memrchr(in, '\n', run))
            lineStart = out + (static_cast<const char*>(feed) - in) + 1;
        out += run;
        const qsizetype column = out - lineStart;
        const qsizetype blanks = tabWidth - column % tabWidth;
        std::memset(out, ' ', static_cast<size_t>(blanks));
        out += blanks;
        in = tab + 1;
        tab = static_cast<const char*>(std::memchr(in, '\t', static_cast<size_t>(end - in)));
    }
    std::memcpy(out, in, static_cast<size_t>(end - in));
    out += end - in;
    result.truncate(out - result.constData());
    return result;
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

namespace {

// limit < 0 reads the whole file.
QByteArray readFile(const QString& fileName, qint64 limit)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EStepwell(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, file.errorString()));
    const QByteArray data = limit < 0 ? file.readAll() : file.read(limit);
    if (file.error() != QFileDevice::NoError)
        throw EStepwell(QStringLiteral("Cannot read file \"%1\". %2").arg(fileName, file.errorString()));
    return data;
}

} // namespace

QByteArray LoadFileHead(const QString& fileName, qint64 limit)
{
    return readFile(fileName, std::max<qint64>(limit, 0));
}

QByteArray LoadFileToString(const QString& fileName)
{
    return readFile(fileName, -1);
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
