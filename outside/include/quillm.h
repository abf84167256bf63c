/* libquillm: the second emulator. It runs one emulated calculator on a thread
 * of its own and is driven only through these twenty-nine functions. Every
 * function may be called from any thread; the handlers arrive on the
 * emulator thread (QMExecuteRoutine runs the CPU on the caller's thread and
 * calls no handler).
 *
 * Memory is not the library's: the host attaches nibble images (one byte per
 * nibble, bits 0-3 the nibble, bit 4 a breakpoint mark) as modules that the
 * CPU reads and writes in place. A write keeps the byte's mark; marks may be
 * changed at any time from other threads with atomic byte operations.
 *
 * Halting: QMStop halts (also when already halted) and returns once no
 * breakpoint or debugging handler is under way (called from a handler, at
 * once): registers and images then stay still until the next QMRun or
 * QMStep. QMRun resumes and returns at once; QMStep executes one
 * instruction (while running it first halts) before it returns.
 * When the CPU reaches a nibble whose image byte has bit 4 set, the
 * breakpoint handler runs before that instruction executes, with the
 * emulator still running: it may call QMStop, QMStep (one instruction at
 * once) and the register functions. If it does not stop, the instruction
 * executes and the run goes on. Resuming at a mark executes that instruction
 * without calling the handler for it again; a mark that a step reached
 * since does stop the run.
 *
 * Debugging codes (QMSetDebuggingHackHandler), raised only while a handler is
 * set, right after the instruction that raises them:
 *   0  D0=D0+5 (nibbles 1 6 4, the inner loop moving to the next object)
 *      was executed: PC is just past it;
 *   1  the same moment, after code 0 (mark the return-stack levels in use);
 *   2  a return address was pushed (GOSUB, GOSUBL, GOSBVL, RSTK=C).
 * The handler may call QMStop; its answer is not used. QMSetDebuggingCodes
 * narrows the codes raised to those a host wants. The handler of code 0
 * runs with the emulator kept for it: another thread's call waits until it
 * returns, so the handler must never wait for a thread that may call this
 * library; its own calls go straight in. Codes 1 and 2, like breakpoints,
 * leave other threads free.
 */
#ifndef QUILLM_H
#define QUILLM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t QM_BOOL;

/* Handlers; all run on the thread that runs the CPU. */
typedef void (*QMBreakpointHandler)(void);
typedef QM_BOOL (*QMDebuggingHackHandler)(int32_t code);
/* One LCD frame: height rows of width brightness bytes (0 dark .. 255 light),
 * row y at frame + offset + y * stride. The frame stays valid, and is not
 * reused, until it is handed back with QMDiscardFrame (exactly once). */
typedef void (*QMDisplayHandler)(const uint8_t* frame, int32_t offset, int32_t stride);
/* Serial events, see QM_SERIAL_*. */
typedef void (*QMSerialHandler)(int32_t code, uint32_t value);

/* Register indices of QMGetRegister / QMSetRegister; every value is 32 bits.
 * 64-bit registers are pairs, the lower index holding the low half. */
enum {
    QM_REG_PC = 0,
    QM_REG_D0 = 1,
    QM_REG_D1 = 2,
    QM_REG_A_LO = 4,   QM_REG_A_HI = 5,
    QM_REG_B_LO = 6,   QM_REG_B_HI = 7,
    QM_REG_C_LO = 8,   QM_REG_C_HI = 9,
    QM_REG_D_LO = 10,  QM_REG_D_HI = 11,
    QM_REG_R0_LO = 12, QM_REG_R0_HI = 13,
    QM_REG_R1_LO = 14, QM_REG_R1_HI = 15,
    QM_REG_R2_LO = 16, QM_REG_R2_HI = 17,
    QM_REG_R3_LO = 18, QM_REG_R3_HI = 19,
    QM_REG_R4_LO = 20, QM_REG_R4_HI = 21,
    QM_REG_STATUS = 28,
    QM_REG_V1 = 31,          /* ROM bank seen at 0x00000-0x3FFFF */
    QM_REG_V2 = 32,          /* ROM bank seen at 0x40000-0x7FFFF */
    QM_REG_RSTK_INDEX = 63,  /* ring slot of return-stack level 0, 0..7 */
    QM_REG_RSTK_0 = 64,      /* slots 64..71; level L is 64 + ((L + index) & 7) */
    QM_REG_CYCLES_LO = 72,   /* clock ticks, four per CPU cycle */
    QM_REG_CYCLES_HI = 73
};

/* The status word (register 28). */
enum {
    QM_STATUS_P_MASK = 0x000F,          /* bits 0-3: P */
    QM_STATUS_HST_SHIFT = 4,            /* bits 4-7: XM, SB, SR, MP */
    QM_STATUS_IN_INTERRUPT = 0x0100,    /* set while an interrupt is serviced */
    QM_STATUS_CARRY = 0x0200,
    QM_STATUS_DECIMAL = 0x0400,         /* decimal arithmetic mode */
    QM_STATUS_INT_ENABLE = 0x0800,      /* interrupts enabled (INTON) */
    QM_STATUS_ST_SHIFT = 16             /* bits 16-31: ST0-ST15 */
};

/* QMConfigure ids. */
enum {
    QM_CONFIG_SPEED = 1,   /* CPU cycles per millisecond; QM_SPEED_UNLIMITED: as fast as it goes */
    QM_CONFIG_MODEL = 2    /* 0 or 1 */
};
#define QM_SPEED_UNLIMITED 0x7FFFFFFF

/* Memory module ids (QMSetMemoryModule, QMTranslateAddress). */
enum {
    QM_MODULE_IO = 0,          /* I/O registers (0x1000 nibbles, no image) */
    QM_MODULE_PORT0 = 1,       /* main RAM */
    QM_MODULE_BANKSWITCH = 2,  /* bank switcher (0x1000 nibbles at least, no image; reads 0) */
    QM_MODULE_PORT1 = 3,
    QM_MODULE_PORT2 = 4,
    QM_MODULE_ROM = 5,
    QM_MODULE_NONE = 6,        /* nothing answers (the CPU reads 0) */
    QM_MODULE_ROM_GAP = 7      /* a ROM bank, or part of one, past the ROM image (reads 0) */
};

/* Serial handler codes. */
enum {
    QM_SERIAL_PORT = 1,    /* value: the port number to pass to QMSerialSendByte */
    QM_SERIAL_SENT = 4,    /* value: a byte the calculator transmitted */
    QM_SERIAL_READY = 5    /* the calculator can take the next byte */
};

/* Image bit that marks a breakpoint. */
#define QM_BREAKPOINT_MARK 0x10

/* Largest state QMSaveState writes, in bytes. */
#define QM_STATE_MAX 512

/* Run control. QMReset: power-on state (CPU reset, banks V1 = 0 and V2 = 1,
 * the default bus configuration); it does not change running or halted. */
void QMRun(void);
void QMStop(void);
void QMStep(void);
void QMReset(void);
/* Answers 0 for an unknown id or value. */
QM_BOOL QMConfigure(int32_t id, uint32_t value);

uint32_t QMGetRegister(int32_t index);
void QMSetRegister(int32_t index, uint32_t value);
/* values[i] := QMGetRegister(indices[i]) for i = 0 .. count-1, read together
 * (one snapshot); from a handler it does not end the run's batch. */
void QMGetRegisters(const int32_t* indices, uint32_t* values, uint32_t count);

/* Writes the CPU state and the bus configuration (self-checking, at most
 * QM_STATE_MAX bytes) and answers the number of bytes written; 0 when size
 * is too small. Restore answers 0 and changes nothing for a buffer that
 * QMSaveState did not write. */
uint32_t QMSaveState(void* buffer, uint32_t size);
QM_BOOL QMRestoreState(const void* buffer, uint32_t size);

/* One key of the matrix: OUT line line (0-11), IN bit bit (0-15). IN bit 15
 * is the ON key on every line. A key going down wakes a CPU asleep in
 * SHUTDN (asleep, it executes nothing, QMStep included). */
void QMPressKey(int32_t line, int32_t bit);
void QMReleaseKey(int32_t line, int32_t bit);
/* Nonzero while a key that went down has not been read by the firmware yet
 * (a key is held down until the firmware has looked at its own bit), or a
 * key event waits behind such a key: a typist that waits for it knows its
 * keys have all arrived. */
QM_BOOL QMKeysWaiting(void);
/* Bits 0-5: the six annunciators. */
uint32_t QMGetAnnunciators(void);

void QMSetBreakpointHandler(QMBreakpointHandler handler);
void QMSetDebuggingHackHandler(QMDebuggingHackHandler handler);
/* Bit n of mask set: debugging code n is raised; a code whose bit is clear
 * is not (no call, no pause of the run). Setting a debugging handler raises
 * every code again, so a host that never calls this gets them all. */
void QMSetDebuggingCodes(uint32_t mask);

/* id 1: keep the addresses of the last count executed instructions (other
 * ids are ignored). QMLogRead fills count entries, oldest first, the last
 * one the newest; entries before the first instruction read 0. Answers the
 * number of entries written (count, at most the kept number). */
void QMLogConfigure(int32_t id, uint32_t count);
uint32_t QMLogRead(uint32_t* buffer, uint32_t count);

/* Attaches (buffer nil: detaches) a nibble image of mask + 1 bytes (mask:
 * a power of two minus one, at least 0xFFF; anything else is ignored) as
 * module id 1, 3, 4 or 5. The CPU reads and writes the image in place until
 * it is detached; a port without image is not on the bus. For the ROM
 * (5) the image holds its banks of 0x40000 nibbles one after another (V1 and
 * V2 choose them); banks and parts of banks past mask are not mapped. */
void QMSetMemoryModule(int32_t id, uint8_t* buffer, uint32_t mask);
/* The module that serves address (QM_MODULE_*) in *id, and the offset in its
 * image (in the module for modules without image); QM_MODULE_NONE gives 0.
 * Modules answer whole pages of 0x1000 nibbles: the addresses of one page
 * lie at consecutive offsets of one module. */
uint32_t QMTranslateAddress(uint32_t address, int32_t* id);
/* Unconfigures every module of the bus chain; QMMemoryConfig hands one
 * configuration value to the first module of the chain that still waits
 * for one. The chain, in order: I/O (its base), port 0, bank switcher,
 * port 1, port 2 (each its size as 0x100000 - size, then its base). The ROM
 * answers every address below 0x80000 that no configured module takes.
 * The default configuration (power-on, QMReset): port 0 at 0x80000 (0x80000
 * nibbles, the image repeated), port 1 at 0x40000 (0x40000 nibbles). */
void QMMemoryReset(void);
void QMMemoryConfig(uint32_t value);

/* Runs the routine at address on the caller's thread (callers halt the
 * emulator first; a running one pauses meanwhile) until it returns from the
 * level it was called at, and answers 1; 0 when it did not return within a
 * bounded number of instructions. No handler is called meanwhile. Registers
 * are left as the routine left them, PC at the return address the routine
 * popped (the caller's PC before the call). */
QM_BOOL QMExecuteRoutine(uint32_t address);

/* Frames of width x height brightness bytes (default 131 x 64, at most
 * 256 x 128); columns past the calculator's 128 and rows past its 64 read
 * light. A frame comes when a handler is set and whenever the display
 * memory (128 x 64 bits at 0xFF000) changed, checked about every 16 ms
 * while the CPU runs (every 20 ms asleep, 100 ms halted); from a small
 * pool: while every frame is out, none is made. */
void QMSetDisplaySize(int32_t width, int32_t height);
void QMSetDisplayHandler(QMDisplayHandler handler);
void QMDiscardFrame(const uint8_t* frame);

/* Setting a handler reports the port number at once (code 1). */
void QMSetSerialHandler(QMSerialHandler handler);
/* Hands a byte to the calculator's receiver; 0 when port is not the port
 * reported or the receiver still holds a byte. */
QM_BOOL QMSerialSendByte(int32_t port, uint32_t byte);

#ifdef __cplusplus
}
#endif

#endif
