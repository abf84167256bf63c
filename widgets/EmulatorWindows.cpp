/*
 * Picks the emulators' windows out of the application's top-level widgets by object name. The
 * first visible one found is the one brought forward; a hidden one counts as none.
 */
#include "EmulatorWindows.h"

#include "WindowForward.h"

#include <QApplication>
#include <QWidget>

namespace {
// The object names the emulators give their windows.
const char* const kEmulatorWindowNames[] = {"LumoWindow", "QuillEmuWindow"};
} // namespace

bool IsEmulatorWindow(const QWidget* window)
{
    // Null is refused, and so is a child widget that bears one of the names.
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
    BringForward(*window);
    return true;
}
