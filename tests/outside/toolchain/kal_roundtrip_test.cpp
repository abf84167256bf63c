// KAL text compiled, assembled and linked by the toolchain, then read back
// by the system's decompiler over the linked image: the same objects.

#include "kal_test_support.h"

#include "KalDesasm.h"
#include "kal/KalLiterals.h"
#include "ToolContext.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// Output channel and message channel (where the compiler and the assembler report errors).
std::vector<std::string> reports, errorMessages;
// The tools report through plain function pointers that carry no state, so the text lands in
// file-level vectors. They keep growing until a caller clears them.
void record(const char* text) { reports.push_back(text); }
void recordMessage(const char* text) { errorMessages.push_back(text); }

// Runs one tool in `dir` with the given arguments (argv[0] first).
int runTool(int (*tool)(int, char**, const toolchain::ToolContext&), const kaltest::ScratchDir& dir,
            std::vector<std::string> args)
{
    // The tool arguments are bare file names, so the scratch directory has to be current while the
    // tool runs. The destructor restores the previous directory on return.
    const kaltest::InDirectory inDir(dir.path());
    return kaltest::runToolMain(tool, std::move(args), toolchain::ToolContext{&record, &recordMessage});
}

// The entries of the test's ROM: every prolog, a few ordinary entries and
// the ROM and flash pointer names that the cases use.
std::map<std::string, qint32> romEntries()
{
    std::map<std::string, qint32> entries;
    // Prologs sit 0x20 apart from 0x02000, so index 2 gets 0x02040. Index 128 would reach 0x03000,
    // the address of DUP, and two names would then share one address.
    for (int i = 0; i < PrologCount; ++i)
        entries[PrologNames[i]] = 0x02000 + 0x20 * i;
    entries["DUP"] = 0x03000;
    entries["SWAP"] = 0x03010;
    entries["#1+ROLL"] = 0x03020;
    entries["~xCMD"] = 0x001200;
    entries["^IfMain2"] = 0x0012345;
    return entries;
}

class MapLookup : public TKalSymbolLookup {
public:
    explicit MapLookup(std::map<std::string, qint32> entries) : entries_(std::move(entries)) {}
    qint32 AddressOfName(QByteArrayView name) const override
    {
        const auto it = entries_.find(name.toByteArray().toStdString());
        return it == entries_.end() ? -1 : it->second;
    }
    QByteArray NameOfAddress(qint32 address) const override
    {
        // A linear scan in name order: if two names had one address, the alphabetically first
        // would be returned. Keep the values in romEntries distinct, or a case may read back under
        // another name.
        for (const auto& [name, value] : entries_)
            if (value == address)
                return QByteArray::fromStdString(name);
        return {};
    }
    QByteArray NameOfCpuAddress(qint32 address) const override { return NameOfAddress(address); }

private:
    std::map<std::string, qint32> entries_;
};

std::string collapseBlanks(const std::string& text)
{
    std::string out;
    for (char c : text) {
        // The cast matters where char is signed: a byte of 0x80 or above would be negative and
        // count as a blank. Leading blanks vanish because nothing is added while the output is
        // empty.
        if (static_cast<unsigned char>(c) <= 32) {
            if (!out.empty() && out.back() != ' ')
                out += ' ';
        } else {
            out += c;
        }
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

// Compiles, assembles and links `source`; returns the image's nibbles.
std::vector<quint8> buildImage(const kaltest::ScratchDir& dir, const std::string& source)
{
    std::string rom = "* test ROM\r\n";
    // Each entry becomes an exported EQU line in rom.a. Names starting with "^" ask for 7 hex
    // digits and all others for 6.
    for (const auto& [name, value] : romEntries())
        rom += "=" + name + "\tEQU\t#" + kal::hexDigits(static_cast<unsigned long long>(value), name[0] == '^' ? 7 : 6)
            + "\r\n";
    dir.write("rom.a", rom);
    dir.write("src.s", source);
    dir.write("src.M", "OUTPUT src.vx\r\nOPTION CODE\r\nLLIST src.lr\r\nSEARCH rom.o\r\nREL src.o\r\nEND\r\n");
    reports.clear();
    errorMessages.clear();
    // The four runs depend on each other's files: rom.a gives rom.o, src.s gives src.a, src.a
    // gives src.o and the listing src.l, and the linker script then joins src.o with rom.o into
    // src.vx.
    EXPECT_EQ(runTool(&toolchain::runCasm, dir, {"casm.exe", "-c", "500", "-B", "-W", "-e", "-N", "-o", "rom.o", "rom.a"}), 0);
    EXPECT_EQ(runTool(&toolchain::runVudodor, dir, {"vudodor.exe", "src.s", "src.a", "src.ext"}), 0);
    EXPECT_EQ(runTool(&toolchain::runCasm, dir,
                      {"casm.exe", "-c", "500", "-B", "-W", "-e", "-N", "-a", "src.l", "-o", "src.o", "src.a"}),
              0);
    EXPECT_EQ(runTool(&toolchain::runCload, dir, {"cload.exe", "src.M"}), 0);
    // The streamed operand is evaluated only when the check fails, so front() is not called on an
    // empty vector.
    EXPECT_TRUE(errorMessages.empty()) << errorMessages.front();
    std::vector<quint8> nibbles;
    for (unsigned char byte : dir.read("src.vx")) {
        // The low nibble of a byte comes first in the image: byte 0x12 becomes 2, then 1. The
        // index into the result is therefore a nibble address.
        nibbles.push_back(byte & 0xF);
        nibbles.push_back(byte >> 4);
    }
    return nibbles;
}

struct RoundTrip {
    const char* source;
    const char* decompiled; // empty: the source itself
};

class KalRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(KalRoundTrip, DecompilesToTheSameText)
{
    kaltest::ScratchDir dir;
    const std::vector<quint8> image = buildImage(dir, GetParam().source);
    ASSERT_FALSE(image.empty()) << (reports.empty() ? "" : reports.back());

    // Reads past the end give 0, so a 16-nibble read close to the end of the image stays within
    // bounds.
    const auto nibble = [&](quint32 a) -> quint64 { return a < image.size() ? image[a] : 0; };
    // An address is five nibbles with the least significant first, so the loop runs from the last
    // one down: nibbles 0 0 0 2 0 give 0x02000.
    const TReadAddrFn readAddr = [&](quint32 a) {
        quint32 v = 0;
        for (int i = 4; i >= 0; --i)
            v = v << 4 | static_cast<quint32>(nibble(a + i));
        return v;
    };
    const TRead64Fn read64 = [&](quint32 a) {
        quint64 v = 0;
        for (int i = 15; i >= 0; --i)
            v = v << 4 | nibble(a + i);
        return v;
    };
    // The lookup holds the same entries that rom.a was written from, so addresses linked into the
    // image turn back into the names used in the source.
    const MapLookup lookup(romEntries());
    TPrologTable prologs;
    InitPrologTable(prologs, lookup);
    TKalDecompiler decompiler(prologs, readAddr, read64, lookup);

    std::string text;
    quint32 address = 0;
    while (address + 5 <= image.size()) {
        const quint32 before = address;
        text += decompiler.Decompile(address).toStdString() + " ";
        // Without this check, a call that does not advance would repeat forever.
        if (address <= before)
            break;
    }
    const std::string expected = *GetParam().decompiled ? GetParam().decompiled : GetParam().source;
    // Line breaks and spacing may differ from the source, and the loop adds a blank after each
    // object, so both sides are compared with their blanks collapsed.
    EXPECT_EQ(collapseBlanks(text), collapseBlanks(expected));
}

// A second text is given where the source does not read back as written: names and DEFINEs leave
// no trace, and code objects show only as Code. In the last case #8*#3 is 0x18, and $(2)#41 $24
// makes "AB", since the nibbles 2 and 4 of $24, low one first, are the character 0x42.
INSTANTIATE_TEST_SUITE_P(
    Objects, KalRoundTrip,
    ::testing::Values(
        RoundTrip{":: DUP # 0001F % 1.5 % -2.5E-3 % 1.E10 \"AB\" ;", ""},
        RoundTrip{":: :0:% 5.12E2 { DUP SWAP } {  } ZINT -12 ZINT 0 HXS 00004 12AB ;", ""},
        RoundTrip{":: IDNT AB LAM x CHR 41 ROMPTR 512 2 ROMPTR ~xCMD FLASHPTR 2 7 FLASHPTR ^IfMain2 ;", ""},
        RoundTrip{":: Cmp 00000000000005100000000000000520 %% 00001 1500000000000000 ;", ""},
        RoundTrip{":: ECmp 00002 150000000000000000003 2500000000000000 Ext pointer 00001 00002 ;", ""},
        RoundTrip{":: DOSYMB DUP SWAP [;] UNIT DUP [;] LNReal ZINT 12.ZINT 3 #1+ROLL ;", ""},
        RoundTrip{"NULLNAME A :: # 1 ; NULLNAME B { % 512 }", ":: # 00001 ; { % 5.12E2 }"},
        RoundTrip{"DEFINE TWO # 2\n:: TWO TAG t \"x\" CHR A ;", ":: # 00002 :t:\"x\" CHR 41 ;"},
        RoundTrip{":: CODE\n\tA=DAT0.A\nLOOP\tGOTO LOOP\n\tENDCODE DUP\nCODEM\n C=DAT0.A D0=C RTN\nENDCODE SWAP ;",
                  ":: Code DUP Code SWAP ;"},
        RoundTrip{":: ASSEMBLEM $(5)DOBINT $(5)#8*#3 !KAL ASSEMBLEM STRING { $(2)#41 $24 } !KAL ;",
                  ":: # 00018 \"AB\" ;"}));

// The expected addresses follow from the object sizes in nibbles: "::" and DUP take 5 each, and "#
// 5" takes 10, a prolog and a value. It starts at 0000A, so ";" lands at 00014.
TEST(KalRoundTrip, ListingMapsEachSourceLineToItsCode)
{
    kaltest::ScratchDir dir;
    buildImage(dir, "::\n  DUP\n  # 5\n;\n");
    const std::string listing = dir.read("src.l");
    // Each marker is followed by the listing line of its first code.
    for (const auto& [marker, address] : std::vector<std::pair<std::string, std::string>>{
             {"* File src.s 1", "00000"}, {"* File src.s 2", "00005"}, {"* File src.s 3", "0000A"},
             {"* File src.s 4", "00014"}}) {
        const std::size_t at = listing.find(marker);
        ASSERT_NE(at, std::string::npos) << marker << "\n" << listing;
        const std::size_t next = listing.find('\n', at) + 1;
        const std::string line = listing.substr(next, listing.find('\n', next) - next);
        // The blanks around the address make it match as a whole field and not as part of a longer
        // number.
        EXPECT_NE(line.find(" " + address + " "), std::string::npos) << marker << " -> " << line;
    }
}

TEST(KalRoundTrip, GeneratedInputFormCompilesAndAssembles)
{
    kaltest::ScratchDir dir;
    const std::string fixtures = std::string(STEPWELL_SOURCE_DIR) + "/tests/outside/toolchain/fixtures/kal";
    // The environment belongs to the whole process, so the variable is removed again after the
    // tools have run and does not reach later tests.
    setenv("KAL_INCLUDE", fixtures.c_str(), 1);
    // This test does not go through buildImage, which otherwise clears the messages, so those of
    // an earlier test would still be here.
    errorMessages.clear();
    EXPECT_EQ(runTool(&toolchain::runVudodor, dir, {"vudodor.exe", fixtures + "/form.s", "form.a"}), 0);
    EXPECT_EQ(runTool(&toolchain::runCasm, dir, {"casm.exe", "-c", "500", "-a", "form.l", "-o", "form.o", "form.a"}), 0);
    unsetenv("KAL_INCLUDE");
    EXPECT_TRUE(errorMessages.empty()) << errorMessages.front();
    const std::string listing = dir.read("form.l");
    // The string of the form data: DOCSTR, then its length (5 + 3+2+2+2+5 + 23 + 14 + 5 nibbles).
    EXPECT_NE(listing.find("* File " + fixtures + "/form.s 21"), std::string::npos) << listing;
    // The nibble counts listed above add up to 61, which is 0x3D.
    EXPECT_NE(dir.read("form.a").find("\tCON(5)\t=DOCSTR\r\n\tCON(5)\t#0003D\r\n"), std::string::npos);
}

} // namespace
