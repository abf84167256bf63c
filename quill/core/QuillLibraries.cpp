/*
 * Loads two shared libraries on first use and hands out their functions as tables of pointers.
 * Each accessor fills its own static table once, in a lambda that opens the library and binds the
 * functions by name; later calls return that same table. The two tables load independently, so a
 * failure in one leaves the other as it was.
 */
#include "QuillLibraries.h"

#include "LazyLibraries.h"

// A throw leaves a table unset, so the next call loads again.

const QuillmFunctions& Quillm()
{
    // The language runs this initializer for one thread at a time, so threads that race to the
    // first call wait and then share one table.
    static const QuillmFunctions functions = [] {
        // Static, because the pointers are used long after the lambda returns. After a throw
        // further down, the next attempt calls Open() on this same object.
        static TLazyLibrary library("libquillm.so");
        library.Open();
        QuillmFunctions f;
        // A new function needs a member in the struct and a line here; the compiler can't check
        // that the string names the right function.
        library.Bind(f.QMRun, "QMRun");
        library.Bind(f.QMStop, "QMStop");
        library.Bind(f.QMStep, "QMStep");
        library.Bind(f.QMReset, "QMReset");
        library.Bind(f.QMConfigure, "QMConfigure");
        library.Bind(f.QMGetRegister, "QMGetRegister");
        library.Bind(f.QMSetRegister, "QMSetRegister");
        library.Bind(f.QMSaveState, "QMSaveState");
        library.Bind(f.QMRestoreState, "QMRestoreState");
        library.Bind(f.QMPressKey, "QMPressKey");
        library.Bind(f.QMReleaseKey, "QMReleaseKey");
        library.Bind(f.QMGetAnnunciators, "QMGetAnnunciators");
        library.Bind(f.QMSetBreakpointHandler, "QMSetBreakpointHandler");
        library.Bind(f.QMSetDebuggingHackHandler, "QMSetDebuggingHackHandler");
        library.Bind(f.QMLogConfigure, "QMLogConfigure");
        library.Bind(f.QMLogRead, "QMLogRead");
        // Our library's extensions; a library with only the interface's own
        // functions does without them (see QuillMachine.cpp).
        library.BindIfThere(f.QMGetRegisters, "QMGetRegisters");
        // These may stay null, so callers must test them before use.
        library.BindIfThere(f.QMKeysWaiting, "QMKeysWaiting");
        library.BindIfThere(f.QMSetDebuggingCodes, "QMSetDebuggingCodes");
        return f;
    }();
    return functions;
}

const QMHelperFunctions& QMHelper()
{
    static const QMHelperFunctions functions = [] {
        static TLazyLibrary library("libQMHelper.so");
        library.Open();
        QMHelperFunctions f;
        // Unlike the table above, this one has no optional entries.
        library.Bind(f.QHAddBreakpoint, "QHAddBreakpoint");
        library.Bind(f.QHAddRomBreakpoint, "QHAddRomBreakpoint");
        library.Bind(f.QHRemoveBreakpoint, "QHRemoveBreakpoint");
        library.Bind(f.QHRemoveRomBreakpoint, "QHRemoveRomBreakpoint");
        library.Bind(f.QHCreatePort0, "QHCreatePort0");
        library.Bind(f.QHCreatePort1, "QHCreatePort1");
        library.Bind(f.QHCreatePort2, "QHCreatePort2");
        library.Bind(f.QHGetPort0, "QHGetPort0");
        library.Bind(f.QHGetRom, "QHGetRom");
        library.Bind(f.QHLoadRom, "QHLoadRom");
        library.Bind(f.QHPushObject, "QHPushObject");
        library.Bind(f.QHReadNibble, "QHReadNibble");
        library.Bind(f.QHReadNibbles, "QHReadNibbles");
        library.Bind(f.QHWriteNibble, "QHWriteNibble");
        library.Bind(f.QHSetDisplay, "QHSetDisplay");
        library.Bind(f.QHSerialGetHandle, "QHSerialGetHandle");
        return f;
    }();
    return functions;
}
