#pragma once
// Binding to the toolchain library (librozuvuzedi.so in the program directory).

// The tool that runs now: 0 none, 1 the library builder, 2 the KAL compiler,
// 3 the assembler, 4 the linker.
extern int CurrentTool;
