#include "EditorKeys.h"

#include <Qsci/qscicommandset.h>

#include <QAction>
#include <QWidget>
#include <algorithm>
#include <map>

namespace {

QKeyCombination combination(int key)
{
    return QKeyCombination::fromCombined(key);
}

} // namespace

const std::vector<QKeyCombination>& ProgramEditorKeys()
{
    static const std::vector<QKeyCombination> keys = {
        // The main window's hidden menu.
        Qt::CTRL | Qt::Key_O, Qt::Key_F9, Qt::SHIFT | Qt::CTRL | Qt::Key_F9, Qt::CTRL | Qt::ALT | Qt::Key_O,
        Qt::CTRL | Qt::ALT | Qt::Key_S, Qt::CTRL | Qt::ALT | Qt::Key_P, Qt::CTRL | Qt::ALT | Qt::Key_A,
        Qt::Key_F7, Qt::Key_F8, Qt::CTRL | Qt::Key_N, Qt::CTRL | Qt::ALT | Qt::Key_N, Qt::CTRL | Qt::ALT | Qt::Key_I,
        // The source editor's menus.
        Qt::CTRL | Qt::Key_S, Qt::CTRL | Qt::Key_L, Qt::CTRL | Qt::Key_F4, Qt::CTRL | Qt::Key_F,
        Qt::CTRL | Qt::Key_R, Qt::CTRL | Qt::Key_F3, Qt::Key_F3, Qt::CTRL | Qt::Key_G, Qt::CTRL | Qt::Key_U,
        Qt::ALT | Qt::Key_B, Qt::Key_F5, Qt::Key_F6, Qt::CTRL | Qt::ALT | Qt::Key_R, Qt::CTRL | Qt::Key_F9,
        // Ctrl+Tab and Ctrl+Shift+Tab change tabs (Tab itself the window takes before any binding).
        Qt::CTRL | Qt::Key_Tab, Qt::CTRL | Qt::SHIFT | Qt::Key_Tab, Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab,
        // Completion and templates.
        Qt::CTRL | Qt::Key_Space, Qt::SHIFT | Qt::Key_Space,
    };
    return keys;
}

const QWidget* OwnerWindow(const QAction& action)
{
    for (const QObject* owner = action.parent(); owner; owner = owner->parent())
        if (owner->isWidgetType())
            return static_cast<const QWidget*>(owner)->window();
    return nullptr;
}

bool IsBorrowedKey(const QAction& action, const QWidget& window)
{
    const QWidget* owner = OwnerWindow(action);
    return owner && owner != window.window();
}

const std::vector<QKeyCombination>& KeptEditingKeys(QsciCommand::Command command)
{
    // Fixed, not the platform's lists of standard keys: those differ from one
    // window system to another (one lists Ctrl+D for Delete), and the editor
    // must edit on the same keys wherever it runs. Undo and redo on
    // Alt+Backspace and Alt+Shift+Backspace are also named by the editor's
    // options page; Tab and Shift+Tab indent where no window takes them first.
    // A command's first two keys are the ones its keystroke row shows.
    static const std::map<QsciCommand::Command, std::vector<QKeyCombination>> kept = {
        {QsciCommand::Delete, {QKeyCombination(Qt::Key_Delete)}},
        {QsciCommand::DeleteBack, {QKeyCombination(Qt::Key_Backspace), Qt::SHIFT | Qt::Key_Backspace}},
        {QsciCommand::DeleteWordLeft, {Qt::CTRL | Qt::Key_Backspace}},
        {QsciCommand::DeleteWordRight, {Qt::CTRL | Qt::Key_Delete}},
        {QsciCommand::SelectionCut, {Qt::CTRL | Qt::Key_X, Qt::SHIFT | Qt::Key_Delete}},
        {QsciCommand::Paste, {Qt::CTRL | Qt::Key_V, Qt::SHIFT | Qt::Key_Insert}},
        {QsciCommand::Undo, {Qt::CTRL | Qt::Key_Z, Qt::ALT | Qt::Key_Backspace}},
        {QsciCommand::Redo, {Qt::CTRL | Qt::Key_Y, Qt::ALT | Qt::SHIFT | Qt::Key_Backspace, Qt::CTRL | Qt::SHIFT | Qt::Key_Z}},
        {QsciCommand::Newline, {QKeyCombination(Qt::Key_Return), Qt::SHIFT | Qt::Key_Return, QKeyCombination(Qt::Key_Enter)}},
        {QsciCommand::Tab, {QKeyCombination(Qt::Key_Tab)}},
        {QsciCommand::Backtab, {Qt::SHIFT | Qt::Key_Tab, Qt::SHIFT | Qt::Key_Backtab}},
    };
    static const std::vector<QKeyCombination> none;
    const auto found = kept.find(command);
    return found == kept.end() ? none : found->second;
}

bool IsKeptEditingKey(QsciCommand::Command command, QKeyCombination key)
{
    const auto& keys = KeptEditingKeys(command);
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

bool ChangesText(QsciCommand::Command command)
{
    switch (command) {
    case QsciCommand::Delete:
    case QsciCommand::DeleteBack:
    case QsciCommand::DeleteBackNotLine:
    case QsciCommand::DeleteWordLeft:
    case QsciCommand::DeleteWordRight:
    case QsciCommand::DeleteWordRightEnd:
    case QsciCommand::DeleteLineLeft:
    case QsciCommand::DeleteLineRight:
    case QsciCommand::LineDelete:
    case QsciCommand::LineCut:
    case QsciCommand::LineTranspose:
    case QsciCommand::LineDuplicate:
    case QsciCommand::MoveSelectedLinesUp:
    case QsciCommand::MoveSelectedLinesDown:
    case QsciCommand::SelectionDuplicate:
    case QsciCommand::SelectionLowerCase:
    case QsciCommand::SelectionUpperCase:
    case QsciCommand::SelectionCut:
    case QsciCommand::Paste:
    case QsciCommand::Newline:
    case QsciCommand::Formfeed:
    case QsciCommand::Tab:
    case QsciCommand::Backtab:
    case QsciCommand::Undo:
    case QsciCommand::Redo:
    case QsciCommand::ReverseLines:
        return true;
    default:
        return false;
    }
}

BindingFate FateOfBinding(QsciCommand::Command command, int key)
{
    if (key == 0)
        return BindingFate::Kept;
    const QKeyCombination pressed = combination(key);
    const auto& program = ProgramEditorKeys();
    if (std::find(program.begin(), program.end(), pressed) != program.end())
        return BindingFate::GivenToProgram;
    if (ChangesText(command) && !IsKeptEditingKey(command, pressed))
        return BindingFate::RemovedEditing;
    return BindingFate::Kept;
}

QKeyCombination SameKeyForTheEditor(QKeyCombination key)
{
    // Scintilla reads Enter as Return and Backtab as Shift+Tab.
    if (key.key() == Qt::Key_Enter)
        return QKeyCombination(key.keyboardModifiers() & ~Qt::KeypadModifier, Qt::Key_Return);
    if (key.key() == Qt::Key_Backtab)
        return QKeyCombination(key.keyboardModifiers() | Qt::ShiftModifier, Qt::Key_Tab);
    return key;
}

namespace {

bool sameKey(int bound, QKeyCombination key)
{
    return bound != 0 && SameKeyForTheEditor(combination(bound)) == SameKeyForTheEditor(key);
}

// Whether any command of the set acts on key.
bool anyCommandOn(QsciCommandSet& commands, QKeyCombination key)
{
    for (const QsciCommand* command : commands.commands())
        if (sameKey(command->key(), key) || sameKey(command->alternateKey(), key))
            return true;
    return false;
}

} // namespace

std::vector<TableKey> ApplyEditorKeyRules(QsciCommandSet& commands)
{
    for (QsciCommand* command : commands.commands()) {
        // The alternate key first: clearing the key may move the alternate up.
        if (FateOfBinding(command->command(), command->alternateKey()) != BindingFate::Kept)
            command->setAlternateKey(0);
        if (FateOfBinding(command->command(), command->key()) != BindingFate::Kept)
            command->setKey(0);
    }
    // The table's keys act, also those the control does not bind by itself
    // (Redo has only Ctrl+Y there).
    std::vector<TableKey> beyond;
    for (QsciCommand* command : commands.commands())
        for (const QKeyCombination key : KeptEditingKeys(command->command())) {
            if (anyCommandOn(commands, key))
                continue;
            if (command->key() == 0)
                command->setKey(key.toCombined());
            else if (command->alternateKey() == 0)
                command->setAlternateKey(key.toCombined());
            else
                beyond.push_back({command->command(), key});
        }
    return beyond;
}
