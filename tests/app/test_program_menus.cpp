// The whole program's menus and keys: every menu of every window, opened and
// closed as the user does, keeps its items and each item's key still acts in
// its window; and no editor control of the program gets back the text-changing
// bindings that the key rules took away, whatever the options read or applied.

#include "EditorControl.h"
#include "EditorOptions.h"
#include "FBreakPointChoice.h"
#include "FRamView.h"
#include "FInformEdit.h"
#include "InformEditFullPageEdit.h"
#include "MenuWalk.h"
#include "ProgramOnScreen.h"
#include "Prompt.h"
#include "QtTestApp.h"
#include "Settings.h"
#include "SourceEditForm.h"
#include "UFProject.h"
#include "emuDebugForm.h"
#include "kaldebform.h"
#include "mainform.h"

#include <Qsci/qscicommand.h>
#include <Qsci/qscicommandset.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QRegularExpression>
#include <QSet>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace {

using namespace menuwalk;

class ProgramMenus : public ProgramOnScreen {
protected:
    void TearDown() override
    {
        TEditorOptions::instance().Restart();  // the next test starts from the defaults
        ProgramOnScreen::TearDown();
    }

    // Every window the user can open from the menus, opened.
    static std::vector<QWidget*> openEveryWindow()
    {
        for (QAction* item : {FMainForm->Editor1, FMainForm->ViewProject1, FMainForm->DebuggerASM1,
                              FMainForm->DebuggerKAL1, FMainForm->MemoryMap1, FMainForm->Breakpoints1,
                              FMainForm->Entrypoints1, FMainForm->FilesLoading1, FMainForm->TextExec1})
            item->trigger();
        Needed(SourceLevelForm)->InformEdit1->trigger();
        std::vector<QWidget*> shown;
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible() && !qobject_cast<QMenu*>(window))
                shown.push_back(window);
        return shown;
    }
};

// The menus of the main window and the source editor as the user must find them.
std::map<QString, QStringList> expectedMenus(QWidget* window)
{
    if (window == FMainForm) {
        QStringList emulators{QStringLiteral("None")};
        if (FMainForm->QuillM1->isVisible())  // the second emulator's library is there
            emulators << QStringLiteral("QuillM\tCtrl+Alt+Y");
        emulators << QStringLiteral("Lumo\tCtrl+Alt+M") << QStringLiteral("-") << QStringLiteral("Text Execution");
        return {
            {QStringLiteral("Debugging"),
             {"Debugger ASM\tCtrl+A", "Debugger KAL\tCtrl+D", "Breakpoints\tCtrl+B", "Memory Map\tCtrl+M"}},
            {QStringLiteral("Project"), {"View Project\tCtrl+P", "Files Loading", "Entry points\tCtrl+U", "Editor\tCtrl+E"}},
            {QStringLiteral("Emulator"), emulators},
        };
    }
    if (window == SourceLevelForm)
        return {
            {QStringLiteral("File"),
             {"Save\tCtrl+S", "Open\tCtrl+O", "Save All\tCtrl+L", "Close\tCtrl+F4", "New\tCtrl+N", "Add to project",
              "Print"}},
            {QStringLiteral("Find"),
             {"Find\tCtrl+F", "Replace\tCtrl+R", "Replace All\tCtrl+F3", "Next\tF3", "Labels\tCtrl+G", "Back\tCtrl+U",
              "Find bracket\tAlt+B"}},
            {QStringLiteral("Breakpoints"), {"Asm Break\tF5", "Kal Break\tF6"}},
            {QStringLiteral("Attributes"), {"Visibles?"}},
            {QStringLiteral("Compilation"),
             {"Errors\tCtrl+Alt+R", "Built current file\tCtrl+F9", "Build project\tF9", "Summary"}},
        };
    return {};
}

// The items with a key in the window's menus, those of a hidden menu included.
std::vector<QAction*> keyedItems(QWidget& window)
{
    std::vector<QAction*> items;
    for (QMenuBar* bar : window.findChildren<QMenuBar*>())
        for (QAction* title : bar->actions())
            if (QMenu* menu = title->menu())
                for (QAction* item : menu->actions())
                    if (item->isVisible() && item->isEnabled() && !item->shortcut().isEmpty())
                        items.push_back(item);
    return items;
}

QString nameOf(const QWidget* window)
{
    return window->objectName().isEmpty() ? QString::fromLatin1(window->metaObject()->className()) : window->objectName();
}

TEST_F(ProgramMenus, OpeningAMenuKeepsItsItemsAndTheirKeys)
{
    start();
    const std::vector<QWidget*> windows = openEveryWindow();
    for (QWidget* window : {static_cast<QWidget*>(FMainForm), static_cast<QWidget*>(SourceLevelForm),
                            static_cast<QWidget*>(FProject), static_cast<QWidget*>(IfEdit),
                            static_cast<QWidget*>(DebugF), static_cast<QWidget*>(TKalDebForm)})
        ASSERT_NE(std::find(windows.begin(), windows.end(), window), windows.end()) << nameOf(window).toStdString();
    struct Seen {
        QWidget* window;
        QString title;
        QMenu* menu;
        QStringList items;
    };
    std::vector<Seen> menus;
    std::map<QWidget*, QStringList> contextMenus;
    std::vector<std::pair<QWidget*, std::vector<QAction*>>> keyed;
    for (QWidget* window : windows) {
        keyed.emplace_back(window, keyedItems(*window));
        for (const auto& [title, menu] : BarMenus(*window))
            menus.push_back({window, title, menu, ShownItems(*menu)});
        contextMenus[window] = ContextMenuOf(*window);
    }
    for (QWidget* window : {static_cast<QWidget*>(FMainForm), static_cast<QWidget*>(SourceLevelForm)}) {
        std::map<QString, QStringList> found;
        for (const Seen& seen : menus)
            if (seen.window == window)
                found[seen.title] = seen.items;
        EXPECT_EQ(found, expectedMenus(window)) << nameOf(window).toStdString();
    }
    EXPECT_FALSE(contextMenus[TKalDebForm].isEmpty()) << "the KAL window's panel menu";

    // Each menu opened twice; afterwards every menu still shows what it showed first.
    for (int round = 0; round < 2; ++round)
        for (const Seen& seen : menus) {
            SCOPED_TRACE((nameOf(seen.window) + QStringLiteral(" > ") + seen.title).toStdString());
            EXPECT_TRUE(OpenFromBar(*seen.window, *seen.menu));
            EXPECT_EQ(ShownItems(*seen.menu), seen.items);
        }
    for (const Seen& seen : menus)
        EXPECT_EQ(ShownItems(*seen.menu), seen.items) << (nameOf(seen.window) + " > " + seen.title).toStdString();
    for (const auto& [window, items] : contextMenus)
        EXPECT_EQ(ContextMenuOf(*window), items) << nameOf(window).toStdString();

    // Every item's key acts in its window, the hidden menu's too.
    for (const auto& [window, items] : keyed)
        for (QAction* item : items) {
            EXPECT_TRUE(KeyReaches(*window, *item))
                << nameOf(window).toStdString() << ": " << item->text().toStdString() << " "
                << item->shortcut().toString().toStdString();
        }
}

// Every item's key acts from its own window, with the window system's own
// key bindings in place (this one also runs under X, where opening menus by
// hand cannot be relied on).
TEST_F(ProgramMenus, EveryItemsKeyActsInItsWindow)
{
    start();
    for (QWidget* window : openEveryWindow())
        for (QAction* item : keyedItems(*window))
            EXPECT_TRUE(KeyReaches(*window, *item))
                << nameOf(window).toStdString() << ": " << item->text().toStdString() << " "
                << item->shortcut().toString().toStdString();
}

// A key that a caption names, as "Continue (F10)" in the CPU window, acts in
// that window: through the window's own action or one of the program's keys.
TEST_F(ProgramMenus, EveryKeyACaptionNamesActsInItsWindow)
{
    start();
    const QRegularExpression named(QStringLiteral("\\(((?:(?:Ctrl|Alt|Shift)\\+)*F\\d+|(?:Ctrl|Alt)\\+[^)]+)\\)$"));
    QStringList checked;
    for (QWidget* window : openEveryWindow())
        for (QAction* captioned : window->findChildren<QAction*>()) {
            const QRegularExpressionMatch match = named.match(captioned->text());
            if (!match.hasMatch())
                continue;
            const QKeySequence key(match.captured(1));
            const QString what = nameOf(window) + QStringLiteral(": ") + captioned->text();
            checked << what;
            ASSERT_TRUE(Activate(*window)) << what.toStdString();
            std::vector<QAction*> bound;
            std::vector<QAction*> candidates = keyedItems(*window);
            for (QAction* action : window->actions())
                candidates.push_back(action);
            for (QAction* action : candidates)
                if (!action->shortcuts().isEmpty() && action->shortcuts().first() == key)
                    bound.push_back(action);
            EXPECT_EQ(bound.size(), 1u) << what.toStdString();
            if (!bound.empty()) {
                EXPECT_TRUE(KeyReaches(*window, *bound.front())) << what.toStdString();
            }
        }
    EXPECT_TRUE(checked.contains(QStringLiteral("DebugF: Continue (F10)"))) << checked.join(u'\n').toStdString();
}

// Ctrl+D is the main window's "Debugger KAL" from every window: in the source
// editor and the designer's code editors it opens that window and leaves the
// text alone, whatever keys the window system lists for deleting.
TEST_F(ProgramMenus, CtrlDInTheCodeEditorsReachesTheKalWindowAndEditsNothing)
{
    start();
    openEveryWindow();
    std::vector<TEditorControl*> editors{SourceLevelForm->znEdit};
    for (TEditorControl* editor : IfEdit->findChildren<TEditorControl*>())
        if (editor->isVisible() && !editor->isReadOnly())
            editors.push_back(editor);
    ASSERT_GT(editors.size(), 1u) << "the designer shows a code editor";
    int reached = 0;
    QObject::connect(FMainForm->DebuggerKAL1, &QAction::triggered, FMainForm, [&] { ++reached; });
    for (TEditorControl* editor : editors) {
        SCOPED_TRACE((nameOf(editor->window()) + QStringLiteral(" ") + editor->objectName()).toStdString());
        ASSERT_TRUE(Activate(*editor->window()));
        editor->setFocus();
        editor->setLatin1Text("One\nTwo\n");
        editor->setSelection(0, 0, 0, 3);
        reached = 0;
        QTest::keyClick(editor, Qt::Key_D, Qt::ControlModifier);
        EXPECT_EQ(reached, 1);
        EXPECT_EQ(editor->latin1Text(), QByteArray("One\nTwo\n"));
    }
}

// The bindings of an editor control in force now.
QVector<TKeystroke> bindingsOf(TEditorControl& editor)
{
    QVector<TKeystroke> bindings;
    for (const QsciCommand* command : editor.standardCommands()->commands())
        bindings.append({static_cast<int>(command->command()), command->key(), command->alternateKey()});
    return bindings;
}

TEST_F(ProgramMenus, NoEditorControlEditsUnseenAfterTheOptionsAreReadAndApplied)
{
    // The user's own choice, stored: it stays while the rules hold for the rest.
    const int ctrlJ = (Qt::CTRL | Qt::Key_J).toCombined();
    SettingsKey(QStringLiteral("edition"))
        .writeString(QStringLiteral("keystrokes"), QStringLiteral("%1 %2 0").arg(int(QsciCommand::LineDown)).arg(ctrlJ));
    start();
    openEveryWindow();
    Needed(FIFullPageEdit);
    // The options read, as at the editor's first show in a program run.
    SourceLevelForm->PageControl1->LoadSettings();
    ASSERT_TRUE(TEditorOptions::instance().loaded());
    // An apply of the options page.
    SourceLevelForm->PageControl1->inpRightEdge->setValue(SourceLevelForm->PageControl1->inpRightEdge->value() + 1);

    // No window's item runs on the keys below: only the editors' own bindings act.
    struct Swallow : QObject {
        bool eventFilter(QObject*, QEvent* event) override { return event->type() == QEvent::Shortcut; }
    } swallow;
    for (QWidget* window : QApplication::topLevelWidgets())
        for (QAction* action : window->findChildren<QAction*>())
            action->installEventFilter(&swallow);

    struct Case {
        const char* what;
        QKeyCombination key;
        bool edits;
    };
    const Case cases[] = {
        {"Ctrl+D duplicates nothing", Qt::CTRL | Qt::Key_D, false},
        {"Ctrl+T swaps no lines", Qt::CTRL | Qt::Key_T, false},
        {"Ctrl+Shift+U changes no case", Qt::CTRL | Qt::SHIFT | Qt::Key_U, false},
        {"Ctrl+U changes no case", Qt::CTRL | Qt::Key_U, false},
        {"Ctrl+Shift+L deletes no line", Qt::CTRL | Qt::SHIFT | Qt::Key_L, false},
        {"Ctrl+L cuts no line", Qt::CTRL | Qt::Key_L, false},
        {"Ctrl+Shift+Backspace deletes nothing", Qt::CTRL | Qt::SHIFT | Qt::Key_Backspace, false},
        {"Ctrl+Shift+Delete deletes nothing", Qt::CTRL | Qt::SHIFT | Qt::Key_Delete, false},
        {"Backspace deletes", QKeyCombination(Qt::Key_Backspace), true},
    };
    QSet<QWidget*> windowsWithEditors;
    for (QWidget* window : QApplication::topLevelWidgets())
        for (TEditorControl* editor : window->findChildren<TEditorControl*>()) {
            windowsWithEditors.insert(window);
            const std::string where = (nameOf(window) + QStringLiteral(" ") + editor->objectName()).toStdString();
            const bool readOnly = editor->isReadOnly();
            editor->setReadOnly(false);
            for (const Case& c : cases) {
                SCOPED_TRACE(where + ": " + c.what);
                // "Two" selected; a one-line field keeps "One" and selects it.
                editor->setLatin1Text("One\nTwo\n");
                const QByteArray before = editor->latin1Text();
                const int line = editor->lines() > 1 ? 1 : 0;
                editor->setSelection(line, 0, line, 3);
                QTest::keyClick(editor, c.key.key(), c.key.keyboardModifiers());
                EXPECT_EQ(editor->latin1Text() != before, c.edits) << editor->latin1Text().toStdString();
            }
            editor->setReadOnly(readOnly);
        }
    // Every kind: the source editor's, the designer's, the full-page editor's and the one-line fields.
    for (QWidget* window : {static_cast<QWidget*>(SourceLevelForm), static_cast<QWidget*>(IfEdit),
                            static_cast<QWidget*>(FIFullPageEdit), static_cast<QWidget*>(FMainForm),
                            static_cast<QWidget*>(MemoryView), static_cast<QWidget*>(BreakPointChoice)})
        EXPECT_TRUE(windowsWithEditors.contains(window)) << nameOf(window).toStdString();

    // The editors that follow the options keep the user's choice, and the
    // options page lists the bindings in force.
    for (TEditorControl* editor : TEditorOptions::instance().editors()) {
        SCOPED_TRACE(editor->objectName().toStdString());
        EXPECT_EQ(editor->standardCommands()->find(QsciCommand::LineDown)->key(), ctrlJ);
    }
    const QVector<TKeystroke> inForce = bindingsOf(*SourceLevelForm->znEdit);
    QTreeWidget* list = SourceLevelForm->PageControl1->KeyCmdList;
    ASSERT_EQ(list->topLevelItemCount(), inForce.size());
    for (int row = 0; row < inForce.size(); ++row) {
        const int key = inForce[row].key;
        EXPECT_EQ(list->topLevelItem(row)->text(0), TEditorOptions::commandName(inForce[row].command));
        EXPECT_EQ(list->topLevelItem(row)->text(1),
                  key ? QKeySequence(key).toString(QKeySequence::NativeText) : QStringLiteral("<none>"))
            << list->topLevelItem(row)->text(0).toStdString();
    }
}

}  // namespace
