/*
 * Turns the emulator's script text into a QuillScript and answers geometry and key lookups on it.
 * ParseQuillScript reads twelve header lines by their place, then one key from each further line,
 * whose fields ScriptField takes in turn through a shared position. A malformed header number
 * throws, while a key field without a number counts as 0. Sums of script numbers are taken in 64
 * bits and clamped, since the fields can reach the limits of int32. DefaultScript holds text in
 * the same format for the same parser.
 */
#include "ScriptLoader.h"

#include "Errors.h"

#include <algorithm>

namespace {

// The cast matters where char is signed: bytes from 0x80 up would be negative there and pass as
// blanks.
bool isBlank(char c)
{
    return uint8_t(c) <= 32;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

int32_t numberAt(const QByteArray& field)
{
    int i = 0;
    while (i < field.size() && isBlank(field[i]))
        ++i;
    // Only the byte after the quote counts, so 'A' gives 65 and the closing quote is never looked
    // at.
    if (i < field.size() && field[i] == '\'')
        return i + 1 < field.size() ? int32_t(uint8_t(field[i + 1])) : 0;
    bool hex = false;
    // The two-character prefix must be tested before the decimal path, which would read the 0 of
    // 0x1B and stop at the x.
    if (field.mid(i, 2) == "0x" || field.mid(i, 2) == "0X") {
        hex = true;
        i += 2;
    } else if (i < field.size() && (field[i] == '$' || field[i] == 'x' || field[i] == 'X')) {
        hex = true;
        i += 1;
    }
    int64_t value = 0;
    if (hex) {
        // The mask keeps the low 32 bits at every digit, so the product never outgrows int64 and a
        // long number keeps its last eight digits; FFFFFFFF comes out as -1.
        for (; i < field.size() && hexValue(field[i]) >= 0; ++i)
            value = (value * 16 + hexValue(field[i])) & 0xFFFFFFFF;
        return int32_t(uint32_t(value));
    }
    bool negative = false;
    if (i < field.size() && (field[i] == '-' || field[i] == '+'))
        negative = field[i++] == '-';
    // Saturating at every digit keeps the next product small and the final negation within int32:
    // 9999999999 ends as 2147483647.
    for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i)
        value = std::min<int64_t>(value * 10 + (field[i] - '0'), INT32_MAX);
    return int32_t(negative ? -value : value);
}

} // namespace

int32_t ScriptField(const QByteArray& line, int& pos)
{
    const int start = pos;
    int end = int(line.indexOf(',', start));
    if (end < 0)
        end = int(line.size());
    // After the last field pos is one past the line's size. Further calls then find no comma, cut
    // out an empty field and return 0, so a short key line gets zeros for what it lacks.
    pos = end + 1;
    return numberAt(line.mid(start, end - start));
}

// Case is ignored, and whatever a branch leaves unset keeps the QuillModel default, such as
// register mask 0x7E or a port size of 0. An unknown word is no error here: it comes back with
// known false.
QuillModel ModelOfWord(const QByteArray& word)
{
    const QByteArray w = word.toUpper();
    QuillModel m;
    m.known = true;
    if (w == "NEBRA") {
        m.configureFlag = 1;
        m.port0 = 0x80000;
        m.port1 = 0x40000;
        m.port2 = 0x40000;
    } else if (w == "VX27") {
        m.port0 = m.port1 = m.port2 = 0x40000;
    } else if (w == "VX17") {
        m.port0 = 0x40000;
    } else if (w == "BRIGANTINE") {
        m.configureFlag = 1;
        m.registerMask = 0x0E;
        m.port0 = 0x40000;
        m.port2 = 0x40000;
    } else {
        m.known = false;
    }
    return m;
}

int QuillScript::keyForVirtualKey(int32_t virtualKey) const
{
    // Both sides are masked, so 0x141 finds the key line of 'A' (0x41).
    for (int i = 0; i < keys.size(); ++i)
        if ((keys[i].Key & 0xFF) == (virtualKey & 0xFF))
            return i;
    return -1;
}

namespace {

// Annunciator coordinates and sizes stay within +-AnnLimit: a rectangle's far
// edge (coordinate + size - 1) and its size then fit an int.
constexpr int64_t AnnLimit = (int64_t(1) << 30) - 1;

int32_t annCoordinate(int64_t value)
{
    return int32_t(std::clamp(value, -AnnLimit, AnnLimit));
}

int32_t annExtent(int64_t value)
{
    return int32_t(std::clamp<int64_t>(value, 0, AnnLimit));
}

} // namespace

QRect QuillScript::annunciatorTarget(int i) const
{
    // The cast comes before the product, which could overflow an int. In the built-in script
    // annunciator 2 lies at x = 30 + 40 * 2 = 110, y = 1, and is 16 by 11.
    return QRect(annCoordinate(int64_t(AnnX) + int64_t(AnnStep) * i), annCoordinate(AnnY), annExtent(AnnW),
                 annExtent(AnnH));
}

QRect QuillScript::annunciatorGlyph(int i) const
{
    // Glyphs stand side by side, AnnW apart and not AnnStep: glyph 2 of the built-in script starts
    // at x = 32, y = 543.
    return QRect(annCoordinate(int64_t(AnnW) * i), annCoordinate(AnnSrcY), annExtent(AnnW), annExtent(AnnH));
}

// With the built-in AnnH of 11, a bitmap 554 high leaves a face of 543 rows.
int QuillScript::faceHeight(int bitmapHeight) const
{
    // A window is at most QWIDGETSIZE_MAX high.
    return int(std::clamp<int64_t>(int64_t(bitmapHeight) - AnnH, 1, (1 << 24) - 1));
}

int32_t KeyEdge(int32_t from, int32_t extent)
{
    // Nothing is taken off for the inclusive edge: from 11 with extent 40 the edge is 51, and
    // contains() still accepts 51.
    return int32_t(std::clamp<int64_t>(int64_t(from) + extent, INT32_MIN, INT32_MAX));
}

int QuillScript::keyAt(int32_t x, int32_t y) const
{
    // Key lines may share a rectangle. The built-in script lists one for '7' and again for 103,
    // and a click there finds the '7' line.
    for (int i = 0; i < keys.size(); ++i)
        if (keys[i].contains(x, y))
            return i;
    return -1;
}

namespace {

// Stricter than ScriptField: the whole trimmed line must be a decimal number that fits an int, so
// "0x10" throws. The caller guarantees that index exists; the message counts lines from 1.
int32_t integerLine(const QList<QByteArray>& lines, int index)
{
    bool ok = false;
    const int32_t value = lines[index].trimmed().toInt(&ok);
    if (!ok)
        throw EStepwell(QStringLiteral("Line %1 of the emulator script is not a number: \"%2\"")
                            .arg(index + 1)
                            .arg(QString::fromLatin1(lines[index])));
    return value;
}

} // namespace

QuillScript ParseQuillScript(const QByteArray& text)
{
    QList<QByteArray> lines = text.split('\n');
    for (QByteArray& line : lines)
        if (line.endsWith('\r'))
            line.chop(1);
    if (!lines.isEmpty() && lines.last().isEmpty() && text.endsWith('\n'))
        lines.removeLast(); // a final line break adds no line
    if (lines.size() < 12)
        throw EStepwell(QStringLiteral("The emulator script has %1 lines: it needs at least 12.").arg(lines.size()));
    QuillScript s;
    s.romFile = lines[0].trimmed();
    s.speed = integerLine(lines, 1);
    s.modelWord = lines[2].trimmed();
    s.model = ModelOfWord(s.modelWord);
    s.faceFile = lines[3].trimmed();
    s.lcdLeft = integerLine(lines, 4);
    s.lcdTop = integerLine(lines, 5);
    s.AnnX = integerLine(lines, 6);
    s.AnnStep = integerLine(lines, 7);
    s.AnnY = integerLine(lines, 8);
    s.AnnW = integerLine(lines, 9);
    s.AnnH = integerLine(lines, 10);
    s.AnnSrcY = integerLine(lines, 11);
    for (int i = 12; i < lines.size(); ++i) {
        int pos = 0;
        FQuillWindow::TButton key;
        // Each call moves pos on, so the order of these reads is the field order. "11, 151, 40,
        // 21, 5, 0, 'A'" becomes X 11 to 51, Y 151 to 172, Code5 5, Code6 0, Key 65.
        const int32_t x = ScriptField(lines[i], pos), y = ScriptField(lines[i], pos);
        const int32_t w = ScriptField(lines[i], pos), h = ScriptField(lines[i], pos);
        key.X1 = x;
        key.Y1 = y;
        key.X2 = KeyEdge(x, w);
        key.Y2 = KeyEdge(y, h);
        key.Code5 = ScriptField(lines[i], pos);
        key.Code6 = ScriptField(lines[i], pos);
        key.Key = ScriptField(lines[i], pos);
        s.keys.append(key);
    }
    return s;
}

const QByteArray& DefaultScript()
{
    // Built on the first call and kept, so the returned reference stays valid. Rows with the same
    // rectangle give one key several PC codes; their order matters, as the first is the one a
    // click finds and the face drawing labels.
    static const QByteArray script =
        "rom.e28\r\n912\r\nNEBRA\r\nnebra800.bmp\r\n31\r\n14\r\n30\r\n40\r\n1\r\n16\r\n11\r\n543\r\n"
        "11, 151, 40, 21, 5, 0, 'A'\r\n"
        "64, 151, 40, 21, 5, 1, 'B'\r\n"
        "116, 151, 40, 21, 5, 2, 'C'\r\n"
        "168, 152, 40, 21, 5, 3, 'D'\r\n"
        "219, 154, 40, 21, 5, 4, 'E'\r\n"
        "272, 154, 40, 21, 5, 5, 'F'\r\n"
        "18, 193, 47, 26, 5, 7, 'G'\r\n"
        "78, 192, 47, 26, 4, 7, 'H'\r\n"
        "137, 192, 47, 26, 3, 7, 'I'\r\n"
        "18, 233, 47, 26, 2, 7, 'J'\r\n"
        "78, 233, 47, 26, 1, 7, 'K'\r\n"
        "138, 234, 47, 26, 0, 7, 'L'\r\n"
        "229, 173, 45, 26, 6, 3, 38\r\n"
        "229, 238, 45, 26, 6, 1, 40\r\n"
        "198, 208, 45, 26, 6, 2, 37\r\n"
        "262, 207, 45, 26, 6, 0, 39\r\n"
        "18, 275, 48, 25, 4, 6, 'M'\r\n"
        "76, 276, 48, 25, 3, 6, 'N'\r\n"
        "136, 276, 48, 25, 2, 6, 'O'\r\n"
        "197, 276, 48, 25, 1, 6, 'P'\r\n"
        "257, 277, 48, 25, 0, 6, 0x08\r\n"
        "17, 312, 48, 25, 4, 5, 'Q'\r\n"
        "78, 311, 48, 25, 3, 5, 'R'\r\n"
        "138, 313, 48, 25, 2, 5, 'S'\r\n"
        "196, 313, 48, 25, 1, 5, 'T'\r\n"
        "255, 313, 48, 25, 0, 5, 'U'\r\n"
        "19, 348, 48, 25, 4, 4, 'V'\r\n"
        "78, 349, 48, 25, 3, 4, 'W'\r\n"
        "134, 348, 48, 25, 2, 4, 'X'\r\n"
        "197, 350, 48, 25, 1, 4, 'Y'\r\n"
        "258, 348, 48, 25, 0, 4, 'Z'\r\n"
        "258, 348, 48, 25, 0, 4, 111\r\n"
        "18, 388, 48, 25, 7, 3, 9\r\n"
        "18, 388, 48, 25, 7, 3, 20\r\n"
        "18, 388, 48, 25, 7, 3, 222\r\n"
        "77, 389, 48, 25, 3, 3, '7'\r\n"
        "138, 387, 48, 25, 2, 3, '8'\r\n"
        "197, 389, 48, 25, 1, 3, '9'\r\n"
        "77, 389, 48, 25, 3, 3, 103\r\n"
        "138, 387, 48, 25, 2, 3, 104\r\n"
        "197, 389, 48, 25, 1, 3, 105\r\n"
        "257, 389, 48, 25, 0, 3, '*'\r\n"
        "257, 389, 48, 25, 0, 3, 220\r\n"
        "257, 389, 48, 25, 0, 3, 106\r\n"
        "19, 427, 48, 25, 7, 2, 16\r\n"
        "78, 427, 48, 25, 3, 2, '4'\r\n"
        "138, 429, 48, 25, 2, 2, '5'\r\n"
        "197, 426, 48, 25, 1, 2, '6'\r\n"
        "257, 429, 48, 25, 0, 2, '-'\r\n"
        "78, 427, 48, 25, 3, 2, 100\r\n"
        "138, 429, 48, 25, 2, 2, 101\r\n"
        "197, 426, 48, 25, 1, 2, 102\r\n"
        "257, 429, 48, 25, 0, 2, '-'\r\n"
        "257, 429, 48, 25, 0, 2, 109\r\n"
        "18, 466, 48, 25, 7, 1, 17\r\n"
        "79, 469, 48, 25, 3, 1, '1'\r\n"
        "137, 468, 48, 25, 2, 1, '2'\r\n"
        "197, 468, 48, 25, 1, 1, '3'\r\n"
        "79, 469, 48, 25, 3, 1, 97\r\n"
        "137, 468, 48, 25, 2, 1, 98\r\n"
        "197, 468, 48, 25, 1, 1, 99\r\n"
        "258, 469, 48, 25, 0, 1, 187\r\n"
        "258, 469, 48, 25, 0, 1, 107\r\n"
        "15, 506, 48, 25, 9, 9, 0x1B\r\n"
        "81, 508, 48, 25, 3, 0, '0'\r\n"
        "139, 508, 48, 25, 2, 0, '.'\r\n"
        "81, 508, 48, 25, 3, 0, 96\r\n"
        "139, 508, 48, 25, 2, 0, 110\r\n"
        "139, 508, 48, 25, 2, 0, 190\r\n"
        "198, 506, 48, 25, 1, 0, ' '\r\n"
        "259, 508, 48, 25, 0, 0, 13\r\n";
    return script;
}
