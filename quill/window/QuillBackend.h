#pragma once
// Registers the second emulator's back-end (kind 2) with the debugger: the
// back-end over the linked libraries, with its emulator window as front end.

#include "QuillMachine.h"

class TDebugger;

// Without a machine (the program built without the libraries) nothing is registered.
void RegisterQuillMBackend(TDebugger& debugger, TQuillMachine* machine = RealQuillMachine());
