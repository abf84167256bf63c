// The program's windows on the screen: every item and key that shows a window
// brings it back when the user had minimised it; at their first open the
// windows fit the screen, frame included; and a damaged settings file leaves
// every window readable and on the screen.

#include "EditorControl.h"
#include "EditorOptions.h"
#include "FBreakPointChoice.h"
#include "FRamView.h"
#include "FTxtEval.h"
#include "MenuWalk.h"
#include "ProgramOnScreen.h"
#include "QtTestApp.h"
#include "Settings.h"
#include "SourceEditForm.h"
#include "UFProject.h"
#include "UnResolved.h"
#include "emuDebugForm.h"
#include "kaldebform.h"
#include "mainform.h"
#include "mapnebra.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <vector>

namespace {

class WindowsOnScreen : public ProgramOnScreen {
protected:
    void TearDown() override
    {
        TEditorOptions::instance().Restart();  // the next test starts from the defaults
        ProgramOnScreen::TearDown();
    }

    // The items of the main window that show a window, with the window each shows.
    struct Shows {
        QAction* item;
        QWidget* (*window)();
    };
    static std::vector<Shows> showingItems()
    {
        return {
            {FMainForm->Editor1, [] { return static_cast<QWidget*>(SourceLevelForm); }},
            {FMainForm->Entrypoints1, [] { return static_cast<QWidget*>(RefError); }},
            {FMainForm->ViewProject1, [] { return static_cast<QWidget*>(FProject); }},
            {FMainForm->DebuggerASM1, [] { return static_cast<QWidget*>(DebugF); }},
            {FMainForm->DebuggerKAL1, [] { return static_cast<QWidget*>(TKalDebForm); }},
            {FMainForm->MemoryMap1, [] { return static_cast<QWidget*>(MemoryView); }},
            {FMainForm->Breakpoints1, [] { return static_cast<QWidget*>(BreakPointChoice); }},
            {FMainForm->FilesLoading1, [] { return static_cast<QWidget*>(FMapNebra); }},
            {FMainForm->TextExec1, [] { return static_cast<QWidget*>(TTextExec); }},
        };
    }

    // Every window the main window's items open, opened, and each one's frame on the screen.
    static std::vector<QWidget*> openEveryWindow()
    {
        std::vector<QWidget*> windows{FMainForm};
        for (const Shows& shows : showingItems()) {
            shows.item->trigger();
            windows.push_back(shows.window());
        }
        for (QWidget* window : windows) {
            EXPECT_TRUE(window && QTest::qWaitForWindowExposed(window));
            waitForFrame(*window);
        }
        return windows;
    }

    // Under a window manager the frame comes a moment after the window.
    static void waitForFrame(QWidget& window)
    {
        if (QGuiApplication::platformName() == QLatin1String("xcb"))
            (void)QTest::qWaitFor([&] { return !window.windowHandle()->frameMargins().isNull(); });
        QApplication::processEvents();
    }

    static std::string nameOf(const QWidget& window)
    {
        return window.objectName().toStdString();
    }

    static QRect availableArea(const QWidget& window)
    {
        const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
        return screen->availableGeometry();
    }

    // Whether the whole window, frame included, lies on its screen: it gets
    // there a moment after its first show.
    static bool fitsTheScreen(const QWidget& window)
    {
        return QTest::qWaitFor([&] { return availableArea(window).contains(window.frameGeometry()); });
    }
};

TEST_F(WindowsOnScreen, EveryItemAndKeyThatShowsAWindowBringsItBackFromMinimised)
{
    start();
    for (const Shows& shows : showingItems()) {
        shows.item->trigger();
        QWidget* window = shows.window();
        ASSERT_TRUE(window) << shows.item->text().toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        const QKeySequence key = shows.item->shortcut();
        for (const bool byKey : {false, true}) {
            if (byKey && key.isEmpty())
                continue;
            SCOPED_TRACE(shows.item->text().toStdString() + (byKey ? " by its key" : " from the menu"));
            window->showMinimized();
            ASSERT_TRUE(QTest::qWaitFor([&] { return window->isMinimized(); }));
            if (byKey) {
                ASSERT_TRUE(menuwalk::Activate(*FMainForm));
                QTest::keyClick(FMainForm, key[0].key(), key[0].keyboardModifiers());
            } else {
                shows.item->trigger();
            }
            EXPECT_TRUE(QTest::qWaitFor([&] { return !window->isMinimized() && window->isActiveWindow(); }))
                << "minimised " << window->isMinimized() << ", active " << window->isActiveWindow();
        }
    }
}

TEST_F(WindowsOnScreen, AtTheirFirstOpenTheWindowsFitTheScreenFrameIncluded)
{
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        GTEST_SKIP() << "a screen with a window manager's frames: the test's run under X";
    start();
    for (QWidget* window : openEveryWindow()) {
        EXPECT_TRUE(fitsTheScreen(*window))
            << nameOf(*window) << ": frame " << window->frameGeometry().x() << "," << window->frameGeometry().y() << " "
            << window->frameGeometry().width() << "x" << window->frameGeometry().height() << " on "
            << availableArea(*window).width() << "x" << availableArea(*window).height();
    }
}

TEST_F(WindowsOnScreen, ADamagedSettingsFileLeavesEveryWindowReadableAndOnTheScreen)
{
    // Each window with numbers far out of range, as a hand edit or a broken disk leaves them.
    const char* const names[] = {"FMainForm", "DebugF", "MemoryView", "TKalDebForm", "BreakPointChoice",
                                 "RefError", "SourceLevelForm", "FProject", "FMapNebra", "TTextExec"};
    bool inPixels = false;
    for (const char* name : names) {
        SettingsKey key(QString::fromLatin1(name));
        key.writeInteger(QStringLiteral("FontSize"), inPixels ? -99999 : 99999);
        key.writeInteger(QStringLiteral("Left"), 2147483647);
        key.writeInteger(QStringLiteral("Top"), -2147483647);
        key.writeInteger(QStringLiteral("Width"), 99999);
        key.writeInteger(QStringLiteral("Height"), -99999);
        inPixels = !inPixels;
    }
    SettingsKey edition(QStringLiteral("edition"));
    edition.writeInteger(QStringLiteral("fsize"), 99999);
    edition.writeInteger(QStringLiteral("REdge"), -99999);
    settings.reopen();

    start();
    const auto readable = [](const QFont& font) {
        const int size = font.pixelSize() > 0 ? font.pixelSize() : font.pointSize();
        return size >= Settings::kSmallestFontSize && size <= Settings::kLargestFontSize;
    };
    for (QWidget* window : openEveryWindow()) {
        SCOPED_TRACE(nameOf(*window));
        EXPECT_TRUE(readable(window->font())) << window->font().pointSize() << "pt " << window->font().pixelSize() << "px";
        const QRect area = availableArea(*window);
        EXPECT_TRUE(area.intersects(window->frameGeometry()));
        EXPECT_LE(window->width(), area.width());
        EXPECT_LE(window->height(), area.height());
    }
    SourceLevelForm->PageControl1->LoadSettings();
    EXPECT_EQ(TEditorOptions::instance().settings().fontSize, TEditorSettings().fontSize);
    EXPECT_EQ(TEditorOptions::instance().settings().rightEdge, TEditorSettings().rightEdge);
}

} // namespace
