// The firmware as the build leaves it in the program directory: the ROM
// image, its cross-reference listing loaded through the system's own symbol
// loader, and the entry-point list.

#include "FirmwareSymbols.h"

#include "KalDesasm.h"
#include "Prompt.h"
#include "SourceMap.h"
#include "lrworking.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

#include <set>

using namespace firmware_test;

namespace {

constexpr uint32_t BankSize = 0x40000;

// The 5-nibble word at a CPU address of the system's bank (V1 = 1).
uint32_t romWord(const std::vector<uint8_t>& rom, uint32_t address)
{
    uint32_t v = 0;
    for (int i = 4; i >= 0; --i)
        v = v * 16 + rom.at(BankSize + address + uint32_t(i));
    return v;
}

class FirmwareSymbols : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(loadFirmwareSymbols());
    }
    void TearDown() override
    {
        Symbols.FreeAll();
        UnresolvedSymbols.FreeAll();
    }

    RecordingPrompt prompt;
    ScopedPrompt scoped{prompt};
};

} // namespace

TEST(FirmwareImage, IsOneMegaNibbleWithTheSystemInBankOneAndItsCopyInBankZero)
{
    const std::vector<uint8_t> rom = romImage();
    ASSERT_EQ(rom.size(), 1048576u);
    for (uint8_t n : rom)
        ASSERT_LT(n, 16);
    EXPECT_TRUE(std::equal(rom.begin(), rom.begin() + BankSize, rom.begin() + BankSize));
    // Prologs are entered through their first word: the inline-object handler.
    EXPECT_EQ(romWord(rom, 0x02D9D), 0x020A8u);
    EXPECT_EQ(romWord(rom, 0x02911), 0x020A8u);
    // SEMI and the evaluator's three ROM calls are code objects.
    for (uint32_t a : {0x0312Bu, 0x395ACu, 0x3BBBEu, 0x3BBD9u})
        EXPECT_EQ(romWord(rom, a), a + 5) << std::hex << a;
    // SHUTDN (8 0 7) at the idle point, so that PC reads 0497F asleep.
    EXPECT_EQ(rom[BankSize + 0x0497C], 8);
    EXPECT_EQ(rom[BankSize + 0x0497D], 0);
    EXPECT_EQ(rom[BankSize + 0x0497E], 7);
}

TEST(FirmwareSource, HasExactlyOneD0PlusFiveTheInnerLoop)
{
    int count = 0;
    QString where;
    QDirIterator it(QStringLiteral(FIRMWARE_SOURCE_DIR), {"*.a"});
    while (it.hasNext()) {
        const QString path = it.next();
        const QStringList lines = QString::fromLatin1(readWhole(path)).split('\n');
        for (int i = 0; i < lines.size(); ++i) {
            const QStringList words = lines[i].split(QRegularExpression("\\s+"));
            // label, statement: the statement is the first word after column 1
            if (!lines[i].startsWith('*') && words.size() > 1 && words[1] == "D0+5") {
                ++count;
                where = path + ":" + QString::number(i + 1);
            }
        }
    }
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(where.endsWith("kernel.a:" + where.section(':', -1))) << where.toStdString();
}

// The debugger reads the KAL instruction pointer as D0 - 5 one instruction
// after the inner loop's jump, so no code object may touch D0 first.
TEST(FirmwareSource, NoCodeObjectTouchesD0InItsFirstInstruction)
{
    QDirIterator it(QStringLiteral(FIRMWARE_SOURCE_DIR), {"*.a"});
    int codeObjects = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        const QStringList lines = QString::fromLatin1(readWhole(path)).split('\n');
        for (int i = 0; i < lines.size(); ++i) {
            if (!lines[i].contains(QRegularExpression("CON\\(5\\)\\s+\\*\\+5")))
                continue;
            int j = i + 1;
            while (j < lines.size() && (lines[j].trimmed().isEmpty() || lines[j].startsWith('*')))
                ++j;
            ASSERT_LT(j, lines.size());
            const QStringList words = lines[j].split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
            const QString statement = lines[j][0].isSpace() ? words.value(0) : words.value(1);
            EXPECT_FALSE(statement.contains("D0")) << path.toStdString() << ":" << j + 1;
            ++codeObjects;
        }
    }
    EXPECT_GT(codeObjects, 60);
}

TEST_F(FirmwareSymbols, ListingLoadsWithEveryNameTheSystemLooksUp)
{
    EXPECT_TRUE(prompt.shown.empty());
    EXPECT_EQ(UnresolvedSymbols.Count(), 0);

    QStringList names;
    for (const char* n : PrologNames)
        names << n;
    for (const char* n : RunStreamNames)
        names << n;
    names << "TOTEMPOB" << "TEMPTOP" << "FLASHPSEC" << "RSKTOP" << "TEMPOB" << "TEMPENV" << "VSTACK"
          << "USEROB" << "LineW" << "Chipconfig" << "SAVPTR" << "GETPTRLOOP" << "EVAL" << "DUP";
    for (int k = 0; k < 16; ++k)
        names << QString("FlashList%1").arg(k);
    for (const QString& n : names)
        EXPECT_NE(Symbols.AddressOf(n.toLatin1()), -1) << n.toStdString();
}

TEST_F(FirmwareSymbols, FixedAddressesAreTaggedWithBankOne)
{
    const struct {
        const char* name;
        qint32 address;
    } fixed[] = {
        {"DOCOL", 0x102D9D}, {"DOCSTR", 0x102A2C}, {"DOBINT", 0x102911}, {"DOBAK", 0x102B62},
        {"SEMI", 0x10312B},  {"TEMPTOP", 0x806EE}, {"RSKTOP", 0x806F3},  {"TEMPOB", 0x806E9},
    };
    for (const auto& f : fixed)
        EXPECT_EQ(Symbols.EvalAddress(f.name), f.address) << f.name;
    // Chipconfig lies below LineW, so the entry browser's range test has a span.
    EXPECT_LT(Symbols.EvalAddress("Chipconfig"), Symbols.EvalAddress("LineW"));
}

// Each source of the firmware is a module of its listing, and its listing
// and source ship beside it: a stop in ROM finds its source line, and no
// module's listing is reported missing.
TEST_F(FirmwareSymbols, AStopInRomFindsItsSourceLine)
{
    // LOOP's second instruction (its first is three nibbles) is on the line after its label.
    const QList<QByteArray> kernel = readWhole(binPath("firmware/kernel.s")).split('\n');
    int loopLine = 0;
    for (int i = 0; i < kernel.size() && loopLine == 0; ++i)
        if (kernel[i].startsWith("=LOOP\t"))
            loopLine = i + 1;
    ASSERT_NE(loopLine, 0);
    EXPECT_TRUE(SourcePosText(Symbols.EvalAddress("LOOP") + 3)
                    .endsWith(QStringLiteral("firmware/kernel.s: %1: ").arg(loopLine + 1)))
        << SourcePosText(Symbols.EvalAddress("LOOP") + 3).toStdString();
    // A line of KAL: the ROM secondary #2+ (":: #1+ #1+ ;") at its source line.
    EXPECT_TRUE(SourcePosText(Symbols.EvalAddress("#2+")).contains(QStringLiteral("firmware/secondaries.s: ")))
        << SourcePosText(Symbols.EvalAddress("#2+")).toStdString();
    for (const char* name : {"COLDSTART", "GETTEMP", "IDLE", "ONINT", "P1RCL", "IfMain2", "MINUSONE"})
        EXPECT_FALSE(SourcePosText(Symbols.EvalAddress(name)).isEmpty()) << name;
    EXPECT_TRUE(prompt.shown.empty());
}

// The firmware's symbol table: several modules (one per source), supported
// entries marked by _sup / _asup twins, old-model twins (27NAME), flash
// entries (^NAME) with their ROM-pointer names (~_fp_NAME), and Chipconfig
// and LineW bounding the inner routines. A twin's listed address is its
// entry's plus 200000h, so that an address names only the entry itself.
TEST_F(FirmwareSymbols, TheSymbolTableHasModulesMarkersTwinsAndFlashNames)
{
    const QByteArray listing = readWhole(binPath("SUPROM28.LR"));
    const QByteArray head = listing.left(listing.indexOf("Corvid Cross Reference Listing"));
    EXPECT_GE(head.count("Module=firmware/"), 10);
    for (const char* module : {"Module=firmware/kernel.o", "Module=firmware/prims.o", "Module=firmware/formrun.o"})
        EXPECT_TRUE(head.contains(module)) << module;

    const struct {
        const char* twin;
        const char* entry;
    } twins[] = {
        {"DUP_sup", "DUP"},          {"#+_sup", "#+"},         {"DOCOL_sup", "DOCOL"},
        {"{}N_sup", "{}N"},          {"IfObReal_sup", "IfObReal"}, {"GETTEMP_asup", "GETTEMP"},
        {"SAVPTR_asup", "SAVPTR"},   {"TEMPOB_asup", "TEMPOB"}, {"27ONINT", "ONINT"},
        {"27EVALLINE", "EVALLINE"},
    };
    for (const auto& t : twins) {
        const qint32 entry = Symbols.AddressOf(t.entry), twin = Symbols.AddressOf(t.twin);
        ASSERT_NE(entry, -1) << t.entry;
        EXPECT_EQ(twin & 0xFFFFF, entry & 0xFFFFF) << t.twin;
        EXPECT_EQ(Symbols.NameOfAddress(entry), QByteArray(t.entry)) << "the address names the entry, not its twin";
    }

    // Flash entries: command x 1000h + bank.
    EXPECT_EQ(Symbols.EvalAddress("^IfMain2"), 0x4001);
    EXPECT_EQ(Symbols.EvalAddress("^IsUncompressDataString"), 0x0001);
    EXPECT_EQ(Symbols.EvalAddress("~_fp_IfSetTitle"), 0x3001);

    // The inner routines lie strictly between Chipconfig and LineW; the
    // supported words and the prologs outside.
    const qint32 low = Symbols.EvalAddress("Chipconfig"), high = Symbols.EvalAddress("LineW");
    for (const char* inner : {"ONINT", "BADPTR", "EVALLINE", "FLASHEVAL", "IfMain2", "IfSetTitle"})
        EXPECT_TRUE(Symbols.EvalAddress(inner) > low && Symbols.EvalAddress(inner) < high) << inner;
    for (const char* outer : {"DUP", "DOCOL", "GETTEMP", "xIFERR", "MINUSONE", "{}N", "IfObUnit"})
        EXPECT_FALSE(Symbols.EvalAddress(outer) > low && Symbols.EvalAddress(outer) < high) << outer;
}

TEST_F(FirmwareSymbols, PrologTableHasDistinctAddressesInThePrologArea)
{
    TPrologTable table;
    InitPrologTable(table);
    std::set<qint32> seen;
    for (int i = 0; i < PrologCount; ++i) {
        EXPECT_NE(table[size_t(i)], 0x3FFFF) << PrologNames[size_t(i)];
        EXPECT_TRUE(seen.insert(table[size_t(i)]).second) << PrologNames[size_t(i)];
        if (i != piSEMI) {
            EXPECT_GE(table[size_t(i)], 0x02000) << PrologNames[size_t(i)];
            EXPECT_LE(table[size_t(i)], 0x02FFF) << PrologNames[size_t(i)];
        }
    }
    EXPECT_EQ(table[piSEMI], 0x0312B);

    TRunStreamTable runstream;
    InitRunStreamTable(runstream);
    for (int i = 0; i < RunStreamCount; ++i)
        EXPECT_NE(runstream[size_t(i)], -1) << RunStreamNames[size_t(i)];
}

TEST_F(FirmwareSymbols, EntryPointListHoldsTheListingsEntriesInItsForm)
{
    const QList<QByteArray> lines = readWhole(binPath("SUPROM28.a")).split('\n');
    const QRegularExpression form("^=(\\S+)(\\t\\t|\\t)EQU\\t#([0-9A-F]{5,})\\r$");
    int entries = 0;
    for (const QByteArray& line : lines) {
        if (line.isEmpty())
            continue;
        const auto m = form.match(QString::fromLatin1(line));
        ASSERT_TRUE(m.hasMatch()) << line.toStdString();
        const QString name = m.captured(1);
        EXPECT_EQ(m.captured(2).size(), name.size() < 7 ? 2 : 1) << line.toStdString();
        // The system's addresses come back tagged with bank 1; markers and
        // twins (six digits) as listed.
        const int listed = m.captured(3).toInt(nullptr, 16);
        const int address = Symbols.AddressOf(name.toLatin1());
        EXPECT_EQ(listed > 0xFFFFF ? address : address & 0xFFFFF, listed) << line.toStdString();
        ++entries;
    }
    EXPECT_GT(entries, 100);
    EXPECT_TRUE(lines.contains("=DOCOL\t\tEQU\t#02D9D\r"));
}
