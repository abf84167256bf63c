// Symbol tables: the listing reader, the option words, port tagging,
// relocation, the merge of several listings, lookups and entry-point lists.

#include "LinkListing.h"
#include "test_symbols_support.h"

#include <QSignalSpy>

#include <vector>

namespace {

// Copies the references into a plain vector so that EXPECT_EQ can compare and print them. A null
// entry gives an empty vector, so a failed lookup shows up as a mismatch and not as a crash in
// here.
std::vector<qint32> refsOf(const TEntry* entry)
{
    return entry ? std::vector<qint32>(entry->Refs.begin(), entry->Refs.end()) : std::vector<qint32>{};
}

} // namespace

// --- listing reader ---------------------------------------------------------------

TEST(LinkListing, ReadsEntriesOfEveryShape)
{
    // The sample holds one line for each shape the reader has to cope with. The last line, which
    // starts with a form feed, also matters: an entry is only stored once a later line closes it,
    // so without that line SIXREF would be missing.
    const QByteArray text =
        "Module=lib.o\nStart=00000 End=00FFF\n\nCorvid Cross Reference Listing\n\n"
        "ALPHA          = 00100   -  00010 00020\n"
        "DELTA          *         -  00030\n 00040\n"
        "GAMMA          = 123456  -  00050\n"
        "JUNK =-\n"
        "COLON          = 0:100   -  0:123 00070\n"
        "SIXREF         = 00001   -  0123456789A\n"
        "\fUnresolved\n";
    ParsedLinkListing parsed = ParseLinkListing(text, 0);
    // The head is all the text before the marker line, including the blank line in front of it.
    EXPECT_EQ(parsed.head, QByteArray("Module=lib.o\nStart=00000 End=00FFF\n\n"));

    struct Expected {
        const char* name;
        qint32 address;
        std::vector<qint32> refs;
    };
    // Unreadable fields don't drop an entry. COLON keeps its name with address -1, its bad
    // reference 0:123 is skipped and 00070 is still read. In SIXREF the first group takes 012345,
    // the next starts again at that 5 and reads 56789A, and the mask 0x3FFFF leaves 0x2789A.
    const std::vector<Expected> expected = {
        {"ALPHA", 0x100, {0x10, 0x20}},
        {"DELTA", -1, {0x30, 0x40}},          // '*' separator, continuation line
        {"GAMMA", 0x123456, {0x50}},          // 6-digit address
        {"*", 0, {}},                         // neither field fits
        {"COLON", -1, {0x70}},                // ':' is no hex digit
        {"SIXREF", 1, {0x12345, 0x56789A & 0x3FFFF}}, // a sixth digit also starts the next group
    };
    // This has to be an ASSERT, because the loop indexes the parsed entries by the expected count
    // and would run past the end of a shorter list.
    ASSERT_EQ(parsed.entries.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(parsed.entries[i]->Name, QByteArray(expected[i].name));
        EXPECT_EQ(parsed.entries[i]->Address, expected[i].address);
        EXPECT_EQ(refsOf(parsed.entries[i]), expected[i].refs);
    }
}

TEST(LinkListing, EndsAtTruncationAndEndLines)
{
    const QByteArray body = "Corvid Cross Reference Listing\n\nAAA            = 00100   -  00010\n"
                            "BBB            = 00200   -  00020\n";
    // Cut after the last entry without an end line: that entry is lost.
    ParsedLinkListing cut = ParseLinkListing(body, 0);
    ASSERT_EQ(cut.entries.size(), 1u);
    EXPECT_EQ(cut.entries[0]->Name, QByteArray("AAA"));

    // The same body with a closing /CLOAD line keeps BBB as well, which shows that the end line,
    // not the line break after the entry, completes the last entry.
    ParsedLinkListing clean = ParseLinkListing(body + "/CLOAD\n", 0);
    EXPECT_EQ(clean.entries.size(), 2u);

    // No marker: no entries, the whole text is the head.
    ParsedLinkListing noMarker = ParseLinkListing("Module=x.o\n", 0);
    EXPECT_TRUE(noMarker.entries.empty());
    EXPECT_EQ(noMarker.head, QByteArray("Module=x.o\n"));
}

TEST(LinkListing, NamesAreCutAfter33Characters)
{
    // The name has 36 characters: 26 letters and 10 digits. The cut at 33 keeps the letters and
    // 0123456 and drops 789; the address after the long name must still be found.
    const QByteArray text = "Corvid Cross Reference Listing\n\n"
                            "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 = 00100 -\n/CLOAD\n";
    ParsedLinkListing parsed = ParseLinkListing(text, 0);
    ASSERT_EQ(parsed.entries.size(), 1u);
    EXPECT_EQ(parsed.entries[0]->Name, QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456"));
}

// --- options -----------------------------------------------------------------------

TEST_F(SymbolTablesTest, OptionWordsAreUpperCasedAndFailuresReported)
{
    struct Case {
        QString options;
        QStringList shown;
        int symbols;
    };
    const QString listing = symbolsFixture("listing.lr");
    // Lower-case -r and -v work like the upper-case words, and $A is read as hexadecimal 10, while
    // 16 is refused as a port. A stray word such as junk is reported but skipped, so the listing
    // after it still gives 6 symbols; the other errors leave the table empty.
    const std::vector<Case> cases = {
        {QStringLiteral("-r ") + listing, {}, 6},
        {QStringLiteral("-v 3 ") + listing, {}, 6},
        {QStringLiteral("-X"), {QStringLiteral("Error: Error, invalid command line '-X'")}, 0},
        {QStringLiteral("-A nosuch.lr"), {QStringLiteral("Error: Error, inexisting file nosuch.lr")}, 0},
        {QStringLiteral("-V 2"),
         {QStringLiteral("Error: Error, invalid command line : More expected arguements")}, 0},
        {QStringLiteral("-V 16 ") + listing,
         {QStringLiteral("Error: Error, invalid command line '-V 16 ") + listing + QStringLiteral("'")}, 0},
        {QStringLiteral("-V abc ") + listing,
         {QStringLiteral("Error: 'abc' is not a valid integer value")}, 0},
        {QStringLiteral("-V $A ") + listing, {}, 6},
        {QStringLiteral("junk -R ") + listing,
         {QStringLiteral("Error: Error, invalid command line 'junk'")}, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.toStdString());
        // The prompt collects texts across loads, so it is emptied to compare each case with its
        // own messages only.
        prompt.shown.clear();
        // A rejected command line still counts as a finished load and returns true. The error
        // shows only in the prompt texts and the symbol count; false is for a load that is refused
        // or breaks off, as in FailedLoadKeepsThePreviousTables.
        EXPECT_TRUE(load(c.options));
        EXPECT_EQ(shownTexts(), c.shown);
        EXPECT_EQ(Symbols.Count(), c.symbols);
    }
}

TEST_F(SymbolTablesTest, LoadReportsProgressAndUnresolvedReferences)
{
    // Both hooks write into the same list as the status texts, so one comparison checks that begin
    // comes before all of them and end after all of them.
    symbolLoadHooks().begin = [this] { statuses << "begin"; };
    symbolLoadHooks().end = [this] { statuses << "end"; };
    ASSERT_TRUE(load(QStringLiteral("-V 0 ") + symbolsFixture("listing.lr")));
    // The order of the steps matters: unresolved names are judged after the merge, since a later
    // listing may supply the address, and the helpers run before the sort by address, so they
    // still see name order.
    EXPECT_EQ(statuses, (QStringList{"begin", "Loading files", "File " + symbolsFixture("listing.lr"),
                                     "Merging Tables", "Ref Error table", "Building Helpers",
                                     "Sorting table", "end"}));
    // DELTA and COLON have no address; DELTA's two references are reported.
    ASSERT_EQ(UnresolvedSymbols.Count(), 2);
    // Unresolved entries all have address -1, so the address gives no order among them; they stand
    // in name order.
    EXPECT_EQ(UnresolvedSymbols.Get(0)->Name, QByteArray("COLON"));
    EXPECT_EQ(UnresolvedSymbols.Get(1)->Name, QByteArray("DELTA"));
    EXPECT_EQ(messages, (QStringList{"Unexisting entry DELTA", "Unexisting entry DELTA"}));

    // Sorted by effective address; the "*" entry is gone.
    QList<qint32> addresses;
    for (const TEntry* entry : Symbols)
        addresses << entry->GetAddress();
    EXPECT_EQ(addresses, (QList<qint32>{0x100, 0x200, 0x300, 0x310, 0x40A, 0x123456}));
    EXPECT_EQ(Symbols.IndexOfName("*"), -1);

    // -ER turns the report off.
    messages.clear();
    // The option is given in lower case again, and the messages are cleared first so that an empty
    // list can only come from this load.
    ASSERT_TRUE(load(QStringLiteral("-er -V 0 ") + symbolsFixture("listing.lr")));
    EXPECT_TRUE(messages.isEmpty());
}

// --- ports and relocation -------------------------------------------------------------

TEST_F(SymbolTablesTest, FixedPortTagsAddressesAndReferences)
{
    // Port 2 adds 2 * 0x100000 to an address, so 0x100 becomes 0x200100. References get the same
    // tag, even those of an entry whose own address stays as listed, such as ^SPECIAL.
    ASSERT_TRUE(load(QStringLiteral("-V 2 ") + symbolsFixture("listing.lr")));
    EXPECT_EQ(symbol("ALPHA")->Address, 0x200100);
    EXPECT_EQ(refsOf(symbol("ALPHA")), (std::vector<qint32>{0x200010, 0x200020}));
    EXPECT_EQ(symbol("GAMMA")->Address, 0x123456);      // 0x80000 and up: as listed
    EXPECT_EQ(symbol("^SPECIAL")->Address, 0x300);      // '^' and '~' names: as listed
    EXPECT_EQ(symbol("~ROMP")->Address, 0x310);
    EXPECT_EQ(refsOf(symbol("^SPECIAL")), (std::vector<qint32>{0x200060}));
    EXPECT_EQ(Symbols.NameOfAddress(0x200100), QByteArray("ALPHA"));

    // -A tags with port 1: 0x100 becomes 0x100100. The entry is looked up again because this load
    // has replaced the table.
    ASSERT_TRUE(load(QStringLiteral("-A ") + symbolsFixture("listing.lr")));
    EXPECT_EQ(symbol("ALPHA")->Address, 0x100100);
}

TEST_F(SymbolTablesTest, RelocatableEntriesFollowTheRelocationBase)
{
    // Relocatable entries carry port -1, so their references are stored with a tag of -0x100000:
    // 0x10 becomes -0xFFFF0. RefAddress takes the tag off and adds the relocation base, which is 0
    // at this point.
    ASSERT_TRUE(load(QStringLiteral("-R ") + symbolsFixture("listing.lr")));
    const TEntry* alpha = symbol("ALPHA");
    EXPECT_EQ(alpha->Refs[0], 0x10 - 0x100000);
    EXPECT_EQ(alpha->RefAddress(0), 0x10);
    // RefersInto compares the stored, tagged values and not the effective addresses. The reference
    // stored as -0xFFFF0 lies exactly on the upper bound, so that bound is inclusive; the plain
    // range 0x10 to 0x20 matches nothing.
    EXPECT_TRUE(alpha->RefersInto(-0x100000, -0xFFFF0));
    EXPECT_FALSE(alpha->RefersInto(0x10, 0x20));

    // Setting the base leaves the entries where they are, so the pointer alpha stays usable. Their
    // effective addresses are worked out from the base: 0x90000 + 0x100 gives 0x90100. Entries
    // with a fixed address don't move.
    SetRelocationBase(0x90000);
    EXPECT_EQ(alpha->GetAddress(), 0x90100);
    EXPECT_EQ(alpha->RefAddress(1), 0x90020);
    EXPECT_EQ(symbol("^SPECIAL")->GetAddress(), 0x300);
    EXPECT_EQ(symbol("~ROMP")->GetAddress(), 0x310);
    EXPECT_EQ(symbol("GAMMA")->GetAddress(), 0x123456);
    // An unresolved entry must stay at -1. With the base added it would look like a real address,
    // 0x8FFFF.
    EXPECT_EQ(UnresolvedSymbols.Get(1)->GetAddress(), -1);
    // Sorted again: lookups find the entries at their new addresses.
    EXPECT_EQ(Symbols.NameOfAddress(0x90100), QByteArray("ALPHA"));
    // The old address must find nothing, or callers would see a name where the symbol no longer
    // is.
    EXPECT_EQ(Symbols.NameOfAddress(0x100), QByteArray());
    EXPECT_EQ(Symbols.NameOfAddress(0x300), QByteArray("^SPECIAL"));
    EXPECT_EQ(Symbols.AddressOf("EPSILON"), 0x9040A);
}

// --- merge -----------------------------------------------------------------------------

TEST_F(SymbolTablesTest, MergeOfTwoListings)
{
    ASSERT_TRUE(load(QStringLiteral("-V 0 %1 -V 0 %2")
                         .arg(symbolsFixture("first.lr"), symbolsFixture("second.lr"))));
    // The first file wins; references follow in file order; the unsorted second
    // file leaves no duplicate.
    QList<QByteArray> names;
    for (const TEntry* entry : Symbols)
        names << entry->Name;
    EXPECT_EQ(names, (QList<QByteArray>{"FOO", "ONLYFIRST", "BAR", "ZED"}));
    EXPECT_EQ(symbol("FOO")->Address, 0x100);
    EXPECT_EQ(refsOf(symbol("FOO")), (std::vector<qint32>{0x10, 0x20, 0x22}));
    // Unresolved in the first, resolved in the second: the resolved one.
    EXPECT_EQ(symbol("BAR")->Address, 0x400);
    // The port comes from the second listing together with the address. Keeping the unresolved
    // entry's own port would tie the new address to the wrong tagging.
    EXPECT_EQ(symbol("BAR")->Port, 0);
    EXPECT_EQ(refsOf(symbol("BAR")), (std::vector<qint32>{0x11, 0x21}));
    // BAR was unresolved in the first file only, so once the merge has given it an address it must
    // not be listed here.
    EXPECT_EQ(UnresolvedSymbols.Count(), 0);
}

TEST(SymbolEntry, MergeFromKeepsAResolvedAddress)
{
    // Address and port belong together: an entry that has an address keeps both, one at -1 takes
    // both from the other. References are taken over in either case.
    TEntry resolved("FOO", 0x100, 0);
    TEntry other("FOO", 0x200, 3);
    other.Refs = {7};
    resolved.MergeFrom(other);
    EXPECT_EQ(resolved.Address, 0x100);
    EXPECT_EQ(resolved.Port, 0);
    EXPECT_EQ(refsOf(&resolved), std::vector<qint32>{7});

    TEntry unresolved("FOO", -1, -1);
    unresolved.MergeFrom(other);
    EXPECT_EQ(unresolved.Address, 0x200);
    EXPECT_EQ(unresolved.Port, 3);
}

// --- lookups ---------------------------------------------------------------------------

// Equal addresses keep the order they had (here: the order added) through
// every sort, and a lookup of such an address names the one that the
// bisection by middles meets first; addresses sort as signed numbers.
TEST_F(SymbolTablesTest, SortAndLookupOfEqualAndNegativeAddresses)
{
    // Port -1 makes LOW and HIGH follow the relocation base, while the port 0 entries stay put.
    // TOP lies close to the largest qint32, so TOP minus LOW would overflow at LOW's -0x100: the
    // sort has to compare the values, not subtract them.
    const struct {
        const char* name;
        qint32 address;
        qint32 port;
    } entries[] = {
        {"LOW", 0x100, -1},   {"TWIN_A", 0x50, 0}, {"HIGH", 0x300, -1},
        {"TWIN_B", 0x50, 0},  {"TWIN_C", 0x50, 0}, {"FIXED", 0x60, 0},
        {"TWIN_D", 0x50, 0},  {"TOP", 0x7FFFFFF0, 0},
    };
    for (const auto& e : entries)
        Symbols.Add(new TEntry(e.name, e.address, e.port));
    // This call also sorts the list, so the test needs no SortByAddress after adding the entries.
    SetRelocationBase(-0x200);   // LOW at -0x100, HIGH at 0x100

    QList<QByteArray> order;
    for (const TEntry* entry : Symbols)
        order << entry->Name;
    EXPECT_EQ(order, (QList<QByteArray>{"LOW", "TWIN_A", "TWIN_B", "TWIN_C", "TWIN_D", "FIXED", "HIGH", "TOP"}));

    // With LOW at index 0 the twins take 1 to 4, so the first middle, 3, is TWIN_C. The addresses
    // without a name cover a gap between two entries and the space below the first and above the
    // last.
    const struct {
        qint32 address;
        const char* name;
    } lookups[] = {
        {-0x100, "LOW"}, {0x50, "TWIN_C"},   // middle of 0..7 is 3
        {0x60, "FIXED"}, {0x100, "HIGH"}, {0x7FFFFFF0, "TOP"}, {0x55, ""}, {-0x200, ""}, {0x7FFFFFFF, ""},
    };
    for (const auto& l : lookups)
        EXPECT_EQ(Symbols.NameOfAddress(l.address), QByteArray(l.name)) << l.address;

    // Sorted again from the sorted order: the twins keep theirs.
    SetRelocationBase(0);
    order.clear();
    for (const TEntry* entry : Symbols)
        order << entry->Name;
    EXPECT_EQ(order, (QList<QByteArray>{"TWIN_A", "TWIN_B", "TWIN_C", "TWIN_D", "FIXED", "LOW", "HIGH", "TOP"}));
    EXPECT_EQ(Symbols.NameOfAddress(0x50), QByteArray("TWIN_D"));   // the middle is 3 again
}

TEST_F(SymbolTablesTest, LookupsByNameAndAddress)
{
    // Added out of address order on purpose. After the sort the list reads DUP, SWAP, Dup, which
    // is why swap is found at index 1 and dup without case meets DUP first.
    for (auto [name, address] : {std::pair{"Dup", 0x300}, {"DUP", 0x100}, {"SWAP", 0x200}})
        Symbols.Add(new TEntry(name, address, 0));
    Symbols.SortByAddress();

    EXPECT_EQ(Symbols.AddressOf("DUP"), 0x100);
    EXPECT_EQ(Symbols.AddressOf("Dup"), 0x300);   // exact name first
    EXPECT_EQ(Symbols.AddressOf("dup"), 0x100);   // then without case, first in list order
    EXPECT_EQ(Symbols.AddressOf("nothing"), -1);
    EXPECT_EQ(Symbols.IndexOfNameNoCase("swap"), 1);
    EXPECT_EQ(Symbols.IndexOfName("swap"), -1);
    EXPECT_EQ(Symbols.NameOfAddress(0x200), QByteArray("SWAP"));
    EXPECT_EQ(Symbols.NameOfAddress(0x201), QByteArray());

    // The index follows changes of the list.
    Symbols.Add(new TEntry("dup", 0x50, 0));
    EXPECT_EQ(Symbols.AddressOf("dup"), 0x50);
    // Extract hands the entry over without freeing it, so it has to be deleted here. With it gone,
    // dup falls back to the match without case, DUP at 0x100.
    delete Symbols.Extract(Symbols.IndexOfName("dup"));
    EXPECT_EQ(Symbols.AddressOf("dup"), 0x100);
}

TEST(SymbolList, IndexesBuiltBeforeASortAnswerAsIfBuiltAfterIt)
{
    // Name order is not address order; names repeat exactly and without case.
    const std::pair<const char*, qint32> entries[] = {
        {"ALPHA", 0x500}, {"Alpha", 0x100}, {"BETA", 0x400}, {"BETA", 0x200}, {"alpha", 0x300}, {"beta", 0x050}};
    auto fill = [&](TSymbolList& list) {
        for (auto [name, address] : entries)
            list.Add(new TEntry(name, address, 0));
    };
    // sortedFirst is sorted before its first lookup, indexedFirst has its indexes built while the
    // entries are still in the order added. Both must give the same answers, so a sort may not
    // leave an index pointing at old positions or at the old first of several equal names.
    TSymbolList sortedFirst, indexedFirst, swappedInto;
    fill(sortedFirst);
    sortedFirst.SortByAddress();
    fill(indexedFirst);
    indexedFirst.BuildIndexes();
    indexedFirst.SortByAddress();
    for (const char* name : {"ALPHA", "Alpha", "alpha", "aLpHa", "BETA", "beta", "Beta", "GAMMA"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(indexedFirst.AddressOf(name), sortedFirst.AddressOf(name));
        EXPECT_EQ(indexedFirst.IndexOfNameNoCase(name), sortedFirst.IndexOfNameNoCase(name));
    }
    EXPECT_EQ(sortedFirst.AddressOf("BETA"), 0x200);    // first in address order
    EXPECT_EQ(sortedFirst.AddressOf("aLpHa"), 0x100);

    // Addresses changed in place and sorted again: the index follows once more.
    for (TSymbolList* list : {&sortedFirst, &indexedFirst}) {
        // Subtracting from 0x1000 turns the address order round, so a different one of the
        // repeated names comes first: BETA used to be answered by 0x200 and now by 0xC00. Writing
        // to an entry doesn't tell the list anything; the sort that follows brings the lookups up
        // to date.
        for (TEntry* entry : *list)
            entry->Address = 0x1000 - entry->Address;
        list->SortByAddress();
    }
    // A list built from scratch with the final addresses serves as the reference for the list that
    // was indexed, sorted, changed and sorted again.
    TSymbolList fresh;
    for (auto [name, address] : entries)
        fresh.Add(new TEntry(name, 0x1000 - address, 0));
    fresh.SortByAddress();
    for (const char* name : {"ALPHA", "Alpha", "alpha", "aLpHa", "BETA", "beta", "Beta"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(indexedFirst.AddressOf(name), fresh.AddressOf(name));
        EXPECT_EQ(indexedFirst.IndexOfNameNoCase(name), fresh.IndexOfNameNoCase(name));
    }
    EXPECT_EQ(indexedFirst.AddressOf("BETA"), 0x1000 - 0x400);

    // A swap takes the indexes along with the items.
    swappedInto.SwapTables(indexedFirst);
    EXPECT_EQ(indexedFirst.Count(), 0);
    EXPECT_EQ(indexedFirst.AddressOf("BETA"), -1);
    EXPECT_EQ(swappedInto.AddressOf("BETA"), 0x1000 - 0x400);
    EXPECT_EQ(swappedInto.AddressOf("Beta"), 0x1000 - 0x400);
    EXPECT_EQ(swappedInto.AddressOf("beta"), 0x1000 - 0x050);
    EXPECT_EQ(swappedInto.NameOfAddress(0x1000 - 0x300), QByteArray("alpha"));
}

TEST_F(SymbolTablesTest, CpuAddressesAreLookedUpInBankTaggedForm)
{
    Symbols.Add(new TEntry("ROMENTRY", 0x205000, 2));
    Symbols.Add(new TEntry("RAMENTRY", 0x80000, 0));
    Symbols.SortByAddress();

    // A reader with bank 2 in the lower window and bank 3 in the upper one. For CPU address
    // 0x05000 it gives 0x205000, the form in which ROMENTRY is stored.
    class Banks : public AddressReader {
    public:
        quint64 registerValue(AddressRegister) override { return 0; }
        std::optional<quint32> readAddress(quint32) override { return 0; }
        qint32 logicalAddress(qint32 address) override { return LogicalAddressWithBanks(address, 2, 3); }
    } banks;
    SetAddressReader(&banks);
    EXPECT_EQ(Symbols.NameOfCpuAddress(0x05000), QByteArray("ROMENTRY"));
    EXPECT_EQ(Symbols.NameOfCpuAddress(0x80000), QByteArray("RAMENTRY"));
    // Addresses below 0x40000 take the first bank, those from there up to 0x7FFFF the second, less
    // the window's start: 0x45000 becomes 0x305000. An address that already has a bank keeps it
    // and only its offset is cut to 18 bits, so 0x2C5000 becomes 0x205000.
    EXPECT_EQ(LogicalAddressWithBanks(0x3FFFF, 2, 3), 0x23FFFF);
    EXPECT_EQ(LogicalAddressWithBanks(0x45000, 2, 3), 0x305000);
    EXPECT_EQ(LogicalAddressWithBanks(0x2C5000, 2, 3), 0x205000);
}

TEST(BankedAddresses, CpuAddressThroughTheBanks)
{
    // The way back from a tagged address: the bank must equal v1 or v2, and the offset must stay
    // below 0x40000. Bank 2 in the second window gives 0x40000 + 0x0497C = 0x4497C. Anything else
    // has no CPU address and yields nullopt.
    const struct {
        qint64 address;
        quint32 v1, v2;
        std::optional<quint32> cpu;
    } cases[] = {
        {0x806F8, 1, 2, 0x806F8u},          // RAM as it is
        {0x0497C, 1, 2, 0x0497Cu},          // already a CPU address
        {0x10497C, 1, 2, 0x0497Cu},         // bank 1 seen through V1
        {0x20497C, 1, 2, 0x4497Cu},         // bank 2 seen through V2
        {0x30497C, 1, 2, std::nullopt},     // bank 3 mapped nowhere
        {0x150000, 1, 2, std::nullopt},     // no bank offset reaches 0x40000
        {-1, 1, 2, std::nullopt},           // an address that did not evaluate
    };
    for (const auto& c : cases)
        EXPECT_EQ(CpuAddressWithBanks(c.address, c.v1, c.v2), c.cpu) << std::hex << c.address;
}

// --- load life cycle ----------------------------------------------------------------------

TEST_F(SymbolTablesTest, FailedLoadKeepsThePreviousTables)
{
    ASSERT_TRUE(load(QStringLiteral("-V 0 ") + symbolsFixture("first.lr")));
    const TEntry* foo = symbol("FOO");
    // The spies are set up after the first load, so they count only the signals of the failing
    // one.
    QSignalSpy about(&symbolEvents(), &SymbolEvents::aboutToReload);
    QSignalSpy reloaded(&symbolEvents(), &SymbolEvents::reloaded);

    QStringList options = {"-V", "0", symbolsFixture("second.lr")};
    bool nestedRefused = false;
    EXPECT_FALSE(LoadSymbolTables(Symbols, options, [&](TSymbolList& list) {
        // The nested call needs its own option list, because LoadSymbolTables uses up the list it
        // is given.
        QStringList again = {"-V", "0", symbolsFixture("second.lr")};
        nestedRefused = !LoadSymbolTables(Symbols, again);
        // Thrown from the helper callback, when the new table is already built but not yet in
        // place. The loader catches it, shows its text and returns false.
        throw EStepwell(QStringLiteral("helpers failed"));
    }));
    EXPECT_TRUE(nestedRefused);
    EXPECT_TRUE(options.isEmpty());
    EXPECT_EQ(shownTexts(), QStringList{"Error while loading files: helpers failed"});
    // Comparing the pointer, not just the name, proves that the old entries were left alone and
    // not rebuilt from the file.
    EXPECT_EQ(symbol("FOO"), foo);
    EXPECT_EQ(Symbols.Count(), 2);
    // Each signal comes once: a failed load still sends reloaded after aboutToReload, so listeners
    // can rely on the pair, and the refused nested load sends neither.
    EXPECT_EQ(about.count(), 1);
    EXPECT_EQ(reloaded.count(), 1);
}

TEST_F(SymbolTablesTest, HelpersSeeTheNewTableInNameOrder)
{
    QList<QByteArray> seen;
    QStringList options = {"-V", "0", symbolsFixture("second.lr")};
    // The callback gets the merged table, not Symbols, before it is sorted by address. By address,
    // BAR and FOO could come in another order, so helpers must not search by address here.
    EXPECT_TRUE(LoadSymbolTables(Symbols, options, [&](TSymbolList& list) {
        for (const TEntry* entry : list)
            seen << entry->Name;
    }));
    EXPECT_EQ(seen, (QList<QByteArray>{"BAR", "FOO", "ZED"}));
}

TEST_F(SymbolTablesTest, NamesAndEntriesCopiedOutLiveOnAfterReloads)
{
    const QString options = QStringLiteral("-V 0 ") + symbolsFixture("listing.lr");
    ASSERT_TRUE(load(options));
    QByteArray held = Symbols.NameOfAddress(0x100);
    // Changing a copy leaves the table's name alone.
    QByteArray changed = held;
    // Writing through the copy must first give it bytes of its own. If it wrote into shared bytes,
    // the symbol in the table would be renamed as well.
    changed[0] = 'a';
    changed += "_CHANGED";
    EXPECT_EQ(Symbols.NameOfAddress(0x100), QByteArray("ALPHA"));
    EXPECT_EQ(symbol("BETA")->Name, QByteArray("BETA"));

    ASSERT_TRUE(load(options));
    const TEntry copy = *UnresolvedSymbols.Get(1);
    // Each load replaces the tables; the one after it waits until they are freed.
    ASSERT_TRUE(load(options));
    ASSERT_TRUE(load(options));
    // By now the tables that held and copy came from have been replaced and the last ones dropped,
    // so the checks below pass only if both keep their own bytes alive.
    resetSymbolTables();

    EXPECT_EQ(held, QByteArray("ALPHA"));
    // Names are also used as C strings, so the terminating zero must be there even for a name
    // taken from a table.
    EXPECT_EQ(held.constData()[held.size()], '\0');
    EXPECT_EQ(changed, QByteArray("aLPHA_CHANGED"));
    // A copied entry stands on its own and isn't part of the store, even if its source was.
    EXPECT_FALSE(copy.InStore());
    EXPECT_EQ(copy.Name, QByteArray("DELTA"));
    EXPECT_EQ(refsOf(&copy), (std::vector<qint32>{0x30, 0x40}));
    // The last holder of its bytes grows it in place.
    held += "_AND_MORE";
    EXPECT_EQ(held, QByteArray("ALPHA_AND_MORE"));
    EXPECT_EQ(copy.Name, QByteArray("DELTA"));
}

TEST(EntryStore, EntriesNamesAndReferencesOverManyBlocks)
{
    // More entries than one block holds, more name bytes than one name block.
    constexpr int Count = 10000;
    // The width runs from 0 up to the longest allowed name and starts over. Padding never
    // shortens, so at width 0 the number stays whole and no name is empty; the names differ in
    // length and fill the blocks unevenly.
    auto expectedName = [](int i) { return QByteArray::number(i).rightJustified(i % (TEntry::MaxNameLength + 1), '_'); };
    auto store = std::make_shared<TEntryStore>();
    std::vector<TEntry*> made;
    for (int i = 0; i < Count; ++i) {
        TEntry* entry = store->NewEntry();
        entry->Name = store->KeepName(expectedName(i));
        entry->Address = i;
        // Entries get 0 to 8 references. For i = 17 there are 8 of them, 17 to 24, and the last
        // equals i + i % 9 - 1, which the check further down uses.
        for (int r = 0; r < i % 9; ++r)
            entry->Refs.push_back(i + r);
        made.push_back(entry);
    }
    EXPECT_EQ(store->Count(), Count);
    // Checked only after all entries exist: opening a new block must neither move the earlier
    // entries nor overwrite their names, since the pointers in made are kept throughout.
    for (int i = 0; i < Count; ++i) {
        const TEntry* entry = made[static_cast<size_t>(i)];
        ASSERT_TRUE(entry->InStore());
        ASSERT_EQ(entry->Name, expectedName(i));
        ASSERT_EQ(entry->Name.constData()[entry->Name.size()], '\0');
        ASSERT_EQ(entry->Address, i);
        ASSERT_EQ(entry->Refs.size(), static_cast<size_t>(i % 9));
        // For multiples of 9 there are no references, and back() on an empty list is not allowed.
        if (!entry->Refs.empty()) {
            ASSERT_EQ(entry->Refs.back(), i + i % 9 - 1);
        }
    }

    // A list holding both kinds frees its own entries and lets the store free the others.
    TSymbolList list;
    // The list takes a share in the store, so its entries outlive the reset of the local pointer
    // below.
    list.KeepStore(store);
    for (TEntry* entry : made)
        list.Add(entry);
    list.Add(new TEntry("OWN", 1, 0));
    // The copied name must outlast FreeAll, which lets go of the store it came from.
    const QByteArray last = made.back()->Name;
    store.reset();
    list.FreeAll();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(last, expectedName(Count - 1));
}

// --- entry-point lists --------------------------------------------------------------------

TEST(LabelList, ReadsNamesSortedWithoutCase)
{
    TLabelList list;
    ASSERT_TRUE(LoadLabelList(symbolsFixture("labels.txt"), list));
    EXPECT_EQ(list.Names, (QList<QByteArray>{"", "alpha", "DUP", "SWAP"}));
    EXPECT_EQ(list.IndexOf("dup"), 2);
    EXPECT_TRUE(list.Contains("ALPHA"));
    EXPECT_FALSE(list.Contains("EQU"));

    // A file that can't be read empties the list, so no names of the earlier load remain to be
    // taken for the new ones.
    EXPECT_FALSE(LoadLabelList(symbolsFixture("no-such-file.txt"), list));
    EXPECT_EQ(list.Count(), 0);
}

// --- the general list -------------------------------------------------------------------

TEST(MyList, CursorIndexErrorsAndChangeEvents)
{
    // The list holds pointers to these local variables, so it must not free its items. The counter
    // is declared outside the inner block so that it can still be read after the list is
    // destroyed.
    int a = 1, b = 2, c = 3;
    int changes = 0;
    {
        TMyList<int> list;
        list.OnChange = [&](TMyList<int>&) { ++changes; };
        list.Add(&a);
        list.Add(&b);
        list.Add(&c);
        // Puts the cursor at the start; Next then returns the item under it and moves on.
        list.First();
        QList<int> walked;
        while (!list.Eof())
            walked << *list.Next();
        EXPECT_EQ(walked, (QList<int>{1, 2, 3}));
        EXPECT_THROW(list.Next(), EStepwell);
        EXPECT_TRUE(list.Eof()); // a read past the end leaves the cursor there
        EXPECT_THROW(list.Next(), EStepwell);
        EXPECT_TRUE(list.Eof());
        EXPECT_THROW(list.Get(3), EStepwell);
        EXPECT_THROW(list.Get(-1), EStepwell);
        // Taking out b moves c from index 2 to 1, which is the index Remove returns for it below.
        // Removing b a second time gives -1.
        EXPECT_EQ(list.Extract(1), &b);
        EXPECT_EQ(list.Remove(&b), -1);
        EXPECT_EQ(list.Remove(&c), 1);
        EXPECT_EQ(*list.Last(), 1);
        list.Clear();
        EXPECT_EQ(list.Count(), 0);
        // Three additions, Extract, the successful Remove and Clear make six. The Remove that
        // finds nothing reports no change, nor does moving the cursor.
        EXPECT_EQ(changes, 6);
    }
    EXPECT_EQ(changes, 7); // once more when the list goes
}
