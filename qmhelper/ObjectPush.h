// Objects into calculator memory without the serial line: a push into the
// temporary-object area of main RAM with a pointer on the data stack, and a
// named backup object in port 1. Both measure the object with the ROM's own
// object-skip routine, so the emulator must be stopped.
#pragma once

#include "firmware_cells.h"

#include <cstdint>

namespace qmh {

// RAM cells of the push (5-nibble values).
constexpr uint32_t kTempTopCell = fw::TempTopCell;         // end of the temporary objects
constexpr uint32_t kMovedEndCell = fw::ReturnStackTopCell; // end of the block above them
constexpr uint32_t kStackCell = fw::DataStackCell;         // data stack, level 1
constexpr uint32_t kFreeWordsCell = fw::FreeRoomCell;      // free room in 5-nibble words
constexpr uint32_t kSkipObjectRoutine = 0x3019;
constexpr uint32_t kBackupPrologue = 0x02B62;
constexpr uint32_t kBackupTrailer = 0x02911;
// The shortest object there is: a character, or a name of no characters
// (a prolog and two nibbles). A measurement below it is a length field that
// wrapped around the address space, or a pointer word that is no object.
constexpr uint32_t kSmallestObject = 7;

// CRC-16/KERMIT over nibbles fed four bits at a time, low nibble first.
uint16_t PortObjectCrc(const uint8_t *nibbles, uint32_t count);

// The object's size in nibbles as the ROM's skip routine measures it, or
// nothing (0) when the routine does not come back.
uint32_t MeasureObjectSize(uint32_t address);

bool PushObject(const uint8_t *nibbles, uint32_t count);
bool LoadInPort1(const char *name, const uint8_t *nibbles, uint32_t count);

} // namespace qmh
