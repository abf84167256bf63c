// The C functions of quillm.h (first placeholders; the emulator comes next).
#include "quillm.h"

#define QM_EXPORT extern "C" __attribute__((visibility("default")))

QM_EXPORT void QMRun(void) {}
QM_EXPORT void QMStop(void) {}
QM_EXPORT void QMStep(void) {}
QM_EXPORT void QMReset(void) {}
QM_EXPORT QM_BOOL QMConfigure(int32_t, uint32_t) { return 0; }
QM_EXPORT uint32_t QMGetRegister(int32_t) { return 0; }
QM_EXPORT void QMSetRegister(int32_t, uint32_t) {}
QM_EXPORT uint32_t QMSaveState(void*, uint32_t) { return 0; }
QM_EXPORT QM_BOOL QMRestoreState(const void*, uint32_t) { return 0; }
QM_EXPORT void QMPressKey(int32_t, int32_t) {}
QM_EXPORT void QMReleaseKey(int32_t, int32_t) {}
QM_EXPORT uint32_t QMGetAnnunciators(void) { return 0; }
QM_EXPORT void QMSetBreakpointHandler(QMBreakpointHandler) {}
QM_EXPORT void QMSetDebuggingHackHandler(QMDebuggingHackHandler) {}
QM_EXPORT void QMLogConfigure(int32_t, uint32_t) {}
QM_EXPORT uint32_t QMLogRead(uint32_t*, uint32_t) { return 0; }
QM_EXPORT void QMSetMemoryModule(int32_t, uint8_t*, uint32_t) {}
QM_EXPORT uint32_t QMTranslateAddress(uint32_t, int32_t* id) { if (id) *id = QM_MODULE_NONE; return 0; }
QM_EXPORT void QMMemoryReset(void) {}
QM_EXPORT void QMMemoryConfig(uint32_t) {}
QM_EXPORT QM_BOOL QMExecuteRoutine(uint32_t) { return 0; }
QM_EXPORT void QMSetDisplaySize(int32_t, int32_t) {}
QM_EXPORT void QMSetDisplayHandler(QMDisplayHandler) {}
QM_EXPORT void QMDiscardFrame(const uint8_t*) {}
QM_EXPORT void QMSetSerialHandler(QMSerialHandler) {}
QM_EXPORT QM_BOOL QMSerialSendByte(int32_t, uint32_t) { return 0; }
