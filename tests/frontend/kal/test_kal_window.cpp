// The KAL window without an emulator: its panels and panel menu, the options
// it shares with the debugger at start, the stored step-over list, list clicks,
// closing, and the positions it keeps.

#include "QtTestApp.h"
#include "../../engine/debugger/test_debugger_fakes.h"
#include "KalStepping.h"
#include "MouseScroolControl.h"
#include "Settings.h"
#include "UDebugger.h"
#include "kaldebform.h"
#include "lrworking.h"
#include "windowsPosSave.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// Runs the KAL window against a debugger object that has either no emulator or a fake one. The
// fixture gives each test an empty symbol table, a temporary settings store and a debugger; the
// windows are built without arguments and still act on that debugger. Tests of stored state build
// one window, save, destroy it, reopen the settings and build a second window to see what comes
// back. Tests that need memory register a factory for the fake, and must call SetEmulator before
// they can write registers or words through the pointer it leaves behind.
class KalWindow : public ::testing::Test {
protected:
    // The symbol table is global, so entries added by one test would otherwise still be there in
    // the next.
    void SetUp() override { Symbols.FreeAll(); }

    // Declared before the debugger, so the temporary store is in place first and goes away last.
    TemporarySettings settings;
    TDebugger debugger;
};

QStringList names(const std::vector<TSizeAndScroolPanel*>& panels)
{
    QStringList n;
    for (const TSizeAndScroolPanel* p : panels)
        n << p->objectName();
    return n;
}

} // namespace

TEST_F(KalWindow, PanelsInCreationOrderWithTheMenuShowingAndHidingThem)
{
    TTKalDebForm window;
    EXPECT_EQ(TKalDebForm, &window);
    EXPECT_EQ(window.windowTitle(), "Kal Debugging");
    const QStringList order = {"Memory_Map", "Step_Over_Entry_Points", "Local_Variables", "Memory_Test", "Control",
                               "Virtual_Stack", "Temporary_Objects", "Last_Instructions", "Return_Stack",
                               "Kal_Stack", "FlashPointers", "Profiler", "Home_Directory", "BITMAPS", "MATRIX"};
    // The panel list and the list of components whose positions are kept must agree in order as
    // well as content.
    EXPECT_EQ(names(window.Panels()), order);
    EXPECT_EQ(window.WindowPosSave1->ImportantComponents(), order);
    // The window itself is not shown, so isVisible would be false throughout; isHidden tells
    // whether the panel was hidden by itself.
    for (TSizeAndScroolPanel* p : window.Panels())
        EXPECT_EQ(p->isHidden(), p == window.Memory_Map || p == window.Memory_Test) << p->objectName().toStdString();

    const QList<QAction*> items = window.PopupMenu1->actions();
    ASSERT_EQ(items.size(), 15);
    EXPECT_EQ(items[3]->text(), "Memory_Test");
    // The check marks are brought up to date when the menu is about to open, so the signal is sent
    // by hand before reading them.
    emit window.PopupMenu1->aboutToShow();
    EXPECT_FALSE(items[3]->isChecked());
    EXPECT_TRUE(items[4]->isChecked());
    // Triggering an item flips its panel: the hidden Memory_Test appears, and the shown Control
    // goes away below.
    items[3]->trigger();
    EXPECT_FALSE(window.Memory_Test->isHidden());
    items[4]->trigger();
    EXPECT_TRUE(window.Control->isHidden());
}

TEST_F(KalWindow, MemEqStartsInAgreementWithTheDebugger)
{
    // Set against what the unchecked box stands for, so the test passes only if building the
    // window corrects the debugger.
    debugger.SetWatchStopOnEqual(false);
    TTKalDebForm window;
    EXPECT_FALSE(window.CheckBox2->isChecked());
    EXPECT_TRUE(debugger.WatchStopOnEqual());  // unchecked: stop when equal
    window.CheckBox2->setChecked(true);
    // The box is the inverse of the option: checked means stop when not equal.
    EXPECT_FALSE(debugger.WatchStopOnEqual());
}

TEST_F(KalWindow, StepOverListComesFromTheStoreAndSaveListWritesIt)
{
    {
        TTKalDebForm window;
        // The memo shows the parsed lines joined by a bare newline, not the stored text with its
        // \r\n.
        EXPECT_EQ(window.Memo5->toPlainText(), KalStepping::ExclusionLines(KalStepping::DefaultStepOverList()).join("\n"));
        window.Memo5->setPlainText("ITE\nmyWord");
        window.Button6Click();
    }
    // The first window is already destroyed here, so the second can only get the list from the
    // store.
    settings.reopen();
    TTKalDebForm again;
    EXPECT_EQ(again.Memo5->toPlainText(), "ITE\nmyWord");
}

TEST_F(KalWindow, ListClicksShowTheSecondWordsAddress)
{
    std::vector<int32_t> shown;
    debugger.OnShowAddress = [&](TDebugger&, int32_t a) { shown.push_back(a); };
    TTKalDebForm window;
    // The second word must be a hex address: 80123 is shown, xyz is not a number, and the last row
    // has no second word, so those two report nothing.
    window.ListBox2->addItems({"1: 80123 DUP", "2: xyz DROP", "single"});
    // Here the address carries a colon, which must be taken off before it is read as 80456.
    window.ListBox3->addItems({"0: 80456: # 00001"});
    for (int row = 0; row < 3; ++row) {
        window.ListBox2->setCurrentRow(row);
        window.ListBox2Click(window.ListBox2);
    }
    window.ListBox3->setCurrentRow(0);
    // One handler serves both lists; it works on the list it is given.
    window.ListBox2Click(window.ListBox3);
    EXPECT_EQ(shown, (std::vector<int32_t>{0x80123, 0x80456}));
}

TEST_F(KalWindow, ClosingLetsTheProgramRunAndClearsTheStackViews)
{
    TTKalDebForm window;
    window.show();
    window.Memo4->setPlainText("1: 80000 DUP");
    window.ListBox2->addItem("1: 80000 DUP");
    window.Memo2->setPlainText("DUP");
    window.Memo1->setPlainText("kept");
    window.close();
    EXPECT_TRUE(window.Memo4->toPlainText().isEmpty());
    EXPECT_EQ(window.ListBox2->count(), 0);
    EXPECT_TRUE(window.Memo2->toPlainText().isEmpty());
    // Memo1 is where the flash pointer tally appears, a result the user may still want, so closing
    // must leave it alone.
    EXPECT_EQ(window.Memo1->toPlainText(), "kept");
}

TEST_F(KalWindow, WithoutSymbolsRedrawAndTheExecuteLineDoNothing)
{
    TTKalDebForm window;
    // A copy taken beforehand: without an address for DUP, the execute line must not push, jump or
    // change a register.
    const TCpuRegisterBlock before = debugger.Registers();
    window.Button5Click();
    EXPECT_TRUE(window.Memo2->toPlainText().isEmpty());
    window.Edit1->setText("DUP");
    window.ExecuteEntry();
    EXPECT_EQ(debugger.Registers(), before);
    window.Button9Click();
    EXPECT_EQ(window.TempObjsList->count(), 0);
}

TEST_F(KalWindow, PanelPlacesAreKept)
{
    {
        TTKalDebForm window;
        window.resize(900, 700);
        // Kept inside the 900 by 700 window, so that fitting the panels has no reason to move it.
        window.Kal_Stack->setGeometry(100, 120, 250, 200);
        window.Memory_Map->show();
        window.WindowPosSave1->Save();
    }
    settings.reopen();
    TTKalDebForm again;
    EXPECT_EQ(again.Kal_Stack->geometry(), QRect(100, 120, 250, 200));
    // Visibility is stored along with the geometry; this panel starts hidden when nothing is
    // stored.
    EXPECT_FALSE(again.Memory_Map->isHidden());
}

// A first run (nothing stored) opens the window on the screen, large enough
// for its shown panels, none over another and each at its minimum at least.
TEST_F(KalWindow, FirstRunShowsThePanelsSideBySideOnTheScreen)
{
    TTKalDebForm window;
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(screen.contains(window.geometry())) << "fitted to the screen";
    std::vector<TSizeAndScroolPanel*> shown;
    for (TSizeAndScroolPanel* panel : window.Panels())
        if (!panel->isHidden())
            shown.push_back(panel);
    // Fifteen panels less Memory_Map and Memory_Test, which start hidden.
    ASSERT_EQ(shown.size(), 13u);
    for (size_t i = 0; i < shown.size(); ++i) {
        SCOPED_TRACE(shown[i]->objectName().toStdString());
        // Panel geometry is relative to the window, so it is compared with a rectangle of the
        // window's size at 0, 0.
        EXPECT_TRUE(QRect(QPoint(), window.size()).contains(shown[i]->geometry()));
        EXPECT_GE(shown[i]->width(), shown[i]->minimumWidth());
        EXPECT_GE(shown[i]->height(), shown[i]->minimumHeight());
        // Only earlier panels are compared, so each of the 78 pairs is tested once.
        for (size_t j = 0; j < i; ++j)
            EXPECT_FALSE(shown[i]->geometry().intersects(shown[j]->geometry())) << shown[j]->objectName().toStdString();
    }
    // The Control panel's buttons are not cut off.
    window.show();
    // Waits until the window is really up, so the layout has settled before button positions are
    // read.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    for (QWidget* button : {static_cast<QWidget*>(window.Button1), static_cast<QWidget*>(window.Button5),
                            static_cast<QWidget*>(window.Edit1)})
        EXPECT_TRUE(window.Control->rect().contains(button->geometry())) << button->objectName().toStdString();
}

// Shrinking the window fits the panels into what is left; growing it gives
// them their places back; the stored places are the chosen ones.
TEST_F(KalWindow, PanelsComeBackAfterTheWindowShrank)
{
    QRect before;
    {
        TTKalDebForm window;
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        const QSize full = window.size();
        // Taken at full size; both the regrown window and the second one must return to it.
        before = window.MATRIX->geometry();
        window.resize(300, 240);
        // Lets pending resize and layout events run, as the panels are fitted in response to them.
        QCoreApplication::processEvents();
        EXPECT_TRUE(QRect(0, 0, 300, 240).contains(window.Kal_Stack->geometry()));
        // Saved on purpose while the panels are squeezed: what goes to the store must be the
        // chosen places, not the fitted ones.
        window.WindowPosSave1->Save();
        window.resize(full);
        QCoreApplication::processEvents();
        EXPECT_EQ(window.MATRIX->geometry(), before);
    }
    settings.reopen();
    TTKalDebForm again;
    // Made roomy so that the second window has no need to squeeze the panels itself.
    again.resize(1200, 900);
    again.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&again));
    EXPECT_EQ(again.MATRIX->geometry(), before) << "the shrink was not what got stored";
}

// Every panel has a control to grab it by, and dragging that moves the panel.
TEST_F(KalWindow, EveryPanelHasAPlaceToGrab)
{
    TTKalDebForm window;
    window.resize(1400, 1000);
    // Includes the two panels that start hidden, since a handle inside a hidden panel is not
    // visible either.
    for (TSizeAndScroolPanel* panel : window.Panels())
        panel->show();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    for (TSizeAndScroolPanel* panel : window.Panels()) {
        SCOPED_TRACE(panel->objectName().toStdString());
        // The window names the widget that serves as the panel's handle; it may differ from panel
        // to panel.
        QWidget* handle = window.GrabPlace(panel);
        ASSERT_NE(handle, nullptr);
        EXPECT_TRUE(handle->isVisible());
        EXPECT_GE(handle->width(), 10);
        const QPoint start = panel->pos();
        const QPoint at(3, handle->height() / 2);
        QTest::mousePress(handle, Qt::LeftButton, {}, at);
        // Built by hand so that the left button counts as held during the move. The move itself
        // has no button of its own, hence NoButton, and the global position is given too because
        // the handle moves along with the panel.
        QMouseEvent move(QEvent::MouseMove, QPointF(at + QPoint(7, 9)), handle->mapToGlobal(QPointF(at + QPoint(7, 9))),
                         Qt::NoButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(handle, &move);
        QTest::mouseRelease(handle, Qt::LeftButton, {}, at + QPoint(7, 9));
        // The panel must follow the mouse exactly, 7 right and 9 down, with no snapping.
        EXPECT_EQ(panel->pos(), start + QPoint(7, 9));
        // Put back so that the next panel is dragged from the untouched arrangement.
        panel->move(start);
    }
}

TEST_F(KalWindow, FlashPointerTableFillsFromTheStepHook)
{
    // The tally counts the flash pointer on level 1 each time FLASHPSEC + 5 runs.
    FakeSymbols symbols;
    symbols.addresses["FLASHPSEC"] = 0x50000;
    debugger.SetSymbols(&symbols);
    FakeBackend* backend = nullptr;
    // The debugger takes over the backend; the test keeps only a plain pointer, taken before the
    // move, and it is valid only as long as the debugger holds that backend.
    debugger.SetBackendFactory(3, [&backend](const QString&, TLDebHooks hooks) {
        auto fake = std::make_unique<FakeBackend>(std::move(hooks));
        backend = fake.get();
        return std::unique_ptr<TLDeb>(std::move(fake));
    });
    debugger.SetEmulator(3);
    ASSERT_NE(backend, nullptr);
    TTKalDebForm window;
    // D1 is the data stack pointer: the word at 81000 points to the object at 82000. Its pointer
    // value is the seven nibbles behind the 5-nibble prolog, at 82005.
    backend->regs.D1 = 0x81000;
    backend->putWord(0x81000, 0x82000);
    backend->putWord(0x82005, 0x1234567, 7);

    window.CheckBox1->setChecked(true);
    EXPECT_TRUE(debugger.FlashTrace());
    // The hook is called directly, as if the program had passed 50000 + 5 three times.
    for (int i = 0; i < 3; ++i)
        debugger.KalStepHook(*backend, 0x50005);
    debugger.KalStepHook(*backend, 0x50006);  // elsewhere: not counted
    // Switching the trace off is what writes the table, so the memo is read only after this.
    window.CheckBox1->setChecked(false);
    EXPECT_FALSE(debugger.FlashTrace());
    // The pointer is padded to 20 characters and followed by its count.
    EXPECT_EQ(window.Memo1->toPlainText().trimmed(), QString("1234567").leftJustified(20) + "3");
    // The symbols are local and are destroyed before the fixture's debugger, which must not keep a
    // pointer to them.
    debugger.SetSymbols(nullptr);
}

TEST_F(KalWindow, RedrawOfGarbageMemoryStaysWithinOneBudget)
{
    // A secondary whose string's length wraps round memory back to the
    // secondary (so it contains itself at every level) is the next object
    // and every pair of a 20000-pair local environment.
    constexpr uint32_t Secondary = 0xC0000, Docol = 0x02D9D, Docstr = 0x02A2C, Semi = 0x0312B;
    // The environment takes 10 * 20001 nibbles from 83000 and ends at B3D4A, so it does not run
    // into the secondary at C0000.
    constexpr uint32_t Rsktop = 0x80600, Tempenv = 0x80702, Env = 0x83000, Pairs = 20000;
    for (auto [name, address] : {std::pair{"DOCOL", Docol}, {"DOCSTR", Docstr}, {"SEMI", Semi},
                                 {"RSKTOP", Rsktop}, {"TEMPENV", Tempenv}})
        Symbols.Add(new TEntry(name, int32_t(address), 0));
    Symbols.SortByAddress();
    FakeBackend* backend = nullptr;
    debugger.SetBackendFactory(3, [&backend](const QString&, TLDebHooks hooks) {
        auto fake = std::make_unique<FakeBackend>(std::move(hooks));
        backend = fake.get();
        return std::unique_ptr<TLDeb>(std::move(fake));
    });
    debugger.SetEmulator(3);
    ASSERT_NE(backend, nullptr);
    backend->putWord(Secondary, Docol);
    backend->putWord(Secondary + 5, Docstr);
    // The length word at C000A plus FFFF6 gives 1C0000, which wraps to C0000, the secondary's own
    // start.
    backend->putWord(Secondary + 10, 0x100000 - 10);
    backend->putWord(Rsktop + 60, Secondary);   // the next object
    backend->putWord(Tempenv, Env);
    backend->putWord(Env, 10 * (Pairs + 1));
    // Starts at 1 because the first 10 nibbles are the header with size and protection.
    for (uint32_t k = 1; k <= Pairs; ++k) {
        backend->putWord(Env + 10 * k, Secondary);
        backend->putWord(Env + 10 * k + 5, Secondary);
    }

    TTKalDebForm window;
    window.UpdatePrologTable();
    window.Button5Click();   // Redraw

    const QString next = window.Memo2->toPlainText();
    // Shows that the walk really went into the secondary and its string, so the limits below are
    // not met by an empty text.
    EXPECT_TRUE(next.startsWith(QStringLiteral(":: \""))) << next.left(20).toStdString();
    EXPECT_LE(next.size(), KalMaxLineText + 3 * KalMaxNesting + 16);
    // The next object's text and the locals list are added up together, since one redraw has a
    // single budget for both.
    qsizetype total = next.size();
    for (int i = 0; i < window.ListBox4->count(); ++i)
        total += window.ListBox4->item(i)->text().size();
    // The list must stay long even when the budget is spent; a list broken off early would meet
    // the limit below without testing it.
    EXPECT_GT(window.ListBox4->count(), int(Pairs) / 2);
    // The 32 characters a line allow for its own frame and the cut marks, which come on top of the
    // budget.
    EXPECT_LE(total, KalRefreshTextLimit + qsizetype(window.ListBox4->count()) * 32);
}
