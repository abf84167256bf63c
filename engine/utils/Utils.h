#pragma once
// Small services every unit uses: the calculator object file reader, the
// nibble stream over a nibble buffer, hexadecimal text, blank-separated words,
// tab expansion, one-line storage of multi-line text and whole-file input and
// output.
//
// Calculator and listing text is bytes (QByteArray); a "blank" is any byte of
// code 32 or below; character positions count from 1. Paths are QString.
// Failures throw EStepwell with the text the user is shown.

#include "FileUtils.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <optional>

// The eight header bytes the build puts in front of a packed object.
inline constexpr char ObjectFileHeader[] = "VXVX28-C";
inline constexpr int ObjectFileHeaderSize = 8;

// A nibble array (one byte per nibble, value 0-15) read and written like a
// stream. Multi-nibble values are least significant nibble first. Positions and
// sizes count nibbles.
class TVXStream {
public:
    enum SeekOrigin : int { FromBeginning = 0, FromCurrent = 1, FromEnd = 2 };

    TVXStream() = default;

    // New nibbles are 0; Position is left as it is.
    void SetSize(qint64 newSize);
    // Copies min(count, Size - Position) nibbles into buffer (one per byte),
    // then moves Position on by count, clamped to Size. Returns the nibbles
    // copied (none when a shrink left Position past the end). Throws on a
    // negative count.
    qint64 Read(uint8_t* buffer, qint64 count);
    // Copies count bytes from buffer at Position, growing the stream when
    // needed (with zeros up to Position when a shrink left it past the end);
    // Position moves on by count. Throws on a negative count.
    qint64 Write(const uint8_t* buffer, qint64 count);
    // Origin 0: from the start, 1: from Position, 2: back from the end; any
    // other origin leaves Position. The result is clamped to 0..Size.
    qint64 Seek(qint64 offset, int origin);

    qint64 Position() const { return position_; }
    qint64 Size() const { return data_.size(); }
    const QByteArray& Data() const { return data_; }

    // Replaces the content with the nibbles of an object file and rewinds.
    void LoadFromFile(const QString& fileName);
    // The next five nibbles as a 20-bit address; nibbles past the end read as 0.
    int ReadAddress();
    // Inserts the five low nibbles of value at `at` (0..Size), moving the
    // nibbles from `at` up by five. Position is left as it is.
    void InsertAddress(int value, qint64 at);
    // Overwrites count nibbles from `at` with the low nibbles of value
    // (two's complement). The range must lie inside the stream.
    void PutNibbles(qint64 at, qint64 count, qint64 value);
    // Writes count nibbles of value through Write, lowest first. Returns the
    // last write's result, 0 when count is below 1.
    qint64 WriteNibbles(qint64 count, qint64 value);

private:
    QByteArray data_;
    qint64 position_ = 0;
};

// --- hexadecimal text -------------------------------------------------------

// One or more hex digits (either case) of a value that fits in 32 bits;
// nothing for any other text.
std::optional<uint32_t> TryHexToUInt32(QByteArrayView s);
// Hex digits (either case) of a value that fits in 32 bits, returned as a
// signed 32-bit integer ("FFFFFFFF" gives -1). Throws "<s> is not an hex number".
int32_t HexToInt(const QByteArray& s);
// Hex digits (either case), wrapping at 64 bits; empty gives 0.
// Throws "<s> is Not an hex value".
int64_t HexStrToInt64(const QByteArray& s);
// Exactly n upper-case hex digits of value's two's complement, higher digits
// dropped; n of 0 or less gives "".
QByteArray IntToHexN(int n, int64_t value);
// Every byte gives two hex digits, low nibble first.
QByteArray BytesToHexNibbles(const QByteArray& s);
// Pairs of hex digits, low digit first, back to bytes. A character that is no
// hex digit, and the missing partner of an odd last one, count as -1.
QByteArray HexNibblesToBytes(const QByteArray& s);
// Every byte gives two bytes holding its nibbles (0-15), low nibble first.
QByteArray BytesToNibbles(const QByteArray& s);

// 0-15 for a hex digit of either case, -1 for anything else (':' to '@'
// included, which lie between the digits and the letters).
inline int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

inline bool isHexDigit(char c)
{
    return hexDigitValue(c) >= 0;
}

// --- object files -----------------------------------------------------------

// The nibbles of an object file's content: a content that begins with "VXVX2"
// loses its 8 header bytes, any other is taken whole as the packed body.
QByteArray ObjectFileNibbles(const QByteArray& fileContents);
// ObjectFileNibbles of the whole file. Throws when the file cannot be read.
QByteArray LoadObjectFileNibbles(const QString& fileName);

// --- words and blanks (positions from 1) -------------------------------------

inline bool isBlank(char c)
{
    return static_cast<unsigned char>(c) <= 32;
}


// The n-th blank-separated word (n of 1 or less: the first); "" when missing.
QByteArray GetWord(const QByteArray& s, int n);
// First position at or after p holding a non-blank; size + 1 when none.
int SkipBlanks(const QByteArray& s, int p);
// First position at or after p holding a blank; size + 1 when none.
int SkipNonBlanks(const QByteArray& s, int p);
// Start of the word after the one at p.
int NextWordStart(const QByteArray& s, int p);

// --- text transforms ----------------------------------------------------------

// Every tab becomes one blank or more, up to the next multiple of tabWidth
// counted from the last line feed. A width of 0 or less leaves the text as is.
QByteArray ExpandTabs(const QByteArray& s, int tabWidth);
// Line feed -> 246, carriage return -> 243, and back: multi-line text on one line.
QByteArray EncodeLineBreaks(const QByteArray& s);
QByteArray DecodeLineBreaks(const QByteArray& s);
// Every run of backslashes becomes one backslash.
QByteArray CollapseBackslashes(const QByteArray& s);
void ReverseString(QByteArray& s);

// --- files ------------------------------------------------------------------

// Writes s byte for byte, whole (temporary file, then rename): a failed write
// leaves an existing file as it was. Throws when the file cannot be written.
void SaveStringToFile(const QByteArray& s, const QString& fileName);
// The reads below take regular files only and refuse a larger file than
// maxBytes (see fileutils::UserFileReader); stamp, when given, receives what
// the file was on disk when it was opened.
//
// The whole file, byte for byte. Throws when it cannot be read.
QByteArray LoadFileToString(const QString& fileName, qint64 maxBytes = fileutils::MaxListingFileBytes,
                            fileutils::DiskStamp* stamp = nullptr);
// The whole file with its tabs expanded: ExpandTabs(LoadFileToString(fileName),
// tabWidth), read a piece at a time. Throws as LoadFileToString does.
QByteArray LoadFileExpandingTabs(const QString& fileName, int tabWidth,
                                 qint64 maxBytes = fileutils::MaxSourceFileBytes,
                                 fileutils::DiskStamp* stamp = nullptr);
// At most limit bytes from the start of the file (of any size).
QByteArray LoadFileHead(const QString& fileName, qint64 limit);
void CopyFileContents(const QString& source, const QString& dest);
// Directory of the program's executable, without a trailing slash.
QString GetProgramDir();
