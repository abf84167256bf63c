// The C functions of quillm.h over the one emulator of the library.
#include "Emulator.h"
#include "quillm.h"

#include <atomic>

// Keeps the C names unmangled and visible to the host even when the library is built with hidden
// visibility.
#define QM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Made at load and freed at unload once its thread has ended, so that an
// unloaded library leaves nothing behind. The helper library, loaded after
// this one, ends first and still finds it; a call after the end does nothing.
std::atomic<quillm::Emulator*> instance{nullptr};

// Runs body on the emulator, or skips it when there is none. The acquire load pairs with the
// release store in startEmulator, so a caller that sees the pointer also sees the finished object.
template <class F>
void withEmulator(F&& body) {
    if (quillm::Emulator* e = instance.load(std::memory_order_acquire))
        body(*e);
}

// The form for calls with a result. The type of none fixes R, so body's result is converted to it;
// that is why callers pass QM_BOOL(0) or 0u rather than a plain 0.
template <class R, class F>
R withEmulator(R none, F&& body) {
    // One load serves both the test and the call, so the pointer cannot turn null between them.
    quillm::Emulator* e = instance.load(std::memory_order_acquire);
    return e ? body(*e) : none;
}

// Runs while the library loads, so the host needs no call to set it up. The pointer is published
// only after the constructor has returned.
__attribute__((constructor)) void startEmulator() {
    instance.store(new quillm::Emulator, std::memory_order_release);
}

__attribute__((destructor)) void endEmulator() {
    // The exchange clears the pointer before the delete begins, so a call that arrives while the
    // thread is being joined finds null and returns instead of entering a half-destroyed object.
    delete instance.exchange(nullptr); // joins the thread first
}

} // namespace

QM_EXPORT void QMRun(void) {
    withEmulator([&](quillm::Emulator& e) { e.run(); });
}
QM_EXPORT void QMStop(void) {
    withEmulator([&](quillm::Emulator& e) { e.stop(); });
}
QM_EXPORT void QMStep(void) {
    withEmulator([&](quillm::Emulator& e) { e.step(); });
}
QM_EXPORT void QMReset(void) {
    withEmulator([&](quillm::Emulator& e) { e.reset(); });
}
QM_EXPORT QM_BOOL QMConfigure(int32_t id, uint32_t value) {
    return withEmulator(QM_BOOL(0), [&](quillm::Emulator& e) { return e.configure(id, value); });
}
QM_EXPORT uint32_t QMGetRegister(int32_t index) {
    return withEmulator(0u, [&](quillm::Emulator& e) { return e.getRegister(index); });
}
QM_EXPORT void QMGetRegisters(const int32_t* indices, uint32_t* values, uint32_t count) {
    if (!indices || !values)
        return;
    // Does not go through withEmulator, because there is work to do without an emulator too: the
    // host's array is zeroed below, so it never reads back uninitialised values.
    if (quillm::Emulator* e = instance.load(std::memory_order_acquire)) {
        e->getRegisters(indices, values, count);
        return;
    }
    for (uint32_t i = 0; i < count; ++i)
        values[i] = 0;
}
QM_EXPORT void QMSetRegister(int32_t index, uint32_t value) {
    withEmulator([&](quillm::Emulator& e) { e.setRegister(index, value); });
}
QM_EXPORT uint32_t QMSaveState(void* buffer, uint32_t size) {
    return withEmulator(0u, [&](quillm::Emulator& e) { return e.saveState(buffer, size); });
}
QM_EXPORT QM_BOOL QMRestoreState(const void* buffer, uint32_t size) {
    return withEmulator(QM_BOOL(0), [&](quillm::Emulator& e) { return e.restoreState(buffer, size); });
}
QM_EXPORT void QMPressKey(int32_t line, int32_t bit) {
    withEmulator([&](quillm::Emulator& e) { e.setKey(line, bit, true); });
}
QM_EXPORT void QMReleaseKey(int32_t line, int32_t bit) {
    withEmulator([&](quillm::Emulator& e) { e.setKey(line, bit, false); });
}
QM_EXPORT QM_BOOL QMKeysWaiting(void) {
    return withEmulator(QM_BOOL(0), [&](quillm::Emulator& e) { return QM_BOOL(e.keysWaiting()); });
}
QM_EXPORT uint32_t QMGetAnnunciators(void) {
    return withEmulator(0u, [&](quillm::Emulator& e) { return e.annunciators(); });
}
// A handler set while there is no emulator is dropped, not kept for later; the same holds for the
// other setters here.
QM_EXPORT void QMSetBreakpointHandler(QMBreakpointHandler handler) {
    withEmulator([&](quillm::Emulator& e) { e.setBreakpointHandler(handler); });
}
QM_EXPORT void QMSetDebuggingHackHandler(QMDebuggingHackHandler handler) {
    withEmulator([&](quillm::Emulator& e) { e.setDebuggingHandler(handler); });
}
QM_EXPORT void QMSetDebuggingCodes(uint32_t mask) {
    withEmulator([&](quillm::Emulator& e) { e.setDebuggingCodes(mask); });
}
QM_EXPORT void QMLogConfigure(int32_t id, uint32_t count) {
    withEmulator([&](quillm::Emulator& e) { e.configureLog(id, count); });
}
QM_EXPORT uint32_t QMLogRead(uint32_t* buffer, uint32_t count) {
    return withEmulator(0u, [&](quillm::Emulator& e) { return e.readLog(buffer, count); });
}
// ModuleMap works on an image in place and takes no ownership, so the host keeps the buffer alive
// while it is attached.
QM_EXPORT void QMSetMemoryModule(int32_t id, uint8_t* buffer, uint32_t mask) {
    withEmulator([&](quillm::Emulator& e) { e.setModule(id, buffer, mask); });
}
// Without an emulator the answer is 0 and *id is not written, so a host that reads id sets it
// beforehand.
QM_EXPORT uint32_t QMTranslateAddress(uint32_t address, int32_t* id) {
    return withEmulator(0u, [&](quillm::Emulator& e) { return e.translate(address, id); });
}
QM_EXPORT void QMMemoryReset(void) {
    withEmulator([&](quillm::Emulator& e) { e.memoryReset(); });
}
QM_EXPORT void QMMemoryConfig(uint32_t value) {
    withEmulator([&](quillm::Emulator& e) { e.memoryConfig(value); });
}
QM_EXPORT QM_BOOL QMExecuteRoutine(uint32_t address) {
    return withEmulator(QM_BOOL(0), [&](quillm::Emulator& e) { return e.executeRoutine(address); });
}
QM_EXPORT void QMSetDisplaySize(int32_t width, int32_t height) {
    withEmulator([&](quillm::Emulator& e) { e.setDisplaySize(width, height); });
}
QM_EXPORT void QMSetDisplayHandler(QMDisplayHandler handler) {
    withEmulator([&](quillm::Emulator& e) { e.setDisplayHandler(handler); });
}
// After endEmulator a late frame is ignored without looking at the pointer.
QM_EXPORT void QMDiscardFrame(const uint8_t* frame) {
    withEmulator([&](quillm::Emulator& e) { e.discardFrame(frame); });
}
QM_EXPORT void QMSetSerialHandler(QMSerialHandler handler) {
    withEmulator([&](quillm::Emulator& e) { e.setSerialHandler(handler); });
}
QM_EXPORT QM_BOOL QMSerialSendByte(int32_t port, uint32_t byte) {
    return withEmulator(QM_BOOL(0), [&](quillm::Emulator& e) { return e.serialSend(port, byte); });
}
