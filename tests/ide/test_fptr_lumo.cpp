// "fptr?" on our firmware in the first emulator's ROM image: of the firmware's
// secondaries only those that call a runstream entry (or hold what cannot be
// cleared) stay; code objects and data stay as they are.

#include "../common/WaitFor.h"
#include "../outside/rom/FirmwareSymbols.h"

#include "Prompt.h"
#include "QtTestApp.h"
#include "UDebugger.h"
#include "UnResolved.h"

#include <lumo_testing.h>

#include <QLineEdit>
#include <QListWidget>

#include <gtest/gtest.h>

STEPWELL_QT_TEST_APP;

namespace {

QStringList lines(const QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

TEST(FlashPointerScan, KeepsOnlySecondariesThatUseRunstreamEntries)
{
    TemporarySettings settings;
    RecordingPrompt prompt;
    ScopedPrompt scoped(prompt);
    ASSERT_TRUE(firmware_test::loadFirmwareSymbols());
    std::vector<uint8_t> rom = firmware_test::romImage();
    LumoTestSetHeadless(1);
    LumoTestUseRomImage(rom.data(), uint32_t(rom.size()));
    {
        TDebugger debugger;
        debugger.SetEmulator(3);
        ASSERT_TRUE(testwait::waitFor([] { return LumoTestIsAsleep() != 0; }));
        TRefError browser;
        browser.Query(); // every entry of the firmware
        const QStringList before = lines(browser.ListBox1);
        ASSERT_GT(before.size(), 100);
        browser.Button7Click();
        const QStringList after = lines(browser.ListBox1);
        EXPECT_LT(after.size(), before.size()) << "secondaries that use no runstream entry go";
        EXPECT_GT(after.size(), 0);
        // Code entries (primitives) and the prologs are no secondaries: they stay.
        for (const char* kept : {"DUP", "DOCOL", "SEMI"}) {
            const auto it = std::find_if(after.begin(), after.end(),
                                         [&](const QString& l) { return l.startsWith(QLatin1String(kept) + ' '); });
            EXPECT_NE(it, after.end()) << kept;
        }
    }
    LumoTestUseRomImage(nullptr, 0);
    Symbols.FreeAll();
    UnresolvedSymbols.FreeAll();
}

} // namespace
