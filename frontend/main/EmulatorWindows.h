#pragma once
// The emulators' own windows (the first emulator's, made inside its library,
// and the second's) as the rest of the program meets them: found by their
// object names, brought forward after a build has loaded something, and
// given the program's keys that the calculator's key map leaves free.

#include <QList>
#include <QObject>
#include <QPointer>

class QAction;
class QWidget;

// Whether window is one of the emulators' own windows.
bool IsEmulatorWindow(const QWidget* window);
// The emulator window on the screen, if any.
QWidget* ShownEmulatorWindow();
// Brings the emulator window forward with the keys going to it (the calculator
// then shows what was loaded and takes what the user types); false without one.
bool BringEmulatorWindowForward();

// Adds the program's key actions to every emulator window that takes the
// focus, so that they act there as in the window that owns them. A key that
// the calculator's key map takes stays the calculator's (the emulator windows
// claim those keys before any shortcut).
class EmulatorKeySharing : public QObject {
public:
    explicit EmulatorKeySharing(QObject* parent = nullptr);
    void share(const QList<QAction*>& actions);

private:
    void focusChanged(QWidget* now);

    QList<QPointer<QAction>> actions_;
};
