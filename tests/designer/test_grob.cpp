/*
 * Pins down the pixel grid the designer's pictures are made of and the ways it is turned into
 * text: hex digits in two orders, strings drawn in the mini font, and the digit string that goes
 * into the form's data. The tests start from an empty grid made by blank(), or from a ready glyph,
 * and compare the picture through rows(), one character for a pixel. The expected strings are
 * exact, so a change in digit order, padding or alignment fails here.
 */
#include "VXGrob.h"

#include "Errors.h"

#include <gtest/gtest.h>

namespace {

// Rows of a grob as "#" and "." text.
std::vector<std::string> rows(const TVXGrob& grob)
{
    std::vector<std::string> out;
    for (int y = 0; y < grob.Height; ++y) {
        std::string row;
        for (int x = 0; x < grob.Width; ++x)
            row += grob.GetPixel(x, y) ? '#' : '.';
        out.push_back(row);
    }
    return out;
}

TVXGrob blank(int w, int h)
{
    TVXGrob grob;
    grob.SetWidth(w);
    grob.SetHeight(h);
    return grob;
}

// Values for the calculator go lowest digit first: 287 is 11F in hex and gives F1100. Record
// values go highest digit first: 524 gives 020C. A string is its length and then its characters,
// four digits apiece. Positions count from 1, so reading the 24 digits of "Title" from 1 ends at
// 25.
TEST(HexHelpers, CalculatorAndRecordOrder)
{
    EXPECT_EQ(NibbleHex3(6), "600");
    EXPECT_EQ(NibbleHex2(30), "E1");
    EXPECT_EQ(NibbleHex5(287), "F1100");
    EXPECT_EQ(Hex4(524), "020C");
    EXPECT_EQ(EncodeString("Title"), "0005005400690074006C0065");
    EXPECT_EQ(EncodeString("\r\n"), "0002000D000A");
    int pos = 1;
    EXPECT_EQ(DecodeString("0005005400690074006C0065", pos), "Title");
    EXPECT_EQ(pos, 25);
    pos = 1;
    // The bad digit stands in the sixteens place, so the result is -16 and not an exception.
    EXPECT_EQ(ReadHex4("00a0", pos), 0 * 16 * 16 * 16 + 0 + (-1) * 16 + 0) << "lower case counts as -1";
}

TEST(MiniFont, TellingCells)
{
    const auto& font = MiniFont();
    EXPECT_EQ(std::string(MiniFontTable()).size(), 3584u);
    EXPECT_EQ(rows(font[0x41]), (std::vector<std::string>{".#..", "#.#.", "###.", "#.#.", "#.#.", "...."}));
    EXPECT_EQ(rows(font[0x30]), (std::vector<std::string>{".##.", "#.#.", "#.#.", "#.#.", "##..", "...."}));
    EXPECT_EQ(rows(font[0xFF]), (std::vector<std::string>{"#.#.", "....", "#.#.", ".##.", "..#.", "##.."}));
    EXPECT_EQ(rows(font[0x7F])[1], ".#.#");
    for (int k = 0; k < 256; ++k) {
        EXPECT_EQ(font[size_t(k)].Width, 4);
        EXPECT_EQ(font[size_t(k)].Height, 6);
    }
    EXPECT_EQ(rows(CheckedGlyph()),
              (std::vector<std::string>{".....", "....#", "...##", "#.##.", "###..", ".#...", "#####", "....."}));
    EXPECT_EQ(rows(UncheckedGlyph())[6], "#####");
}

TEST(Grob, ResizeKeepsSharedPixelsAndOutsideRules)
{
    TVXGrob grob = blank(5, 2);
    grob.SetPixel(4, 1, 1);
    grob.SetWidth(8);
    EXPECT_EQ(rows(grob), (std::vector<std::string>{"........", "....#..."}));
    grob.SetHeight(1);
    grob.SetHeight(2);
    EXPECT_EQ(rows(grob)[1], "........") << "dropped rows come back off";
    // Writing outside the grid is dropped without a word, while reading outside throws: drawing
    // may run over the edge, a reader has to keep to the bounds.
    grob.SetPixel(9, 0, 1); // ignored
    EXPECT_THROW(grob.GetPixel(8, 0), EStepwell);
    try {
        grob.GetPixel(-1, 0);
    } catch (const EStepwell& e) {
        EXPECT_STREQ(e.what(), "can not access this pixel");
    }
}

struct NibbleCase {
    const char* name;
    TVXGrob grob;
    int offset;
    bool pixels;
    QByteArray expected;
};

// Seven header digits come before the pixels, each number lowest digit first: width plus shift
// rounded up to a multiple of 4 (two digits), height (three), true width (two). For 30 x 6 at 2
// these are 32, 6 and 30, so 02, 600 and E1, then 6 rows of 8 digits. An offset of 4 is a whole
// digit and shifts nothing. A width of 0 still gives one data digit for the row.
TEST(GrobToNibbles, Examples)
{
    const QByteArray zeros48(48, '0');
    const std::vector<NibbleCase> cases = {
        {"checked at 0", CheckedGlyph(), 0, true, "8080050000181D07020F100"},
        {"checked at 2", CheckedGlyph(), 2, true, "808005000040643C180C700"},
        {"checked at 4 equals 0", CheckedGlyph(), 4, true, "8080050000181D07020F100"},
        {"blank 30x6 at 2", blank(30, 6), 2, false, "02600E1" + zeros48},
        {"shape only", CheckedGlyph(), 0, false, "80800500000000000000000"},
        {"width 0 at 0", blank(0, 1), 0, false, "0010000" "0"},
        {"width 0 at 1", blank(0, 1), 1, false, "4010000" "0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GrobToNibbles(c.grob, c.offset, c.pixels), c.expected) << c.name;
}

// The leftmost pixel is the lowest bit of its digit, so column 0 gives 1. Moved by one it gives 2,
// and the five columns now take two digits: the row becomes 20 and the first header number 8.
TEST(GrobToNibbles, OffsetOneAddsALeadingBit)
{
    TVXGrob grob = blank(4, 1);
    grob.SetPixel(0, 0, 1);
    EXPECT_EQ(GrobToNibbles(grob, 0, true), "4010040" "1");
    EXPECT_EQ(GrobToNibbles(grob, 1, true), "8010040" "20");
}

// The two numbers after the text align it across and down: 0 centres, 1 starts at the left or top
// edge.
TEST(DrawGrobText, MeasureAlignAndEscapes)
{
    // "A`B" measures 4 x 12; centred in a 4 x 12 grob the B stands 6 rows below the A.
    TVXGrob grob = blank(4, 12);
    DrawGrobText(grob, "A`B", 0, 0);
    EXPECT_EQ(rows(grob)[0], ".#..");
    EXPECT_EQ(rows(grob)[6], "##..");

    // "\41" draws an A but measures as three characters (12 columns): centred in 20 it starts at 4.
    grob = blank(20, 6);
    DrawGrobText(grob, "\\41", 0, 1);
    EXPECT_EQ(rows(grob)[0], ".....#..............");

    struct Case {
        QByteArray text;
        std::string row0;
    };
    const std::vector<Case> escapes = {
        {"\\\\", "#..........."},  // two backslashes draw one
        {"\\", "#..........."},    // a last backslash draws itself
        {"\\A", "#..........."},   // a backslash and one last character: the character is dropped
    };
    for (const auto& c : escapes) {
        grob = blank(12, 6);
        DrawGrobText(grob, c.text, 1, 1);
        EXPECT_EQ(rows(grob)[0], c.row0) << c.text.constData();
        EXPECT_EQ(rows(grob)[0].substr(4), "........") << c.text.constData();
    }

    // Codes 16 and 32 start at column or row 1 and 2; code 2 on a wide text starts at 0.
    grob = blank(12, 10);
    DrawGrobText(grob, "A", 16, 32);
    EXPECT_EQ(rows(grob)[2], "..#.........");
    grob = blank(4, 6);
    // Two letters need 8 columns and the grid has 4: the first A is drawn whole and the second
    // falls outside.
    DrawGrobText(grob, "AA", 2, 1);
    EXPECT_EQ(rows(grob)[0], ".#..");
}

// 131 x 7 is the title's 524 x 28 designer pixels divided by 4. The samples fit a chequerboard lit
// where column plus row is even: 130 + 6 is on, 129 + 6 is off.
TEST(FillTitlePattern, HalfGrey)
{
    TVXGrob grob = blank(131, 7);
    FillTitlePattern(grob);
    EXPECT_EQ(grob.GetPixel(0, 0), 1);
    EXPECT_EQ(grob.GetPixel(1, 0), 0);
    EXPECT_EQ(grob.GetPixel(130, 6), 1);
    EXPECT_EQ(grob.GetPixel(129, 6), 0);
}

TEST(HexReaders, NoCrashOnRandomText)
{
    uint32_t seed = 7;
    for (int round = 0; round < 2000; ++round) {
        QByteArray text;
        const int n = int(seed % 40);
        for (int i = 0; i < n; ++i) {
            seed = seed * 1103515245u + 12345u;
            text += char(seed >> 16);
        }
        int pos = 1;
        DecodeString(text, pos);
        // The start lies between 0, before the first digit, and 49, past the end of a text of at
        // most 39 bytes.
        pos = int(seed % 50);
        ReadHex4(text, pos);
    }
}

} // namespace
