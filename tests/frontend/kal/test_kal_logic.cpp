// The KAL window's plain rules: memory walks on fake memory maps (good
// structures, bad links, cycles, huge sizes, garbage), the texts of reals,
// grobs and arrays, the step-over decision, the run time text, the execute
// line's registers and the stored step-over list.

#include "KalFormat.h"
#include "KalStepping.h"
#include "KalWalkers.h"
#include "QtTestApp.h"
#include "Settings.h"

#include <gtest/gtest.h>

#include <map>

STEPWELL_QT_TEST_APP;

using namespace KalWalk;

namespace {

// Calculator memory: nibbles set by the test, the rest from a fill rule.
class FakeMemory {
public:
    // Decides what a nibble the test never wrote reads as. The default 0 supplies the terminators
    // many walks look for; a nonzero fill takes them away.
    std::function<uint8_t(uint32_t)> fill = [](uint32_t) { return uint8_t(0); };

    // The lowest nibble goes to the lowest address, so word(0x81000, 0x2A000) stores 0, 0, 0, A,
    // 2. Addresses wrap at 20 bits and value bits beyond count nibbles are dropped.
    void nibbles(uint32_t address, uint64_t value, int count)
    {
        for (int i = 0; i < count; ++i)
            cells_[(address + uint32_t(i)) & 0xFFFFF] = uint8_t((value >> (4 * i)) & 15);
    }
    void word(uint32_t address, uint32_t value) { nibbles(address, value, 5); }
    // A written cell wins over the fill rule, so a test can change fill later and keep the
    // structure it has already laid out.
    uint8_t nibble(uint32_t address) const
    {
        address &= 0xFFFFF;
        const auto it = cells_.find(address);
        return it != cells_.end() ? it->second : fill(address);
    }
    quint32 read(quint32 address) const
    {
        quint32 v = 0;
        // Starts at the highest of the five nibbles, so each multiplication by 16 moves the more
        // significant digits up; the reverse of nibbles().
        for (int i = 4; i >= 0; --i)
            v = v * 16 + nibble(address + quint32(i));
        return v;
    }
    TReadAddrFn reader() const
    {
        // Captures this object and not a copy: the FakeMemory must outlive the reader, and later
        // writes or a new fill show through a reader made earlier.
        return [this](quint32 a) { return read(a); };
    }

private:
    // Keys are addresses already masked to 20 bits, both when storing and when looking up.
    std::map<uint32_t, uint8_t> cells_;
};

// A decompiler stand-in: "@" + address, and the object is 10 nibbles long.
QByteArray fakeText(uint32_t& address)
{
    // Must be built before the address moves, since it names the object's start.
    const QByteArray text = "@" + QByteArray::number(address, 16).toUpper();
    // The caller's address ends up behind the object; a walker can take the difference, 10, as its
    // length.
    address = (address + 10) & 0xFFFFF;
    return text;
}

uint8_t garbage(uint32_t address)
{
    // The product wraps in 32 bits and four of its bits are kept, so the noise depends on the
    // address alone and a failing walk can be repeated.
    return uint8_t((address * 2654435761u >> 13) & 15);
}

// A real's 16 nibbles as a dump, first nibble (exponent units) first.
QByteArray realDump(int sign, const char* mantissa12, int exponent)
{
    // The sign is the topmost nibble and therefore the last digit of the dump; the tests use 0 for
    // plus and 9 for minus.
    uint64_t x = uint64_t(sign) << 60;
    // Mantissa digit 0 lands in nibble 14 and digit 11 in nibble 3, which leaves nibbles 0 to 2
    // for the exponent.
    for (int i = 0; i < 12; ++i)
        x |= uint64_t(mantissa12[i] - '0') << (4 * (14 - i));
    // The exponent is three decimal digits, one per nibble, units lowest: 998 becomes 8, 9, 9.
    // Negative exponents are passed in as 1000 plus the exponent, so 998 means -2.
    x |= uint64_t(exponent % 10) | uint64_t(exponent / 10 % 10) << 4 | uint64_t(exponent / 100) << 8;
    QByteArray dump;
    // With sign 0, mantissa 150000000000 and exponent 0 the dump is 0000000000000510: the leading
    // mantissa digits 1 and 5 stand near its end, in reverse order.
    for (int i = 0; i < 16; ++i)
        dump += "0123456789ABCDEF"[(x >> (4 * i)) & 15];
    return dump;
}

// n nibbles of value, least significant first, as dump digits.
QByteArray field(uint64_t value, int n)
{
    // Stands for one field of an object in a dump: field(9, 5) gives 90000. Bits above the n
    // nibbles are lost.
    QByteArray d;
    for (int i = 0; i < n; ++i)
        d += "0123456789ABCDEF"[(value >> (4 * i)) & 15];
    return d;
}

} // namespace

// --- texts -------------------------------------------------------------------------

TEST(KalFormat, HexDigitsValueReadsLowDigitFirstAndIgnoresWhatIsMissing)
{
    // Positions count from 1, and the digits D, 9, D, 2, 0 are weighted 1, 16, 256 and so on,
    // giving 02D9D.
    EXPECT_EQ(HexDigitsValue("D9D20", 1, 5), 0x02D9Du);
    EXPECT_EQ(HexDigitsValue("xx1A", 3, 2), 0xA1u);
    EXPECT_EQ(HexDigitsValue("12", 2, 5), 0x2u);   // past the end counts as 0
    // Positions -3 to 0 do not exist and count as 0, but they still take up digit places: the 1 at
    // position 1 is the fifth digit, so it is worth 0x10000.
    EXPECT_EQ(HexDigitsValue("12", -3, 5), 0x10000u);
}

TEST(KalFormat, RealsPrintAsTheDecompilerPrintsThem)
{
    // The cases cover dropped trailing zeros with the point kept, zero, a negative sign, and
    // exponents on both sides of the wrap: 499 stays E499 while 997 turns into E-3.
    const struct {
        int sign;
        const char* mantissa;
        int exponent;
        const char* text;
    } cases[] = {
        {0, "150000000000", 0, "% 1.5"},     {0, "100000000000", 998, "% 1.E-2"},
        {0, "000000000000", 0, "% 0."},      {9, "250000000000", 997, "% -2.5E-3"},
        {0, "100000000000", 10, "% 1.E10"},  {0, "123456789012", 499, "% 1.23456789012E499"},
    };
    for (const auto& c : cases) {
        // The two leading characters prove that the text is taken from pos and not from the start
        // of the dump. The real begins at 3 and fills 16 digits, so pos must end at 19.
        const QByteArray dump = "xx" + realDump(c.sign, c.mantissa, c.exponent);
        int pos = 3;
        EXPECT_EQ(RealToText(dump, pos), QString::fromLatin1(c.text)) << c.text;
        EXPECT_EQ(pos, 19);
    }
    // A complex number is two reals without a gap, so pos moves 32 digits, from 1 to 33.
    const QByteArray pair = realDump(0, "150000000000", 0) + realDump(9, "200000000000", 0);
    int pos = 1;
    EXPECT_EQ(ComplexToText(pair, pos), QStringLiteral("(% 1.5, % -2.)"));
    EXPECT_EQ(pos, 33);
}

TEST(KalFormat, GrobRowsAreWholeBytesAndPixelZeroIsBitZero)
{
    // Width 9: 4 nibbles per row; pixel 8 is bit 0 of the row's third nibble.
    const QByteArray head = field(0x2B1E, 5) + field(0x30, 5) + field(2, 5) + field(9, 5);
    // In row 0 the 1 in the first nibble is pixel 0 and the 1 in the third is pixel 8. In row 1
    // the 8 is bit 3 of the second nibble, so pixel 4 + 3 = 7. The digit left over after the rows
    // must do no harm.
    const QByteArray grob = head + "1010" + "0800" + "0";
    EXPECT_EQ(GrobListLine(1, grob), QStringLiteral("1 9*2"));
    const TGrobPicture picture = GrobToImage(grob);
    ASSERT_TRUE(picture.error.isEmpty()) << picture.error.toStdString();
    ASSERT_EQ(picture.image.size(), QSize(9, 2));
    // The image is indexed, and index 1 is the black entry.
    const auto black = [&](int x, int y) { return picture.image.pixelIndex(x, y) == 1; };
    EXPECT_TRUE(black(0, 0));
    EXPECT_TRUE(black(8, 0));
    EXPECT_FALSE(black(1, 0));
    EXPECT_TRUE(black(7, 1));
    EXPECT_FALSE(black(8, 1));
}

TEST(KalFormat, GrobSizesBeyondTheDataAreRefusedBeforeAllocating)
{
    // Height and width both claim FFFFF with only four digits of rows behind them, so the size has
    // to be checked against the data before an image is made.
    const QByteArray huge = field(0x2B1E, 5) + field(0x30, 5) + field(0xFFFFF, 5) + field(0xFFFFF, 5) + "0000";
    EXPECT_TRUE(GrobToImage(huge).image.isNull());
    EXPECT_FALSE(GrobToImage(huge).error.isEmpty());
    // Width 8 needs two nibbles a row, so three rows need six digits and only four are there.
    const QByteArray shortRows = field(0x2B1E, 5) + field(0x30, 5) + field(3, 5) + field(8, 5) + "0000";
    EXPECT_TRUE(GrobToImage(shortRows).image.isNull());
    EXPECT_TRUE(GrobToImage(field(0x2B1E, 5) + field(0, 15)).image.isNull());  // 0 x 0
}

TEST(KalFormat, ArraysFillTheGridAndShowPairsOnlyForComplexElements)
{
    // A vector of three reals: header row 1 2 3 and one data row.
    const QByteArray vector = field(0x29E8, 5) + field(0x50, 5) + field(0x2933, 5) + field(1, 5) + field(3, 5)
        + realDump(0, "100000000000", 0) + realDump(0, "250000000000", 0) + realDump(9, "300000000000", 0) + "0";
    // A vector shows its single dimension; the matrix below shows two, joined by a star.
    EXPECT_EQ(ArrayListLine(1, vector, "DOREAL"), QStringLiteral("1 DOREAL 3"));
    TArrayGrid grid = ArrayToGrid(vector, "DOREAL");
    ASSERT_TRUE(grid.error.isEmpty());
    EXPECT_EQ(grid.columns, 3);
    EXPECT_EQ(grid.rows, 1);
    EXPECT_EQ(grid.cells, (QStringList{"% 1.", "% 2.5", "% -3."}));

    // A 2 x 1 complex matrix (2 columns, 1 row).
    const QByteArray complex = field(0x29E8, 5) + field(0x60, 5) + field(0x2977, 5) + field(2, 5) + field(2, 5)
        + field(1, 5) + realDump(0, "100000000000", 0) + realDump(0, "200000000000", 0)
        + realDump(0, "300000000000", 0) + realDump(0, "400000000000", 0);
    // Four reals make two cells here, as each DOCMP element takes two of them, 32 digits.
    EXPECT_EQ(ArrayListLine(2, complex, "DOCMP"), QStringLiteral("2 DOCMP 2*1"));
    grid = ArrayToGrid(complex, "DOCMP");
    ASSERT_TRUE(grid.error.isEmpty());
    EXPECT_EQ(grid.cells, (QStringList{"(% 1., % 2.)", "(% 3., % 4.)"}));

    // Elements of an unnamed prolog are not guessed at; sizes past the data are refused.
    EXPECT_FALSE(ArrayToGrid(complex, "").error.isEmpty());
    // Two dimensions of FFFFF with data for one real. The refusal must leave the grid empty, with
    // no columns, and not partly filled.
    const QByteArray huge = field(0x29E8, 5) + field(0x60, 5) + field(0x2933, 5) + field(2, 5) + field(0xFFFFF, 5)
        + field(0xFFFFF, 5) + realDump(0, "100000000000", 0);
    grid = ArrayToGrid(huge, "DOREAL");
    EXPECT_FALSE(grid.error.isEmpty());
    EXPECT_TRUE(grid.cells.isEmpty());
    EXPECT_EQ(grid.columns, 0);
}

// --- stepping rules -----------------------------------------------------------------

TEST(KalStepping, StepOverTarget)
{
    const QStringList defaults = KalStepping::ExclusionLines(KalStepping::DefaultStepOverList());
    const struct {
        const char* text;
        QStringList list;
        int32_t target;
    } cases[] = {
        {"ITE", defaults, -1},
        {"ITE", {"ite"}, -1},                         // the list is compared without regard to case
        {"case", {"COLA", "CASE"}, -1},
        {"PTR 12345", {}, -1},                        // an unnamed pointer
        {":: # 00001 # 00002  ;", defaults, 0x80123}, // an embedded secondary: behind its end
        {"DUP", defaults, 0x80123},
        {"Error TimeOut", {}, -1},                    // a failed decompilation
        {":: # 00001 Error TimeOut  ;", {}, -1},
        {"ITE\nDUP", {"ITE", "DUP"}, 0x80123},   // a multi-line text never matches a line
    };
    for (const auto& c : cases)
        EXPECT_EQ(KalStepping::StepOverTarget(QString::fromLatin1(c.text), c.list, 0x80123), c.target) << c.text;
}

TEST(KalStepping, MsTextKeepsSevenCharacters)
{
    EXPECT_EQ(KalStepping::MsText(2000), QStringLiteral("0.5ms"));
    // 4000 counts make one millisecond, so this is 30864.197. The number is cut after seven
    // characters and not rounded, which would give 30864.2.
    EXPECT_EQ(KalStepping::MsText(123456789), QStringLiteral("30864.1ms"));
    EXPECT_EQ(KalStepping::MsText(0), QStringLiteral("0ms"));
    EXPECT_EQ(KalStepping::MsText(4000), QStringLiteral("1ms"));
}

TEST(KalStepping, ExecuteLineRegistersAndBankTaggedEntries)
{
    TCpuRegisterBlock r;
    // The entry takes one 5-nibble word below D0: 80103 - 5 = 800FE.
    r.D0 = 0x80103;  // wraps below zero would show as 20 bits
    r.A = 0x123456789ABCDEull;
    r.PC = 0x11111;
    r.B = 42;
    const TCpuRegisterBlock e = KalStepping::ExecuteEntryRegisters(r, 0x4A2C5, 0x03188);
    EXPECT_EQ(e.D0, 0x800FEu);
    // Only the low five nibbles of A are replaced, ABCDE by 4A2C5; the digits above them stay.
    EXPECT_EQ(e.A, 0x1234567894A2C5ull);
    EXPECT_EQ(e.PC, 0x03188u);
    EXPECT_EQ(e.B, 42u);
    r.D0 = 2;
    // 2 - 5 is -3, which must be kept to 20 bits as FFFFD.
    EXPECT_EQ(KalStepping::ExecuteEntryRegisters(r, 0, 0).D0, 0xFFFFDu);

}

TEST(KalStepping, DefaultExclusionListAndItsRoundTripThroughSettings)
{
    const QString defaults = KalStepping::DefaultStepOverList();
    EXPECT_EQ(defaults.size(), 1922);
    const QStringList lines = KalStepping::ExclusionLines(defaults);
    ASSERT_EQ(lines.size(), 178);
    EXPECT_EQ(lines.first(), QStringLiteral("COLA"));
    EXPECT_EQ(lines.last(), QStringLiteral("zerdercase"));
    // The default list holds a duplicate, and splitting it into lines must not remove it.
    EXPECT_EQ(lines.count(QStringLiteral("ITE")), 2);
    EXPECT_TRUE(defaults.endsWith(QLatin1String("zerdercase\r\n")));

    TemporarySettings settings;
    // Nothing is stored yet, so loading falls back to the defaults.
    EXPECT_EQ(KalStepping::LoadStepOverList(), defaults);
    KalStepping::SaveStepOverList(QStringLiteral("ITE\nmyWord\n"));
    // Reopening makes the next load come from what was really stored.
    settings.reopen();
    // Line ends were saved as a bare \n and come back as \r\n, the form the default list also ends
    // with.
    EXPECT_EQ(KalStepping::LoadStepOverList(), QStringLiteral("ITE\r\nmyWord\r\n"));
    EXPECT_EQ(KalStepping::ExclusionLines(KalStepping::LoadStepOverList()), (QStringList{"ITE", "myWord"}));
}

// --- walks ---------------------------------------------------------------------------

TEST(KalWalkers, ReturnStackTopFirstEndsAtZeroAndAtNinetyNineLevels)
{
    FakeMemory m;
    const uint32_t sp = 0x81000;
    // The stack pointer lies just above the top entry, so level 1 is at sp - 5 and deeper levels
    // go down. The unwritten word at sp - 15 reads 0 and ends the walk.
    m.word(sp - 5, 0x2A000);
    m.word(sp - 10, 0x2B000);
    EXPECT_EQ(ReturnStackLines(sp, m.reader(), fakeText), (QStringList{"1: 2A000 @2A000", "2: 2B000 @2B000"}));

    m.fill = [](uint32_t) { return uint8_t(1); };  // no 0 entry anywhere
    // From 81000 down to 80000 there is room for 819 words, so it is the level limit that stops
    // this walk and not the bottom of RAM.
    EXPECT_EQ(ReturnStackLines(sp, m.reader(), fakeText).size(), 99);
    // Never below RAM, never from a pointer outside it.
    EXPECT_EQ(ReturnStackLines(0x8000A, m.reader(), fakeText).size(), 2);
    EXPECT_TRUE(ReturnStackLines(0x00123, m.reader(), fakeText).isEmpty());
}

TEST(KalWalkers, DataStackLevelOneLastNamesOnlyNonBinaries)
{
    FakeMemory m;
    const int32_t bint = 0x02911;
    const uint32_t sp = 0x81000;
    m.word(sp, 0x30000);       // a named ROM object
    m.word(sp + 5, 0x30100);   // a named system binary: shown as its text
    m.word(sp + 10, 0x30200);  // unnamed
    // The named object at 30100 begins with the binary integer prolog, which is what makes its
    // text win over its name ONE.
    m.word(0x30100, bint);
    const TNameOf names = [](uint32_t a) -> QByteArray {
        return a == 0x30000 ? "DUP" : a == 0x30100 ? "ONE" : "";
    };
    // Level 1 is the word at sp itself and higher levels lie above it. The deepest level is listed
    // first, and the 0 word at sp + 15 ends the stack.
    EXPECT_EQ(DataStackLines(sp, 50, m.reader(), fakeText, names, bint),
              (QStringList{"3: 30200 @30200", "2: 30100 @30100", "1: 30000 DUP"}));
    // The count is one more than the levels shown: 3 gives two lines and 1 gives none. A count of
    // 0 must not wrap to a huge number.
    EXPECT_EQ(DataStackLines(sp, 3, m.reader(), fakeText, names, bint).size(), 2);
    EXPECT_TRUE(DataStackLines(sp, 1, m.reader(), fakeText, names, bint).isEmpty());
    EXPECT_TRUE(DataStackLines(sp, 0, m.reader(), fakeText, names, bint).isEmpty());

    m.fill = [](uint32_t) { return uint8_t(7); };
    // FFFF6 and FFFFB are the last two whole words below 100000.
    EXPECT_EQ(DataStackLines(0xFFFF6, 1000, m.reader(), fakeText, names, bint).size(), 2);  // stops at RAM's end
}

TEST(KalWalkers, VirtualStackBlocks)
{
    FakeMemory m;
    const uint32_t cell = 0x80720;
    EXPECT_TRUE(VirtualStackLines(cell, m.reader(), fakeText).isEmpty());  // 0: no virtual stack

    const uint32_t p = 0x82000;
    // The cell holds a pointer to the stack and not the stack itself, hence the empty result while
    // it is still 0.
    m.word(cell, p);
    m.word(p + 15, 1);        // one block
    m.word(p + 25, 35);       // its size: 3 elements
    m.word(p + 30, 7);        // its number
    m.word(p + 35, 0x2A000);
    m.word(p + 40, 0x2A100);
    m.word(p + 45, 0x2A200);
    EXPECT_EQ(VirtualStackLines(cell, m.reader(), fakeText),
              (QStringList{"---==Block: 7==---", "0: 2A000: @2A000", "1: 2A100: @2A100", "2: 2A200: @2A200"}));

    // Huge counts and sizes: bounded by RAM and the line bound.
    m.word(p + 15, 0xFFFFF);
    m.word(p + 25, 0xFFFFF);
    // More than four lines must come out, so the walk has to go on as far as memory allows and not
    // simply reject the block.
    const QStringList huge = VirtualStackLines(cell, m.reader(), fakeText);
    EXPECT_LE(huge.size(), MaxListLines);
    EXPECT_GT(huge.size(), 4);
}

TEST(KalWalkers, LocalEnvironments)
{
    FakeMemory m;
    const uint32_t cell = 0x80702;
    const uint32_t env = 0x83000;
    m.word(cell, env);
    EXPECT_EQ(LocalsLines(cell, m.reader(), fakeText), QStringList{EndOfBlock});  // none

    // The size covers the whole block: 5 nibbles of size, 5 of protection and two pairs of 10 make
    // 30. The next block would start at env + 30, where a 0 size ends the chain.
    m.word(env, 30);
    m.word(env + 5, 2);
    m.word(env + 10, 0x2A000);
    m.word(env + 15, 0x2A100);
    m.word(env + 20, 0x2A200);
    m.word(env + 25, 0x2A300);
    // Each pair is a name followed by its value. One end mark closes the block and a second closes
    // the chain.
    EXPECT_EQ(LocalsLines(cell, m.reader(), fakeText),
              (QStringList{" Protection: 2", "@2A000 = @2A100", "@2A200 = @2A300", EndOfBlock, EndOfBlock}));

    // A size that would wrap round RAM (a cycle in 20-bit arithmetic) ends the walk.
    m.word(env, 0xFFFFF - 0x2FFF);
    const QStringList wrapped = LocalsLines(cell, m.reader(), fakeText);
    EXPECT_EQ(wrapped.last(), QString::fromLatin1(EndOfBlock));
    EXPECT_LE(wrapped.size(), MaxListLines);
    // A chain that never ends in RAM: bounded.
    m.fill = [](uint32_t) { return uint8_t(1); };
    // A block of 10 holds no pairs, so the walk moves on to 8300A, where the fill gives sizes of
    // 11111 and no terminator.
    m.word(env, 10);
    EXPECT_LE(LocalsLines(cell, m.reader(), fakeText).size(), MaxListLines);
}

TEST(KalWalkers, TemporaryObjectsLastFirstWithBadLinksStopping)
{
    FakeMemory m;
    const uint32_t tempob = 0x806E9;
    m.word(tempob, 0x81000);           // the area's 0 word; objects from 81005
    // A record is one nibble, the object, then a 5-nibble link holding the record's full length: 1
    // + 10 + 5 = 16.
    m.word(0x81005 + 1 + 10, 16);      // object 1: 10 nibbles, link 16
    m.word(0x81015 + 1 + 10, 16);      // object 2
    // The second pointer marks the end of the area. The last link is found just below it, at
    // 81020, and leads back by 16 to 81015, then to 81005.
    m.word(tempob + 5, 0x81025);
    TTempObjectScan scan = ScanTempObjects(tempob, m.reader(), fakeText);
    EXPECT_EQ(scan.lines, (QStringList{"81005: 0 10 16", "81015: 0 10 16"}));
    EXPECT_EQ(scan.count, 2);
    EXPECT_TRUE(scan.error.isEmpty());

    m.word(0x81020, 0);  // a zero link would never move
    scan = ScanTempObjects(tempob, m.reader(), fakeText);
    // The bad link is the first one read, so no line may come out, only the error.
    EXPECT_TRUE(scan.lines.isEmpty());
    EXPECT_FALSE(scan.error.isEmpty());
    m.word(0x81020, 0xFFFFF);  // past the area's start
    EXPECT_FALSE(ScanTempObjects(tempob, m.reader(), fakeText).error.isEmpty());

    // 2048 empty objects: progress every 1024.
    FakeMemory many;
    many.word(tempob, 0x81000);
    // Runs down from the end because each link sits in the last five nibbles of its 6-nibble
    // record: 1 + 0 + 5.
    for (uint32_t top = 0x81005 + 6 * 2048; top > 0x81005; top -= 6)
        many.word(top - 5, 6);
    many.word(tempob + 5, 0x81005 + 6 * 2048);
    std::vector<int> progress;
    // The text function leaves the address alone, which makes the object empty.
    scan = ScanTempObjects(tempob, many.reader(), [](uint32_t&) { return QByteArray(); },
                           [&](int n) { progress.push_back(n); });
    EXPECT_EQ(scan.count, 2048);
    EXPECT_EQ(progress, (std::vector<int>{1024, 2048}));
}

TEST(KalWalkers, HomeTreeWithSubdirectoryAndNullName)
{
    FakeMemory m;
    const int32_t dorrp = 0x02A96;
    const uint32_t userob = 0x80711, home = 0x84000;
    // The cell points to the home directory, which starts with its prolog and a 3-nibble library
    // count, so the directory body begins at home + 8, here 84008.
    m.word(userob, home);
    m.word(home, uint32_t(dorrp));
    m.nibbles(home + 5, 0, 3);  // no libraries
    const uint32_t dir = home + 8;
    m.word(dir + 5, 0);  // first entry: no previous one
    const uint32_t p1 = dir + 10;
    // A name is its length, its characters, then the length again, two nibbles each for X, so the
    // object follows at p1 + 6.
    m.nibbles(p1, 1, 2);
    m.nibbles(p1 + 2, 'X', 2);
    m.nibbles(p1 + 4, 1, 2);
    const uint32_t x = p1 + 6;  // a 10-nibble object
    const uint32_t p2 = x + 10 + 5;
    // The back link is a distance from its own place to the previous entry: 84022 - 84012 = 16.
    m.word(p2 - 5, p2 - 5 - p1);
    // A zero length is not repeated after the name, so the object starts only two nibbles on.
    m.nibbles(p2, 0, 2);  // no name
    const uint32_t sub = p2 + 2;
    // C0000 sets the two top bits of the 20-bit word; the prolog must still be recognised, or the
    // subdirectory would be listed as a plain object.
    m.word(sub, uint32_t(dorrp) | 0xC0000);  // compared masked
    m.word(sub + 8, 0);                      // empty
    // The directory reaches its last entry by a distance from its own start, so the listing runs
    // from p2 back to p1.
    m.word(dir, p2 - dir);

    TDirNode root;
    ASSERT_TRUE(HomeTree(userob, m.reader(), dorrp, root));
    EXPECT_EQ(root.text, QStringLiteral("Home"));
    ASSERT_EQ(root.children.size(), 2u);
    EXPECT_EQ(root.children[0].text, QStringLiteral("NullName ") + Hex5(sub));
    // -1 marks a node without an address to show, as for this directory; the plain object X
    // carries its own.
    EXPECT_EQ(root.children[0].address, -1);
    EXPECT_EQ(root.children[1].text, QStringLiteral("X ") + Hex5(x));
    EXPECT_EQ(root.children[1].address, int64_t(x));

    // A link that points back into the entry list's own past (a cycle) ends it.
    m.word(p1 - 5, 0xFFFFF);
    // A zero link marks the first entry, so the walk ends at p2 with one child. The same root is
    // passed again, so its earlier children must be replaced and not added to.
    m.word(p2 - 5, 0);
    m.word(dir, p2 - dir);
    ASSERT_TRUE(HomeTree(userob, m.reader(), dorrp, root));
    EXPECT_EQ(root.children.size(), 1u);

    m.word(userob, 0);
    EXPECT_FALSE(HomeTree(userob, m.reader(), dorrp, root));
}

TEST(KalWalkers, MemoryMapLegendAndSegments)
{
    FakeMemory m;
    const uint32_t tempob = 0x806E9;
    // Eleven words bound ten regions: each runs from its own word to the next, 100 hex or 256
    // nibbles apart.
    for (uint32_t k = 0; k <= 10; ++k)
        m.word(tempob + 5 * k, 0x81000 + 0x100 * k);
    m.word(tempob + 5 * 10, 0x81000);  // a region that ends before it starts
    const std::array<QString, 10> legend = MemoryMapLegend(tempob, m.reader());
    EXPECT_EQ(legend[0], QStringLiteral("Tmp 81000 256"));
    EXPECT_EQ(legend[8], QStringLiteral("Home 81800 256"));
    // The last bound was moved below the region's start, and 81000 - 81900 is shown as -2304, not
    // as a wrapped 20-bit size.
    EXPECT_EQ(legend[9], QStringLiteral("P0 81900 -2304"));
    // Segment k lies at k elevenths of the width, rounded to the nearest: 105 / 11 = 9.55 gives
    // 10, where cutting would give 9.
    EXPECT_EQ(MapSegmentX(440, 11), 440);
    EXPECT_EQ(MapSegmentX(100, 1), 9);   // 9.09
    EXPECT_EQ(MapSegmentX(100, 5), 45);  // 45.45
    EXPECT_EQ(MapSegmentX(105, 1), 10);  // 9.55
}

TEST(KalWalkers, HistoryNewestFirstAndNibbleDump)
{
    std::array<int32_t, 256> history{};
    history[255] = 0x12345;
    history[0] = 0x80000;
    const QStringList lines = LastInstructionLines(history);
    // Slots never filled are listed as well, so there are always 256 lines, numbered by slot.
    ASSERT_EQ(lines.size(), 256);
    EXPECT_EQ(lines.first(), QStringLiteral("255: 12345"));
    EXPECT_EQ(lines.last(), QStringLiteral("0: 80000"));

    FakeMemory m;
    for (uint32_t i = 0; i < 16; ++i)
        m.nibbles(0x81000 + i, i, 1);
    // The range holds 20 nibbles but rows are 15 wide, so the second row is filled up with nibbles
    // from beyond the end address.
    EXPECT_EQ(NibbleDump(0x81000, 0x81014, m.reader()),
              (QStringList{"01234 56789 ABCDE ", "F0000 00000 00000 "}));
}

TEST(KalWalkers, GarbageMemoryEndsEveryWalk)
{
    // The constant fills contain no zero at all, so a walk that relied on a terminator would not
    // stop.
    for (const auto& fill : std::vector<std::function<uint8_t(uint32_t)>>{
             garbage, [](uint32_t) { return uint8_t(1); }, [](uint32_t) { return uint8_t(15); }}) {
        FakeMemory m;
        m.fill = fill;
        const TReadAddrFn read = m.reader();
        EXPECT_LE(ReturnStackLines(0x90000, read, fakeText).size(), 99);
        EXPECT_LE(DataStackLines(0x90000, 1000, read, fakeText, [](uint32_t) { return QByteArray(); }, 0).size(),
                  999);
        EXPECT_LE(VirtualStackLines(0x80720, read, fakeText).size(), MaxListLines);
        EXPECT_LE(LocalsLines(0x80702, read, fakeText).size(), MaxListLines);
        EXPECT_LE(ScanTempObjects(0x806E9, read, fakeText).count, MaxTempObjects);
        TDirNode root;
        // The prolog is taken from the memory itself; with a constant fill every masked word then
        // equals it, so the directory checks pass and the walk goes deeper. The result does not
        // matter, only that the call returns.
        HomeTree(0x80711, read, int32_t(m.read(0x80000) & 0x3FFFF), root);
        MemoryMapLegend(0x806E9, read);
    }
}

namespace {

class NoSymbols : public TKalSymbolLookup {
public:
    qint32 AddressOfName(QByteArrayView) const override { return -1; }
    QByteArray NameOfAddress(qint32) const override { return {}; }
    QByteArray NameOfCpuAddress(qint32) const override { return {}; }
};

} // namespace

TEST(KalWalkers, RefreshBudgetIsOpenedOnceAndShared)
{
    TKalBudget* current = nullptr;
    {
        const TRefreshBudget outer(current);
        TKalBudget* const opened = current;
        ASSERT_NE(opened, nullptr);
        {
            // Finds a budget already open and leaves it in place, both on entry and when it ends;
            // only the outer guard sets the pointer back to null.
            const TRefreshBudget inner(current);
            EXPECT_EQ(current, opened);
        }
        EXPECT_EQ(current, opened);
    }
    EXPECT_EQ(current, nullptr);
}

TEST(KalWalkers, GarbageSecondaryThatContainsItselfStaysWithinOneRefreshBudget)
{
    // A secondary whose string's length wraps round memory back to the
    // secondary, pointed at by every pair of a 20000-pair local environment
    // and by every return-stack level: each decompilation nests as deep as
    // it may, and the panel walks ask for some 40000 of them.
    constexpr uint32_t Secondary = 0xC0000;
    constexpr uint32_t Docol = 0x02D9D, Docstr = 0x02A2C, Semi = 0x0312B;
    // One 10-nibble header and 20000 pairs of 10 make 200010 nibbles, so the block ends at B3D4A,
    // below the secondary at C0000.
    constexpr uint32_t LocalsCell = 0x80702, Env = 0x83000, EnvSize = 10 * 20001;
    constexpr uint32_t ReturnSP = 0xB1FFE;
    FakeMemory m;
    m.fill = [](uint32_t a) {
        // The second range holds 100 words, enough for the 99 levels the return stack walk may
        // show. It lies inside the environment, so both need the same word boundaries.
        const bool pointsAtSecondary = (a >= Env + 10 && a < Env + EnvSize) || (a >= ReturnSP - 500 && a < ReturnSP);
        return pointsAtSecondary ? uint8_t((Secondary >> (4 * ((a - Env) % 5))) & 15) : uint8_t(0);
    };
    static_assert((ReturnSP - Env) % 5 == 0, "both areas hold whole words from the same phase");
    m.word(LocalsCell, Env);
    m.word(Env, EnvSize);
    m.word(Env + 5, 0);
    m.word(Secondary, Docol);
    m.word(Secondary + 5, Docstr);
    // Counted from its own place, the length leads to C000A + FFFF6 = 1C0000, which is C0000 in 20
    // bits: the string ends where the secondary begins.
    m.word(Secondary + 10, 0x100000 - 10);

    TPrologTable prologs;
    // Only the three prologs set below take part; the other slots share one filler value.
    prologs.fill(0x3FFFF);
    prologs[piDOCOL] = Docol;
    prologs[piDOCSTR] = Docstr;
    prologs[piSEMI] = Semi;
    const NoSymbols symbols;
    TKalDecompiler decompiler(prologs, m.reader(),
                              [&m](quint32 a) {
                                  quint64 v = 0;
                                  for (int i = 15; i >= 0; --i)
                                      v = v * 16 + m.nibble(a + quint32(i));
                                  return v;
                              },
                              symbols);
    TKalBudget* current = nullptr;
    // Opened before both walks, so locals and return stack spend the same budget.
    const TRefreshBudget refresh(current);
    int calls = 0;
    const TObjectText text = [&](uint32_t& address) {
        ++calls;
        quint32 at = address;
        const QByteArray t = decompiler.Decompile(at, current);
        // The end address must go back to the caller, as the walkers' text function promises.
        address = at;
        return t;
    };
    const QStringList locals = LocalsLines(LocalsCell, m.reader(), text);
    const QStringList returns = ReturnStackLines(ReturnSP, m.reader(), text);
    // Two texts for each of 20000 pairs plus 99 levels: the walks keep asking even after the
    // budget has run out.
    EXPECT_GT(calls, 40000);
    qsizetype total = 0;
    qsizetype longest = 0;
    for (const QString& line : locals + returns) {
        total += line.size();
        longest = std::max(longest, line.size());
    }
    // The decompiled texts stay within the budget; the rest is each line's own frame.
    EXPECT_LE(total, KalRefreshTextLimit + qsizetype(locals.size() + returns.size()) * 32);
    EXPECT_LE(longest, 2 * (KalMaxLineText + 3 * KalMaxNesting + 16));
    EXPECT_TRUE(locals.first().startsWith(QStringLiteral(" Protection: 0")));
    // Once the budget is spent, every pair shows only the cut mark.
    EXPECT_TRUE(locals.contains(QLatin1String(KalCutMark) + QStringLiteral(" = ") + QLatin1String(KalCutMark)));
}
