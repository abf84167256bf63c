/*
 * Finds the emulators' windows by object name among the application's top-level widgets, brings
 * the visible one forward, and adds shared actions to such a window when it gains the focus. Both
 * focus signals and share end in focusChanged, which ignores other windows. Actions are only ever
 * added here, not withdrawn.
 */
#include "EmulatorWindows.h"

#include <QAction>
#include <QApplication>
#include <QWidget>
#include <QWindow>

namespace {
// The object names the emulators give their windows.
const char* const kEmulatorWindowNames[] = {"LumoWindow", "QuillEmuWindow"};
} // namespace

bool IsEmulatorWindow(const QWidget* window)
{
    if (!window || !window->isWindow())
        return false;
    for (const char* name : kEmulatorWindowNames)
        if (window->objectName() == QLatin1String(name))
            return true;
    return false;
}

QWidget* ShownEmulatorWindow()
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (IsEmulatorWindow(window) && window->isVisible())
            return window;
    return nullptr;
}

bool BringEmulatorWindowForward()
{
    QWidget* window = ShownEmulatorWindow();
    if (!window)
        return false;
    // A minimized window still counts as visible, so it can arrive here; raising alone would not
    // restore it.
    if (window->isMinimized())
        window->showNormal();
    window->raise();
    window->activateWindow();
    return true;
}

EmulatorKeySharing::EmulatorKeySharing(QObject* parent) : QObject(parent)
{
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { focusChanged(now); });
    // A window whose controls take no focus (the first emulator's) is only activated.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* now) {
        // The signal gives a QWindow, so the widget that owns it is looked up by its handle.
        for (QWidget* window : QApplication::topLevelWidgets())
            if (now && window->windowHandle() == now)
                focusChanged(window);
    });
}

void EmulatorKeySharing::share(const QList<QAction*>& actions)
{
    for (QAction* action : actions)
        if (action && !actions_.contains(action))
            actions_.append(action);
    // A window that already has the focus sends no new signal, so it gets the added actions now.
    if (QWidget* focus = QApplication::focusWidget())
        focusChanged(focus);
}

void EmulatorKeySharing::focusChanged(QWidget* now)
{
    QWidget* window = now ? now->window() : nullptr;
    if (!IsEmulatorWindow(window))
        return;
    // A widget holds each action once: adding again changes nothing.
    for (const QPointer<QAction>& action : actions_)
        if (action)
            window->addAction(action);
}
