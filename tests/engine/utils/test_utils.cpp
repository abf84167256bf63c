// Hex conversions, nibble packing, object bodies, words, tabs, line breaks and
// the nibble stream.
#include "Errors.h"
#include "Utils.h"

#include <gtest/gtest.h>
#include <QList>
#include <random>

namespace {

QByteArray nibbles(std::initializer_list<int> values)
{
    QByteArray result;
    for (int v : values)
        result.append(char(v));
    return result;
}

// The message of the EStepwell that call throws, or "" when it throws none.
template <typename Call>
QString errorOf(Call call)
{
    try {
        call();
    } catch (const EStepwell& e) {
        return e.message();
    }
    return {};
}

} // namespace

// --- hexadecimal text -------------------------------------------------------

TEST(HexToInt, ReadsUpTo32BitsOfEitherCase)
{
    const struct {
        const char* text;
        int32_t value;
    } cases[] = {
        {"0", 0}, {"1f", 31}, {"1F", 31}, {"0000000012", 18}, {"7FFFFFFF", 0x7FFFFFFF},
        {"FFFFFFFF", -1}, {"80000000", INT32_MIN}, {"000000000000FFFFFFFF", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HexToInt(c.text), c.value) << c.text;
}

TEST(HexToInt, RefusesWithTheTextFollowedByItsMessage)
{
    // ':' to '@' lie between the digits and the letters: no hex digits either.
    for (const char* text : {"", " 1", "1 ", "-1", "+1", "123456789", "100000000", "G", "1:", "@", "0x1", "?"})
        EXPECT_EQ(errorOf([&] { HexToInt(text); }), QString::fromLatin1(text) + " is not an hex number")
            << text;
}

TEST(HexStrToInt64, ReadsAndWrapsAt64Bits)
{
    const struct {
        const char* text;
        int64_t value;
    } cases[] = {
        {"", 0}, {"ff", 255}, {"FF", 255}, {"FFFFFFFFFFFFFFFF", -1},
        {"7FFFFFFFFFFFFFFF", INT64_MAX}, {"1FFFFFFFFFFFFFFFF", -1}, {"10000000000000002", 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HexStrToInt64(c.text), c.value) << c.text;
}

TEST(HexStrToInt64, RefusesWithTheTextFollowedByItsMessage)
{
    for (const char* text : {"1G", " 1", "-1", "=", "A;", "1@"})
        EXPECT_EQ(errorOf([&] { HexStrToInt64(text); }), QString::fromLatin1(text) + " is Not an hex value")
            << text;
}

TEST(IntToHexN, WritesExactlyNUpperCaseDigitsOfTheTwosComplement)
{
    const struct {
        int n;
        int64_t value;
        const char* text;
    } cases[] = {
        {5, 0x123456, "23456"}, {16, -2, "FFFFFFFFFFFFFFFE"}, {3, 0, "000"},
        {2, 0xab, "AB"}, {0, 5, ""}, {-3, 5, ""}, {1, -1, "F"},
        {18, -1, "FFFFFFFFFFFFFFFFFF"}, {18, 0x10, "000000000000000010"},
        {16, INT64_MIN, "8000000000000000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IntToHexN(c.n, c.value), QByteArray(c.text)) << c.n << " " << c.value;
}

TEST(HexNibbles, BytesToHexNibblesWritesLowDigitFirst)
{
    EXPECT_EQ(BytesToHexNibbles(QByteArray("\x21\xA4\x00\xFF", 4)), "124A00FF");
    EXPECT_EQ(BytesToHexNibbles(""), "");
}

TEST(HexNibbles, HexNibblesToBytesPairsDigitsLowFirst)
{
    const struct {
        const char* text;
        QByteArray bytes;
    } cases[] = {
        {"1A", QByteArray("\xA1", 1)},
        {"1a", QByteArray("\xA1", 1)}, // lower case is a digit too
        {"3", QByteArray("\xF3", 1)},  // missing partner counts as -1
        {"124A00FF", QByteArray("\x21\xA4\x00\xFF", 4)},
        {"", QByteArray()},
        {"Z1", QByteArray("\x0F", 1)}, // a non-digit counts as -1
        {"1:", QByteArray("\xF1", 1)}, // ':' is no digit
    };
    for (const auto& c : cases)
        EXPECT_EQ(HexNibblesToBytes(c.text), c.bytes) << c.text;
}

TEST(HexNibbles, RoundTripOfEveryByte)
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    EXPECT_EQ(HexNibblesToBytes(BytesToHexNibbles(all)), all);
    EXPECT_EQ(HexNibblesToBytes(BytesToHexNibbles(all).toLower()), all);
}

TEST(Nibbles, BytesToNibblesSplitsLowNibbleFirst)
{
    EXPECT_EQ(BytesToNibbles(QByteArray("\x21\x43\x65", 3)), nibbles({1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(BytesToNibbles(QByteArray("\xF0", 1)), nibbles({0, 15}));
}

TEST(ObjectFile, DropsTheHeaderOnlyAfterVXVX2)
{
    const QByteArray body("\x21\x43\x65", 3);
    const struct {
        QByteArray contents;
        QByteArray nibbles;
    } cases[] = {
        {"VXVX28-C" + body, nibbles({1, 2, 3, 4, 5, 6})},
        {"VXVX27-W" + body, nibbles({1, 2, 3, 4, 5, 6})},
        {"VXVX2", {}},                                       // header only, cut short
        {"VXVX2\x01", {}},
        {"vXVX28-C", BytesToNibbles("vXVX28-C")},           // case matters
        {"VXVX38-C" + body, BytesToNibbles("VXVX38-C" + body)},
        {"VXV", BytesToNibbles("VXV")},                       // shorter than five bytes
        {body, nibbles({1, 2, 3, 4, 5, 6})},
        {{}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ObjectFileNibbles(c.contents), c.nibbles) << c.contents.toStdString();
}

// --- words and blanks -------------------------------------------------------

TEST(Words, GetWordCountsBlankSeparatedWords)
{
    const QByteArray text("  ab\tcd  ");
    const struct {
        int n;
        const char* word;
    } cases[] = {{2, "cd"}, {1, "ab"}, {0, "ab"}, {-5, "ab"}, {3, ""}, {1000000, ""}};
    for (const auto& c : cases)
        EXPECT_EQ(GetWord(text, c.n), QByteArray(c.word)) << c.n;
    EXPECT_EQ(GetWord("", 1), "");
    EXPECT_EQ(GetWord("   ", 1), "");
    // Every byte of code 32 or below is a blank, high bytes are not.
    EXPECT_EQ(GetWord(QByteArray("a\x01\x1F\xE9z b", 6), 2), QByteArray("\xE9z"));
}

TEST(Words, SkipFunctionsReturnPositionsFromOne)
{
    const QByteArray text("ab  cd");
    EXPECT_EQ(SkipBlanks(text, 1), 1);
    EXPECT_EQ(SkipBlanks(text, 3), 5);
    EXPECT_EQ(SkipNonBlanks(text, 1), 3);
    EXPECT_EQ(SkipNonBlanks(text, 5), 7);
    EXPECT_EQ(SkipBlanks("  ", 1), 3);
    EXPECT_EQ(NextWordStart(text, 1), 5);
    EXPECT_EQ(NextWordStart(text, 5), 7);
    // Positions outside the text never read outside it.
    EXPECT_EQ(SkipBlanks(text, 0), 1);
    EXPECT_EQ(SkipBlanks(text, -4), 1);
    EXPECT_EQ(SkipNonBlanks(text, 99), 7);
}

// --- text transforms --------------------------------------------------------

TEST(ExpandTabs, PadsToTheNextMultipleOfTheWidthFromTheLastLineFeed)
{
    const struct {
        const char* text;
        int width;
        const char* expanded;
    } cases[] = {
        {"a\tb", 8, "a       b"},
        {"\t", 8, "        "},
        {"abcdefgh\tx", 8, "abcdefgh        x"},
        {"abc\nd\te", 4, "abc\nd   e"},
        {"ab\r\tc", 4, "ab\r c"}, // a carriage return takes a column
        {"\t\t", 3, "      "},
        {"a\tb", 1, "a b"},
        {"no tabs", 8, "no tabs"},
        {"a\tb", 0, "a\tb"},      // a useless width leaves the text as it is
        {"a\tb", -2, "a\tb"},
        {"", 8, ""},
        // Columns count from the last line feed before each tab, however
        // many lines lie between two tabs.
        {"ab\ncd\nefg\th", 4, "ab\ncd\nefg h"},
        {"x\n\ty\n\tz", 4, "x\n    y\n    z"},
        {"abc\t\n\t", 4, "abc \n    "},
        {"\r\n\tx", 4, "\r\n    x"},
        {"abcde\t\tf\n", 4, "abcde       f\n"},
        {"ab\tcd\nlong line without tabs\n", 8, "ab      cd\nlong line without tabs\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExpandTabs(c.text, c.width), QByteArray(c.expanded)) << c.text << " / " << c.width;
}

// The rule, one character at a time: the reference the fast expansion
// (which scans eight bytes at a time) must match byte for byte.
namespace {

QByteArray ExpandTabsByTheRule(const QByteArray& s, int tabWidth)
{
    QByteArray r;
    qsizetype lastFeedEnd = 0;
    for (const char c : s) {
        if (c == '\t') {
            r += ' ';
            while ((r.size() - lastFeedEnd) % tabWidth != 0)
                r += ' ';
        } else {
            r += c;
            if (c == '\n')
                lastFeedEnd = r.size();
        }
    }
    return r;
}

} // namespace

TEST(ExpandTabs, GivesWhatTheRuleGivesOverEveryKindOfByteAndRunLength)
{
    // Runs of every length around the eight-byte steps, tabs and line feeds
    // at every place in a step, NUL, CR and bytes 0x80-0xFF beside them.
    const QByteArray alphabet("\t\n\r\0a \x80\xFF\xF6\x09\x0A\x89\x8A", 13);
    std::mt19937 random(17);
    for (int round = 0; round < 3000; ++round) {
        const int width = 1 + static_cast<int>(random() % 17);
        QByteArray text;
        const int pieces = static_cast<int>(random() % 12);
        for (int p = 0; p < pieces; ++p) {
            // Either a run of one plain byte or a single byte of the alphabet.
            if (random() % 2)
                text += QByteArray(static_cast<int>(random() % 20), "xyz\xE9"[random() % 4]);
            else
                text += alphabet[static_cast<qsizetype>(random() % alphabet.size())];
        }
        ASSERT_EQ(ExpandTabs(text, width), ExpandTabsByTheRule(text, width))
            << "width " << width << ": " << text.toHex().constData();
    }
    // A tab as the last byte of a long text, and a text of tabs only.
    const QByteArray longLine = QByteArray(1000, 'q') + '\t';
    EXPECT_EQ(ExpandTabs(longLine, 8), ExpandTabsByTheRule(longLine, 8));
    const QByteArray tabs(37, '\t');
    EXPECT_EQ(ExpandTabs(tabs, 8), QByteArray(37 * 8, ' '));
}

TEST(LineBreaks, EncodeAndDecodeSwapLineEndsWithTwoHighBytes)
{
    EXPECT_EQ(EncodeLineBreaks("a\r\nb\n"), QByteArray("a\xF3\xF6" "b\xF6"));
    EXPECT_EQ(DecodeLineBreaks("a\xF3\xF6" "b\xF6"), QByteArray("a\r\nb\n"));
    const QByteArray text("line 1\r\nline 2\nend\t\x01\xFF");
    EXPECT_EQ(DecodeLineBreaks(EncodeLineBreaks(text)), text);
    // The two marker bytes themselves come back as line ends.
    EXPECT_EQ(DecodeLineBreaks(EncodeLineBreaks("x\xF3y\xF6")), QByteArray("x\ry\n"));
}

TEST(TextTransforms, CollapseBackslashesAndReverse)
{
    EXPECT_EQ(CollapseBackslashes("a\\\\\\\\b\\"), QByteArray("a\\b\\"));
    EXPECT_EQ(CollapseBackslashes("\\\\x\\y"), QByteArray("\\x\\y"));
    EXPECT_EQ(CollapseBackslashes(""), QByteArray());

    QByteArray s("abc");
    ReverseString(s);
    EXPECT_EQ(s, "cba");
    QByteArray empty;
    ReverseString(empty);
    EXPECT_TRUE(empty.isEmpty());
}

// --- nibble stream ------------------------------------------------------------

class VXStreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QByteArray bytes = nibbles({1, 2, 3, 4, 5, 6});
        stream.Write(reinterpret_cast<const uint8_t*>(bytes.constData()), bytes.size());
        stream.Seek(0, TVXStream::FromBeginning);
    }
    TVXStream stream;
};

TEST_F(VXStreamTest, ReadAddressTakesFiveNibblesLowFirst)
{
    EXPECT_EQ(stream.ReadAddress(), 0x54321);
    EXPECT_EQ(stream.Position(), 5);
    // One nibble left: the missing four read as 0, Position stops at the end.
    EXPECT_EQ(stream.ReadAddress(), 0x6);
    EXPECT_EQ(stream.Position(), 6);
    EXPECT_EQ(stream.ReadAddress(), 0);
}

TEST_F(VXStreamTest, SeekClampsToTheStream)
{
    const struct {
        qint64 start, offset;
        int origin;
        qint64 position;
    } cases[] = {
        {2, -3, 0, 0}, {2, 13, 0, 6}, {2, 4, 0, 4}, {2, 3, 1, 5}, {2, -9, 1, 0},
        {2, 0, 2, 6}, {2, 2, 2, 4}, {2, -1, 2, 6}, {2, 9, 2, 0}, {2, 1, 7, 2},
    };
    for (const auto& c : cases) {
        stream.Seek(c.start, TVXStream::FromBeginning);
        EXPECT_EQ(stream.Seek(c.offset, c.origin), c.position) << c.offset << " from " << c.origin;
        EXPECT_EQ(stream.Position(), c.position);
    }
}

TEST_F(VXStreamTest, ReadCopiesWhatIsLeftAndStopsAtTheEnd)
{
    uint8_t buffer[8] = {};
    stream.Seek(4, TVXStream::FromBeginning);
    EXPECT_EQ(stream.Read(buffer, 8), 2);
    EXPECT_EQ(buffer[0], 5);
    EXPECT_EQ(buffer[1], 6);
    EXPECT_EQ(stream.Position(), 6);
    EXPECT_EQ(stream.Read(buffer, 1), 0); // a read at the end
    EXPECT_EQ(stream.Read(buffer, 0), 0);
}

TEST_F(VXStreamTest, WriteGrowsTheStream)
{
    const uint8_t more[] = {7, 8, 9};
    stream.Seek(5, TVXStream::FromBeginning);
    EXPECT_EQ(stream.Write(more, 3), 3);
    EXPECT_EQ(stream.Size(), 8);
    EXPECT_EQ(stream.Position(), 8);
    EXPECT_EQ(stream.Data(), nibbles({1, 2, 3, 4, 5, 7, 8, 9}));
}

TEST_F(VXStreamTest, SetSizeZeroFillsAndKeepsPosition)
{
    stream.Seek(3, TVXStream::FromBeginning);
    stream.SetSize(8);
    EXPECT_EQ(stream.Data(), nibbles({1, 2, 3, 4, 5, 6, 0, 0}));
    EXPECT_EQ(stream.Position(), 3);
    stream.SetSize(2);
    EXPECT_EQ(stream.Data(), nibbles({1, 2}));
}

TEST_F(VXStreamTest, InsertAddressMovesTheTailUp)
{
    stream.Seek(1, TVXStream::FromBeginning);
    stream.InsertAddress(0xABCDE, 2);
    EXPECT_EQ(stream.Data(), nibbles({1, 2, 0xE, 0xD, 0xC, 0xB, 0xA, 3, 4, 5, 6}));
    EXPECT_EQ(stream.Position(), 1);
    stream.InsertAddress(0x12345, stream.Size()); // at the end appends
    EXPECT_EQ(stream.Data().right(5), nibbles({5, 4, 3, 2, 1}));
    stream.InsertAddress(0x7, 0);
    EXPECT_EQ(stream.Data().left(6), nibbles({7, 0, 0, 0, 0, 1}));
}

TEST_F(VXStreamTest, PutAndWriteNibblesTakeTheLowNibblesFirst)
{
    stream.PutNibbles(1, 3, -2); // ...FFFE
    EXPECT_EQ(stream.Data(), nibbles({1, 0xE, 0xF, 0xF, 5, 6}));
    stream.PutNibbles(0, 0, 5);
    EXPECT_EQ(stream.Data()[0], 1);

    TVXStream wide;
    wide.SetSize(18);
    wide.PutNibbles(0, 18, -1); // past the 16th nibble the sign repeats
    EXPECT_EQ(wide.Data(), QByteArray(18, char(15)));

    stream.Seek(0, TVXStream::FromEnd);
    EXPECT_EQ(stream.WriteNibbles(3, 0x2A1), 1);
    EXPECT_EQ(stream.Data().right(3), nibbles({1, 0xA, 2}));
    EXPECT_EQ(stream.WriteNibbles(0, 7), 0);
    // The value shifts without sign: nibbles past the 16th are 0.
    TVXStream unsignedShift;
    unsignedShift.WriteNibbles(18, -1);
    EXPECT_EQ(unsignedShift.Data(), QByteArray(16, char(15)) + QByteArray(2, '\0'));
}

TEST_F(VXStreamTest, RefusesPositionsAndCountsOutsideTheStream)
{
    uint8_t buffer[4] = {};
    const auto refused = [](auto call) { return !errorOf(call).isEmpty(); };
    EXPECT_TRUE(refused([&] { stream.InsertAddress(1, -1); }));
    EXPECT_TRUE(refused([&] { stream.InsertAddress(1, 7); }));
    EXPECT_TRUE(refused([&] { stream.PutNibbles(-1, 2, 0); }));
    EXPECT_TRUE(refused([&] { stream.PutNibbles(5, 2, 0); }));
    EXPECT_TRUE(refused([&] { stream.PutNibbles(0, -1, 0); }));
    EXPECT_TRUE(refused([&] { stream.PutNibbles(7, 0, 0); }));
    EXPECT_TRUE(refused([&] { stream.Read(buffer, -1); }));
    EXPECT_TRUE(refused([&] { stream.Write(buffer, -1); }));
    EXPECT_TRUE(refused([&] { stream.SetSize(-1); }));
    EXPECT_TRUE(errorOf([&] { stream.PutNibbles(7, 2, 0); }).contains("outside the stream"));
    // Nothing changed by the refused calls.
    EXPECT_EQ(stream.Data(), nibbles({1, 2, 3, 4, 5, 6}));
}

// A shrink leaves Position where it was, past the new end: reading there
// gives nothing, writing there fills the gap with zeros.
TEST_F(VXStreamTest, ReadAndWriteAfterAShrinkPastThePosition)
{
    stream.Seek(5, TVXStream::FromBeginning);
    stream.SetSize(2);
    ASSERT_EQ(stream.Position(), 5);
    uint8_t buffer[4] = {9, 9, 9, 9};
    EXPECT_EQ(stream.Read(buffer, 3), 0);
    EXPECT_EQ(buffer[0], 9);
    EXPECT_EQ(stream.Position(), 2); // the seek clamps it to the end

    stream.SetSize(6);
    stream.Seek(5, TVXStream::FromBeginning);
    stream.SetSize(3);
    const uint8_t more[2] = {7, 8};
    EXPECT_EQ(stream.Write(more, 2), 2);
    EXPECT_EQ(stream.Data(), nibbles({1, 2, 0, 0, 0, 7, 8}));
    EXPECT_EQ(stream.Position(), 7);
}

// Whatever bytes an object file holds, reading it and walking the stream over
// it either works or throws EStepwell.
TEST(VXStreamNoCrash, RandomAndTruncatedObjects)
{
    std::mt19937 random(20261217);
    const QByteArray valid = QByteArray(ObjectFileHeader) + QByteArray("\x9D\x2D\x00\x21\x43\x65\x87", 7);
    QList<QByteArray> inputs;
    for (qsizetype n = 0; n <= valid.size(); ++n)
        inputs.append(valid.left(n));
    for (int i = 0; i < 200; ++i) {
        QByteArray bytes(qsizetype(random() % 40), '\0');
        for (char& c : bytes)
            c = char(random());
        if (i % 2)
            bytes.replace(0, std::min<qsizetype>(5, bytes.size()), "VXVX2");
        inputs.append(bytes);
    }
    for (const QByteArray& input : inputs) {
        const QByteArray objectNibbles = ObjectFileNibbles(input);
        for (char nibble : objectNibbles)
            ASSERT_TRUE(uint8_t(nibble) < 16);
        TVXStream stream;
        for (char nibble : objectNibbles)
            stream.WriteNibbles(1, uint8_t(nibble));
        stream.Seek(0, TVXStream::FromBeginning);
        for (int step = 0; step < 20; ++step) {
            const qint64 a = qint64(random() % 60) - 10;
            const qint64 b = qint64(random() % 30) - 5;
            uint8_t buffer[32];
            try {
                switch (random() % 6) {
                case 0: stream.ReadAddress(); break;
                case 1: stream.Read(buffer, b); break;
                case 2: stream.InsertAddress(int(random()), a); break;
                case 3: stream.PutNibbles(a, b, qint64(random())); break;
                case 4: stream.Seek(a, int(random() % 4)); break;
                case 5: stream.SetSize(std::max<qint64>(0, a)); break;
                }
            } catch (const EStepwell&) {
            }
            ASSERT_GE(stream.Position(), 0);
        }
    }
}
