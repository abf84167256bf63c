/*
 * Turns hex dumps of graphics objects and arrays into list lines, a picture or a grid of texts.
 * HexDigitsValue does the number reading: sizes, reals and binaries go through it, while
 * GrobToImage takes its pixels straight from the dump. The converters read the sizes, compare the
 * data they imply with what digitsFrom says is left, and only then allocate and decode. Array
 * elements are read in sequence through a shared position that has to advance by exactly one
 * element each time.
 */
#include "KalFormat.h"

namespace {

int digitOf(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 0;
}

QString hexDigits(uint64_t value, int count)
{
    QString text;
    for (int i = count - 1; i >= 0; --i)
        text += QLatin1Char("0123456789ABCDEF"[(value >> (4 * i)) & 15]);
    return text;
}

// Nibbles a dump holds for the object's body from position start on.
int64_t digitsFrom(const QByteArray& hex, int start)
{
    // Start is 1-based: 30 digits from position 21 leave 10. The result is negative when the dump
    // ends earlier, so size checks against it still fail as they should.
    return int64_t(hex.size()) - (start - 1);
}

} // namespace

uint64_t HexDigitsValue(const QByteArray& hex, int start, int count)
{
    uint64_t value = 0;
    // Runs from the last character down because the lowest digit comes first: "38000" gives
    // 0x00083, which is 131.
    for (int i = count - 1; i >= 0; --i) {
        const int64_t index = int64_t(start) - 1 + i;
        const int digit = index >= 0 && index < hex.size() ? digitOf(hex[qsizetype(index)]) : 0;
        value = value * 16 + uint64_t(digit);
    }
    return value;
}

QString RealToText(const QByteArray& hex, int& pos)
{
    const uint64_t x = HexDigitsValue(hex, pos, 16);
    pos += 16;
    QString text = QStringLiteral("% ");
    // The top digit is the sign, the next twelve the mantissa, the lowest three the decimal
    // exponent.
    if (x >> 60)
        text += QLatin1Char('-');
    text += QString::number((x >> 56) & 15) + QLatin1Char('.') + hexDigits(x >> 12, 11);
    // Stops at the point at the latest, so zero becomes "% 0.".
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    const int e = int(x & 15) + 10 * int((x >> 4) & 15) + 100 * int((x >> 8) & 15);
    // Exponents from 500 up stand for negative ones: 998 prints as E-2.
    if (e != 0)
        text += e >= 500 ? QStringLiteral("E-") + QString::number(1000 - e) : QStringLiteral("E") + QString::number(e);
    return text;
}

QString ComplexToText(const QByteArray& hex, int& pos)
{
    // Two separate statements fix the order; within one expression either call might advance pos
    // first.
    const QString re = RealToText(hex, pos);
    const QString im = RealToText(hex, pos);
    return QLatin1Char('(') + re + QStringLiteral(", ") + im + QLatin1Char(')');
}

QString GrobListLine(int n, const QByteArray& hex)
{
    return QString::number(n) + QLatin1Char(' ') + QString::number(HexDigitsValue(hex, 16, 5)) + QLatin1Char('*')
        + QString::number(HexDigitsValue(hex, 11, 5));
}

QString ArrayListLine(int n, const QByteArray& hex, const QByteArray& elementName)
{
    QString line = QString::number(n) + QLatin1Char(' ') + QString::fromLatin1(elementName) + QLatin1Char(' ')
        + QString::number(HexDigitsValue(hex, 21, 5));
    if (HexDigitsValue(hex, 16, 5) != 1)
        line += QLatin1Char('*') + QString::number(HexDigitsValue(hex, 26, 5));
    return line;
}

TGrobPicture GrobToImage(const QByteArray& hex)
{
    const int64_t width = int64_t(HexDigitsValue(hex, 16, 5));
    const int64_t height = int64_t(HexDigitsValue(hex, 11, 5));
    // Rows are padded to whole bytes: width 131 takes 17 bytes, 34 nibbles.
    const int64_t rowNibbles = (width + 7) / 8 * 2;
    if (width == 0 || height == 0)
        return {QImage(), QStringLiteral("Empty graphics object")};
    // 64-bit arithmetic matters here, as two five-digit sizes can overflow an int. Passing this
    // check keeps the unchecked indexing below inside the dump.
    if (rowNibbles * height > digitsFrom(hex, 21))
        return {QImage(), QStringLiteral("Graphics object %1*%2 larger than its data").arg(width).arg(height)};

    QImage image(int(width), int(height), QImage::Format_Mono);
    image.setColor(0, qRgb(255, 255, 255));
    image.setColor(1, qRgb(0, 0, 0));
    // A new QImage is uninitialised, and the loop writes only the black pixels.
    image.fill(0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Offset 20 is position 21, zero-based. Pixel x = 5 is bit 1 of the row's second
            // nibble.
            const int nibble = digitOf(hex[qsizetype(rowNibbles * y + 20 + x / 4)]);
            if (nibble & (1 << (x % 4)))
                image.setPixel(x, y, 1);
        }
    return {image, {}};
}

TArrayGrid ArrayToGrid(const QByteArray& hex, const QByteArray& elementName)
{
    TArrayGrid grid;
    const bool vector = HexDigitsValue(hex, 16, 5) == 1;
    const int64_t columns = int64_t(HexDigitsValue(hex, 21, 5));
    const int64_t rows = vector ? 1 : int64_t(HexDigitsValue(hex, 26, 5));
    // A vector has no second dimension field, so its elements start five digits earlier.
    int pos = vector ? 26 : 31;

    enum class Kind { Real, Complex, Binary } kind;
    int elementDigits;
    if (elementName == "DOREAL") {
        kind = Kind::Real;
        elementDigits = 16;
    } else if (elementName == "DOCMP") {
        kind = Kind::Complex;
        elementDigits = 32;
    } else if (elementName == "DOBINT") {
        kind = Kind::Binary;
        elementDigits = 5;
    } else {
        grid.error = QStringLiteral("Elements of type %1 are not shown")
                         .arg(elementName.isEmpty() ? QStringLiteral("(unnamed)") : QString::fromLatin1(elementName));
        return grid;
    }
    if (columns == 0 || rows == 0) {
        grid.error = QStringLiteral("Empty array");
        return grid;
    }
    if (columns * rows * elementDigits > digitsFrom(hex, pos)) {
        grid.error = QStringLiteral("Array %1*%2 larger than its data").arg(columns).arg(rows);
        return grid;
    }
    // Set only after the checks, so a grid with an error stays 0 by 0.
    grid.columns = int(columns);
    grid.rows = int(rows);
    grid.cells.reserve(qsizetype(columns * rows));
    for (int64_t i = 0; i < columns * rows; ++i) {
        switch (kind) {
        case Kind::Real:
            grid.cells << RealToText(hex, pos);
            break;
        case Kind::Complex:
            grid.cells << ComplexToText(hex, pos);
            break;
        case Kind::Binary:
            grid.cells << QStringLiteral("# ") + hexDigits(HexDigitsValue(hex, pos, 5), 5);
            // HexDigitsValue leaves pos alone, unlike the two text functions above.
            pos += 5;
            break;
        }
    }
    return grid;
}
