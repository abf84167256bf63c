/* libQMHelper: the helper library between the second emulator (libquillm)
 * and its hosts. It owns the calculator's memory images (ROM and ports 0-2),
 * bridges the LCD and the serial line, pushes objects into calculator RAM,
 * writes port-1 backups, sends files by Kermit and XModem and carries a small
 * Corvid disassembler with a symbol list.
 *
 * Plain procedural C interface: results are 0/1 flags, counts or pointers;
 * nothing is thrown, shown or written to a file; a failing call returns 0 and
 * leaves the previous state. Loading the library starts its display thread
 * and its serial bridge.
 *
 * Where the emulator's original host handed over a window handle, this
 * interface takes a host sink (a callback with a context pointer):
 *  - the display: QHSetDisplay's sink receives the converted LCD bitmap
 *    (16-bit 5-5-5 pixels, the colour format of QImage::Format_RGB555) and
 *    copies it into an image the host's window paints. It is called with the
 *    display lock held, on the display thread or on the thread that calls
 *    QHRefreshDisplay; it must copy and return, and never call back into this
 *    library.
 *  - breakpoint actions: QHSetBreakpointAction's notify is called on the
 *    emulator's thread in place of posting a window message.
 * The serial line is a non-blocking pipe (O_NONBLOCK, O_CLOEXEC): the host
 * polls the read end that QHSerialGetHandle gives and reads what is there.
 */
#ifndef QMHELPER_H
#define QMHELPER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t QH_BOOL;

/* The LCD sink: Width x Height pixels (already zoomed), rows Stride pixels
 * apart, to be placed at (X, Y) of the host's drawing area. */
typedef void (*QHDisplaySink)(void *context, const uint16_t *pixels, int32_t stride,
                              int32_t width, int32_t height, int32_t x, int32_t y);

/* Breakpoint action: Code is 0 for a breakpoint, else the debugging code. */
typedef void (*QHBreakpointNotify)(void *context, uint32_t message, int32_t code);

/* A sender's byte procedure: nonzero when the byte went out. */
typedef QH_BOOL (*QHSendByteProc)(uint8_t byte);

/* Memory images (one byte per nibble: bits 0-3 the nibble, bit 4 the mark). */
void QHAddBreakpoint(uint32_t address);
void QHAddRomBreakpoint(uint32_t address);
void QHRemoveBreakpoint(uint32_t address);
void QHRemoveRomBreakpoint(uint32_t address);
QH_BOOL QHCreatePort0(uint32_t size);
QH_BOOL QHCreatePort1(uint32_t size);
QH_BOOL QHCreatePort2(uint32_t size);
QH_BOOL QHCreateRom(uint32_t size);
void QHDestroyPort0(void);
void QHDestroyPort1(void);
void QHDestroyPort2(void);
void QHDestroyRom(void);
uint8_t *QHGetPort0(uint32_t *size, uint8_t **ptr);
uint8_t *QHGetPort1(uint32_t *size, uint8_t **ptr);
uint8_t *QHGetPort2(uint32_t *size, uint8_t **ptr);
uint8_t *QHGetRom(uint32_t *size, uint8_t **ptr);
QH_BOOL QHLoadRom(const char *fileName);
uint32_t QHReadNibble(uint32_t address);
/* Buffer[i] := QHReadNibble(Address + i) for i = 0 .. Count-1 (addresses wrap
 * after 0xFFFFF), with one address translation per page of 0x1000 nibbles. */
void QHReadNibbles(uint32_t address, uint32_t count, uint8_t *buffer);
void QHWriteNibble(uint32_t address, uint32_t value);
void QHSetBreakpointAction(int32_t mode, QHBreakpointNotify notify, void *context, uint32_t message);

/* LCD bridge. A null sink detaches; Width or Height 0 means 131 x 64; Zoom 1, 2 or 4. */
void QHSetDisplay(QHDisplaySink sink, void *context, int32_t x, int32_t y,
                  int32_t width, int32_t height, int32_t zoom);
void QHRefreshDisplay(void);
uint32_t QHGetRenderedFPS(void);
uint32_t QHGetDisplayedFPS(void);

/* Objects into calculator memory (the emulator stopped). */
QH_BOOL QHPushObject(const uint8_t *nibbles, uint32_t count);
QH_BOOL QHLoadInPort1(const char *name, const uint8_t *nibbles, uint32_t count);

/* Serial bridge and file senders. */
int32_t QHSerialGetHandle(void);
QH_BOOL QHSerialSendByte(uint8_t byte, uint32_t timeoutMs);
void QHKermitSendFile(QHSendByteProc sendByte, const char *fileName, const uint8_t *data, uint32_t size);
void QHKermitOnByteReceived(uint8_t byte);
/* The library takes Buffer over (allocated with malloc) and frees it. */
void QHXModemSendFile(QHSendByteProc sendByte, uint8_t *buffer, uint32_t size);
void QHXModemOnByteReceived(uint8_t byte);

/* Disassembler and symbol list. */
uint32_t QHDisassemble(uint32_t address, uint32_t bufSize, char *buf);
void QHAddSymbol(uint32_t address, const char *name);
uint32_t QHGetSymbol(uint32_t address, uint32_t bufSize, char *buf);
void QHSetSymbolBase(uint32_t base);

/* Kept for hosts that call them: no effect. */
int32_t QHStartServer(int32_t param);
void QHShutdownServer(void);

#ifdef __cplusplus
}
#endif

#endif
