#pragma once
// The emulators' own windows (the first emulator's, made inside its library,
// and the second's) as the rest of the program meets them: found by their
// object names and brought forward after a build has loaded something.

class QWidget;

// Whether window is one of the emulators' own windows.
bool IsEmulatorWindow(const QWidget* window);
// The emulator window on the screen, if any.
QWidget* ShownEmulatorWindow();
// Brings the emulator window forward with the keys going to it (the calculator
// then shows what was loaded and takes what the user types); false without one.
bool BringEmulatorWindowForward();
