// The library's start and end, apart from the loader's entry, so that tests
// can run them around a scripted emulator.
#pragma once

#include "QuillCalls.h"

namespace qmh {

// Sets the emulator table, starts the display thread and the serial bridge.
void LibraryInit(const QuillCalls &calls);
// Frees the Kermit sender's copies, ends the serial bridge and the display.
void LibraryTerm();

} // namespace qmh
