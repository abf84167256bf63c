/*
 * Joins the back-end's machine-level stop and the debugger's KAL stop into one answer, and holds
 * the advice texts for a running and a halted calculator.
 */
#include "CalculatorState.h"

#include "LDeb.h"
#include "UDebugger.h"

bool CalculatorHalted(const TDebugger& debugger)
{
    const TLDeb* backend = debugger.Backend();
    return backend && (backend->Stopped() || debugger.AtKalStop());
}

QString StopProgramAdvice()
{
    return QStringLiteral("Press ON in the emulator's window to stop the program");
}

QString ContinueAdvice()
{
    return QStringLiteral("Continue it first (Continue, F10, in the CPU window; Continue in the KAL window at a KAL "
                          "stop)");
}
