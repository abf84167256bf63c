// Short strings cut from one shared allocation: each behaves as a string of
// its own, whatever happens to the others or to the block.
#include "StringBlock.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

namespace {

// The Latin-1 text written as a string of the block (one of its own once the block is full).
QString Latin1In(TStringBlock& block, std::string_view text)
{
    return block.Written(static_cast<qsizetype>(text.size()), [&](char16_t* out) {
        std::transform(text.begin(), text.end(), out, [](char c) { return char16_t(static_cast<unsigned char>(c)); });
        return static_cast<qsizetype>(text.size());
    });
}

TEST(StringBlock, StringsOfEveryLengthReadBackAndEndInAZero)
{
    const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 -.?=\xE9";
    TStringBlock block(64 * 66, 64);
    QStringList strings;
    for (int size = 0; size <= 64; ++size)
        strings << Latin1In(block, std::string_view(letters).substr(0, static_cast<size_t>(size)));
    for (int size = 0; size <= 64; ++size) {
        SCOPED_TRACE(size);
        const QString& s = strings[size];
        EXPECT_EQ(s, QString::fromLatin1(letters.data(), size));
        EXPECT_EQ(s.utf16()[size], 0);
        EXPECT_FALSE(s.isNull());
    }
}

TEST(StringBlock, AStringChangedOrKeptAloneLeavesTheOthersAsTheyWere)
{
    auto block = std::make_unique<TStringBlock>(100, 2);
    QString first = Latin1In(*block, "00100 RTN");
    QString second = Latin1In(*block, "00102 GOTO 12345");
    QString third = Latin1In(*block, "00106 P=15");   // past the references taken at once
    // A change to a string while the others share the block copies it out.
    first.append(QStringLiteral(" and more"));
    first[0] = QLatin1Char('X');
    EXPECT_EQ(first, QStringLiteral("X0100 RTN and more"));
    EXPECT_EQ(second, QStringLiteral("00102 GOTO 12345"));
    EXPECT_EQ(third, QStringLiteral("00106 P=15"));

    // The block goes, then all but one string: the last one is still whole
    // and grows as any string.
    block.reset();
    const QString copy = second;
    second = QString();
    third = QString();
    QString last = copy;
    EXPECT_EQ(last, QStringLiteral("00102 GOTO 12345"));
    last.append(QStringLiteral(" ; a long comment after the row"));
    EXPECT_EQ(last, QStringLiteral("00102 GOTO 12345 ; a long comment after the row"));
    EXPECT_EQ(copy, QStringLiteral("00102 GOTO 12345"));
}

TEST(StringBlock, AFullBlockStillGivesWholeStrings)
{
    TStringBlock block(12, 4);
    const QString fits = Latin1In(block, "ABCDE");        // 6 of 12
    const QString fitsToo = Latin1In(block, "FGHIJ");     // 12 of 12
    const QString beyond = Latin1In(block, "KLMNOPQRSTUVWXYZ");
    TStringBlock empty(0, 0);
    const QString none = Latin1In(empty, "RST");
    EXPECT_EQ(fits, QStringLiteral("ABCDE"));
    EXPECT_EQ(fitsToo, QStringLiteral("FGHIJ"));
    EXPECT_EQ(beyond, QStringLiteral("KLMNOPQRSTUVWXYZ"));
    EXPECT_EQ(none, QStringLiteral("RST"));
}

// Strings written in place: in the block while it has their room, else
// whole strings of their own; either way only what the writer counted.
TEST(StringBlock, StringsWrittenInPlaceInTheBlockAndPastIt)
{
    auto block = std::make_unique<TStringBlock>(20, 1);
    auto write = [&](const char* text, qsizetype room) {
        return block->Written(room, [&](char16_t* out) {
            std::fill(out, out + room, u'#');   // the writer may use all its room
            qsizetype size = 0;
            for (const char* c = text; *c; ++c)
                out[size++] = static_cast<char16_t>(*c);
            return size;
        });
    };
    QStringList strings;
    strings << write("00100 RTN", 12)   // 10 of 20 used, room for 12 more
            << write("", 4)             // 11 of 20
            << write("00102 P=1", 9)    // 21 of 20 would be past the end
            << write("0010", 4);        // 16 of 20
    block.reset();
    const QStringList expected{"00100 RTN", "", "00102 P=1", "0010"};
    ASSERT_EQ(strings, expected);
    for (const QString& s : strings) {
        EXPECT_EQ(s.utf16()[s.size()], 0);
        EXPECT_FALSE(s.isNull());
    }
    strings[3].append(QStringLiteral(" more"));
    EXPECT_EQ(strings[3], QStringLiteral("0010 more"));
    EXPECT_EQ(strings[0], QStringLiteral("00100 RTN"));
}

} // namespace
