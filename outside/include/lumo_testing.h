/* Test-only hooks of liblumo. The product never calls these. */
#ifndef LUMO_TESTING_H
#define LUMO_TESTING_H

#include "lumo.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Before EmuCreate: no window even when a QApplication exists. */
void LumoTestSetHeadless(LUMO_BOOL headless);
/* Before EmuCreate: use this ROM image (one nibble per byte, copied) in place
 * of the one named by lumo2.ini. Passing count 0 goes back to lumo2.ini. */
void LumoTestUseRomImage(const uint8_t* nibbles, uint32_t count);
/* Before EmuCreate: start halted (no notification) instead of running. */
void LumoTestSetStartHalted(LUMO_BOOL halted);
/* Before EmuCreate: EmuCreate calls hook on its own thread once the new
 * emulator runs, before it becomes the one other threads' calls act on.
 * Passing NULL removes it. */
void LumoTestBeforeCurrent(void (*hook)(void));
/* Presses and releases the ON key. */
void LumoTestPressOn(void);
/* Holds the ON key down (1) or lets it go (0), as a person pressing it does. */
void LumoTestSetOnKey(LUMO_BOOL down);
/* Closes the emulator as its window's close button would: the close callback
 * runs once and no callback comes afterwards. */
void LumoTestCloseWindow(void);
/* Raises a key interrupt (taken when interrupts are enabled). */
void LumoTestRaiseKeyInterrupt(void);
/* 1 while the emulator executes (not halted and not asleep in SHUTDN). */
LUMO_BOOL LumoTestIsRunning(void);
/* 1 while the CPU sleeps in SHUTDN. */
LUMO_BOOL LumoTestIsAsleep(void);
/* Number of instructions executed since EmuCreate. */
uint64_t LumoTestInstructionCount(void);

#ifdef __cplusplus
}
#endif

#endif
