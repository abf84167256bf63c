#pragma once
// A window's menus as the user meets them: opened from the menu bar or by a
// right click, looked at and closed again, and its keys pressed in it. The
// popups are real windows: they are shown, take the activation and go, so
// whatever follows the focus from window to window sees them.

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QShortcutEvent>
#include <QTest>
#include <QTimer>

#include <functional>
#include <utility>
#include <vector>

namespace menuwalk {

// What a menu shows, item by item: "caption" or "caption<Tab>key", "-" for a
// separator; hidden items are left out.
inline QStringList ShownItems(const QMenu& menu)
{
    QStringList items;
    for (const QAction* item : menu.actions()) {
        if (!item->isVisible())
            continue;
        if (item->isSeparator()) {
            items << QStringLiteral("-");
            continue;
        }
        QString line = item->text();
        if (!item->shortcut().isEmpty())
            line += QLatin1Char('\t') + item->shortcut().toString(QKeySequence::PortableText);
        items << line;
    }
    return items;
}

// The menus of the window's menu bar that the user can open, by title.
inline std::vector<std::pair<QString, QMenu*>> BarMenus(QWidget& window)
{
    std::vector<std::pair<QString, QMenu*>> menus;
    for (QMenuBar* bar : window.findChildren<QMenuBar*>())
        for (QAction* title : bar->actions())
            if (title->menu() && title->isVisible())
                menus.emplace_back(title->text(), title->menu());
    return menus;
}

inline bool Activate(QWidget& window)
{
    window.show();
    window.raise();
    // A window manager may pass over a request that comes while another
    // window of the program is still coming up: the user would click again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        window.activateWindow();
        if (QTest::qWaitForWindowActive(&window, 1000))
            return true;
    }
    return false;
}

// Waits until the popup is on the screen and holds the activation (as the
// window system gives it), then closes it as Escape would.
inline bool SeenAndClosed(QMenu& menu)
{
    const bool seen = QTest::qWaitFor([&] {
        return menu.isVisible() && QApplication::activePopupWidget() == &menu && menu.windowHandle() &&
               QGuiApplication::focusWindow() == menu.windowHandle();
    });
    QApplication::processEvents();
    menu.hide();
    const bool closed = QTest::qWaitFor([&] { return !menu.isVisible(); });
    QApplication::processEvents();
    return seen && closed;
}

// Opens the menu from the window's menu bar, as a click on its title does, and closes it.
inline bool OpenFromBar(QWidget& window, QMenu& menu)
{
    if (!Activate(window))
        return false;
    for (QMenuBar* bar : window.findChildren<QMenuBar*>())
        if (bar->actions().contains(menu.menuAction())) {
            bar->setActiveAction(menu.menuAction());
            const bool done = SeenAndClosed(menu);
            bar->setActiveAction(nullptr);
            return done;
        }
    return false;
}

// Right click on the window: the items of the menu that opens (held open by
// exec or not), or nothing when none opens.
inline QStringList ContextMenuOf(QWidget& window)
{
    if (!Activate(window))
        return {};
    QStringList items;
    bool done = false;
    QTimer poll;
    poll.setInterval(10);
    int polls = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        const bool focused = menu->windowHandle() && QGuiApplication::focusWindow() == menu->windowHandle();
        // A menu that never gets the keys is closed all the same (and counts as none): a menu
        // held open by exec would otherwise hold the test for ever.
        if (focused || ++polls > 500) {
            if (focused)
                items = ShownItems(*menu);
            menu->hide();
            done = true;
            poll.stop();
        }
    });
    poll.start();
    const QPoint at(window.width() / 2, window.height() / 2);
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, window.mapToGlobal(at));
    QApplication::sendEvent(&window, &click);
    // A menu held open by exec is closed by now; one that popped up is still open.
    if (!done && qobject_cast<QMenu*>(QApplication::activePopupWidget()))
        (void)QTest::qWaitFor([&] { return done; });
    QApplication::processEvents();
    return items;
}

// Whether the key, pressed in the window with no text field focused, reaches
// the item (alone: two items on one key in one window reach nothing). The item
// does not run.
inline bool KeyReaches(QWidget& window, QAction& item)
{
    struct Catcher : QObject {
        bool reached = false;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() != QEvent::Shortcut)
                return false;
            reached = reached || !static_cast<QShortcutEvent*>(event)->isAmbiguous();
            return true;
        }
    } catcher;
    item.installEventFilter(&catcher);
    if (Activate(window)) {
        window.setFocus();
        const QKeyCombination key = item.shortcut()[0];
        QTest::keyClick(&window, key.key(), key.keyboardModifiers());
    }
    item.removeEventFilter(&catcher);
    return catcher.reached;
}

} // namespace menuwalk
