#pragma once
// A window the user asks for comes to the front as it was before it went
// away: out of the task bar when minimised (keeping a maximised state),
// above the others, and with the keys going to it.

class QWidget;

enum class WindowFocus {
    Take,   // the user asked for the window: the keys go to it
    Leave,  // the program shows it (a stop in the debugger): the keys stay where they are
};

void BringForward(QWidget& window, WindowFocus focus = WindowFocus::Take);
