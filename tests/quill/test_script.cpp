// The emulator script: fields, lines, model words, key lookup, annunciators,
// and parsing that never crashes on damaged input.

#include "ScriptLoader.h"

#include "Errors.h"

#include <gtest/gtest.h>

#include <random>

namespace {

struct FieldCase {
    const char* field;
    int32_t value;
};

} // namespace

// An 0x, x or $ prefix selects hex, so $1F gives 31, and an apostrophe gives the code of the
// character after it, so 'AB gives 65. A number ends at the first character that does not belong
// to it: 12abc gives 12, and text without digits gives 0. A value too large stops at INT32_MAX
// instead of wrapping.
TEST(ScriptField, ReadsNumbersQuotesAndHex)
{
    const FieldCase cases[] = {
        {"81", 81},       {"  81   ", 81},  {"-12", -12},    {"+7", 7},       {"0x08", 8},  {"0X1b", 27},
        {"$1F", 31},      {"x1f", 31},      {"X10", 16},     {"'A", 65},      {"'  ", 32},  {"' ", 32},
        {"'AB", 65},      {"abc", 0},       {"", 0},         {"'", 0},        {"12abc", 12}, {"$", 0},
        {"99999999999", INT32_MAX},
    };
    for (const FieldCase& c : cases) {
        // ScriptField moves the position it is given, so each row needs a fresh one.
        int pos = 0;
        EXPECT_EQ(ScriptField(c.field, pos), c.value) << c.field;
    }
}

TEST(ScriptField, FieldsRunToTheNextComma)
{
    const QByteArray line = "81, 508, 48,25,3,0,96   ";
    int pos = 0;
    std::vector<int32_t> fields;
    // The same position is carried from call to call; each call leaves it where the next field
    // starts.
    for (int i = 0; i < 7; ++i)
        fields.push_back(ScriptField(line, pos));
    EXPECT_EQ(fields, (std::vector<int32_t>{81, 508, 48, 25, 3, 0, 96}));
    // Past the end every field reads 0.
    EXPECT_EQ(ScriptField(line, pos), 0);
}

TEST(QuillScriptParse, TheBuiltInScriptIsTheNebraWithItsKeyMap)
{
    const QuillScript s = ParseQuillScript(DefaultScript());
    EXPECT_EQ(s.romFile, "rom.e28");
    EXPECT_EQ(s.speed, 912);
    EXPECT_TRUE(s.model.known);
    EXPECT_EQ(s.model.port0, 0x80000);
    EXPECT_EQ(s.faceFile, "nebra800.bmp");
    EXPECT_EQ(QList<int>({s.lcdLeft, s.lcdTop, s.AnnX, s.AnnStep, s.AnnY, s.AnnW, s.AnnH, s.AnnSrcY}),
              QList<int>({31, 14, 30, 40, 1, 16, 11, 543}));
    // An assertion, since the lookups at 63, 69 and 20 below would run past a shorter list.
    ASSERT_EQ(s.keys.size(), 71);
    const FQuillWindow::TButton& esc = s.keys[63];
    // A key line gives a corner and a size, but the key holds both corners: 15 + 48 = 63 and 506 +
    // 25 = 531.
    EXPECT_EQ(QList<int>({esc.X1, esc.Y1, esc.X2, esc.Y2, esc.Code5, esc.Code6, esc.Key}),
              QList<int>({15, 506, 63, 531, 9, 9, 27}));
    EXPECT_EQ(s.keys[69].Key, 32);   // the quoted blank
    EXPECT_EQ(s.keys[20].Key, 8);    // 0x08
}

TEST(QuillScriptParse, ModelWordsInAnyCase)
{
    struct Case {
        const char* word;
        bool known;
        int flag;
        uint32_t mask;
        int port0, port1, port2;
    } cases[] = {
        {"nebra", true, 1, 0x7E, 0x80000, 0x40000, 0x40000},
        {"VX27", true, 0, 0x7E, 0x40000, 0x40000, 0x40000},
        {"vx17", true, 0, 0x7E, 0x40000, 0, 0},
        {"Brigantine", true, 1, 0x0E, 0x40000, 0, 0x40000},
        {"NEBRA2", false, 0, 0x7E, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // The whole word has to match: NEBRA2 is unknown although it begins with a known word. An
        // unknown model still gets flag 0, mask 0x7E and zero ports, so callers must look at
        // known.
        const QuillModel m = ModelOfWord(c.word);
        EXPECT_EQ(m.known, c.known) << c.word;
        EXPECT_EQ(m.configureFlag, c.flag) << c.word;
        EXPECT_EQ(m.registerMask, c.mask) << c.word;
        EXPECT_EQ(QList<int>({m.port0, m.port1, m.port2}), QList<int>({c.port0, c.port1, c.port2})) << c.word;
    }
}

TEST(QuillScriptParse, BadHeadersAreErrors)
{
    // The smallest script that parses: twelve header lines and no key lines.
    const QByteArray good = "rom\r\n1\r\nNEBRA\r\nface.bmp\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n";
    EXPECT_NO_THROW(ParseQuillScript(good));
    EXPECT_EQ(ParseQuillScript(good).keys.size(), 0) << "a final line break adds no line";
    EXPECT_THROW(ParseQuillScript(good.left(good.lastIndexOf("8\r\n"))), EStepwell);   // 11 lines
    QByteArray speed = good;
    speed.replace("\r\n1\r\n", "\r\nfast\r\n");
    EXPECT_THROW(ParseQuillScript(speed), EStepwell);
    QByteArray ann = good;
    // Header numbers are read strictly: 8x is an error here, whereas a key field would read it as
    // 8.
    ann.replace("\r\n8\r\n", "\r\n8x\r\n");
    EXPECT_THROW(ParseQuillScript(ann), EStepwell);
    // A key line with garbage is no error: its fields read 0.
    const QuillScript s = ParseQuillScript(good + "a, b\r\n");
    ASSERT_EQ(s.keys.size(), 1);
    EXPECT_EQ(s.keys[0].X2, 0);
}

TEST(QuillScriptParse, RandomAndTruncatedScriptsNeverCrash)
{
    // A fixed seed gives the same damaged scripts on each run, so a failure can be repeated.
    std::mt19937 random(18);
    const QByteArray script = DefaultScript();
    for (int i = 0; i < 300; ++i) {
        // The remainder is below the script's size, so at least the last byte is cut off and the
        // text may be empty.
        QByteArray text = script.left(int(random() % uint32_t(script.size())));
        // The emptiness test also keeps the remainder below from dividing by zero.
        for (int k = 0; k < 8 && !text.isEmpty(); ++k)
            text[int(random() % uint32_t(text.size()))] = char(random());
        // Either outcome is fine, a parsed script or an EStepwell; an exception of another type
        // escapes and fails the test.
        try {
            (void)ParseQuillScript(text);
        } catch (const EStepwell&) {
        }
    }
}

TEST(QuillKeys, TheFirstKeyInScriptOrderAnswers)
{
    const QuillScript s = ParseQuillScript(DefaultScript());
    struct Case {
        int32_t virtualKey;
        int index;
    } byKey[] = {
        {'A', 0}, {'-', 48}, {0x12D, 48} /* only the low byte counts */, {17, 54}, {27, 63}, {13, 70}, {'?', -1},
    };
    // 0x12D masked to its low byte is 0x2D, the code of '-', hence index 48 for both. A key code
    // that no line names gives -1.
    for (const Case& c : byKey)
        EXPECT_EQ(s.keyForVirtualKey(c.virtualKey), c.index) << c.virtualKey;
    struct Point {
        int x, y, index;
    } byPoint[] = {
        {11, 151, 0}, {51, 172, 0} /* both edges belong */, {52, 172, -1}, {260, 350, 30} /* Z before 111 */,
        {0, 0, -1},   {300, 540, -1},
    };
    // Where key rectangles overlap, the lower index wins, so the order of the script's lines
    // decides which key a click reaches.
    for (const Point& p : byPoint)
        EXPECT_EQ(s.keyAt(p.x, p.y), p.index) << p.x << "," << p.y;
}

TEST(QuillKeys, AnnunciatorRectangles)
{
    const QuillScript s = ParseQuillScript(DefaultScript());
    for (int i = 0; i < 6; ++i) {
        // Targets are AnnStep apart on the face, while glyphs lie side by side in the bitmap, one
        // AnnW apart: annunciator 5 is drawn at 30 + 5 * 40 = 230 from a glyph at 5 * 16 = 80.
        EXPECT_EQ(s.annunciatorTarget(i), QRect(30 + 40 * i, 1, 16, 11)) << i;
        EXPECT_EQ(s.annunciatorGlyph(i), QRect(16 * i, 543, 16, 11)) << i;
    }
}

TEST(QuillKeys, AnnunciatorsAndTheFaceHeightAtTheLimitsOfTheScriptsNumbers)
{
    // Lines 6-11: AnnX, AnnStep, AnnY, AnnW, AnnH, AnnSrcY. No sum or product
    // of them may overflow, here nor in the rectangles' own edges.
    constexpr int32_t L = (1 << 30) - 1;   // the farthest an annunciator goes
    // Positions are held within -L to L and negative sizes become 0. The glyph step still uses the
    // raw width, so the last row's -16 puts glyph 5 at -80 with width 0.
    const struct Case {
        const char* numbers;
        QRect target5, glyph5;   // annunciator 5
        int faceHeight;          // of a bitmap 600 high
    } cases[] = {
        {"30\r\n40\r\n1\r\n16\r\n11\r\n543", QRect(230, 1, 16, 11), QRect(80, 543, 16, 11), 589},
        {"2147483647\r\n2147483647\r\n2147483647\r\n2147483647\r\n2147483647\r\n2147483647", QRect(L, L, L, L),
         QRect(L, L, L, L), 1},
        {"-2147483648\r\n-2147483648\r\n-2147483648\r\n-2147483648\r\n-2147483648\r\n-2147483648",
         QRect(-L, -L, 0, 0), QRect(-L, -L, 0, 0), (1 << 24) - 1},
        {"-2147483648\r\n2147483647\r\n0\r\n-16\r\n-11\r\n0", QRect(L, 0, 0, 0), QRect(-80, 0, 0, 0), 611},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.numbers);
        const QuillScript s =
            ParseQuillScript(QByteArray("rom\r\n1\r\nNEBRA\r\nface.bmp\r\n1\r\n2\r\n") + c.numbers + "\r\n");
        EXPECT_EQ(s.annunciatorTarget(5), c.target5);
        EXPECT_EQ(s.annunciatorGlyph(5), c.glyph5);
        // The height is the bitmap's less AnnH, 600 - 11 = 589, held between 1 and 2^24 - 1; a
        // negative AnnH adds, so -11 gives 611.
        EXPECT_EQ(s.faceHeight(600), c.faceHeight);
        for (int i = 0; i < 6; ++i)
            for (const QRect& r : {s.annunciatorTarget(i), s.annunciatorGlyph(i)}) {
                // QRect keeps its edges as int. The sum is made in 64 bits so that an edge that
                // wrapped would differ from it; at the limit, L + L - 1 = 2147483645 still fits.
                EXPECT_EQ(int64_t(r.left()) + r.width() - 1, r.right()) << i;
                EXPECT_EQ(int64_t(r.top()) + r.height() - 1, r.bottom()) << i;
            }
    }
}

TEST(QuillKeys, RectanglesAtTheLimitsOfTheFieldsEndThere)
{
    const QByteArray head = "rom\r\n1\r\nNEBRA\r\nface.bmp\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n";
    struct Case {
        const char* line;
        // The far edges after the size is added, stopped at the int32 limits: 2000000000 +
        // 2000000000 gives INT32_MAX. A wrapped edge would be negative and the key could never be
        // hit.
        int32_t x2, y2;
        int32_t x, y; // a point to look up there
        int index;    // the key found there, -1 for none
        // The midpoint needs a sum wider than 32 bits: 2000000000 + 2147483647 = 4147483647,
        // halved and rounded down to 2073741823.
        int32_t centreX;
    } cases[] = {
        {"2000000000, 5, 2000000000, 5, 1, 2, 'Q'", INT32_MAX, 10, 2147483000, 7, 0, 2073741823},
        {"99999999999, 99999999999, 99999999999, 99999999999, 1, 2, 'Q'", INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, 0,
         INT32_MAX},
        {"-99999999999, -99999999999, -99999999999, -99999999999, 1, 2, 'Q'", INT32_MIN, INT32_MIN, -2147483647,
         -2147483647, -1, -2147483647},
        {"-5, -5, 10, 10, 1, 2, 'Q'", 5, 5, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The key line has no line break after it and must still count as a line.
        const QuillScript s = ParseQuillScript(head + c.line);
        ASSERT_EQ(s.keys.size(), 1);
        EXPECT_EQ(s.keys[0].X2, c.x2);
        EXPECT_EQ(s.keys[0].Y2, c.y2);
        EXPECT_EQ(s.keyAt(c.x, c.y), c.index);
        EXPECT_EQ(s.keys[0].centreX(), c.centreX);
    }
}
