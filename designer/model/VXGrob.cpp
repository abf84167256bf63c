/*
 * Provides a pixel grid, a small font for drawing text on it, and the hex forms in which pictures,
 * numbers and strings are stored. Drawing goes through SetPixel, which drops what falls outside
 * the grid, so glyphs and text are clipped. Two digit orders live side by side: the NibbleHex
 * functions put the low digit first, while Hex4 and the string records built on it put the high
 * digit first, and a mix-up still looks like valid hex.
 */
#include "VXGrob.h"

#include "Errors.h"

#include <algorithm>

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Cell k (14 characters from offset 14k): width digit, height digit, then six
// rows as two hex digits each, low nibble first; bit i is pixel (i, row).
const char kFontTable[] =
    "4600707070000046007050700000460070507000004600705070000046007050700000460070507000004600705070000046007050700000"
    "4600705070000046007050700000460070507000004600705070000046007050700000460070507000004600705070000046007050700000"
    "4600705070000046007050700000460070507000004600705070000046007050700000460070507000004600705070000046007050700000"
    "4600705070000046007050700000460070507000004600705070000046007050700000460070507000004600705070000046007050700000"
    "4600000000000046202020002000465050000000004650705070500046603060302000461040201040004620502050600046202000000000"
    "4640202020400046204040402000460050205000004600207020000046000000202010460000700000004600000000200046404020101000"
    "4660505050300046203020207000463040201070004630402040300046505070404000467010304030004660107050700046704020202000"
    "4670507050700046705070403000460020002000004600200020201046402010204000460070007000004610204020100046304020002000"
    "4620507010600046205070505000463050305030004660101010600046305050503000467010301070004670103010100046601050506000"
    "4650507050500046702020207000464040405020004650503050500046101010107000465070705050004630505050500046205050502000"
    "4630503010100046205050502040463050305050004660102040300046702020202000465050505070004650505020200046505070705000"
    "4650502050500046505020202000467040201070004660202020600046101020404000463020202030004620500000000046000000000070"
    "4610200000000046006050506000461030505030004600601010600046406050506000460060701060004640207020200046006050604030"
    "4610305050500046200020202000464000404040304610503030500046302020207000460070705050004600305050500046002050502000"
    "4600305030101046006050604040460060101010004600603040300046207020204000460050505060004600505020200046005050707000"
    "4600502020500046005050604030460070201070004640203020400046202020202000461020602010004600A0500000004650A050A05000"
    "4600705070000046007050700000460070507000004600705070000046007050700000460070507000004600705070000046007050700000"
    "4600705070000046007050700000460070507000004600705070000046007050700000460070507000004600705070000046007050700000"
    "4600705070000046007050700000460070507000004600705070000046007050700000460070507000004600705070000046007050700000"
    "4600705070000046007050700000460070507000004600705070000046007050700000460070507000004600705070000046007050700000"
    "4600705070000046F0202000200046F0500000000046F0705070500046F0306030200046F0402010400046F0502050600046F02000000000"
    "46F0202020400046F0404040200046F0502050000046F0207020000046F0000020201046F0007000000046F0000000200046F04020101000"
    "46F0505050300046F0302020700046F0402010700046F0402040300046F0507040400046F0103040300046F0107050700046F04020202000"
    "46F0507050700046F0507040300046F0200020000046F0200020201046F0201020400046F0700070000046F0204020100046F04020002000"
    "46F0507010600046F0507050500046F0503050300046F0101010600046F0505050300046F0103010700046F0103010100046F01050506000"
    "46F0507050500046F0202020700046F0404050200046F0503050500046F0101010700046F0707050500046F0505050500046F05050502000"
    "46F0503010100046F0505050204046F0503050500046F0102040300046F0202020200046F0505050700046F0505020200046F05070705000"
    "46F0502050500046F0502020200046F0402010700046F0202020600046F0102040400046F0202020300046F0500000000046F00000000070"
    "46F0200000000046F0605050600046F0305050300046F0601010600046F0605050600046F0607010600046F0207020200046F06050604030"
    "46F0305050500046F0002020200046F0004040403046F0503030500046F0202020700046F0707050500046F0305050500046F02050502000"
    "46F0305030101046F0605060404046F0601010100046F0603040300046F0702020400046F0505050600046F0505020200046F05050707000"
    "46F0502020500046F0505060403046F0702010700046F0203020400046F0202020200046F0206020100046F0A05000000046500050604030"
    ;
// The extra 1 is the closing NUL. Cells are found by 14 times the character code, so a lost
// character would shift all cells after it.
static_assert(sizeof(kFontTable) == 3584 + 1, "256 cells of 14 characters");

// The character at index i, or NUL past either end.
char charAt(const QByteArray& s, qsizetype i)
{
    return i >= 0 && i < s.size() ? s[i] : '\0';
}

int digitValue(char c)
{
    if (c == '\0')
        return -1;
    const char* at = std::find(kHexDigits, kHexDigits + 16, c);
    return at == kHexDigits + 16 ? -1 : int(at - kHexDigits);
}

} // namespace

// Pixels lie row by row with Width as the stride, so a new width moves the rows after the first.
// The copy keeps the left columns and fills new ones with 0; Width changes last because the copy
// still reads by the old stride.
void TVXGrob::SetWidth(int32_t W)
{
    W = std::max(W, 0);
    std::vector<uint8_t> next(size_t(Height) * size_t(W), 0);
    const int32_t shared = std::min(Width, W);
    for (int32_t y = 0; y < Height; ++y)
        for (int32_t x = 0; x < shared; ++x)
            next[size_t(x) + size_t(y) * size_t(W)] = pixels_[size_t(x) + size_t(y) * size_t(Width)];
    pixels_ = std::move(next);
    Width = W;
}

void TVXGrob::SetHeight(int32_t H)
{
    H = std::max(H, 0);
    // Rows are whole blocks in the buffer, so resizing cuts or adds them at the bottom without
    // moving the others.
    pixels_.resize(size_t(H) * size_t(Width), 0);
    Height = H;
}

// Ignores positions outside the grid; DrawGlyph and FillTitlePattern rely on that for clipping.
void TVXGrob::SetPixel(int32_t X, int32_t Y, uint8_t Value)
{
    if (X >= 0 && X < Width && Y >= 0 && Y < Height)
        pixels_[size_t(X) + size_t(Y) * size_t(Width)] = Value;
}

// Unlike SetPixel, raises an error for a position outside the grid.
uint8_t TVXGrob::GetPixel(int32_t X, int32_t Y) const
{
    if (X < 0 || X >= Width || Y < 0 || Y >= Height)
        throw EStepwell(QStringLiteral("can not access this pixel"));
    return pixels_[size_t(X) + size_t(Y) * size_t(Width)];
}

void TVXGrob::Clear()
{
    std::fill(pixels_.begin(), pixels_.end(), 0);
}

const char* MiniFontTable()
{
    return kFontTable;
}

// Decodes the table on the first call and returns the same glyphs afterwards. Glyphs are made 4
// wide here; the height comes from the cell, held to 0 to 6 because a cell has room for six rows.
const std::array<TVXGrob, 256>& MiniFont()
{
    static const std::array<TVXGrob, 256> font = [] {
        std::array<TVXGrob, 256> glyphs;
        for (int k = 0; k < 256; ++k) {
            const char* cell = kFontTable + 14 * k;
            TVXGrob& glyph = glyphs[size_t(k)];
            glyph.SetWidth(4);
            const int height = std::clamp(digitValue(cell[1]), 0, 6);
            glyph.SetHeight(height);
            for (int r = 0; r < height; ++r) {
                // The second character of a row is the high digit: "50" reads as 5, which sets
                // pixels 0 and 2.
                const int value = 16 * digitValue(cell[3 + 2 * r]) + digitValue(cell[2 + 2 * r]);
                for (int x = 0; x < 4; ++x)
                    glyph.SetPixel(x, r, (value >> x) & 1);
            }
        }
        return glyphs;
    }();
    return font;
}

// Expects 16 upper-case hex digits, two per row with the low one first. Only the five low bits of
// a row become pixels.
TVXGrob GrobFromHex(const QByteArray& S)
{
    TVXGrob grob;
    grob.SetWidth(5);
    grob.SetHeight(8);
    for (int r = 0; r < 8; ++r) {
        const int low = digitValue(charAt(S, 2 * r));
        const int high = digitValue(charAt(S, 2 * r + 1));
        const int value = 16 * high + low;
        for (int x = 0; x < 5; ++x)
            grob.SetPixel(x, r, (value >> x) & 1);
    }
    return grob;
}

const TVXGrob& CheckedGlyph()
{
    static const TVXGrob glyph = GrobFromHex("000181D07020F100");
    return glyph;
}

const TVXGrob& UncheckedGlyph()
{
    static const TVXGrob glyph = GrobFromHex("000000000000F100");
    return glyph;
}

// Copies cleared pixels as well as set ones, so a glyph overwrites what was beneath it.
void DrawGlyph(TVXGrob& Dest, const TVXGrob& Glyph, int32_t X, int32_t Y)
{
    for (int32_t i = 0; i < Glyph.Width; ++i)
        for (int32_t j = 0; j < Glyph.Height; ++j)
            Dest.SetPixel(X + i, Y + j, Glyph.GetPixel(i, j));
}

namespace {

// Codes 0, 1 and 2 mean centred, at the start and at the end; a higher code carries a position
// times 16, so 48 means 3. With room 131 and 40 used, centring gives 45. Centred or end-aligned
// content larger than the room starts at 0.
int32_t alignedStart(int code, int32_t room, int32_t used)
{
    switch (code) {
    case 0: return std::max((room - used) / 2, 0);
    case 1: return 0;
    case 2: return std::max(room - used, 0);
    default: return code / 16;
    }
}

int upperDigit(char c)
{
    return digitValue(char(c >= 'a' && c <= 'z' ? c - 32 : c));
}

} // namespace

// A backquote starts a new line of 6 rows. "AB`C" measures 8 by 12, as the longer line has two
// characters of width 4. Empty text still has height 6.
void MeasureGrobText(const QByteArray& Text, int32_t& Width, int32_t& Height)
{
    const auto& font = MiniFont();
    int32_t line = 0, maxLine = 0;
    Height = 6;
    for (char c : Text) {
        if (c == '`') {
            Height += 6;
            maxLine = std::max(maxLine, line);
            line = 0;
        } else {
            line += font[uint8_t(c)].Width;
        }
    }
    Width = std::max(maxLine, line);
}

// Aligns the text as one block: x0 comes from the widest line and each line starts there, so
// shorter lines are not centred on their own.
void DrawGrobText(TVXGrob& Grob, const QByteArray& Text, int HAlign, int VAlign)
{
    const auto& font = MiniFont();
    int32_t textWidth = 0, textHeight = 0;
    MeasureGrobText(Text, textWidth, textHeight);
    const int32_t x0 = alignedStart(HAlign, Grob.Width, textWidth);
    int32_t y = alignedStart(VAlign, Grob.Height, textHeight);
    int32_t x = x0;
    auto draw = [&](uint8_t code) {
        DrawGlyph(Grob, font[code], x, y);
        x += font[code].Width;
    };
    const int n = int(Text.size());
    for (int i = 0; i < n;) {
        const char c = Text[i];
        if (c == '\\') {
            if (i == n - 1) {
                draw('\\');
                i += 1;
            } else if (i + 2 < n && Text[i + 1] != '\\') {
                // A backslash and two hex digits draw one character by its code: \41 gives 16 * 4
                // + 1 = 65, an "A". The mask keeps the index within the 256 glyphs even when a
                // digit is not valid.
                draw(uint8_t((16 * upperDigit(Text[i + 1]) + upperDigit(Text[i + 2])) & 255));
                i += 3;
            } else {
                draw('\\');
                i += 2;
            }
        } else if (c == '`') {
            y += 6;
            x = x0;
            i += 1;
        } else {
            draw(uint8_t(c));
            i += 1;
        }
    }
}

void FillTitlePattern(TVXGrob& Grob)
{
    for (int32_t y = 0; y <= 6; ++y)
        for (int32_t x = 0; x <= 130; ++x)
            Grob.SetPixel(x, y, (x + y) % 2 == 0 ? 1 : 0);
}

// Writes a header of seven digits and then the rows. A nibble holds four pixels, the leftmost in
// the lowest bit. The low two bits of XOffset put that many blank pixels before each row, which
// shifts the picture within its first nibble.
QByteArray GrobToNibbles(const TVXGrob& Grob, int32_t XOffset, bool WithPixels)
{
    const int32_t s = XOffset & 3;
    QByteArray out;
    out.reserve(7 + Grob.Height * ((s + Grob.Width + 3) / 4 + 1));
    // Rounds the row up to whole nibbles: width 131 without shift gives 134 & 0xFC = 132, or 33
    // nibbles, and is written "48".
    out += NibbleHex2(uint32_t((s + Grob.Width + 3) & 0xFC));
    out += NibbleHex3(uint32_t(Grob.Height));
    out += NibbleHex2(uint32_t(Grob.Width));
    const auto& pixels = Grob.pixels();
    for (int32_t y = 0; y < Grob.Height; ++y) {
        int32_t b = s;
        int v = 0;
        for (int32_t x = 0; x < Grob.Width; ++x) {
            // A full nibble is written only when another pixel follows, because the last one of a
            // row is written after the loop. Writing it at once would give a width of 4 two
            // nibbles instead of one.
            if (b == 4) {
                out += HexDigit(v);
                v = 0;
                b = 0;
            }
            b += 1;
            if (WithPixels && pixels[size_t(x) + size_t(y) * size_t(Grob.Width)])
                v += 1 << (b - 1);
        }
        out += HexDigit(v);
    }
    return out;
}

char HexDigit(int V)
{
    return kHexDigits[V & 15];
}

namespace {

// Digits beyond the requested count are dropped: 0x1234 gives "43210" with five digits and "43"
// with two.
QByteArray lowFirst(uint32_t v, int digits)
{
    QByteArray out(digits, '0');
    for (int i = 0; i < digits; ++i, v >>= 4)
        out[i] = HexDigit(int(v & 15));
    return out;
}

} // namespace

QByteArray NibbleHex2(uint32_t V) { return lowFirst(V, 2); }
QByteArray NibbleHex3(uint32_t V) { return lowFirst(V, 3); }
QByteArray NibbleHex5(uint32_t V) { return lowFirst(V, 5); }

QByteArray Hex4(uint32_t V)
{
    QByteArray out(4, '0');
    for (int i = 3; i >= 0; --i, V >>= 4)
        out[i] = HexDigit(int(V & 15));
    return out;
}

// Pos counts from 1 and moves past the four digits. A character that is not an upper-case hex
// digit, or lies past the end, counts as -1 and raises nothing here.
int32_t ReadHex4(const QByteArray& S, int& Pos)
{
    int32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value = value * 16 + digitValue(charAt(S, Pos - 1 + i));
    Pos += 4;
    return value;
}

// The length comes first, then four digits per character: "A" gives 00010041. Without the cast to
// uint8_t a signed char above 127 would be written as FFxx.
QByteArray EncodeString(const QByteArray& S)
{
    QByteArray out = Hex4(uint32_t(S.size()));
    for (char c : S)
        out += Hex4(uint8_t(c));
    return out;
}

// Pos ends just after the last character read, so a caller can go on from there or check that the
// record is used up.
QByteArray DecodeString(const QByteArray& S, int& Pos)
{
    const int32_t n = ReadHex4(S, Pos);
    QByteArray out;
    for (int32_t i = 0; i < n; ++i)
        out += char(uint8_t(ReadHex4(S, Pos) & 255));
    return out;
}
