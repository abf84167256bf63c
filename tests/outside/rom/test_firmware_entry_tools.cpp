// The entry-point tools over our firmware's symbol table: Recreate finds
// every kind of name it tells apart, and Spread counts names in the
// firmware's modules.

#include "FirmwareSymbols.h"

#include "EntryLists.h"
#include "Prompt.h"

#include <gtest/gtest.h>

#include <map>

using namespace firmware_test;

namespace {

class FirmwareEntryTools : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(loadFirmwareSymbols()); }
    void TearDown() override
    {
        Symbols.FreeAll();
        UnresolvedSymbols.FreeAll();
    }
    RecordingPrompt prompt;
    ScopedPrompt scoped{prompt};
};

TEST_F(FirmwareEntryTools, RecreateHasContentInEverySection)
{
    RecreateOptions options;
    options.lineW = Symbols.EvalAddress("LineW");
    options.chipconfig = Symbols.EvalAddress("Chipconfig");
    const QByteArray text = RecreateEntryList({"DUP", "GETTEMP", "~IfMain2", "ONINT", "IfMain2", "FLASHEVAL",
                                               "IDLEWAKE", "GETPTRLO", "NOSUCHNAME"},
                                              Symbols, options);
    const struct {
        const char* line;
    } expected[] = {
        {"=DUP\t\tEQU\t#03281     sup\r\n"},
        {"=GETTEMP\tEQU\t#03145     asup\r\n"},
        {"=~IfMain2\tEQU\t#0004001 ~_fp_\r\n"},
        {"=IDLEWAKE\tEQU\t#0497F\r\n"},
        {"=GETPTRLO\tEQU\t#03606 partial match\r\n"},
        // The inner routines: an old-model twin, a flash pointer, or nothing.
        {"* problem\t=ONINT\t\tEQU\t#0C5F5     Use old 27 entry\r\n"},
        {"* problem\t=IfMain2\tEQU\t#0004001   Use flashpointer\r\n"},
        {"* ENTRY not in Nebra1! or NON SUPPORTED!  =FLASHEVAL\tEQU\t#"},
        {"* UNEXISTING ENTRY! NOSUCHNAME\r\n"},
    };
    for (const auto& e : expected)
        EXPECT_TRUE(text.contains(e.line)) << e.line << "\n" << text.toStdString();
}

TEST_F(FirmwareEntryTools, SpreadCountsTheEntriesOfEachModule)
{
    // The default symbol table tags the firmware's names with their bank
    // (-V 1), the listing's module bounds are CPU addresses: both meet.
    const QByteArray listing = readWhole(binPath("SUPROM28.LR"));
    const QList<ModuleRange> ranges = ReadModuleRanges(listing.left(listing.indexOf("Corvid Cross Reference Listing")));
    ASSERT_GE(ranges.size(), 10);
    const QByteArray report = SpreadReport({"DUP", "DROP", "SWAP", "LOOP", "SEMI", "IfMain2", "MINUSONE"}, Symbols, ranges);
    std::map<QByteArray, int> counts;
    for (const QByteArray& line : report.split('\n')) {
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.size() == 3)
            counts[words[0]] = words[1].toInt();
    }
    const struct {
        const char* module;
        int count;
    } expected[] = {
        {"firmware/prims", 3},   // DUP, DROP, SWAP (through DUP_sup and the like)
        {"firmware/kernel", 2},  // LOOP (LOOP_asup), SEMI
        {"firmware/formrun", 1}, // IfMain2, an inner routine
        {"firmware/form", 1},    // MINUSONE
        {"firmware/idle", 0},
    };
    for (const auto& e : expected)
        EXPECT_EQ(counts[e.module], e.count) << e.module << "\n" << report.toStdString();
}

} // namespace
