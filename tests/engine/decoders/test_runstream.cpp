// The runstream scanner over a fake ROM reader.

#include "KalDesasm.h"
#include "fixtures/decoders/KalMemoryFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

using namespace kalfixture;

namespace {

// Program and RomObject both lie below RomSize, so RomReader gives their real contents. They are
// 0x10000 apart, which leaves room for a second object beside the scanned program.
constexpr quint32 Program = 0x30000;
constexpr quint32 RomObject = 0x20000;
constexpr quint32 RomSize = 0x80000;
// Index 6 is the slot of COLA_EVAL: MissingNamesNeverMatch removes that name and finds entries[6]
// empty.
const quint32 ColaEval = EntryAddress(6);

// The table below uses index 17 as the last entry, so a change in the count must stop the build
// until that case is adapted.
static_assert(RunStreamCount == 18);

// Reads the ROM image and gives 0 beyond it, as the debugger's ROM reader does.
TReadAddrFn RomReader(const FakeMemory& memory)
{
    // The lambda holds a reference, so the memory must outlive the reader. Address 0x7FFFF is
    // still read from it, while 0x80000 gives 0.
    return [&memory](quint32 a) { return a < RomSize ? memory.ReadAddr(a) : 0u; };
}

struct ScanCase {
    const char* what;
    // Gets a writer that already stands at Program. The memory comes along for cases that put a
    // second object elsewhere.
    std::function<void(Writer&, FakeMemory&)> lay;
    // The expected answer. True also stands for a scan that has to give up, as in the case without
    // a SEMI.
    bool uses;
};

const ScanCase Cases[] = {
    {"binaries and ordinary pointers",
     [](Writer& w, FakeMemory&) { w.Prolog(piDOCOL).Bint(1).Word(DupAddress).Real(0).Word(SwapAddress).Semi(); }, false},
    {"empty secondary", [](Writer& w, FakeMemory&) { w.Prolog(piDOCOL).Semi(); }, false},
    {"runstream entry", [](Writer& w, FakeMemory&) { w.Prolog(piDOCOL).Word(DupAddress).Word(ColaEval).Semi(); }, true},
    {"last runstream entry",
     [](Writer& w, FakeMemory&) { w.Prolog(piDOCOL).Word(EntryAddress(17)).Semi(); }, true},
    {"runstream entry in a nested secondary",
     [](Writer& w, FakeMemory&) {
         // The entry stands only in the inner secondary, so a scan that skipped nested secondaries
         // as a whole would answer false.
         w.Prolog(piDOCOL).Bint(1).Prolog(piDOCOL).Word(DupAddress).Word(ColaEval).Semi().Semi();
     },
     true},
    {"nested secondary without one",
     [](Writer& w, FakeMemory&) {
         // The nesting goes 1, 2, 1, 2, 1, 0. A scan that lost count at an inner SEMI would not
         // stop at the last one but run on to the end of the ROM, which counts as true.
         w.Prolog(piDOCOL).Prolog(piDOCOL).Word(DupAddress).Semi().Prolog(piDOCOL).Semi().Word(SwapAddress).Semi();
     },
     false},
    {"string followed by TOTEMPOB",
     [](Writer& w, FakeMemory&) { w.Prolog(piDOCOL).String("Hi").Word(TotempobAddress).Word(DupAddress).Semi(); }, false},
    {"string followed by another word",
     [](Writer& w, FakeMemory&) { w.Prolog(piDOCOL).String("Hi").Word(DupAddress).Semi(); }, true},
    {"string last before SEMI", [](Writer& w, FakeMemory&) { w.Prolog(piDOCOL).String("Hi").Semi(); }, true},
    {"list", [](Writer& w, FakeMemory&) { w.Prolog(piDOCOL).Prolog(piDOLIST).Semi().Semi(); }, true},
    {"unit", [](Writer& w, FakeMemory&) { w.Prolog(piDOCOL).Prolog(piDOEXT).Semi().Semi(); }, true},
    {"matrix", [](Writer& w, FakeMemory&) { w.Prolog(piDOCOL).Prolog(piDOMATRIX).Semi().Semi(); }, true},
    {"symbolic", [](Writer& w, FakeMemory&) { w.Prolog(piDOCOL).Prolog(piDOSYMB).Semi().Semi(); }, true},
    {"library data", [](Writer& w, FakeMemory&) { w.Prolog(piDOCOL).LengthPrefixed(piDOEXT0, "0").Semi(); }, true},
    {"tagged list", [](Writer& w, FakeMemory&) { w.Prolog(piDOCOL).Named(piDOTAG, "T").Prolog(piDOLIST).Semi().Semi(); }, true},
    {"tagged real", [](Writer& w, FakeMemory&) { w.Prolog(piDOCOL).Named(piDOTAG, "T").Real(0).Semi(); }, false},
    {"every atomic object is skipped whole",
     [](Writer& w, FakeMemory&) {
         // Each body has to be skipped by its exact size, such as 32 nibbles after DOCMP or 2 * 21
         // = 42 after DOECMP. One nibble too few or too many and the following words are read out
         // of step, so the closing SEMI can be missed.
         w.Prolog(piDOCOL).Char('A').Prolog(piDOCMP).Nibbles(32, 0).Prolog(piDOEREL).Nibbles(21, 0)
             .Prolog(piDOECMP).Nibbles(42, 0).Prolog(piDOROMP).Nibbles(6, 0).Prolog(piDOFLASHP).Nibbles(7, 0)
             .Prolog(piDOACPTR).Nibbles(10, 0).Named(piDOIDNT, "ID").Named(piDOLAM, "L")
             .LengthPrefixed(piDOHXS, "12").LengthPrefixed(piDOINT, "10").LengthPrefixed(piDOGROB, "FFFF")
             .LengthPrefixed(piDOCODE, "8D00000").Semi();
     },
     false},
    {"pointers to a list and a string in ROM are not followed",
     [](Writer& w, FakeMemory& m) {
         // The list takes two words of 5 nibbles, its prolog and its SEMI, so the string starts at
         // RomObject + 10. Laid directly in the program, either object would give true.
         Writer(m, RomObject).Prolog(piDOLIST).Semi().String("s");
         w.Prolog(piDOCOL).Word(RomObject).Word(RomObject + 10).Semi();
     },
     false},
    {"missing SEMI runs into the end of the ROM",
     [](Writer& w, FakeMemory&) { w.Prolog(piDOCOL).Bint(1).Word(DupAddress); }, true},
    {"a top-level binary", [](Writer& w, FakeMemory&) { w.Bint(1); }, false},
};

TEST(ProgramUsesEntries, TableOverAFakeRom)
{
    for (const ScanCase& c : Cases) {
        SCOPED_TRACE(c.what);
        // Fresh memory for each case, so that words of a longer earlier program cannot stand
        // behind a shorter one.
        FakeMemory memory;
        FakeSymbols symbols;
        Writer writer(memory, Program);
        // The program must be in memory before the scan, as the reader looks at the memory itself.
        c.lay(writer, memory);
        TRunStreamTable entries;
        InitRunStreamTable(entries, symbols);
        EXPECT_EQ(ProgramUsesEntries(Program, FakePrologs(), entries, RomReader(memory), symbols), c.uses);
    }
}

// Table entries must come out without the bank, or no word in memory could equal them. The last
// check starts at 0x130100, where RomReader would give 0, so it brings a reader that masks the
// address to 0x30100.
TEST(ProgramUsesEntries, PortOneTaggedSymbolsMatchTheWordsInMemory)
{
    // A -V 1 load tags every address with bank 1; the words in memory are plain.
    FakeSymbols symbols(0x100000);
    // Built from the tagged symbols too, unlike FakePrologs() in the other tests, so that prolog
    // recognition is covered with the same bank.
    TPrologTable prologs;
    InitPrologTable(prologs, symbols);
    TRunStreamTable entries;
    InitRunStreamTable(entries, symbols);
    for (int i = 0; i < RunStreamCount; ++i)
        EXPECT_EQ(entries[i], static_cast<qint32>(EntryAddress(i))) << RunStreamNames[i];

    FakeMemory memory;
    Writer(memory, Program).Prolog(piDOCOL).String("a").Word(TotempobAddress).Semi();
    Writer(memory, Program + 0x100).Prolog(piDOCOL).Bint(2).Word(EntryAddress(0)).Semi();
    // False needs TOTEMPOB to match without its tag; otherwise the string would count as followed
    // by another word.
    EXPECT_FALSE(ProgramUsesEntries(Program, prologs, entries, RomReader(memory), symbols));
    EXPECT_TRUE(ProgramUsesEntries(Program + 0x100, prologs, entries, RomReader(memory), symbols));
    // The browser may start from the bank-tagged address of the entry itself.
    EXPECT_TRUE(ProgramUsesEntries(0x100000 | (Program + 0x100), prologs, entries,
                                   [&memory](quint32 a) { return memory.ReadAddr(a & 0xFFFFF); }, symbols));
}

TEST(ProgramUsesEntries, MissingNamesNeverMatch)
{
    FakeSymbols symbols;
    symbols.Remove("TOTEMPOB");
    symbols.Remove("COLA_EVAL");
    TRunStreamTable entries;
    InitRunStreamTable(entries, symbols);
    // -1 marks a name that the symbols do not have.
    EXPECT_EQ(entries[6], -1);
    FakeMemory memory;
    // A word of all ones is no missing entry...
    Writer(memory, Program).Prolog(piDOCOL).Word(0x3FFFF).Word(0xFFFFF).Word(ColaEval).Semi();
    // 0xFFFFF is -1 cut to 20 bits, so a comparison that masked the table entry would match it.
    // ColaEval is in the program as well, but its slot is empty.
    EXPECT_FALSE(ProgramUsesEntries(Program, FakePrologs(), entries, RomReader(memory), symbols));
    // ...and without TOTEMPOB every string counts.
    Writer(memory, Program).Prolog(piDOCOL).String("a").Word(TotempobAddress).Semi();
    EXPECT_TRUE(ProgramUsesEntries(Program, FakePrologs(), entries, RomReader(memory), symbols));
}

// None of these programs holds a runstream entry. A true therefore comes from a bound that ended
// the scan, and the shallow program shows that the bounds leave ordinary nesting alone.
TEST(ProgramUsesEntries, BoundsEndScansThatFindNoEnd)
{
    FakeSymbols symbols;
    TRunStreamTable entries;
    InitRunStreamTable(entries, symbols);
    FakeMemory memory;
    const auto everywhere = memory.AddrReader();   // memory never ends: the bank must

    // Binaries up to the end of the bank and beyond, never a SEMI.
    Writer writer(memory, 0x40000 - 200);
    writer.Prolog(piDOCOL);
    // The binaries start 200 nibbles below 0x40000 and go on 0x400 beyond it, so the scan meets
    // valid words on both sides and has to stop by the address alone.
    while (writer.At() < 0x40400)
        writer.Bint(0);
    EXPECT_TRUE(ProgramUsesEntries(0x40000 - 200, FakePrologs(), entries, everywhere, symbols));

    // A length field that jumps out of the bank.
    Writer(memory, 0x10000).Prolog(piDOCOL).Prolog(piDOHXS).Word(0xFFFFF).Semi();
    EXPECT_TRUE(ProgramUsesEntries(0x10000, FakePrologs(), entries, everywhere, symbols));

    // Secondaries nested far deeper than any program, each properly closed.
    Writer nested(memory, 0x50000);
    // Twice the limit, with a matching number of SEMIs below, so that only the depth can end this
    // scan early.
    for (int i = 0; i < 2 * RunStreamMaxNesting; ++i)
        nested.Prolog(piDOCOL);
    for (int i = 0; i < 2 * RunStreamMaxNesting; ++i)
        nested.Semi();
    EXPECT_TRUE(ProgramUsesEntries(0x50000, FakePrologs(), entries, everywhere, symbols));
    // A modest nesting is scanned through.
    Writer shallow(memory, 0x60000);
    for (int i = 0; i < 20; ++i)
        shallow.Prolog(piDOCOL);
    for (int i = 0; i < 20; ++i)
        shallow.Semi();
    EXPECT_FALSE(ProgramUsesEntries(0x60000, FakePrologs(), entries, everywhere, symbols));
}

TEST(InitRunStreamTable, OverTheGlobalSymbols)
{
    // With no symbols loaded every name is missing.
    TRunStreamTable entries;
    // This overload takes the global symbols, so the test relies on no earlier test in the process
    // leaving some loaded.
    InitRunStreamTable(entries);
    for (qint32 e : entries)
        EXPECT_EQ(e, -1);
}

} // namespace

namespace {

// Garbage memory thick with prolog words: neither decoder may crash or hang.
TEST(KalDecoders, GarbageMemoryEndsCleanly)
{
    FakeMemory memory;
    // The fixed seed gives the same memory and the same start addresses in each run, so a failure
    // can be repeated.
    std::mt19937 random(5);
    for (quint32 a = 0; a < 0x100000; a += 5) {
        // About one word in three becomes a prolog; purely random words would seldom form an
        // object to decode.
        const quint32 pick = random() % 3;
        const quint32 word = pick == 0 ? PrologAddress(static_cast<int>(random() % PrologCount))
                                       : random() & 0xFFFFF;
        Writer(memory, a).Word(word);
    }
    FakeSymbols symbols;
    TRunStreamTable entries;
    InitRunStreamTable(entries, symbols);
    TKalDecompiler decompiler(FakePrologs(), memory.AddrReader(), memory.Reader64(), symbols);
    // The handlers return just the size of the dump, which keeps their part of the text short.
    decompiler.SetDumpHandlers([](const QByteArray& d) { return QByteArray::number(d.size()); },
                               [](const QByteArray& d) { return QByteArray::number(d.size()); });
    for (int round = 0; round < 300; ++round) {
        // Starts may fall on any nibble, so most of them lie off the 5-nibble grid on which the
        // words were written.
        const quint32 start = random() & 0xFFFFF;
        quint32 address = start;
        const QByteArray text = decompiler.Decompile(address);
        // The limit for a line may be overrun by the items being added when it is reached, hence
        // the allowance of two items.
        EXPECT_LE(text.size(), KalMaxLineText + 2 * KalMaxItemText);
        // The answer is ignored, since garbage has no right one; the call just has to return.
        ProgramUsesEntries(start, FakePrologs(), entries, memory.AddrReader(), symbols);
    }
}

} // namespace
