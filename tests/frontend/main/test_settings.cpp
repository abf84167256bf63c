/*
 * Writes values through SettingsKey and reads them back to pin down how names are matched, how
 * values are stored and when a fallback is used. Each test but the last redirects the store with a
 * TemporarySettings before it makes a key. Tests about the stored form call reopen() between
 * writing and reading, so the values must survive a reload.
 */
#include "QtTestApp.h"

#include "Errors.h"

#include <QFile>
#include <QTemporaryDir>

STEPWELL_QT_TEST_APP;

TEST(Settings, NamesInAnyCaseReachTheSameValue)
{
    TemporarySettings store;
    SettingsKey("Debugger\\FMainForm").writeInteger("Width", 217);
    EXPECT_EQ(SettingsKey("debugger/fmainform").readInteger("WIDTH", 0), 217);
    SettingsKey("FMainForm").writeInteger("width", 300);
    store.reopen();
    EXPECT_EQ(SettingsKey("FMAINFORM").readInteger("Width", 0), 300);
}

TEST(Settings, ValuesAreStoredAsText)
{
    TemporarySettings store;
    SettingsKey key("edition");
    key.writeInteger("fsize", -17);
    key.writeBool("insert", true);
    key.writeBool("Marks?", false);
    key.writeString("autocomplete", "::\r\n=a, b\r\n");
    store.reopen();
    EXPECT_EQ(key.readString("fsize", {}), "-17");
    EXPECT_EQ(key.readString("insert", {}), "1");
    EXPECT_EQ(key.readString("marks?", {}), "0");
    EXPECT_EQ(key.readString("autocomplete", {}), "::\r\n=a, b\r\n");
}

TEST(Settings, MissingOrUnreadableValuesKeepTheCurrentSetting)
{
    TemporarySettings store;
    SettingsKey key("FMainForm");
    key.writeString("Width", "wide");
    key.writeString("Visible", "maybe");
    EXPECT_EQ(key.readInteger("Width", 217), 217);
    EXPECT_EQ(key.readInteger("Height", 50), 50);
    EXPECT_TRUE(key.readBool("Visible", true));
    EXPECT_FALSE(key.readBool("Missing", false));
    EXPECT_EQ(key.readString("Font", "Sans"), "Sans");
    EXPECT_FALSE(key.valueExists("Font"));
    key.writeString("Font", "Mono");
    EXPECT_TRUE(key.valueExists("font"));
    key.deleteValue("FONT");
    EXPECT_FALSE(key.valueExists("Font"));
}

TEST(Settings, ANumberOutsideTheUsableRangeKeepsTheCurrentSetting)
{
    TemporarySettings store;
    SettingsKey key("FMainForm");
    // The fallback is 10 and the range 6 to 72 includes both ends: "6" and "72" are read as they
    // stand, while "5" and "73" give 10 instead of the nearest limit. "99999999999" does not even
    // fit a 32-bit int.
    const struct {
        const char* stored;
        int read;
    } cases[] = {{"12", 12}, {"6", 6}, {"72", 72}, {"5", 10}, {"73", 10}, {"99999", 10}, {"-99999", 10},
                 {"99999999999", 10}, {"wide", 10}};
    for (const auto& c : cases) {
        key.writeString("FontSize", c.stored);
        EXPECT_EQ(key.readInteger("FontSize", 10, 6, 72), c.read) << c.stored;
    }
}

TEST(Settings, RedirectedStoreLivesInTheGivenDirectory)
{
    TemporarySettings store;
    SettingsKey("x").writeInteger("y", 1);
    Settings::sync();
    EXPECT_TRUE(Settings::storeFileName().startsWith(store.path()));
    EXPECT_TRUE(QFile::exists(Settings::storeFileName()));
}

TEST(Settings, StoreThatCannotBeWrittenRaisesAtSync)
{
    QTemporaryDir dir;
    // A plain file takes the name that the store path below needs for a directory, so the store
    // cannot be created there.
    QFile blocker(dir.filePath("not-a-directory"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Settings::useStoreFile(dir.filePath("not-a-directory/debugger.ini"));
    SettingsKey("FMainForm").writeInteger("Left", 1);
    EXPECT_THROW(Settings::sync(), EStepwell);
    // The redirection outlives this test's objects, so it is undone for the tests that follow.
    Settings::useUserStore();
}
