/* liblumo beside its nineteen Emu functions: reads for a debugger that looks
 * at the emulator at every KAL notification. Each call reads under one lock
 * what the Emu functions would read one call at a time, so that what it
 * gives is one consistent snapshot. Any thread may call them. */
#ifndef LUMO_DEBUG_H
#define LUMO_DEBUG_H

#include "lumo.h"

#ifdef __cplusplus
extern "C" {
#endif

/* values[i] := EmuGetRegister(ids[i]) for i = 0 .. count-1. */
void LumoGetRegisters(const int32_t* ids, uint32_t* values, uint32_t count);
/* The history entry that EmuGetLastInstr would write at buffer[index]
 * (0 the oldest); 0 without a history buffer or past its count. */
uint32_t LumoGetLastInstrEntry(uint32_t index);
/* nibbles[i] := EmuGetMem(address + i) for i = 0 .. count-1. */
void LumoGetMemBlock(uint32_t address, uint8_t* nibbles, uint32_t count);
/* 1 when the emulator goes on running once the EmuRun, EmuStop and EmuStep
 * calls that wait to be carried out are (the last of them is an EmuRun).
 * Asked inside notify(0) of a stop, it tells that a run asked for after
 * that stop resumes the emulator as soon as the notification returns. */
LUMO_BOOL LumoRunWaiting(void);
/* 1 while a key that went down has not been read by the firmware yet, or a
 * key event waits behind such a key (see EmuSimulateKey): a typist that
 * waits for 0 knows its keys have all arrived. */
LUMO_BOOL LumoKeysWaiting(void);
/* 1 while an object loaded with EmuLoadObject still waits for the
 * calculator to take it (a busy calculator takes none). */
LUMO_BOOL LumoObjectWaiting(void);

#ifdef __cplusplus
}
#endif

#endif
