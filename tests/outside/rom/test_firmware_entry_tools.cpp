// The entry-point tools over our firmware's symbol table: Recreate finds
// every kind of name it tells apart, and Spread counts names in the
// firmware's modules.

#include "FirmwareSymbols.h"

#include "EntryLists.h"
#include "Prompt.h"

#include <gtest/gtest.h>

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
    const QByteArray listing = readWhole(binPath("SUPROM28.LR"));
    const QList<ModuleRange> ranges = ReadModuleRanges(listing.left(listing.indexOf("Corvid Cross Reference Listing")));
    ASSERT_GE(ranges.size(), 10);
    const QByteArray report = SpreadReport({"DUP", "DROP", "SWAP", "LOOP", "SEMI", "IfMain2", "MINUSONE"}, Symbols, ranges);
    for (const char* module : {"firmware/prims", "firmware/kernel", "firmware/formrun", "firmware/form"})
        EXPECT_TRUE(report.contains(module)) << module << "\n" << report.toStdString();
}

} // namespace
