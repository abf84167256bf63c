#pragma once
// A program in the calculator's program area for the one-line evaluator's
// tests on either emulator: :: # 5 # 7 #+ ; and a second object after it,
// so that the firmware places it at C0000 (the linked image of a build). The
// line "EVAL" runs it from level 1; a KAL breakpoint at its #+ stops it.

#include "Utils.h"

#include <QByteArray>
#include <QString>

namespace evalarea {

constexpr qint32 Base = 0xC0000;
constexpr qint32 PlusSlot = Base + 25;  // DOCOL, two inline binaries, then #+

// The object file, with #+ at its ROM address (no bank tag).
inline void writeObjectFile(const QString& fileName, qint32 plusAddress)
{
    QByteArray plus = IntToHexN(5, plusAddress & 0xFFFFF);
    ReverseString(plus);
    const QByteArray nibbles = "D9D20" "11920" "50000" "11920" "70000" + plus + "B2130" "D9D20" "B2130";
    SaveStringToFile("VXVX28-C" + HexNibblesToBytes(nibbles), fileName);
}

// What the transcript says when the line stops.
inline const QString StoppedText = QStringLiteral(
    "--> the line stopped at a breakpoint or a step; the CPU is halted there (the CPU or the KAL window shows "
    "where; Continue runs it on, and its result follows)");

} // namespace evalarea
