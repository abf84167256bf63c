#pragma once
// The windows of the program and how the program ends.
//
// Every window but the main one is a row of the table in ProgramWindows.cpp:
// its global, its key, whether it is built at start-up or at its first use
// (OnFirstUse.h), its wiring, what offers it (its menu item, ...), its step
// at the exit and whether it opens again when it was open at the last exit.
// The rows' order is the order of building at start-up, of the questions and
// places at the exit and of the windows opening again.

#include "OnFirstUse.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class TDebugger;

class ProgramWindows {
public:
    // The debugger and the main window: it is shown before the others are built.
    ProgramWindows();
    // The other windows, once the main window is on the screen: those built at
    // start-up, hidden until asked for; the others at their first use, or now
    // when they were open at the last exit.
    void createTheRest();
    // The emulator stops (and its threads end) while every window still stands; then the windows go.
    ~ProgramWindows();

    ProgramWindows(const ProgramWindows&) = delete;
    ProgramWindows& operator=(const ProgramWindows&) = delete;

private:
    // A row of the table, as written for one kind of window.
    template <class Window>
    struct WindowRow {
        Window*& global;
        // Its object name: the key its place is stored under.
        const char* key;
        bool atStart = false;      // else built at its first use
        bool reopens = false;      // built at start-up when it was open at the last exit
        bool keepsPlace = false;   // its place is stored at the exit
        std::function<Window*()> make = [] { return new Window; };
        // What needs the window built, right after it is.
        std::function<void(Window&)> wire = {};
        // What opens it or reaches it whether it is built or not (menu items, hooks).
        std::function<void()> offer = {};
        // Its question at the exit, before its place; false (a save failed or
        // was cancelled) stops the exit. A window never built asks nothing.
        std::function<bool(Window&)> askAtExit = {};
    };

    // One window's part in the program, whatever its kind.
    struct Row {
        std::function<void()> create;  // builds it now, or sets its builder
        std::function<void()> offer;
        std::function<void()> addExitSteps;
        std::function<void()> reopen;
        std::function<void()> forget;  // its global and its builder go
    };

    template <class Window>
    Row row(WindowRow<Window> w);
    std::vector<Row> table();
    void buildEditor();
    template <class Window>
    Window* keep(Window* window)
    {
        windows_.push_back(window);
        return window;
    }
    static void attachCompletion(QWidget* window);

    std::unique_ptr<TDebugger> debugger_;
    std::vector<QWidget*> windows_;
    std::vector<Row> rows_;
};

// When the main window has closed (its exit steps done), the event loop ends.
// The other windows are not closed again: their own close handlers would ask
// the questions of the exit a second time.
void EndProgramWhenMainWindowCloses();

// A termination signal: the window positions and settings are kept, no
// question is asked and no user file written, and the process ends at once,
// whatever box or window is open.
[[noreturn]] void EndProgramOnSignal();
