// The program at its start: the windows nobody opens are not built (the
// editor, the designer, the full-page editor, the About box, the entry-point
// browser, the module map, the evaluator, the register-difference view); each
// is built when the user first opens it, from its menu item, its key or another
// window, and when it was open at the last exit it opens again at start-up.

#include "AutoComplete.h"
#include "CpuCompare.h"
#include "EditorControl.h"
#include "EditorOptions.h"
#include "EditorServices.h"
#include "FBreakPointChoice.h"
#include "FInformEdit.h"
#include "FRamView.h"
#include "FTxtEval.h"
#include "InformEditFullPageEdit.h"
#include "ProgramOnScreen.h"
#include "Prompt.h"
#include "QtTestApp.h"
#include "Settings.h"
#include "SourceEditForm.h"
#include "UAbout.h"
#include "UDebugger.h"
#include "UFProject.h"
#include "UnResolved.h"
#include "emuDebugForm.h"
#include "mainform.h"
#include "mapnebra.h"
#include "WrappedLine.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QPointer>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

class ProgramStart : public ProgramOnScreen {
protected:
    // The windows that hold an editor control.
    static QSet<QWidget*> windowsWithEditors()
    {
        QSet<QWidget*> found;
        for (QWidget* window : QApplication::topLevelWidgets())
            for (TEditorControl* editor : window->findChildren<TEditorControl*>())
                found.insert(editor->window());
        return found;
    }
};

// A key the user presses in the main window's field.
void pressInMainWindow(Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    FMainForm->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(FMainForm));
    FMainForm->znCustomEdit1->setFocus();
    QTest::keyClick(FMainForm->znCustomEdit1, key, modifiers);
}

QWidget* ifShown(QWidget* window)
{
    return window && window->isVisible() ? window : nullptr;
}

// The modal window the action opens: it is closed again once seen.
QWidget* modalShownBy(const std::function<void()>& action)
{
    QPointer<QWidget> shown;
    QTimer::singleShot(0, [&shown] {
        shown = QApplication::activeModalWidget();
        if (shown)
            shown->close();
    });
    action();
    return shown;
}

TEST_F(ProgramStart, TheWindowsNobodyOpenedAreNotBuilt)
{
    start();
    EXPECT_EQ(SourceLevelForm, nullptr);
    EXPECT_EQ(IfEdit, nullptr);
    EXPECT_EQ(FIFullPageEdit, nullptr);
    EXPECT_EQ(About, nullptr);
    EXPECT_EQ(RefError, nullptr);
    EXPECT_EQ(FMapNebra, nullptr);
    EXPECT_EQ(TTextExec, nullptr);
    EXPECT_EQ(TextView, nullptr);
    // The editor controls are those of the main window and of the debugger's windows built at start-up.
    EXPECT_EQ(windowsWithEditors(), (QSet<QWidget*>{FMainForm, MemoryView, BreakPointChoice}));
}

TEST_F(ProgramStart, EachWindowIsBuiltAndShownWhenTheUserFirstOpensIt)
{
    start();
    struct Case {
        const char* window;
        std::function<QWidget*()> open;  // what the user does; answers the window it showed
    };
    const std::vector<Case> cases = {
        {"SourceLevelForm",
         [] {
             pressInMainWindow(Qt::Key_E, Qt::ControlModifier);
             return ifShown(SourceLevelForm);
         }},
        {"IfEdit",
         [] {
             SourceLevelForm->InformEdit1->trigger();
             return ifShown(IfEdit);
         }},
        {"RefError",
         [] {
             pressInMainWindow(Qt::Key_U, Qt::ControlModifier);
             return ifShown(RefError);
         }},
        {"FMapNebra",
         [] {
             FMainForm->FilesLoading1->trigger();
             return ifShown(FMapNebra);
         }},
        {"TTextExec",
         [] {
             FMainForm->TextExec1->trigger();
             return ifShown(TTextExec);
         }},
        {"TextView",
         [] {
             DebugF->Button7->click();  // "Cmp"
             return ifShown(TextView);
         }},
        // The modal ones last: the offscreen platform keeps a closed dialog the active window.
        {"FIFullPageEdit", [] { return modalShownBy([] { SourceLevelForm->Sumary1->trigger(); }); }},
        {"About", [] { return modalShownBy([] { FMainForm->About1->trigger(); }); }},
    };
    // The module map opened after a load knows that load's options.
    FMainForm->Options = QStringList{QStringLiteral("-V"), QStringLiteral("1"), QStringLiteral("table.lr")};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        QWidget* shown = c.open();
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->objectName(), QString::fromLatin1(c.window));
        // Its editor controls offer completion and templates, as those built at start-up.
        for (TEditorControl* editor : shown->findChildren<TEditorControl*>())
            EXPECT_EQ(editor->assist(), FMainForm) << editor->objectName().toStdString();
    }
    ASSERT_NE(FIFullPageEdit, nullptr);
    ASSERT_NE(About, nullptr);
    EXPECT_EQ(FMapNebra->Args, FMainForm->Options);
    // Asked again, the same windows: one of each.
    Needed(SourceLevelForm)->InformEdit1->trigger();
    EXPECT_EQ(QApplication::topLevelWidgets().count(IfEdit), 1);
}

TEST_F(ProgramStart, WhatNeedsTheEditorBuildsIt)
{
    struct Case {
        const char* what;
        std::function<void()> act;
        std::function<void()> check;
    };
    const std::vector<Case> cases = {
        {"a message of a load",
         [] { FMainForm->AddMessage(QStringLiteral("Unexisting entry x")); },
         [] {
             ASSERT_EQ(SourceLevelForm->ListBox1->count(), 1);
             EXPECT_EQ(SourceLevelForm->ListBox1->item(0)->text(), QStringLiteral("Unexisting entry x"));
         }},
        {"an address the debugger shows", [] { Debugger->ShowAddress(0x1000); }, [] {}},
        // An emulator's window shares the editor's F5 (set a breakpoint at the caret).
        {"F5 in an emulator's window",
         [] {
             QWidget emulator;
             emulator.setObjectName(QStringLiteral("LumoWindow"));
             emulator.show();
             emulator.activateWindow();
             ASSERT_TRUE(QTest::qWaitForWindowActive(&emulator));
             QTest::keyClick(&emulator, Qt::Key_F5);
         },
         [] { EXPECT_TRUE(SourceLevelForm->NoteLabel->text().startsWith(QStringLiteral("No code"))); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start();
        ASSERT_EQ(SourceLevelForm, nullptr);
        c.act();
        ASSERT_NE(SourceLevelForm, nullptr);
        c.check();
        // The editor took over the debugger's addresses.
        Debugger->ShowAddress(0x1000);
        EXPECT_EQ(QApplication::topLevelWidgets().count(SourceLevelForm), 1);
        windows.reset();
    }
}

// An editor made after start-up shares the main window's completion and
// templates, and the source editor's options store the main window's templates.
TEST_F(ProgramStart, EditorsMadeLaterShareTheMainWindowsTypingAids)
{
    start();
    TEditorControl later;
    InstallEditorServices(later);
    EXPECT_EQ(later.assist(), FMainForm);
    TSourceLevelForm& editor = *Needed(SourceLevelForm);
    FMainForm->znAutoComplete1->setAutoCompleteList(QStringLiteral("zz\r\n=x\r\n"));
    editor.PageControl1->SaveSettings();
    EXPECT_EQ(SettingsKey(QStringLiteral("SourceLevelForm")).readString(QStringLiteral("autocomplete"), QString()),
              QStringLiteral("zz\r\n=x\r\n"));
}

// The project window speaks through the main window: the project line, the
// build line, and the symbol loads of Reload and of every build.
TEST_F(ProgramStart, TheProjectWindowReportsOnTheMainWindow)
{
    start();
    QTemporaryDir dir;
    const QString project = dir.filePath(QStringLiteral("demo.vxp"));
    QFile file(project);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Main]\r\nlibrary=0\r\nLRFiles=-V 1 none.lr\r\n");
    file.close();

    FProject->LoadProject(project);
    EXPECT_EQ(FMainForm->ProjectInfo->text(), QStringLiteral("demo.vxp, program not found in RAM"));
    FMainForm->Options.clear();
    FProject->Button11Click();  // Reload
    EXPECT_EQ(FMainForm->Options, (QStringList{QStringLiteral("-V"), QStringLiteral("1"), QStringLiteral("none.lr")}));

    FProject->CloseProject();
    EXPECT_EQ(FMainForm->ProjectInfo->text(), QStringLiteral("No project open"));
    FProject->Buildproject1->trigger();
    EXPECT_EQ(FMainForm->BuildOutcome->text(),
              QStringLiteral("Build stopped: You must open a project (or create a new project) frst"));
}

TEST_F(ProgramStart, TheWindowsOpenAtTheLastExitOpenAgain)
{
    SettingsKey(QStringLiteral("SourceLevelForm")).writeBool(QStringLiteral("Visible"), true);
    SettingsKey(QStringLiteral("IfEdit")).writeBool(QStringLiteral("Visible"), true);
    SettingsKey(QStringLiteral("RefError")).writeBool(QStringLiteral("Visible"), true);
    start();
    for (QWidget* window : std::initializer_list<QWidget*>{SourceLevelForm, IfEdit, RefError}) {
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->isVisible()) << window->objectName().toStdString();
    }
    EXPECT_EQ(FIFullPageEdit, nullptr);
    EXPECT_EQ(About, nullptr);
    EXPECT_EQ(FMapNebra, nullptr);
}

// A window never built keeps its stored place and asks nothing at the exit.
TEST_F(ProgramStart, TheExitLeavesTheWindowsNeverBuiltAsStored)
{
    SettingsKey(QStringLiteral("IfEdit")).writeInteger(QStringLiteral("Left"), 123);
    start();
    EndProgramWhenMainWindowCloses();
    QTimer::singleShot(0, qApp, [] { FMainForm->close(); });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(prompt.shownTexts().isEmpty()) << prompt.shownTexts().join('\n').toStdString();
    EXPECT_EQ(SourceLevelForm, nullptr);
    EXPECT_EQ(IfEdit, nullptr);
    EXPECT_EQ(SettingsKey(QStringLiteral("IfEdit")).readInteger(QStringLiteral("Left"), 0), 123);
    EXPECT_FALSE(SettingsKey(QStringLiteral("SourceLevelForm")).valueExists(QStringLiteral("Visible")));
}

// Each window that keeps its place stores it at the exit under its own name,
// and opens again from there at the next start.
TEST_F(ProgramStart, EveryWindowKeepsItsPlaceUnderItsNameAndTheOpenOnesOpenAgain)
{
    start();
    const QStringList keepers{QStringLiteral("DebugF"), QStringLiteral("MemoryView"), QStringLiteral("TKalDebForm"),
                              QStringLiteral("BreakPointChoice"), QStringLiteral("RefError"),
                              QStringLiteral("SourceLevelForm"), QStringLiteral("FProject"), QStringLiteral("IfEdit"),
                              QStringLiteral("Speed")};
    Needed(RefError);
    Needed(SourceLevelForm);
    Needed(IfEdit);
    for (QWidget* window : QApplication::topLevelWidgets())
        if (keepers.contains(window->objectName()))
            window->show();
    EndProgramWhenMainWindowCloses();
    QTimer::singleShot(0, qApp, [] { FMainForm->close(); });
    EXPECT_EQ(QApplication::exec(), 0);
    for (const QString& name : keepers)
        EXPECT_TRUE(SettingsKey(name).readBool(QStringLiteral("Visible"), false)) << name.toStdString();

    windows.reset();
    start();
    for (QWidget* window : std::initializer_list<QWidget*>{RefError, SourceLevelForm, IfEdit}) {
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->isVisible()) << window->objectName().toStdString();
    }
}

} // namespace
