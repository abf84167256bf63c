// The exported functions: each one a thin guard over the units, so that no
// exception ever leaves the library.
#include "QMHelper.h"

#include "Disassembler.h"
#include "Kermit.h"
#include "LcdBridge.h"
#include "Library.h"
#include "MemoryImages.h"
#include "ObjectPush.h"
#include "SerialBridge.h"
#include "XModem.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>

namespace qmh {
namespace {

// Not atomic, so LibraryInit fills it before the display thread starts.
QuillCalls gQuill;

// The disassembler's initialiser uses symbols, so symbols must be declared before it.
// disassemblyLock covers both of them; the two senders are used without it.
struct HelperState {
    SymbolList symbols;
    Disassembler disassembler{[](uint32_t address) { return ReadNibble(address); }, symbols};
    std::mutex disassemblyLock;
    KermitSender kermit;
    XModemSender xmodem;
};

// Made at the library's start and freed at its end: an unloaded library
// leaves nothing behind. A call outside that span gets the guard's fallback.
std::atomic<HelperState *> gState{nullptr};

// Throws when there is no state, so call it only inside Guarded or GuardedVoid, which turn the
// exception into the fallback.
HelperState &State()
{
    HelperState *state = gState.load();
    if (!state)
        throw std::logic_error("the helper library has ended");
    return *state;
}

// The fallback takes its type from the body's result, so both returns agree and F is deduced from
// the body alone. A body giving an int makes the 0 an int too.
template <class F>
auto Guarded(decltype(std::declval<F>()()) fallback, F &&body) noexcept
{
    try {
        return body();
    } catch (...) {
        return fallback;
    }
}

// For calls with no result: a failure is swallowed and the caller cannot tell.
template <class F>
void GuardedVoid(F &&body) noexcept
{
    try {
        body();
    } catch (...) {
    }
}

// With a procedure from the host, the timeout plays no part and any waiting is up to that
// procedure. A null procedure means the library's own serial bridge, with the given timeout for
// each byte.
KermitSender::SendByte SenderOf(QHSendByteProc proc, uint32_t defaultTimeoutMs)
{
    if (proc)
        return [proc](uint8_t byte) { return proc(byte) != 0; };
    return [defaultTimeoutMs](uint8_t byte) { return SerialSendByte(byte, defaultTimeoutMs); };
}

// A Kermit byte may wait a whole second for the calculator; an XModem block
// byte as long, so that a busy receiver does not break a block.
constexpr uint32_t kSenderByteTimeoutMs = 1000;

} // namespace

QuillCalls &Quill() { return gQuill; }

void LibraryInit(const QuillCalls &calls)
{
    gQuill = calls;
    // A second start without an end between keeps the present state, with its symbols and senders.
    if (!gState.load())
        gState = new HelperState;
    DisplayInit();
    SerialInit();
}

void LibraryTerm()
{
    // The emulator outlives us (it is finalised after this library): take back
    // every handler and image it holds of ours before they go.
    EndBreakpointAction();
    SerialTerm();
    DisplayTerm();
    // Comes after the display has ended, and gives each image back to the emulator before its
    // bytes are freed.
    DestroyAllImages();
    // The pointer is cleared before the delete, so a call that comes later finds null and gets its
    // fallback instead of freed memory.
    delete gState.exchange(nullptr);
}

} // namespace qmh

using namespace qmh;

extern "C" {

// The address is translated as the emulator maps memory at this moment, so the mark lands in
// whichever image answers there. The Rom variants below take a bank-tagged address and mark the
// ROM image directly, whatever is mapped.
void QHAddBreakpoint(uint32_t address) { GuardedVoid([&] { SetBreakpointMark(address, true); }); }
void QHRemoveBreakpoint(uint32_t address) { GuardedVoid([&] { SetBreakpointMark(address, false); }); }
void QHAddRomBreakpoint(uint32_t address) { GuardedVoid([&] { SetRomBreakpointMark(address, true); }); }
void QHRemoveRomBreakpoint(uint32_t address) { GuardedVoid([&] { SetRomBreakpointMark(address, false); }); }

// A refused size or a lack of memory gives 0 and leaves the present image attached. A size of
// 0x20000 is accepted and attached with mask 0x1FFFF.
QH_BOOL QHCreatePort0(uint32_t size) { return Guarded(0, [&] { return CreateImage(ImageKind::Port0, size) ? 1 : 0; }); }
QH_BOOL QHCreatePort1(uint32_t size) { return Guarded(0, [&] { return CreateImage(ImageKind::Port1, size) ? 1 : 0; }); }
QH_BOOL QHCreatePort2(uint32_t size) { return Guarded(0, [&] { return CreateImage(ImageKind::Port2, size) ? 1 : 0; }); }
QH_BOOL QHCreateRom(uint32_t size) { return Guarded(0, [&] { return CreateImage(ImageKind::Rom, size) ? 1 : 0; }); }
// Without an image of that kind this makes no call to the emulator.
void QHDestroyPort0(void) { GuardedVoid([] { DestroyImage(ImageKind::Port0); }); }
void QHDestroyPort1(void) { GuardedVoid([] { DestroyImage(ImageKind::Port1); }); }
void QHDestroyPort2(void) { GuardedVoid([] { DestroyImage(ImageKind::Port2); }); }
void QHDestroyRom(void) { GuardedVoid([] { DestroyImage(ImageKind::Rom); }); }

// Both out pointers are optional. The host gets the live bytes, not a copy, and its own accesses
// go past the table lock; it must drop the pointer before that image is created anew, loaded or
// destroyed. No image gives null and size 0.
static uint8_t *GetImageOut(ImageKind kind, uint32_t *size, uint8_t **ptr) noexcept
{
    ImageView view;
    try {
        view = GetImage(kind);
    } catch (...) {
        view = {};
    }
    if (size)
        *size = view.size;
    if (ptr)
        *ptr = view.data;
    return view.data;
}

uint8_t *QHGetPort0(uint32_t *size, uint8_t **ptr) { return GetImageOut(ImageKind::Port0, size, ptr); }
uint8_t *QHGetPort1(uint32_t *size, uint8_t **ptr) { return GetImageOut(ImageKind::Port1, size, ptr); }
uint8_t *QHGetPort2(uint32_t *size, uint8_t **ptr) { return GetImageOut(ImageKind::Port2, size, ptr); }
uint8_t *QHGetRom(uint32_t *size, uint8_t **ptr) { return GetImageOut(ImageKind::Rom, size, ptr); }

QH_BOOL QHLoadRom(const char *fileName) { return Guarded(0, [&] { return LoadRomImage(fileName) ? 1 : 0; }); }
uint32_t QHReadNibble(uint32_t address) { return Guarded(0u, [&] { return ReadNibble(address); }); }
void QHReadNibbles(uint32_t address, uint32_t count, uint8_t *buffer)
{
    if (!buffer)
        return;
    try {
        ReadNibbles(address, count, buffer);
    } catch (...) {
        // A failure partway may have filled some of the buffer, so all count bytes are set to 0
        // rather than leaving a mixture. The buffer must hold count bytes.
        std::fill(buffer, buffer + count, uint8_t{0});
    }
}
void QHWriteNibble(uint32_t address, uint32_t value) { GuardedVoid([&] { WriteNibble(address, value); }); }

void QHSetBreakpointAction(int32_t mode, QHBreakpointNotify notify, void *context, uint32_t message)
{
    GuardedVoid([&] { SetBreakpointAction(mode, notify, context, message); });
}

void QHSetDisplay(QHDisplaySink sink, void *context, int32_t x, int32_t y, int32_t width, int32_t height,
                  int32_t zoom)
{
    GuardedVoid([&] { SetDisplay(sink, context, x, y, width, height, zoom); });
}
void QHRefreshDisplay(void) { GuardedVoid([] { RefreshDisplay(); }); }
uint32_t QHGetRenderedFPS(void) { return RenderedFps(); }
uint32_t QHGetDisplayedFPS(void) { return DisplayedFps(); }

// The copies needed to undo a refused object are made before the first write to calculator memory,
// so running out of memory there gives 0 with nothing changed.
QH_BOOL QHPushObject(const uint8_t *nibbles, uint32_t count)
{
    return Guarded(0, [&] { return PushObject(nibbles, count) ? 1 : 0; });
}
QH_BOOL QHLoadInPort1(const char *name, const uint8_t *nibbles, uint32_t count)
{
    return Guarded(0, [&] { return LoadInPort1(name, nibbles, count) ? 1 : 0; });
}

int32_t QHSerialGetHandle(void) { return SerialReadHandle(); }
QH_BOOL QHSerialSendByte(uint8_t byte, uint32_t timeoutMs)
{
    return Guarded(0, [&] { return SerialSendByte(byte, timeoutMs) ? 1 : 0; });
}

void QHKermitSendFile(QHSendByteProc sendByte, const char *fileName, const uint8_t *data, uint32_t size)
{
    GuardedVoid([&] {
        // A null file name is sent as an empty one. Without a state, State() throws first and
        // nothing is started.
        State().kermit.start(SenderOf(sendByte, kSenderByteTimeoutMs), fileName ? fileName : "", data, size);
    });
}
void QHKermitOnByteReceived(uint8_t byte) { GuardedVoid([&] { State().kermit.onByteReceived(byte); }); }

void QHXModemSendFile(QHSendByteProc sendByte, uint8_t *buffer, uint32_t size)
{
    GuardedVoid([&] {
        // Reads gState itself, because a throw from State() would end the call without freeing the
        // buffer, which belongs to the library from here on.
        HelperState *state = gState.load();
        if (!state) {
            std::free(buffer); // taken over, even when it cannot be sent
            return;
        }
        state->xmodem.start(SenderOf(sendByte, kSenderByteTimeoutMs), buffer, size);
    });
}
void QHXModemOnByteReceived(uint8_t byte) { GuardedVoid([&] { State().xmodem.onByteReceived(byte); }); }

uint32_t QHDisassemble(uint32_t address, uint32_t bufSize, char *buf)
{
    // On failure the caller gets its own address back, not 0, which could be a real address.
    return Guarded(address, [&] {
        HelperState &state = State();
        // One lock for the disassembler and the symbol list, so that symbols cannot change while
        // another host thread disassembles with them.
        std::lock_guard guard(state.disassemblyLock);
        return state.disassembler.disassemble(address, bufSize, buf);
    });
}
void QHAddSymbol(uint32_t address, const char *name)
{
    GuardedVoid([&] {
        std::lock_guard guard(State().disassemblyLock);
        State().symbols.add(address, name);
    });
}
uint32_t QHGetSymbol(uint32_t address, uint32_t bufSize, char *buf)
{
    return Guarded(0u, [&] {
        // Held until the name has been copied into the caller's buffer, so a symbol added or a
        // base set by another thread cannot interfere with the copy.
        std::lock_guard guard(State().disassemblyLock);
        return CopySymbolName(State().symbols, address, bufSize, buf);
    });
}
void QHSetSymbolBase(uint32_t base)
{
    GuardedVoid([&] {
        std::lock_guard guard(State().disassemblyLock);
        State().symbols.setBase(base);
    });
}

int32_t QHStartServer(int32_t) { return 0; }
void QHShutdownServer(void) {}

} // extern "C"
