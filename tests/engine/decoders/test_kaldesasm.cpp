// The KAL object decompiler over a fake memory map and symbol table.

#include "Errors.h"
#include "KalDesasm.h"
#include "fixtures/decoders/KalMemoryFixture.h"
#include "lrworking.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace kalfixture;

namespace {

constexpr quint32 Start = 0x40000;   // where each case lays its object
constexpr quint32 Rom = 0x20000;     // objects that pointers point at

struct DecompileCase {
    const char* what;
    std::function<void(Writer&, FakeMemory&, FakeSymbols&)> lay;
    QByteArray text;
    quint32 length;   // nibbles the address moves
};

// Real numbers: exponent digits in nibbles 0-2, mantissa 3-14, sign 15.
constexpr quint64 RealOne = 0x0100000000000000ULL;
constexpr quint64 RealOneAndHalf = 0x0150000000000000ULL;
constexpr quint64 RealMinus25E3 = 0x9250000000000997ULL;   // exponent 997
constexpr quint64 RealOneE10 = 0x0100000000000010ULL;

const DecompileCase Cases[] = {
    // pointer words
    {"pointer without a name", [](Writer& w, FakeMemory&, FakeSymbols&) { w.Word(0x12345); },
     "PTR 12345", 5},
    {"pointer with a name", [](Writer& w, FakeMemory&, FakeSymbols&) { w.Word(DupAddress); }, "DUP", 5},
    {"pointer to a real is printed inline",
     [](Writer& w, FakeMemory& m, FakeSymbols&) {
         Writer(m, Rom).Real(RealOne);
         w.Word(Rom);
     },
     "% 1.", 5},
    {"pointer to a tagged string is printed inline",
     [](Writer& w, FakeMemory& m, FakeSymbols&) {
         Writer(m, Rom).Named(piDOTAG, "T").String("x");
         w.Word(Rom);
     },
     ":T:\"x\"", 5},
    {"pointer to a secondary is only named",
     [](Writer& w, FakeMemory& m, FakeSymbols& s) {
         Writer(m, Rom).Prolog(piDOCOL).Bint(1).Semi();
         s.Add("MYPROG", Rom);
         w.Word(Rom);
     },
     "MYPROG", 5},
    {"font prolog is a pointer word", [](Writer& w, FakeMemory&, FakeSymbols&) { w.Prolog(piDOFONT).Word(99); },
     "DOFONT", 5},
    {"SEMI on its own is a pointer word", [](Writer& w, FakeMemory&, FakeSymbols&) { w.Semi(); }, "SEMI", 5},
    // composites
    {"secondary of two binaries",
     [](Writer& w, FakeMemory&, FakeSymbols&) { w.Prolog(piDOCOL).Bint(1).Bint(2).Semi(); },
     ":: # 00001 # 00002  ;", 30},
    {"empty secondary", [](Writer& w, FakeMemory&, FakeSymbols&) { w.Prolog(piDOCOL).Semi(); }, "::  ;", 10},
    {"empty list", [](Writer& w, FakeMemory&, FakeSymbols&) { w.Prolog(piDOLIST).Semi(); }, "{  }", 10},
    {"list of a pointer and a character",
     [](Writer& w, FakeMemory&, FakeSymbols&) { w.Prolog(piDOLIST).Word(DupAddress).Char('A').Semi(); },
     "{ DUP CHR 41  }", 22},
    {"nested composites on one line",
     [](Writer& w, FakeMemory&, FakeSymbols&) {
         w.Prolog(piDOCOL).Prolog(piDOLIST).Bint(3).Semi().Word(SwapAddress).Semi();
     },
     ":: { # 00003  } SWAP  ;", 35},
    {"unit", [](Writer& w, FakeMemory&, FakeSymbols&) { w.Prolog(piDOEXT).Real(RealOne).Word(DupAddress).Semi(); },
     "UNIT % 1. DUP  [;]", 36},
    {"symbolic", [](Writer& w, FakeMemory&, FakeSymbols&) { w.Prolog(piDOSYMB).Named(piDOIDNT, "X").Word(SwapAddress).Semi(); },
     "DOSYMB IDNT X SWAP  [;]", 24},
    {"matrix", [](Writer& w, FakeMemory&, FakeSymbols&) { w.Prolog(piDOMATRIX).Real(RealOne).Real(RealOneAndHalf).Semi(); },
     "DOMATRIX% 1.% 1.5[;]", 52},
    {"tagged object", [](Writer& w, FakeMemory&, FakeSymbols&) { w.Named(piDOTAG, "AB").Real(RealOne); },
     ":AB:% 1.", 32},
    // strings and names
    {"string with a control character",
     [](Writer& w, FakeMemory&, FakeSymbols&) { w.String("AB\n"); }, "\"AB \"", 16},
    {"string keeps bytes above 127",
     [](Writer& w, FakeMemory&, FakeSymbols&) { w.String("a\xE9" "b"); }, "\"a\xE9" "b\"", 16},
    {"empty string", [](Writer& w, FakeMemory&, FakeSymbols&) { w.String(""); }, "\"\"", 10},
    {"identifier", [](Writer& w, FakeMemory&, FakeSymbols&) { w.Named(piDOIDNT, "ABC"); }, "IDNT ABC", 13},
    {"local name", [](Writer& w, FakeMemory&, FakeSymbols&) { w.Named(piDOLAM, "x"); }, "LAM x", 9},
    {"character", [](Writer& w, FakeMemory&, FakeSymbols&) { w.Char(0x7A); }, "CHR 7A", 7},
    // numbers
    {"binary", [](Writer& w, FakeMemory&, FakeSymbols&) { w.Bint(0xABCDE); }, "# ABCDE", 10},
    {"real 1.5", [](Writer& w, FakeMemory&, FakeSymbols&) { w.Real(RealOneAndHalf); }, "% 1.5", 21},
    {"real -0.0025", [](Writer& w, FakeMemory&, FakeSymbols&) { w.Real(RealMinus25E3); }, "% -2.5E-3", 21},
    {"real 1E10", [](Writer& w, FakeMemory&, FakeSymbols&) { w.Real(RealOneE10); }, "% 1.E10", 21},
    {"real zero", [](Writer& w, FakeMemory&, FakeSymbols&) { w.Real(0); }, "% 0.", 21},
    {"real with all digits", [](Writer& w, FakeMemory&, FakeSymbols&) { w.Real(0x0123456789012499ULL); },
     "% 1.23456789012E499", 21},
    {"extended real",
     [](Writer& w, FakeMemory&, FakeSymbols&) { w.Prolog(piDOEREL).Word(0x12345).Nibbles(16, 0xFEDCBA9876543210ULL); },
     "%% 12345 FEDCBA9876543210", 26},
    {"complex",
     [](Writer& w, FakeMemory&, FakeSymbols&) { w.Prolog(piDOCMP).Nibbles(16, 0x1111222233334444ULL).Nibbles(16, 0xAAAABBBBCCCCDDDDULL); },
     "Cmp 1111222233334444AAAABBBBCCCCDDDD", 37},
    {"extended complex",
     [](Writer& w, FakeMemory&, FakeSymbols&) {
         w.Prolog(piDOECMP).Word(1).Nibbles(16, 2).Word(3).Nibbles(16, 4);
     },
     "ECmp 00001 000000000000000200003 0000000000000004", 47},
    {"integer", [](Writer& w, FakeMemory&, FakeSymbols&) { w.LengthPrefixed(piDOINT, "3210"); }, "ZINT 123", 14},
    {"negative integer", [](Writer& w, FakeMemory&, FakeSymbols&) { w.LengthPrefixed(piDOINT, "3219"); }, "ZINT -123", 14},
    {"integer without digits", [](Writer& w, FakeMemory&, FakeSymbols&) { w.LengthPrefixed(piDOINT, "0"); }, "ZINT 0", 11},
    {"integer of length 5", [](Writer& w, FakeMemory&, FakeSymbols&) { w.LengthPrefixed(piDOINT, ""); }, "", 10},
    {"long real",
     [](Writer& w, FakeMemory&, FakeSymbols&) { w.LengthPrefixed(piDOLNGREAL, "510").Word(7).Digits("29"); },
     "LNReal ZINT 15.ZINT -2", 20},
    {"long complex",
     [](Writer& w, FakeMemory&, FakeSymbols&) {
         w.Prolog(piDOLNGCMP).Word(7).Digits("10").Word(7).Digits("20").Word(7).Digits("30").Word(7).Digits("49");
     },
     "LNReal LNReal ZINT 1.ZINT 2 LNReal ZINT 3.ZINT -4", 33},
    {"hex string", [](Writer& w, FakeMemory&, FakeSymbols&) { w.LengthPrefixed(piDOHXS, "1F2A"); }, "HXS 00004 A2F1", 14},
    {"empty hex string", [](Writer& w, FakeMemory&, FakeSymbols&) { w.LengthPrefixed(piDOHXS, ""); }, "HXS 00000 ", 10},
    // ROM, flash and extended pointers
    {"ROM pointer with a ~ name",
     [](Writer& w, FakeMemory&, FakeSymbols& s) {
         s.Add("~MyRom", 0x123456);
         w.Prolog(piDOROMP).Nibbles(6, 0x123456);
     },
     "ROMPTR ~MyRom", 11},
    {"ROM pointer without a name",
     [](Writer& w, FakeMemory&, FakeSymbols& s) {
         s.Add("Plain", 0x123456);
         w.Prolog(piDOROMP).Nibbles(6, 0x123456);
     },
     "ROMPTR 1110 291", 11},
    {"flash pointer with a ^ name",
     [](Writer& w, FakeMemory&, FakeSymbols& s) {
         s.Add("^Flash", 0x0020ABC);
         w.Prolog(piDOFLASHP).Nibbles(7, 0x0020ABC);
     },
     "FLASHPTR ^Flash", 12},
    {"flash pointer without a name clears bit 5",
     [](Writer& w, FakeMemory&, FakeSymbols& s) {
         s.Add("^", 0x0020ABC);
         w.Prolog(piDOFLASHP).Nibbles(7, 0x0030ABC);
     },
     "FLASHPTR 2748 16", 12},
    {"extended pointer",
     [](Writer& w, FakeMemory&, FakeSymbols&) { w.Prolog(piDOACPTR).Word(0x12345).Word(0x6789A); },
     "Ext pointer 12345 6789A", 15},
    // objects shown by their type word
    {"grob without a handler", [](Writer& w, FakeMemory&, FakeSymbols&) { w.LengthPrefixed(piDOGROB, "123456"); }, "Grob", 16},
    {"array without a handler",
     [](Writer& w, FakeMemory&, FakeSymbols&) { w.LengthPrefixed(piDOARRY, "").Nibbles(0, 0); },
     "Array of DOBINT", 10},
    {"code", [](Writer& w, FakeMemory&, FakeSymbols&) { w.LengthPrefixed(piDOCODE, "0123"); }, "Code", 14},
    {"library", [](Writer& w, FakeMemory&, FakeSymbols&) { w.LengthPrefixed(piDOLIB, "0"); }, "Lib", 11},
    {"backup", [](Writer& w, FakeMemory&, FakeSymbols&) { w.LengthPrefixed(piDOBAK, "0"); }, "Bak", 11},
    {"library data", [](Writer& w, FakeMemory&, FakeSymbols&) { w.LengthPrefixed(piDOEXT0, "0"); }, "Lib Data", 11},
    {"extended object 2", [](Writer& w, FakeMemory&, FakeSymbols&) { w.LengthPrefixed(piDOEXT2, "0"); }, "Ext1", 11},
    {"extended object 4", [](Writer& w, FakeMemory&, FakeSymbols&) { w.LengthPrefixed(piDOEXT4, "0"); }, "Ext3", 11},
    {"linked array", [](Writer& w, FakeMemory&, FakeSymbols&) { w.LengthPrefixed(piDOLNKARRY, "0"); }, "LnkArray", 11},
};

TKalClock JumpingClock(int still);
TKalClock JumpingClockForTests(int still) { return JumpingClock(still); }

// The decompiler reading fields through the word and 64-bit readers, or
// memory in blocks through the bulk reader.
enum class Reading { Fields, Blocks };

std::unique_ptr<TKalDecompiler> DecompilerOver(Reading reading, const FakeMemory& memory, const FakeSymbols& symbols)
{
    if (reading == Reading::Blocks)
        return std::make_unique<TKalDecompiler>(FakePrologs(), memory.NibbleReader(), symbols);
    return std::make_unique<TKalDecompiler>(FakePrologs(), memory.AddrReader(), memory.Reader64(), symbols);
}

void LayCase(const DecompileCase& c, FakeMemory& memory, FakeSymbols& symbols, quint32 at)
{
    Writer writer(memory, at);
    c.lay(writer, memory, symbols);
    if (QByteArray(c.what) == "array without a handler")   // its element prolog at A+10
        Writer(memory, at + 10).Prolog(piDOBINT);
}

TEST(DecompileObject, TableOverAFakeMemoryMap)
{
    for (const Reading reading : {Reading::Fields, Reading::Blocks}) {
        for (const DecompileCase& c : Cases) {
            SCOPED_TRACE(c.what);
            FakeMemory memory;
            FakeSymbols symbols;
            LayCase(c, memory, symbols, Start);
            quint32 address = Start;
            EXPECT_EQ(DecompilerOver(reading, memory, symbols)->Decompile(address), c.text);
            EXPECT_EQ(address, Start + c.length);
        }
    }
}

TEST(DecompileObject, BlocksReadTheSameAsFieldsAtEveryPlace)
{
    // Every object of the table across the edge of a block at each nibble
    // of its first 16 and last 48, and running past the end of memory.
    std::vector<quint32> places;
    for (quint32 offset = 0; offset < 128; offset += offset < 16 || offset >= 80 ? 1 : 16)
        places.push_back(Start + 0x80 + offset);
    for (quint32 back = 1; back <= 40; ++back)
        places.push_back(0x100000 - back);
    FakeMemory memory;
    for (const DecompileCase& c : Cases) {
        SCOPED_TRACE(c.what);
        for (const quint32 at : places) {
            // What the case before laid down is cleared first.
            for (const quint32 from : {at, Rom})
                Writer(memory, from).Nibbles(16, 0).Nibbles(16, 0).Nibbles(16, 0).Nibbles(16, 0).Nibbles(16, 0);
            FakeSymbols symbols;
            LayCase(c, memory, symbols, at);
            quint32 byFields = at;
            quint32 byBlocks = at;
            ASSERT_EQ(DecompilerOver(Reading::Blocks, memory, symbols)->Decompile(byBlocks),
                      DecompilerOver(Reading::Fields, memory, symbols)->Decompile(byFields))
                << std::hex << at;
            ASSERT_EQ(byBlocks, byFields) << std::hex << at;
        }
    }
}

// A long secondary of the elements printed quickly from blocks and of those
// that are not: strings on both sides of the quick length, pointers printed
// inline, named and unnamed, lists and a tagged object.
void LayMixedSecondary(FakeMemory& memory, quint32 at)
{
    Writer(memory, Rom).Real(RealMinus25E3);
    Writer w(memory, at);
    w.Prolog(piDOCOL);
    for (int i = 0; i < 60; ++i) {
        w.Bint(static_cast<quint32>(0x10000 * i + i)).Real(i % 3 ? RealOneAndHalf : RealOneE10);
        w.Word(i % 2 ? DupAddress : 0x12345 + static_cast<quint32>(i)).Word(Rom);
        w.String(QByteArray(i, static_cast<char>(i % 5 ? 'a' + i % 26 : 7)));
        w.Prolog(piDOLIST).Char(static_cast<quint32>('A' + i % 26)).Word(SwapAddress).Semi();
        if (i % 7 == 0)
            w.Named(piDOTAG, "T").Bint(1);
    }
    w.Semi();
}

TEST(DecompileObject, BlocksReadTheSameAsFieldsInLongComposites)
{
    for (const quint32 at : {Start, Start + 0x7B, Start + 0x7F, 0x100000u - 0x400, 0x100000u - 3}) {
        FakeMemory memory;
        FakeSymbols symbols;
        LayMixedSecondary(memory, at);
        quint32 byFields = at;
        quint32 byBlocks = at;
        const QByteArray text = DecompilerOver(Reading::Fields, memory, symbols)->Decompile(byFields);
        EXPECT_EQ(DecompilerOver(Reading::Blocks, memory, symbols)->Decompile(byBlocks), text) << std::hex << at;
        EXPECT_EQ(byBlocks, byFields) << std::hex << at;
        EXPECT_TRUE(text.endsWith("{ CHR 48 SWAP  }  ;")) << text.right(40).constData();
        EXPECT_FALSE(text.contains("Error"));
    }
}

TEST(DecompileObject, BlocksKeepTheLimitsOfFields)
{
    // The bounds hold the same when the elements are printed from blocks:
    // time, the line's length, the depth and the number of objects.
    FakeSymbols symbols;
    FakeMemory memory;
    LayMixedSecondary(memory, Start);
    for (const Reading reading : {Reading::Fields, Reading::Blocks}) {
        const auto decompiler = DecompilerOver(reading, memory, symbols);
        decompiler->SetClock(JumpingClockForTests(40));
        quint32 address = Start;
        EXPECT_TRUE(decompiler->Decompile(address).endsWith("Error TimeOut  ;"));
    }
    std::fill(memory.nibbles.begin(), memory.nibbles.end(), 0);
    Writer(memory, Start).Prolog(piDOCOL);
    QByteArrayList cut;
    for (const Reading reading : {Reading::Fields, Reading::Blocks}) {
        quint32 address = Start;
        cut << DecompilerOver(reading, memory, symbols)->Decompile(address);
    }
    EXPECT_EQ(cut[1].toStdString(), cut[0].toStdString());
    EXPECT_TRUE(cut[1].endsWith(QByteArray("PTR 00000 ") + KalCutMark + " ;"));

    // Binaries and pointers on both sides of the depth bound.
    Writer deep(memory, Start);
    for (int i = 0; i < KalMaxNesting + 2; ++i)
        deep.Prolog(piDOCOL).Bint(static_cast<quint32>(i)).Word(DupAddress);
    for (int i = 0; i < KalMaxNesting + 2; ++i)
        deep.Semi();
    QByteArrayList nested;
    for (const Reading reading : {Reading::Fields, Reading::Blocks}) {
        quint32 address = Start;
        nested << DecompilerOver(reading, memory, symbols)->Decompile(address) + " @" + QByteArray::number(address);
    }
    EXPECT_EQ(nested[1].toStdString(), nested[0].toStdString());
    const qsizetype error = nested[1].indexOf("Error");
    EXPECT_TRUE(nested[1].contains(QByteArray("# 000FE DUP :: Error ") + KalNestingTooDeep)) << nested[1].mid(error - 60, 100).constData();

    // Objects: all memory a pattern of 1024 nibbles (two characters, empty
    // integers that print nothing and a binary; in one, a string long
    // enough to look at the clock inside it), and a matrix among them that
    // runs round memory, nested into itself at each pass. Placed so that
    // the first object past the bound is a binary that would be printed
    // quickly, after the characters of its pattern (the integers between
    // print nothing).
    Writer pattern(memory, 0);
    for (int i = 0; i < 1024; ++i) {
        pattern.Char('A').Char('B');
        if (i == 500)
            pattern.String(QByteArray(260, 's'));
        for (int k = i == 500 ? 53 : 0; k < 100; ++k)
            pattern.LengthPrefixed(piDOINT, "");
        pattern.Bint(static_cast<quint32>(i));
    }
    constexpr quint32 Matrix = Start + 14 + 10 * 13;
    Writer(memory, Matrix).Prolog(piDOMATRIX).Word(0x12345);
    QByteArrayList bounded;
    for (const Reading reading : {Reading::Fields, Reading::Blocks}) {
        quint32 address = Matrix;
        bounded << DecompilerOver(reading, memory, symbols)->Decompile(address) + " @" + QByteArray::number(address);
    }
    EXPECT_EQ(bounded[1].toStdString(), bounded[0].toStdString());
    EXPECT_TRUE(bounded[1].contains(QByteArray("# 003F7CHR 41CHR 42Error ") + KalTooManyObjects))
        << bounded[1].mid(bounded[1].indexOf("Error") - 60, 100).constData();
}

TEST(DecompileObject, BlocksAreReadAfreshByEveryCall)
{
    // Memory changes between calls. Some calls look at a place no call has
    // looked at for a long while (the marks of the blocks read come round).
    FakeMemory memory;
    FakeSymbols symbols;
    TKalDecompiler decompiler(FakePrologs(), memory.NibbleReader(), symbols);
    for (quint32 call = 0; call < 1200; ++call) {
        const quint32 at = call % 256 == 0 || call % 300 == 0 ? Start : Rom;
        Writer(memory, at).Prolog(piDOLIST).Bint(call).Word(call % 2 ? DupAddress : SwapAddress).Semi();
        quint32 address = at;
        ASSERT_EQ(decompiler.Decompile(address),
                  "{ # " + QByteArray::number(call, 16).toUpper().rightJustified(5, '0') + (call % 2 ? " DUP  }" : " SWAP  }"))
            << call;
    }
}

TEST(DecompileObject, AFailingBulkReaderGivesAnErrorElement)
{
    // Memory past Start + 0x200 cannot be read: the secondary running into
    // it ends with an error element, its elements before it printed.
    FakeMemory memory;
    FakeSymbols symbols;
    LayMixedSecondary(memory, Start);
    TKalDecompiler decompiler(
        FakePrologs(),
        [&memory](quint8* buffer, quint32 address, int count) {
            if (address + static_cast<quint32>(count) > Start + 0x200 && address < Start + 0x1000)
                throw EStepwell("Read failed");
            memory.ReadNibbles(buffer, address, count);
        },
        symbols);
    quint32 address = Start;
    const QByteArray text = decompiler.Decompile(address);
    EXPECT_TRUE(text.startsWith(":: # 00000 % 1.E10 PTR 12345 % -2.5E-3 \"\" { CHR 41 SWAP  } :T:# 00001 "))
        << text.constData();
    EXPECT_TRUE(text.endsWith("Error Read failed  ;")) << text.constData();
}

TEST(DecompileObject, GrobAndArrayHandlersGetTheWholeObjectAndOneNibbleMore)
{
    FakeMemory memory;
    FakeSymbols symbols;
    Writer(memory, Start).LengthPrefixed(piDOGROB, "ABC").Digits("7");
    Writer(memory, Rom).Prolog(piDOARRY).Word(10).Prolog(piDOREAL).Digits("F");
    QByteArrayList grobs, arrays;
    TKalDecompiler decompiler(FakePrologs(), memory.AddrReader(), memory.Reader64(), symbols);
    decompiler.SetDumpHandlers([&](const QByteArray& d) { grobs << d; return QByteArray("1"); },
                               [&](const QByteArray& d) { arrays << d; return QByteArray("2"); });
    quint32 address = Start;
    EXPECT_EQ(decompiler.Decompile(address), "Grob 1");
    EXPECT_EQ(address, Start + 13);
    address = Rom;
    EXPECT_EQ(decompiler.Decompile(address), "Array of DOREAL 2");
    EXPECT_EQ(address, Rom + 15);
    // Prolog 02C60 -> "06C20", length 8 -> "80000", digits, then the next nibble.
    EXPECT_EQ(grobs, QByteArrayList{"06C2080000ABC7"});
    EXPECT_EQ(arrays, QByteArrayList{"04A20A00000ED20F"});
}

// A reader that fails at one address.
struct FailingReader {
    const FakeMemory& memory;
    quint32 failAt;
    quint32 operator()(quint32 a) const
    {
        if (a == failAt)
            throw EStepwell("Read failed");
        return memory.ReadAddr(a);
    }
};

TEST(DecompileObject, AFailingReaderGivesAnErrorElementAndEndsTheComposite)
{
    FakeMemory memory;
    FakeSymbols symbols;
    Writer(memory, Start).Prolog(piDOCOL).Bint(1).Bint(2).Bint(3).Semi();
    Writer(memory, Rom).Real(RealOne);
    {
        // The second element cannot be read: it is not read again and the secondary ends there.
        TKalDecompiler decompiler(FakePrologs(), FailingReader{memory, Start + 15}, memory.Reader64(), symbols);
        quint32 address = Start;
        EXPECT_EQ(decompiler.Decompile(address), ":: # 00001 Error Read failed  ;");
        EXPECT_EQ(address, Start + 15);
    }
    {
        // A pointer word has moved past itself before its target fails.
        Writer(memory, Start).Word(Rom);
        TKalDecompiler decompiler(FakePrologs(), FailingReader{memory, Rom}, memory.Reader64(), symbols);
        quint32 address = Start;
        EXPECT_EQ(decompiler.Decompile(address), "Error Read failed");
        EXPECT_EQ(address, Start + 5);
    }
    {
        // A failing display callback fails its object only.
        Writer(memory, Start).Prolog(piDOLIST).Word(DupAddress).LengthPrefixed(piDOGROB, "0").Semi();
        TKalDecompiler decompiler(FakePrologs(), memory.AddrReader(), memory.Reader64(), symbols);
        decompiler.SetDumpHandlers([](const QByteArray&) -> QByteArray { throw std::runtime_error("no room"); }, {});
        quint32 address = Start;
        EXPECT_EQ(decompiler.Decompile(address), "{ DUP Error no room  }");
        EXPECT_EQ(address, Start + 10);
    }
}

// A clock that stands still for its first `still` readings, then jumps 4 s on.
TKalClock JumpingClock(int still)
{
    auto readings = std::make_shared<int>(0);
    return [readings, still] {
        const auto base = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
        return ++*readings <= still ? base : base + std::chrono::seconds(4);
    };
}

TEST(DecompileObject, TheTimeLimitEndsEveryOpenComposite)
{
    for (const Reading reading : {Reading::Fields, Reading::Blocks}) {
        SCOPED_TRACE(reading == Reading::Blocks ? "blocks" : "fields");
        FakeMemory memory;
        FakeSymbols symbols;
        Writer(memory, Start).Prolog(piDOCOL).Bint(1).Prolog(piDOLIST).Bint(2).Bint(3).Semi().Bint(4).Semi();
        const auto owned = DecompilerOver(reading, memory, symbols);
        TKalDecompiler& decompiler = *owned;
        // Readings: start, the secondary, # 1, the list, # 2; then # 3 is past the limit.
        decompiler.SetClock(JumpingClock(5));
        quint32 address = Start;
        EXPECT_EQ(decompiler.Decompile(address), ":: # 00001 { # 00002 Error TimeOut  }  ;");
        EXPECT_EQ(address, Start + 30);

        // Each top-level call starts the limit afresh; past it at once nothing moves.
        decompiler.SetClock(JumpingClock(1));
        address = Start;
        EXPECT_EQ(decompiler.Decompile(address), "Error TimeOut");
        EXPECT_EQ(address, Start);
    }
}

TEST(DecompileObject, TheTimeLimitIsCheckedInsideLongStrings)
{
    for (const Reading reading : {Reading::Fields, Reading::Blocks}) {
        SCOPED_TRACE(reading == Reading::Blocks ? "blocks" : "fields");
        FakeMemory memory;
        FakeSymbols symbols;
        Writer(memory, Start).String(QByteArray(2000, 'x'));
        const auto owned = DecompilerOver(reading, memory, symbols);
        TKalDecompiler& decompiler = *owned;
        decompiler.SetClock(JumpingClock(3));   // start, the string, one check inside it
        quint32 address = Start;
        EXPECT_EQ(decompiler.Decompile(address), "Error TimeOut");
        EXPECT_EQ(address, Start);
    }
}

TEST(DecompileObject, SelfNestingStopsAtTheDepthBound)
{
    for (const Reading reading : {Reading::Fields, Reading::Blocks}) {
        SCOPED_TRACE(reading == Reading::Blocks ? "blocks" : "fields");
        FakeMemory memory;
        FakeSymbols symbols;
        const auto owned = DecompilerOver(reading, memory, symbols);
        TKalDecompiler& decompiler = *owned;
        {
            // A tagged object whose tagged object is a pointer back to the tag.
            Writer(memory, Rom).Named(piDOTAG, "A").Word(Rom);
            quint32 address = Rom + 9;
            const QByteArray text = decompiler.Decompile(address);
            EXPECT_EQ(text, QByteArray(":A:").repeated(KalMaxNesting) + "Error " + KalNestingTooDeep);
            EXPECT_EQ(address, Rom + 14);
        }
        {
            // Secondaries nested far deeper than the bound.
            Writer writer(memory, Start);
            for (int i = 0; i < 1000; ++i)
                writer.Prolog(piDOCOL);
            quint32 address = Start;
            const QByteArray text = decompiler.Decompile(address);
            EXPECT_TRUE(text.startsWith(QByteArray(":: ").repeated(KalMaxNesting) + "Error " + KalNestingTooDeep));
            EXPECT_TRUE(text.endsWith(QByteArray("  ;").repeated(KalMaxNesting))) << text.right(20).constData();
            EXPECT_EQ(address, Start + 5 * KalMaxNesting);
        }
    }
}

TEST(DecompileObject, ObjectsThatPrintNothingStillEnd)
{
    // A matrix of empty integers all the way round memory prints no text at
    // all, so only the object bound ends it (well before the time limit).
    // Here every word is 5, the integer prolog, and so every length field.
    TPrologTable prologs = FakePrologs();
    prologs[piDOINT] = 5;
    FakeSymbols symbols;
    TKalDecompiler decompiler(
        prologs, [](quint32 a) { return a == Start ? PrologAddress(piDOMATRIX) : 5u; },
        [](quint32) { return quint64{0}; }, symbols);
    quint32 address = Start;
    EXPECT_EQ(decompiler.Decompile(address), QByteArray("DOMATRIXError ") + KalTooManyObjects + "[;]");
    // The matrix and its elements count; the first one past the bound stays unread.
    EXPECT_EQ(address, (Start + 5 + 10 * (KalMaxObjects - 1)) & 0xFFFFF);
}

TEST(DecompileObject, VeryLongTextsAreCutWithAMark)
{
    for (const Reading reading : {Reading::Fields, Reading::Blocks}) {
        SCOPED_TRACE(reading == Reading::Blocks ? "blocks" : "fields");
        FakeMemory memory;
        FakeSymbols symbols;
        const auto owned = DecompilerOver(reading, memory, symbols);
        TKalDecompiler& decompiler = *owned;
        {
            Writer(memory, Start).String(QByteArray(KalMaxItemText + 100, 'y'));
            quint32 address = Start;
            EXPECT_EQ(decompiler.Decompile(address), "\"" + QByteArray(KalMaxItemText, 'y') + KalCutMark + "\"");
            EXPECT_EQ(address, Start + 10 + 2 * (KalMaxItemText + 100));   // the real end all the same
        }
        {
            // A secondary with no end in sight: pointer words all the way round memory.
            std::fill(memory.nibbles.begin(), memory.nibbles.end(), 0);
            Writer(memory, Start).Prolog(piDOCOL);
            quint32 address = Start;
            const QByteArray text = decompiler.Decompile(address);
            EXPECT_LE(text.size(), KalMaxLineText + 100);
            EXPECT_TRUE(text.endsWith(QByteArray("PTR 00000 ") + KalCutMark + " ;"));
        }
    }
}

// Garbage RAM: a secondary whose first element is a string whose length
// field wraps round memory and ends where the secondary begins, so that the
// secondary contains itself at every level.
void LaySelfContainingSecondary(FakeMemory& memory, quint32 at)
{
    Writer(memory, at).Prolog(piDOCOL).Prolog(piDOCSTR).Word(0x100000 - 10);
}

TEST(DecompileObject, ALineIsCutAtItsLimitAlsoInsideNestedComposites)
{
    for (const Reading reading : {Reading::Fields, Reading::Blocks}) {
        SCOPED_TRACE(reading == Reading::Blocks ? "blocks" : "fields");
        FakeMemory memory;
        FakeSymbols symbols;
        LaySelfContainingSecondary(memory, Start);
        const auto owned = DecompilerOver(reading, memory, symbols);
        TKalDecompiler& decompiler = *owned;
        quint32 address = Start;
        const QByteArray text = decompiler.Decompile(address);
        // The cut mark, then at most one closing word per open composite.
        EXPECT_LE(text.size(), KalMaxLineText + 3 * KalMaxNesting + 16);
        EXPECT_TRUE(text.startsWith(":: \"")) << text.left(20).constData();
        EXPECT_TRUE(text.contains(KalCutMark));
        EXPECT_TRUE(text.endsWith(" ;"));
    }
}

TEST(DecompileObject, ABudgetIsSharedByEveryCallHandedIt)
{
    for (const Reading reading : {Reading::Fields, Reading::Blocks}) {
        SCOPED_TRACE(reading == Reading::Blocks ? "blocks" : "fields");
        FakeMemory memory;
        FakeSymbols symbols;
        LaySelfContainingSecondary(memory, Start);
        Writer(memory, Rom).Bint(7);
        const auto owned = DecompilerOver(reading, memory, symbols);
        TKalDecompiler& decompiler = *owned;
        {
            // Characters: each call's line stops at what is left; then only the mark.
            TKalBudget budget;
            budget.textLeft = 3 * KalMaxLineText / 2;
            qint64 total = 0;
            for (int call = 0; call < 4; ++call) {
                quint32 address = Start;
                const QByteArray text = decompiler.Decompile(address);
                EXPECT_GT(text.size(), KalMaxLineText);   // unbudgeted, each call takes a whole line
                address = Start;
                total += decompiler.Decompile(address, &budget).size();
            }
            EXPECT_LE(total, 3 * KalMaxLineText / 2 + 2 * (3 * KalMaxNesting + 16));
            quint32 address = Rom;
            EXPECT_EQ(decompiler.Decompile(address, &budget), KalCutMark);
            EXPECT_EQ(address, Rom);
        }
        {
            // Time: counted from the budget's first use, not from each call.
            TKalBudget budget;
            decompiler.SetClock(JumpingClock(2));   // the first call's start and its object
            quint32 address = Rom;
            EXPECT_EQ(decompiler.Decompile(address, &budget), "# 00007");
            address = Rom;
            EXPECT_EQ(decompiler.Decompile(address, &budget), "Error TimeOut");
            EXPECT_EQ(address, Rom);
            address = Rom;
            EXPECT_EQ(decompiler.Decompile(address), "# 00007");   // alone, a call's own limit starts afresh
        }
    }
}

// The lookups over the loaded symbol tables, as the windows use them.
class OverLoadedSymbols : public ::testing::Test {
protected:
    void SetUp() override { Symbols.FreeAll(); }
    void TearDown() override { Symbols.FreeAll(); }
};

TEST_F(OverLoadedSymbols, NothingLoaded)
{
    // With no symbols loaded every prolog is unknown and every word a pointer.
    TPrologTable prologs;
    InitPrologTable(prologs);
    for (qint32 p : prologs)
        EXPECT_EQ(p, 0x3FFFF);
    FakeMemory memory;
    Writer(memory, Start).Word(0x12345);
    quint32 address = Start;
    QByteArray text;
    DecompileObject(address, prologs, text, memory.AddrReader(), memory.Reader64());
    EXPECT_EQ(text, "PTR 12345");
    EXPECT_EQ(address, Start + 5);
}

TEST_F(OverLoadedSymbols, TablesAndNamesComeFromSymbols)
{
    // A -V 1 load: bank-tagged addresses.
    Symbols.Add(new TEntry("DOCOL", 0x100000 | static_cast<qint32>(PrologAddress(piDOCOL)), 1));
    Symbols.Add(new TEntry("SEMI", 0x100000 | static_cast<qint32>(PrologAddress(piSEMI)), 1));
    Symbols.Add(new TEntry("DOBINT", 0x100000 | static_cast<qint32>(PrologAddress(piDOBINT)), 1));
    Symbols.Add(new TEntry("2'RCOLARPITE", 0x100000 | static_cast<qint32>(EntryAddress(0)), 1));
    Symbols.Add(new TEntry("DUP", static_cast<qint32>(DupAddress), 0));
    Symbols.SortByAddress();

    TPrologTable prologs;
    InitPrologTable(prologs);
    EXPECT_EQ(prologs[piDOCOL], static_cast<qint32>(PrologAddress(piDOCOL)));
    EXPECT_EQ(prologs[piSEMI], static_cast<qint32>(PrologAddress(piSEMI)));
    EXPECT_EQ(prologs[piDOLIST], 0x3FFFF);
    TRunStreamTable entries;
    InitRunStreamTable(entries);
    EXPECT_EQ(entries[0], static_cast<qint32>(EntryAddress(0)));   // found despite its leading digit
    EXPECT_EQ(entries[1], -1);

    FakeMemory memory;
    Writer(memory, Start).Prolog(piDOCOL).Bint(7).Word(DupAddress).Word(0x12345).Semi();
    quint32 address = Start;
    QByteArray text;
    DecompileObject(address, prologs, text, memory.AddrReader(), memory.Reader64());
    EXPECT_EQ(text, ":: # 00007 DUP PTR 12345  ;");
    EXPECT_EQ(address, Start + 30);
    address = Start;
    DecompileObject(address, prologs, text, memory.NibbleReader());
    EXPECT_EQ(text, ":: # 00007 DUP PTR 12345  ;");
    EXPECT_EQ(address, Start + 30);
}

TEST(InitPrologTable, TakesTheAddressesByNameMaskedToTheBank)
{
    FakeSymbols symbols(0x100000);   // a -V 1 load tags every address with bank 1
    symbols.Remove("DOFONT");
    TPrologTable table;
    InitPrologTable(table, symbols);
    for (int i = 0; i < PrologCount; ++i)
        EXPECT_EQ(table[i], i == piDOFONT ? 0x3FFFF : static_cast<qint32>(PrologAddress(i))) << PrologNames[i];
}

} // namespace
