// The C functions of quillm.h over the one emulator of the library.
#include "Emulator.h"
#include "quillm.h"

#include <new>

#define QM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Made at the first call and never freed: the helper library may still call
// in while the process unloads; the thread ends at unload (below).
quillm::Emulator& emulator() {
    static quillm::Emulator* instance = new quillm::Emulator;
    return *instance;
}

bool started = false;

__attribute__((constructor)) void startEmulator() {
    emulator();
    started = true;
}

__attribute__((destructor)) void endEmulator() {
    if (started)
        emulator().shutdown();
}

} // namespace

QM_EXPORT void QMRun(void) { emulator().run(); }
QM_EXPORT void QMStop(void) { emulator().stop(); }
QM_EXPORT void QMStep(void) { emulator().step(); }
QM_EXPORT void QMReset(void) { emulator().reset(); }
QM_EXPORT QM_BOOL QMConfigure(int32_t id, uint32_t value) { return emulator().configure(id, value); }
QM_EXPORT uint32_t QMGetRegister(int32_t index) { return emulator().getRegister(index); }
QM_EXPORT void QMSetRegister(int32_t index, uint32_t value) { emulator().setRegister(index, value); }
QM_EXPORT uint32_t QMSaveState(void* buffer, uint32_t size) { return emulator().saveState(buffer, size); }
QM_EXPORT QM_BOOL QMRestoreState(const void* buffer, uint32_t size) { return emulator().restoreState(buffer, size); }
QM_EXPORT void QMPressKey(int32_t line, int32_t bit) { emulator().setKey(line, bit, true); }
QM_EXPORT void QMReleaseKey(int32_t line, int32_t bit) { emulator().setKey(line, bit, false); }
QM_EXPORT uint32_t QMGetAnnunciators(void) { return emulator().annunciators(); }
QM_EXPORT void QMSetBreakpointHandler(QMBreakpointHandler handler) { emulator().setBreakpointHandler(handler); }
QM_EXPORT void QMSetDebuggingHackHandler(QMDebuggingHackHandler handler) { emulator().setDebuggingHandler(handler); }
QM_EXPORT void QMLogConfigure(int32_t id, uint32_t count) { emulator().configureLog(id, count); }
QM_EXPORT uint32_t QMLogRead(uint32_t* buffer, uint32_t count) { return emulator().readLog(buffer, count); }
QM_EXPORT void QMSetMemoryModule(int32_t id, uint8_t* buffer, uint32_t mask) { emulator().setModule(id, buffer, mask); }
QM_EXPORT uint32_t QMTranslateAddress(uint32_t address, int32_t* id) { return emulator().translate(address, id); }
QM_EXPORT void QMMemoryReset(void) { emulator().memoryReset(); }
QM_EXPORT void QMMemoryConfig(uint32_t value) { emulator().memoryConfig(value); }
QM_EXPORT QM_BOOL QMExecuteRoutine(uint32_t address) { return emulator().executeRoutine(address); }
QM_EXPORT void QMSetDisplaySize(int32_t width, int32_t height) { emulator().setDisplaySize(width, height); }
QM_EXPORT void QMSetDisplayHandler(QMDisplayHandler handler) { emulator().setDisplayHandler(handler); }
QM_EXPORT void QMDiscardFrame(const uint8_t* frame) { emulator().discardFrame(frame); }
QM_EXPORT void QMSetSerialHandler(QMSerialHandler handler) { emulator().setSerialHandler(handler); }
QM_EXPORT QM_BOOL QMSerialSendByte(int32_t port, uint32_t byte) { return emulator().serialSend(port, byte); }
