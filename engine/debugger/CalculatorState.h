#pragma once
// What keeps the calculator from taking an object or reading keys, as the
// build and the evaluator tell the user: a running program (ON ends it) or a
// CPU the debugger holds halted (ON does nothing then: it is continued first).

#include <QString>

class TDebugger;

// The debugger holds the CPU halted: stopped at machine level (a breakpoint,
// a step, Stop) or waiting at a KAL stop. False without an emulator.
bool CalculatorHalted(const TDebugger& debugger);

// What the user does about each, said the same way everywhere.
QString StopProgramAdvice();   // "Press ON in the emulator's window to stop the program"
QString ContinueAdvice();      // "Continue it first (...)"
