/* liblumo beside its nineteen Emu functions: what the program may ask the
 * library about itself. These calls change nothing in the emulator and may be
 * called from any thread. */
#ifndef LUMO_STATUS_H
#define LUMO_STATUS_H

#include "lumo.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Why the last EmuCreate answered 0, in words for the user: which ROM image
 * is missing or is not one, which RAM file cannot be read or is not one.
 * Copies at most size - 1 bytes of it and a terminating zero into buffer
 * (nothing when buffer is null or size is 0) and answers the length of the
 * whole text; 0 (an empty text) after a start that worked. */
uint32_t LumoStartError(char* buffer, uint32_t size);

#ifdef __cplusplus
}
#endif

#endif
