#include "ProgramKeys.h"

#include "EditorKeys.h"
#include "EmulatorWindows.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QShortcut>
#include <QWidget>
#include <QWindow>

namespace {

// A window of the program that may act on the shared keys: not a popup or a
// tooltip, and not a modal dialog (a box or a file dialog must not start a build).
bool TakesSharedKeys(const QWidget& window)
{
    const Qt::WindowType type = window.windowType();
    if (type != Qt::Window && type != Qt::Dialog && type != Qt::Tool)
        return false;
    if (window.windowModality() != Qt::NonModal)
        return false;
    const auto* dialog = qobject_cast<const QDialog*>(&window);
    return !dialog || !dialog->isModal();
}

bool Overlaps(const QAction& action, const QList<QKeySequence>& keys)
{
    for (const QKeySequence& key : action.shortcuts())
        if (keys.contains(key))
            return true;
    return false;
}

} // namespace

ProgramKeySharing::ProgramKeySharing(QWidget* owner) : QObject(owner), owner_(owner)
{
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now)
            offerTo(now->window());
    });
    // A window whose controls take no focus (the first emulator's) is only activated.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* now) {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (now && window->windowHandle() == now)
                offerTo(window);
    });
}

void ProgramKeySharing::add(QList<QPointer<QAction>>& list, const QList<QAction*>& actions)
{
    for (QAction* action : actions)
        if (action && !list.contains(action))
            list.append(action);
}

void ProgramKeySharing::shareEverywhere(const QList<QAction*>& actions)
{
    add(everywhere_, actions);
    offerActive();
}

void ProgramKeySharing::shareWithEmulators(const QList<QAction*>& actions)
{
    add(emulatorsOnly_, actions);
    offerActive();
}

void ProgramKeySharing::offerActive()
{
    if (QWidget* active = QApplication::activeWindow())
        offerTo(active);
}

bool ProgramKeySharing::isShared(const QAction* action) const
{
    return everywhere_.contains(action) || emulatorsOnly_.contains(action);
}

QList<QKeySequence> ProgramKeySharing::ownKeys(const QWidget& window) const
{
    // The window's actions and those of everything inside it (menus, buttons,
    // fields), and its shortcuts; not the keys shared with it.
    QList<QKeySequence> keys;
    auto collect = [&](const QAction* action) {
        if (!isShared(action))
            keys += action->shortcuts();
    };
    for (const QAction* action : window.actions())
        collect(action);
    for (const QAction* action : window.findChildren<QAction*>())
        collect(action);
    for (const QWidget* inside : window.findChildren<QWidget*>())
        for (const QAction* action : inside->actions())
            collect(action);
    for (const QShortcut* shortcut : window.findChildren<QShortcut*>())
        keys += shortcut->keys();
    return keys;
}

void ProgramKeySharing::lend(QWidget& window, QAction& action)
{
    if (window.actions().contains(&action))
        return; // the window holds it already, lent or its own
    if (!lent_.contains(&window)) {
        // The address may be reused by a window made later.
        connect(&window, &QObject::destroyed, this, [this, at = &window] { lent_.remove(at); });
    }
    lent_[&window].append(&action);
    window.addAction(&action);
}

void ProgramKeySharing::takeBack(QWidget& window, QAction& action)
{
    auto entry = lent_.find(&window);
    if (entry == lent_.end() || !entry->contains(&action))
        return; // never lent: the window's own item, or a menu's, stays
    entry->removeAll(&action);
    window.removeAction(&action);
}

void ProgramKeySharing::offerTo(QWidget* window)
{
    // A menu's popup (or a torn-off menu, a tool window) is never touched:
    // its items are its owner's.
    if (!window || window == owner_ || !window->isWindow() || qobject_cast<QMenu*>(window))
        return;
    const bool takes = TakesSharedKeys(*window);
    const bool emulator = IsEmulatorWindow(window);
    // A key the window has bound itself since is taken back: two actions on
    // one key in one window would both go silent.
    const QList<QKeySequence> own = ownKeys(*window);
    auto offer = [&](const QList<QPointer<QAction>>& actions, bool wanted) {
        for (const QPointer<QAction>& action : actions) {
            if (!action || OwnerWindow(*action) == window)
                continue; // the window's own action stays as it is
            if (wanted && takes && !Overlaps(*action, own))
                lend(*window, *action);
            else
                takeBack(*window, *action);
        }
    };
    offer(everywhere_, true);
    offer(emulatorsOnly_, emulator);
}
