#pragma once
// Calculator pictures for the input-form designer: the one-byte-per-pixel grob,
// the calculator's 4 x 6 mini font with text drawing, the check-box glyphs, the
// nibble encoding the calculator runtime reads, and the hex helpers of the
// designer records (most significant digit first) and of calculator data
// (least significant nibble first).

#include <QByteArray>
#include <array>
#include <cstdint>
#include <vector>

class TVXGrob {
public:
    int32_t Height = 0;
    int32_t Width = 0;

    // Keeps the columns both widths share; new columns are off.
    void SetWidth(int32_t W);
    // Keeps the rows both heights share; new rows are off.
    void SetHeight(int32_t H);
    // Outside the grob: nothing happens.
    void SetPixel(int32_t X, int32_t Y, uint8_t Value);
    // Outside the grob: raises "can not access this pixel".
    uint8_t GetPixel(int32_t X, int32_t Y) const;
    void Clear();

    const std::vector<uint8_t>& pixels() const { return pixels_; }

private:
    std::vector<uint8_t> pixels_;
};

// The 256 glyphs of the mini font, built once on first use.
const std::array<TVXGrob, 256>& MiniFont();
// The built-in font table: 256 cells of 14 characters.
const char* MiniFontTable();
const TVXGrob& CheckedGlyph();
const TVXGrob& UncheckedGlyph();

// A 5 x 8 grob from 16 hex characters, two per row, low nibble first.
TVXGrob GrobFromHex(const QByteArray& S);
// Copies every pixel of Glyph (off ones too) to Dest at (X, Y); what falls outside is dropped.
void DrawGlyph(TVXGrob& Dest, const TVXGrob& Glyph, int32_t X, int32_t Y);
// The size DrawGrobText gives Text: 4 columns a character (those of "\XY" escapes
// included) on its longest line, 6 rows a line ("`" breaks lines).
void MeasureGrobText(const QByteArray& Text, int32_t& Width, int32_t& Height);
// Text in the mini font: "`" breaks lines, "\XY" draws the glyph of hex code XY.
// Alignment codes: 0 centre, 1 start, 2 end, others code div 16 pixels from the start.
void DrawGrobText(TVXGrob& Grob, const QByteArray& Text, int HAlign, int VAlign);
// The 50% grey of the title bar (the grob is 131 x 7).
void FillTitlePattern(TVXGrob& Grob);
// The calculator nibble text of a grob placed at column XOffset; without pixels
// only the shape is sent (every row nibble "0").
QByteArray GrobToNibbles(const TVXGrob& Grob, int32_t XOffset, bool WithPixels);

char HexDigit(int V);
// Low 8, 12 or 20 bits, least significant digit first.
QByteArray NibbleHex2(uint32_t V);
QByteArray NibbleHex3(uint32_t V);
QByteArray NibbleHex5(uint32_t V);
// Low 16 bits, most significant digit first.
QByteArray Hex4(uint32_t V);
// Four characters from Pos (counted from 1), most significant first; a character
// that is not an upper-case hex digit counts as -1 in its place. Pos advances by 4.
int32_t ReadHex4(const QByteArray& S, int& Pos);
// Hex4 of the length, then Hex4 of every character code.
QByteArray EncodeString(const QByteArray& S);
QByteArray DecodeString(const QByteArray& S, int& Pos);
