#pragma once
// The windows of the program, in start-up order, and how the program ends.
//
// A window joins with one creation line at its place in createTheRest() and
// the offer of its menu item right after it; its step at the exit, if any,
// goes to its place in the exit list there.

#include <QWidget>
#include <memory>
#include <vector>

class TDebugger;

class ProgramWindows {
public:
    // The debugger and the main window: it is shown before the others are built.
    ProgramWindows();
    // The other windows, hidden until asked for, once the main window is on the screen.
    void createTheRest();
    // The emulator stops (and its threads end) while every window still stands; then the windows go.
    ~ProgramWindows();

    ProgramWindows(const ProgramWindows&) = delete;
    ProgramWindows& operator=(const ProgramWindows&) = delete;

private:
    static void joinProject();
    template <class Window>
    Window* keep(Window* window)
    {
        windows_.push_back(window);
        return window;
    }

    std::unique_ptr<TDebugger> debugger_;
    std::vector<QWidget*> windows_;
};

// When the main window has closed (its exit steps done), the event loop ends.
// The other windows are not closed again: their own close handlers would ask
// the questions of the exit a second time.
void EndProgramWhenMainWindowCloses();

// A termination signal: the window positions and settings are kept, no
// question is asked and no user file written, and the process ends at once,
// whatever box or window is open.
[[noreturn]] void EndProgramOnSignal();
