/* liblumo: the first emulator. It runs one emulated calculator on a thread of
 * its own (with a small window when the program has a QApplication) and is
 * driven only through these nineteen functions. Every function may be called
 * from any thread; the two callbacks arrive on the emulator thread.
 *
 * Halting: a machine breakpoint, the break instruction 80813x, EmuStop (also
 * when already halted) and EmuStep (outside the callback; while running it
 * acts as a stop) halt the emulator and call the notify callback with kal = 0
 * on the emulator thread. It stays halted until EmuRun or EmuStep. Inside the
 * callback EmuStep executes one instruction at once (no notification), EmuRun
 * resumes when the callback returns and EmuStop cancels such a resume.
 * Resuming on a breakpoint executes that instruction without stopping on it
 * again.
 *
 * After EmuEnableKalBreakpoint(1), executing D0=D0+5 (nibbles 1 6 4) halts the
 * emulator and calls notify with kal = 1; entry 253 of the 256-entry history
 * then holds that instruction's address. Calls from other threads wait until
 * such a callback returns, so it must not wait for them.
 */
#ifndef LUMO_H
#define LUMO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t LUMO_BOOL;

typedef void (*LumoCloseProc)(void);
typedef void (*LumoNotifyProc)(LUMO_BOOL kal);

/* Register ids of EmuGetRegister / EmuSetRegister; every value is 32 bits.
 * 64-bit registers are pairs, the lower id holding the low half. */
enum {
    LUMO_REG_PC = 0,
    LUMO_REG_D0 = 1,
    LUMO_REG_D1 = 2,
    LUMO_REG_A_LO = 4,   LUMO_REG_A_HI = 5,
    LUMO_REG_B_LO = 6,   LUMO_REG_B_HI = 7,
    LUMO_REG_C_LO = 8,   LUMO_REG_C_HI = 9,
    LUMO_REG_D_LO = 10,  LUMO_REG_D_HI = 11,
    LUMO_REG_R0_LO = 12, LUMO_REG_R0_HI = 13,
    LUMO_REG_R1_LO = 14, LUMO_REG_R1_HI = 15,
    LUMO_REG_R2_LO = 16, LUMO_REG_R2_HI = 17,
    LUMO_REG_R3_LO = 18, LUMO_REG_R3_HI = 19,
    LUMO_REG_R4_LO = 20, LUMO_REG_R4_HI = 21,
    LUMO_REG_STATUS = 28,
    LUMO_REG_V1 = 31,          /* ROM bank mapped at 0x00000 */
    LUMO_REG_V2 = 32,          /* ROM bank mapped at 0x40000 */
    LUMO_REG_RSTK_PTR = 63,    /* return-stack ring pointer, 0..7 */
    LUMO_REG_RSTK_0 = 64,      /* ring slots 64..71; RSTK[L] = 64 + ((ptr + L) & 7) */
    LUMO_REG_CYCLES_LO = 72,
    LUMO_REG_CYCLES_HI = 73
};

/* The status word (register 28). */
enum {
    LUMO_STATUS_P_MASK = 0x000F,        /* bits 0-3: P */
    LUMO_STATUS_HST_SHIFT = 4,          /* bits 4-7: XM, SB, SR, MP */
    LUMO_STATUS_HST_XM = 0x0010,
    LUMO_STATUS_HST_SB = 0x0020,
    LUMO_STATUS_HST_SR = 0x0040,
    LUMO_STATUS_HST_MP = 0x0080,
    LUMO_STATUS_DECIMAL = 0x0100,       /* decimal arithmetic mode */
    LUMO_STATUS_CARRY = 0x0200,
    LUMO_STATUS_NOT_IN_INTERRUPT = 0x0400, /* clear while an interrupt is serviced */
    LUMO_STATUS_INT_ENABLE = 0x0800,    /* interrupts enabled (INTON) */
    LUMO_STATUS_ST_SHIFT = 16           /* bits 16-31: ST0-ST15 */
};

/* Breakpoint kinds. */
enum {
    LUMO_BREAK_CPU = 1,       /* at a CPU address */
    LUMO_BREAK_ROM = 0x8000   /* at a ROM image offset (bank * 0x40000 + offset) */
};

enum { LUMO_HISTORY_SIZE = 256 };

/* Starts the emulator with the RAM file config (empty, or a file that does
 * not exist yet: fresh RAM; RAM is saved there when the emulator ends). The
 * ROM image is named by lumo2.ini beside the library. Answers 0 when the
 * emulator cannot start. */
LUMO_BOOL EmuCreate(const char* config);
/* Ends the emulator; no callback comes afterwards. */
void EmuDestroy(void);
void EmuCallBackClose(LumoCloseProc proc);
void EmuCallBackDebugNotify(LumoNotifyProc proc);
/* The emulator keeps the last count executed instruction addresses; buffer
 * (count 32-bit words) is written only inside EmuGetLastInstr, oldest first. */
void EmuInitLastInstr(uint32_t count, uint32_t* buffer);
void EmuGetLastInstr(uint32_t* n);
void EmuEnableKalBreakpoint(LUMO_BOOL enable);
void EmuRun(void);
void EmuStop(void);
void EmuStep(void);
uint32_t EmuGetRegister(int32_t id);
void EmuSetRegister(int32_t id, uint32_t value);
void EmuGetMem(uint32_t address, uint8_t* nibble);
void EmuSetMem(uint32_t address, uint8_t nibble);
/* The ROM image, one nibble per byte, *size nibbles; valid until EmuDestroy. */
const uint8_t* EmuGetRom(uint32_t* size);
void EmuSetBreakpoint(uint32_t address, uint32_t kind);
void EmuClearBreakpoint(uint32_t address, uint32_t kind);
/* Puts a calculator object file into calculator RAM; answers 0 on failure. */
LUMO_BOOL EmuLoadObject(const char* fileName);
/* press 1 presses, 0 releases the key(s) at out line outLine, in bits inMask.
 * A key that goes down stays down until the firmware has read it (looked at
 * its own bit), however soon it is released; key events take effect in the
 * order they were made. */
void EmuSimulateKey(LUMO_BOOL press, uint32_t outLine, uint32_t inMask);

#ifdef __cplusplus
}
#endif

#endif
