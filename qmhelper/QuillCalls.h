// The emulator functions this library calls, as one table. The library's
// entry fills it from libquillm; tests fill it with a scripted emulator.
#pragma once

#include <quillm.h>

#include <cstdint>

namespace qmh {

struct QuillCalls {
    decltype(&QMSetMemoryModule) setMemoryModule = nullptr;
    decltype(&QMTranslateAddress) translateAddress = nullptr;
    decltype(&QMSetDisplaySize) setDisplaySize = nullptr;
    decltype(&QMSetDisplayHandler) setDisplayHandler = nullptr;
    decltype(&QMDiscardFrame) discardFrame = nullptr;
    decltype(&QMSetSerialHandler) setSerialHandler = nullptr;
    decltype(&QMSerialSendByte) serialSendByte = nullptr;
    decltype(&QMSaveState) saveState = nullptr;
    decltype(&QMRestoreState) restoreState = nullptr;
    decltype(&QMGetRegister) getRegister = nullptr;
    decltype(&QMSetRegister) setRegister = nullptr;
    decltype(&QMExecuteRoutine) executeRoutine = nullptr;
    decltype(&QMMemoryReset) memoryReset = nullptr;
    decltype(&QMMemoryConfig) memoryConfig = nullptr;
    decltype(&QMStop) stop = nullptr;
    decltype(&QMSetBreakpointHandler) setBreakpointHandler = nullptr;
    decltype(&QMSetDebuggingHackHandler) setDebuggingHackHandler = nullptr;
};

// The table in use; the library's entry (or a test) sets every entry before
// any other call.
QuillCalls &Quill();

// The table that calls libquillm itself.
QuillCalls LinkedQuill();

enum : int32_t {
    kModulePort0 = QM_MODULE_PORT0,
    kModulePort1 = QM_MODULE_PORT1,
    kModulePort2 = QM_MODULE_PORT2,
    kModuleRom = QM_MODULE_ROM,
};

} // namespace qmh
