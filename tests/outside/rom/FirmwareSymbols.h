#pragma once
// Loads our firmware's symbol table into fresh tables the way the program does
// by default (-V 1 SUPROM28.LR of the program directory).

#include "FirmwareFiles.h"
#include "lrworking.h"

#include <QStringList>

namespace firmware_test {

inline bool loadFirmwareSymbols()
{
    Symbols.FreeAll();
    UnresolvedSymbols.FreeAll();
    QStringList options = {QStringLiteral("-V"), QStringLiteral("1"), binPath(QStringLiteral("SUPROM28.LR"))};
    return LoadSymbolTables(Symbols, options);
}

} // namespace firmware_test
