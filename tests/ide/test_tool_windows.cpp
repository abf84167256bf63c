// The browser and the module map as windows, on our firmware's symbol table.
// With STEPWELL_SCREENSHOTS=<dir> a picture of each window is kept there.

#include "../outside/rom/FirmwareSymbols.h"

#include "BusyGuard.h"
#include "Prompt.h"
#include "Utils.h"
#include "QtTestApp.h"
#include "UnResolved.h"
#include "mapnebra.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

// Drives the browser and the module map through their own widgets and click handlers and checks
// what the lists, labels, tree nodes and files then hold. A fixture fills the global symbol tables
// before each test and frees them afterwards. Prompts go to a recorder that replies from prepared
// answers, and the openReport and openSource hooks catch the file name that would be opened, so
// the tests can check it.
STEPWELL_QT_TEST_APP;

namespace {

// Without the variable the window is not even shown, so taking pictures cannot affect an ordinary
// run.
void keepPicture(QWidget& window, const char* name)
{
    const QString shots = qEnvironmentVariable("STEPWELL_SCREENSHOTS");
    if (shots.isEmpty())
        return;
    window.show();
    window.grab().save(shots + QLatin1Char('/') + QLatin1String(name));
}

class ToolWindows : public ::testing::Test {
protected:
    // A fatal failure in SetUp skips the test body, so no test queries a table that did not load.
    void SetUp() override { ASSERT_TRUE(firmware_test::loadFirmwareSymbols()); }
    void TearDown() override
    {
        // Both tables are globals and would otherwise outlive the fixture with their entries.
        Symbols.FreeAll();
        UnresolvedSymbols.FreeAll();
    }
    TemporarySettings settings;
    RecordingPrompt prompt;
    // Built from prompt, so it must be declared after it; members are destroyed in reverse order,
    // which ends the scope while the recorder still exists.
    ScopedPrompt scoped{prompt};
};

TEST_F(ToolWindows, BrowserListsAndKeepsItsLinesOnAnEmptyTable)
{
    TRefError browser;
    browser.Edit1->setText("DUP");
    browser.Query();
    // Guards the loop below, which would pass on an empty list without checking a line.
    ASSERT_GT(browser.ListBox1->count(), 0);
    for (int i = 0; i < browser.ListBox1->count(); ++i)
        EXPECT_TRUE(browser.ListBox1->item(i)->text().contains("DUP"));
    // The label opens with the number of lines listed: for 3 lines it starts with "3, ".
    EXPECT_TRUE(browser.Label6->text().startsWith(QString::number(browser.ListBox1->count()) + ", "));
    browser.ListBox1->setCurrentRow(0);
    EXPECT_NE(browser.SelectedSymbol(), nullptr);
    keepPicture(browser, "browser.png");

    browser.CheckBox1->setChecked(false); // the unresolved table is empty
    // Counted after the switch of table, so the comparison isolates what the query itself does.
    const int before = browser.ListBox1->count();
    browser.Query();
    EXPECT_EQ(browser.ListBox1->count(), before) << "a query on an empty table keeps the lines";
}

TEST_F(ToolWindows, AQueryNeverResizesTheBrowser)
{
    TRefError browser;
    browser.show();
    const QSize opened = browser.size();
    browser.Edit1->setText("DUP");
    browser.Query();
    // Layout changes are delivered as events; without this the size would be compared before a
    // resize could take effect.
    QCoreApplication::processEvents();
    EXPECT_EQ(browser.size(), opened);
    // A minimum taller than the opened window would force it to grow later, even if it has not
    // done so yet.
    EXPECT_LE(browser.minimumSizeHint().height(), opened.height());
}

TEST_F(ToolWindows, ModuleMapShowsTheFirmwareListing)
{
    TFMapNebra map;
    map.SetArgs({"-V", "1", QStringLiteral(STEPWELL_BIN_DIR "/SUPROM28.LR")});
    map.Button1Click();
    // Node 0 is the header, node 1 the listing of the one file given.
    ASSERT_EQ(map.TreeView1->topLevelItemCount(), 2);
    EXPECT_TRUE(map.TreeView1->topLevelItem(1)->text(0).startsWith(STEPWELL_BIN_DIR "/SUPROM28.LR "));
    map.TreeView1->expandAll();
    keepPicture(map, "modulemap.png");

    // The same window runs again with a file that cannot be read; the failure must arrive as a
    // prompt, and the newest one is checked.
    map.SetArgs({"-R", "/nonexistent/x.lr"});
    map.Button1Click();
    ASSERT_FALSE(prompt.shown.empty());
    EXPECT_EQ(prompt.shown.back().caption, "error");
    EXPECT_EQ(prompt.shown.back().text, "Error Reading File");
}

TEST_F(ToolWindows, EveryFirmwareModuleOpensItsSource)
{
    // Names of 15 characters or more run into their start address in the
    // node's text: the source is still found by the module's name.
    TFMapNebra map;
    QStringList opened;
    map.openSource = [&](const QString& fileName) { opened << fileName; };
    map.SetArgs({"-V", "1", QStringLiteral(STEPWELL_BIN_DIR "/SUPROM28.LR")});
    map.Button1Click();
    ASSERT_EQ(map.TreeView1->topLevelItemCount(), 2);
    QTreeWidgetItem* listing = map.TreeView1->topLevelItem(1);
    // Makes sure the loop has modules to visit, since a nearly empty listing would prove little.
    ASSERT_GT(listing->childCount(), 10);
    for (int i = 0; i < listing->childCount(); ++i) {
        QTreeWidgetItem* module = listing->child(i);
        // Nodes for free space sit among the modules and have no source to open.
        if (module->text(0).startsWith(QLatin1String("Space ")))
            continue;
        // Emptied for each node, so a size of 1 means that this very call opened one file.
        opened.clear();
        map.OpenNodeSource(module);
        ASSERT_EQ(opened.size(), 1) << module->text(0).toStdString();
        EXPECT_TRUE(QFileInfo::exists(opened[0])) << opened[0].toStdString();
    }
    opened.clear();
    map.OpenNodeSource(listing);
    map.OpenNodeSource(map.TreeView1->topLevelItem(0));
    EXPECT_TRUE(opened.isEmpty()) << "the header and a listing have no source";
}

TEST_F(ToolWindows, RecreateAsksWhereToWriteAndKeepsAnExistingReport)
{
    QTemporaryDir dir;
    const QString list = dir.filePath("entries.a");
    // One name the firmware has and one it lacks, so the report must show both outcomes.
    SaveStringToFile("=DUP\t\tEQU\t#0\r\n=NOWHERE\tEQU\t#0\r\n", list);
    TRefError browser;
    QString opened;
    browser.openReport = [&](const QString& file) { opened = file; };

    // Beside the input by default; written, then opened in the editor.
    prompt.fileNames = {list, dir.filePath("EntryPointList.Nebra")};
    // The click takes two file names in turn: the list to read, then the report to write.
    browser.Button6Click();
    EXPECT_EQ(opened, dir.filePath("EntryPointList.Nebra"));
    const QByteArray report = LoadFileToString(opened);
    EXPECT_TRUE(report.contains("=DUP")) << report.toStdString();
    EXPECT_TRUE(report.contains("* UNEXISTING ENTRY! NOWHERE\r\n"));

    // An existing report is replaced only when the user agrees.
    SaveStringToFile("keep me", opened);
    // Forgets the first report's name, so an empty string afterwards shows that the refused run
    // opened nothing.
    opened.clear();
    prompt.fileNames = {list, dir.filePath("EntryPointList.Nebra")};
    prompt.answers = {PromptResult::No};
    browser.Button6Click();
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(LoadFileToString(dir.filePath("EntryPointList.Nebra")), "keep me");
}

TEST_F(ToolWindows, FlashPointerScanIsNotReentered)
{
    TRefError browser;
    browser.Edit1->setText("DUP");
    browser.Query();
    const int lines = browser.ListBox1->count();
    // Holds the busy state until the end of the test, as a scan in progress would, so the click
    // must return without touching the list.
    BusyGuard running(QStringLiteral("fptr scan"));
    browser.Button7Click();
    EXPECT_EQ(browser.ListBox1->count(), lines) << "a second scan does not start while one runs";
}

} // namespace
