#pragma once
// The windows of the program, in start-up order, and how the program ends.
//
// A window joins with one creation line at its place in createTheRest() and
// the offer of its menu item right after it; its step at the exit, if any,
// goes to its place in the exit list there. A window built at its first use
// joins with its builder at that place: what needs the window built is wired
// in the builder, what builds it (its menu item, ...) right after.

#include "OnFirstUse.h"

#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class TDebugger;

class ProgramWindows {
public:
    // The debugger and the main window: it is shown before the others are built.
    ProgramWindows();
    // The other windows, once the main window is on the screen: those that
    // follow the debugger from its start and the project window, hidden until
    // asked for; the others at their first use (OnFirstUse.h), or now when they
    // were open at the last exit.
    void createTheRest();
    // The emulator stops (and its threads end) while every window still stands; then the windows go.
    ~ProgramWindows();

    ProgramWindows(const ProgramWindows&) = delete;
    ProgramWindows& operator=(const ProgramWindows&) = delete;

private:
    static void joinProject();
    void buildEditor();
    // The window is built by build at its first use (OnFirstUse.h).
    template <class Window>
    void buildOnFirstUse(std::function<void()> build)
    {
        OnFirstUse<Window>::setBuilder(std::move(build));
        forgetBuilders_.push_back([] { OnFirstUse<Window>::setBuilder({}); });
    }
    template <class Window>
    Window* keep(Window* window)
    {
        windows_.push_back(window);
        return window;
    }
    // A window built after start-up: kept, and its editor controls offer
    // completion and templates as those of the windows built at start-up.
    template <class Window>
    Window* join(Window* window)
    {
        attachCompletion(window);
        return keep(window);
    }
    static void attachCompletion(QWidget* window);

    std::unique_ptr<TDebugger> debugger_;
    std::vector<QWidget*> windows_;
    std::vector<std::function<void()>> forgetBuilders_;
};

// When the main window has closed (its exit steps done), the event loop ends.
// The other windows are not closed again: their own close handlers would ask
// the questions of the exit a second time.
void EndProgramWhenMainWindowCloses();

// A termination signal: the window positions and settings are kept, no
// question is asked and no user file written, and the process ends at once,
// whatever box or window is open.
[[noreturn]] void EndProgramOnSignal();
