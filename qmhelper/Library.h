// The library's start and end, apart from the loader's entry, so that tests
// can run them around a scripted emulator.
#pragma once

#include "QuillCalls.h"

namespace qmh {

// Sets the emulator table, makes the state, starts the display thread and
// the serial bridge.
void LibraryInit(const QuillCalls &calls);
// Takes the handlers back from the emulator, ends the serial bridge and the
// display, frees the images and the state: nothing is left after an unload.
void LibraryTerm();

} // namespace qmh
