#pragma once
// Which of the editor control's own key bindings stay.
//
// The program's keys win: a binding on a key that the program gives a meaning
// (the main window's hidden menu, the source editor's menus, Tab and the
// editor keys of the options page) is removed, so the key does what the
// program says, or nothing where the program's key acts in another window.
// A binding that changes the text on a key that no menu of the program and no
// text field of the desktop uses (Ctrl+D duplicating a line, Ctrl+T swapping
// lines, case changes, ...) is removed too: such a key must never edit a
// source unseen. A key that edits stays only for the command it stands for
// everywhere, whatever the window system lists. Movement, selection and view
// keys stay. Every key of that fixed table acts, bound by the table where the
// control's defaults lack it (redo on Alt+Shift+Backspace, as the options
// page says, and Ctrl+Shift+Z).

#include <Qsci/qscicommand.h>

#include <QKeyCombination>
#include <vector>

class QAction;
class QWidget;
class QsciCommandSet;

// The keys the program uses in or for the source editor.
const std::vector<QKeyCombination>& ProgramEditorKeys();
// The keys on which a text-changing command keeps the editor's binding: those
// every text field of the desktop uses for that same command (Delete on Del,
// Paste on Ctrl+V and Shift+Ins, ...); none for the other commands.
const std::vector<QKeyCombination>& KeptEditingKeys(QsciCommand::Command command);
bool IsKeptEditingKey(QsciCommand::Command command, QKeyCombination key);
// The window an action belongs to (its nearest widget's), none for an action without one.
const QWidget* OwnerWindow(const QAction& action);
// Whether action is a key that another window lends to window (the main
// window's keys act from every window): such a key yields to a key the
// editor control binds itself, where the window's own keys come first.
bool IsBorrowedKey(const QAction& action, const QWidget& window);
// Whether the command changes the text.
bool ChangesText(QsciCommand::Command command);

enum class BindingFate {
    Kept,
    GivenToProgram,    // the key is the program's
    RemovedEditing,    // it would change the text on a key nobody expects to
};
// What becomes of the default binding of command on key (a QsciCommand key code).
BindingFate FateOfBinding(QsciCommand::Command command, int key);
// A key of the fixed table and the command it stands for.
struct TableKey {
    QsciCommand::Command command;
    QKeyCombination key;
};
// The key as the editor control tells it from others (Enter is Return to it).
QKeyCombination SameKeyForTheEditor(QKeyCombination key);
// Removes the bindings that do not stay, then binds every key of the fixed
// table that no command acts on to its command, in the command's free places
// (key, then alternate key). The table's keys left without a place are
// returned: the control acts on them itself.
std::vector<TableKey> ApplyEditorKeyRules(QsciCommandSet& commands);
