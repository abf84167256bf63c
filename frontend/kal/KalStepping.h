#pragma once
// The KAL window's control rules apart from the widgets: the step-over
// decision with its exclusion list (kept in the settings store), the text of
// the last run's time, and the register changes that execute a named entry.

#include "LDeb.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace KalStepping {

// Where Step Over runs to after a stop: -1 (none, Step Over then steps) when
// the next element's text is a line of the exclusion list (compared without
// regard to case), an unnamed pointer ("PTR "), or a failed decompilation;
// otherwise the address just after the element.
int32_t StepOverTarget(const QString& nextText, const QStringList& exclusions, uint32_t addressAfter);

// The exclusion list's lines from its stored text (CR LF or LF separated).
QStringList ExclusionLines(const QString& text);

// The built-in list: 178 names, each followed by CR LF.
QString DefaultStepOverList();
// Settings value "nostepover" at the store's root; the default when missing.
QString LoadStepOverList();
// Stores the memo's text, every line followed by CR LF.
void SaveStepOverList(const QString& memoText);

// The "ms" label: the first 7 characters of cycles / 4000 in general format, then "ms".
QString MsText(uint64_t cycles);

// The registers that make the CPU execute the object at entry as the next
// element: D0 back to the current slot, A's low 20 bits the entry, PC the
// code address in the object's prolog.
TCpuRegisterBlock ExecuteEntryRegisters(const TCpuRegisterBlock& registers, uint32_t entry, uint32_t codeAddress);

} // namespace KalStepping
