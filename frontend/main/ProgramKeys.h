#pragma once
// The main window's keys (its menus' and its hidden menu's) act from every
// window of the program, not only from the main window: a user who debugs in
// the KAL window presses F9 to build again or Ctrl+E to reach the editor
// without going back to the main window first.
//
// A window's own keys come first: a key that the window binds itself (its menus,
// its actions, its shortcuts) is not shared with it. The focused control comes
// first too: a text field keeps its editing keys (Ctrl+A selects all there).
// Modal dialogs share nothing, and neither do menus: a menu's popup is a
// window of its own, but its items are the owner's and stay as they are.
// Sharing only ever takes back what it lent. The emulators' windows also get
// the keys given for them alone (the source editor's breakpoint keys); the
// calculator's key map claims its own keys before any shortcut.

#include <QKeySequence>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>

class QAction;
class QWidget;

class ProgramKeySharing : public QObject {
public:
    // owner: the window whose keys are shared; it keeps them as they are.
    explicit ProgramKeySharing(QWidget* owner);

    // Keys that act from every window.
    void shareEverywhere(const QList<QAction*>& actions);
    // Keys that act from the emulators' windows only.
    void shareWithEmulators(const QList<QAction*>& actions);

    // Gives window the keys it may share now (also called when a window is activated).
    void offerTo(QWidget* window);

private:
    static void add(QList<QPointer<QAction>>& list, const QList<QAction*>& actions);
    void offerActive();
    bool isShared(const QAction* action) const;
    QList<QKeySequence> ownKeys(const QWidget& window) const;
    void lend(QWidget& window, QAction& action);
    void takeBack(QWidget& window, QAction& action);

    QWidget* owner_;
    QList<QPointer<QAction>> everywhere_;
    QList<QPointer<QAction>> emulatorsOnly_;
    // What each window holds of the shared keys because sharing gave it.
    QHash<const QWidget*, QList<QPointer<QAction>>> lent_;
};
