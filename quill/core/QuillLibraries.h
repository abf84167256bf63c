#pragma once
// The functions of the second emulator (libquillm) and of its helper
// (libQMHelper, which links libquillm) that the program calls, loaded from the
// program directory when the emulator first starts (see LazyLibraries.h).

#include <QMHelper.h>
#include <quillm.h>

// QMGetRegisters, QMKeysWaiting and QMSetDebuggingCodes are extensions of
// our library: nullptr when the library lacks them.
struct QuillmFunctions {
    decltype(&::QMRun) QMRun = nullptr;
    decltype(&::QMStop) QMStop = nullptr;
    decltype(&::QMStep) QMStep = nullptr;
    decltype(&::QMReset) QMReset = nullptr;
    decltype(&::QMConfigure) QMConfigure = nullptr;
    decltype(&::QMGetRegister) QMGetRegister = nullptr;
    decltype(&::QMGetRegisters) QMGetRegisters = nullptr;
    decltype(&::QMSetRegister) QMSetRegister = nullptr;
    decltype(&::QMSaveState) QMSaveState = nullptr;
    decltype(&::QMRestoreState) QMRestoreState = nullptr;
    decltype(&::QMPressKey) QMPressKey = nullptr;
    decltype(&::QMReleaseKey) QMReleaseKey = nullptr;
    decltype(&::QMKeysWaiting) QMKeysWaiting = nullptr;
    decltype(&::QMGetAnnunciators) QMGetAnnunciators = nullptr;
    decltype(&::QMSetBreakpointHandler) QMSetBreakpointHandler = nullptr;
    decltype(&::QMSetDebuggingHackHandler) QMSetDebuggingHackHandler = nullptr;
    decltype(&::QMSetDebuggingCodes) QMSetDebuggingCodes = nullptr;
    decltype(&::QMLogConfigure) QMLogConfigure = nullptr;
    decltype(&::QMLogRead) QMLogRead = nullptr;
};

struct QMHelperFunctions {
    decltype(&::QHAddBreakpoint) QHAddBreakpoint = nullptr;
    decltype(&::QHAddRomBreakpoint) QHAddRomBreakpoint = nullptr;
    decltype(&::QHRemoveBreakpoint) QHRemoveBreakpoint = nullptr;
    decltype(&::QHRemoveRomBreakpoint) QHRemoveRomBreakpoint = nullptr;
    decltype(&::QHCreatePort0) QHCreatePort0 = nullptr;
    decltype(&::QHCreatePort1) QHCreatePort1 = nullptr;
    decltype(&::QHCreatePort2) QHCreatePort2 = nullptr;
    decltype(&::QHGetPort0) QHGetPort0 = nullptr;
    decltype(&::QHGetRom) QHGetRom = nullptr;
    decltype(&::QHLoadRom) QHLoadRom = nullptr;
    decltype(&::QHPushObject) QHPushObject = nullptr;
    decltype(&::QHReadNibble) QHReadNibble = nullptr;
    decltype(&::QHReadNibbles) QHReadNibbles = nullptr;
    decltype(&::QHWriteNibble) QHWriteNibble = nullptr;
    decltype(&::QHSetDisplay) QHSetDisplay = nullptr;
    decltype(&::QHSerialGetHandle) QHSerialGetHandle = nullptr;
};

// The functions, loading the library at the first call; raises EStepwell
// naming the library when it can not be loaded (the next call tries again).
const QuillmFunctions& Quillm();
const QMHelperFunctions& QMHelper();
