// The loader's entry: the library starts when it is loaded and ends when it
// is unloaded. libquillm, which this library links against, is finalised
// after it, so the emulator is still there to take the handlers back.
#include "Library.h"

namespace qmh {

QuillCalls LinkedQuill()
{
    QuillCalls calls;
    calls.setMemoryModule = &QMSetMemoryModule;
    calls.translateAddress = &QMTranslateAddress;
    calls.setDisplaySize = &QMSetDisplaySize;
    calls.setDisplayHandler = &QMSetDisplayHandler;
    calls.discardFrame = &QMDiscardFrame;
    calls.setSerialHandler = &QMSetSerialHandler;
    calls.serialSendByte = &QMSerialSendByte;
    calls.saveState = &QMSaveState;
    calls.restoreState = &QMRestoreState;
    calls.getRegister = &QMGetRegister;
    calls.setRegister = &QMSetRegister;
    calls.executeRoutine = &QMExecuteRoutine;
    calls.memoryReset = &QMMemoryReset;
    calls.memoryConfig = &QMMemoryConfig;
    calls.stop = &QMStop;
    calls.setBreakpointHandler = &QMSetBreakpointHandler;
    calls.setDebuggingHackHandler = &QMSetDebuggingHackHandler;
    return calls;
}

} // namespace qmh

__attribute__((constructor)) static void QMHelperLoaded() noexcept
{
    try {
        qmh::LibraryInit(qmh::LinkedQuill());
    } catch (...) {
    }
}

__attribute__((destructor)) static void QMHelperUnloaded() noexcept
{
    try {
        qmh::LibraryTerm();
    } catch (...) {
    }
}
