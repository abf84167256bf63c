/*
 * Checks the tools that work on the symbol table: the filtered query, the check that drops
 * secondaries without runstream entries, the rebuilding of an entry list with current addresses,
 * and the count of names per module. The tests fill the Symbols table by hand with made-up entries
 * and sort it by address before they use a tool; the flash pointer test replaces table and ROM by
 * callbacks instead. The last test loads the firmware's real table and asks it the same kinds of
 * questions.
 */
#include "EntryLists.h"
#include "EntryQuery.h"

#include "test_symbols_support.h"

#include <gtest/gtest.h>

namespace {

class EntryTools : public SymbolTablesTest {
protected:
    // Adding does not sort: a test must call Symbols.SortByAddress after its last add, as the
    // expected query lines come in address order.
    TEntry* add(const char* name, qint32 address, qint32 port = 1, std::vector<qint32> refs = {})
    {
        auto* entry = new TEntry(name, address, port);
        entry->Refs.assign(refs.begin(), refs.end());
        Symbols.Add(entry);
        return entry;
    }

    QList<QByteArray> query(const char* contain, const char* addresses = "", const char* references = "",
                            const char* calls = "", bool low3 = false)
    {
        QueryFilters f = QueryFilters::FromEdits(contain, addresses, references, calls);
        // FromEdits takes the four edit texts as a user types them; low3 is no part of those texts
        // and has to be set afterwards.
        f.low3 = low3;
        return RunQuery(Symbols, f).lines;
    }
};

TEST_F(EntryTools, QueryFilters)
{
    add("DOCOL", 0x2D9D, 1, {0x100, 0x200, 0x300});
    add("SUB_X", 0x12150, 1, {0x150});
    add("RAMCELL", 0x80100, 0);
    add("LATE", -1, 1);
    Symbols.SortByAddress();
    // A leading slash turns the name filter round: "/_" drops SUB_X, the one name with an
    // underscore. A slash with nothing after it drops nothing. The undefined address -1 sorts
    // first, so LATE leads the list.
    EXPECT_EQ(query("/_"), (QList<QByteArray>{"LATE (Undef)", "DOCOL (002D9D)", "RAMCELL (080100)"}));
    EXPECT_EQ(query("/").size(), 4);
    EXPECT_EQ(query("", "80000 8FFFF"), QList<QByteArray>{"RAMCELL (080100)"});
    EXPECT_TRUE(query("", "80000 8FFFF", "", "", true).isEmpty()) << "no low three nibbles reach 80000";
    // Bounds this small are compared with the last three hex digits of an address: 12150 counts as
    // 150 and 80100 as 100, while D9D of DOCOL lies outside. LATE stays out because its -1 is
    // compared as it is.
    EXPECT_EQ(query("", "100 200"), (QList<QByteArray>{"SUB_X (012150)", "RAMCELL (080100)"}));
    EXPECT_EQ(query("", "", "", "3"), QList<QByteArray>{"DOCOL (002D9D)"});
    EXPECT_EQ(query("", "", "", "0 0"), (QList<QByteArray>{"LATE (Undef)", "RAMCELL (080100)"}));
    EXPECT_TRUE(query("", "", "150").isEmpty()) << "a missing upper bound counts as -1";
    // The reference filter looks at the addresses an entry is used from, not at its own. SUB_X is
    // used from 150, inside 140 to 160; the uses of DOCOL at 100, 200 and 300 all miss the range.
    EXPECT_EQ(query("", "", "140 160"), QList<QByteArray>{"SUB_X (012150)"});
    EXPECT_EQ(query("", " 100"), (QList<QByteArray>{"LATE (Undef)", "RAMCELL (080100)"}))
        << "a leading blank: no lower bound, the word is the upper one (and -1 lies below it)";

    QueryFilters f;
    TLabelList supported;
    // The supported name is given in lower case and must still find DOCOL. The summary then shows
    // one entry and its three references.
    supported.Names = {"docol"};
    f.supported = &supported;
    const QueryResult result = RunQuery(Symbols, f);
    EXPECT_EQ(result.lines, QList<QByteArray>{"DOCOL (002D9D)"});
    EXPECT_EQ(result.summary(), "1, 3");
}

TEST_F(EntryTools, FlashPointerTest)
{
    // A fake ROM: A holds a secondary calling nothing, B a plain code object, C above the ROM.
    std::map<quint32, quint32> rom = {{0x100, 0x2D9D}, {0x200, 0x2DCC}, {0x300, 0x50000}};
    FlashPointerCheck check;
    check.evaluate = [](const QByteArray& name) {
        return name == "A" ? 0x100 : name == "B" ? 0x200 : name == "C" ? 0x300 : name == "Z" ? 0x400 : -1;
    };
    bool scanned = false;
    // An address that is not in the map reads as 0, which is how Z comes to have an empty word.
    // The flag records a read strictly between A and B, which proves that the body of A was
    // scanned and not just its first word.
    check.readRom = [&](quint32 address) {
        if (address > 0x100 && address < 0x200)
            scanned = true;
        const auto it = rom.find(address);
        return it == rom.end() ? 0u : it->second;
    };
    check.docol = 0x2D9D;
    // The filler stands nowhere in the fake ROM, so no prolog except the two set below can match
    // by accident.
    check.prologs.fill(0x3FFFF);
    check.prologs[piDOCOL] = 0x2D9D;
    check.prologs[piSEMI] = 0x312B;
    // A prolog word takes five nibbles, so the first word inside the secondary at 100 lies at 105.
    rom[0x105] = 0x312B; // the secondary ends at once
    // With -1 in all places, no word of the secondary can count as a runstream entry.
    check.runStream.fill(-1);
    EXPECT_TRUE(check.keeps("UNKNOWN (Undef)"));
    EXPECT_TRUE(check.keeps("Z (000400)")) << "an empty word passes";
    EXPECT_TRUE(check.keeps("B (000200)"));
    EXPECT_FALSE(check.keeps("C (000300)"));
    EXPECT_FALSE(check.keeps("A (000100)")) << "a secondary that uses no runstream entry goes";
    EXPECT_TRUE(scanned);
}

TEST_F(EntryTools, RecreateMarksEveryWayANameWasFound)
{
    // Not supported: what lies strictly between Chipconfig and LineW.
    add("LineW", 0x18000, 1);
    add("Chipconfig", 0x10000, 1);
    add("PLAIN", 0x03000, 1);
    add("SUPPED_sup", 0x03100, 1);
    add("ASUP_asup", 0x03200, 1);
    add("~_fp_FLASH", 0x1200034, 1);
    add("PARTIAL123", 0x03300, 1);
    add("KERNELW", 0x12000, 1);
    add("27OLDONE", 0x03400, 1);
    add("OLDONE", 0x14000, 1);
    add("^FPONLY", 0x2000044, 1);
    add("FPONLY", 0x14100, 1);
    Symbols.SortByAddress();
    RecreateOptions options;
    options.lineW = Symbols.EvalAddress("LineW");
    options.chipconfig = Symbols.EvalAddress("Chipconfig");
    const QList<QByteArray> names = EntryListNames("* comment\r\n\r\n=PLAIN\t\tEQU\t#0\r\n=SUPPED\r\n=ASUP\r\n"
                                                   "=~FLASH\r\n=PARTIAL\r\n=KERNELW\r\n=OLDONE\r\n=FPONLY\r\n=NOWHERE\r\n");
    // Comment and empty lines give no name, and what follows a name is dropped. The old #0 after
    // PLAIN is therefore replaced by the address from the table.
    ASSERT_EQ(names.size(), 9);
    const QByteArray text = RecreateEntryList(names, Symbols, options);
    const QByteArray expected = "=PLAIN\t\tEQU\t#03000\r\n"
                                "=SUPPED\t\tEQU\t#03100     sup\r\n"
                                "=ASUP\t\tEQU\t#03200     asup\r\n"
                                "=~FLASH\t\tEQU\t#1200034 ~_fp_\r\n"
                                "=PARTIAL\tEQU\t#03300 partial match\r\n"
                                "* ENTRY not in Nebra1! or NON SUPPORTED!  =KERNELW\tEQU\t#12000\r\n"
                                "\r\n"
                                "* problem\t=OLDONE\t\tEQU\t#03400     Use old 27 entry\r\n"
                                "* problem\t=FPONLY\t\tEQU\t#2000044   Use flashpointer\r\n"
                                "* UNEXISTING ENTRY! NOWHERE\r\n"
                                "\r\n";
    EXPECT_EQ(text.toStdString(), expected.toStdString());

    // Model 18: every port-0 entry found by its name stands without a marker.
    options.model18 = true;
    add("ZEROPORT", 0x10000, 0);
    Symbols.SortByAddress();
    // The two empty lines are the ends of the two parts of the list. They are written even when
    // the second part, the problems, has no entry.
    EXPECT_EQ(RecreateEntryList({"ZEROPORT"}, Symbols, options), "=ZEROPORT\tEQU\t#10000\r\n\r\n\r\n");
}

TEST_F(EntryTools, SpreadCountsNamesInsideModules)
{
    add("ONE", 0x200, 1);
    add("TWO", 0x300, 1);
    add("EDGE", 0x100, 1);   // a module counts its own first nibble
    add("~SKIP", 0x400, 1);  // names beginning with ~ are not counted
    Symbols.SortByAddress();
    const QByteArray listing = "Corvid linker listing\r\n\r\nModule=all\r\n  Start=00000 End=00FFF\r\n"
                               "Module=MOD\r\n  Start=00100 End=00900\r\nModule=EMPTY\r\n  Start=00950 End=00950\r\n";
    const QList<ModuleRange> ranges = ReadModuleRanges(listing);
    // The listing has three records but gives two ranges: the first record covers the whole
    // program and would count all names a second time.
    ASSERT_EQ(ranges.size(), 2);
    const QByteArray report = SpreadReport({"ONE", "TWO", "EDGE", "~SKIP", "NONE"}, Symbols, ranges);
    EXPECT_EQ(report, "MOD                   3      3\r\nEMPTY                 0      0\r\n");
}

} // namespace

namespace {

// Queries by name and by address on our firmware's own symbol table.
TEST_F(EntryTools, QueriesOnOurFirmware)
{
    ASSERT_TRUE(load(QStringLiteral("-V 1 " STEPWELL_BIN_DIR "/SUPROM28.LR")));
    const qint32 docol = Symbols.EvalAddress("DOCOL");
    ASSERT_EQ(docol, 0x102D9D) << "port 1 tags the firmware's names";
    const QByteArray line = "DOCOL (102D9D)";
    EXPECT_TRUE(query("DOCOL").contains(line));
    // Both bounds belong to the range, so equal bounds select exactly one address.
    EXPECT_EQ(query("", "102D9D 102D9D"), QList<QByteArray>{line});
    EXPECT_FALSE(query("/DOCOL").contains(line));
}

} // namespace
