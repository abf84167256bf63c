/* Our firmware (rom.e28): the RAM cells and prologs that the programs around
 * the calculator read and write, as outside/rom/src/ram.a and rom.a define
 * them. Every cell holds a 5-nibble value, low nibble first. C++ only. */
#pragma once

#include <cstdint>

namespace fw {

// RAM cells.
inline constexpr uint32_t TempTopCell = 0x806EE;         // TEMPTOP: end of the temporary objects
inline constexpr uint32_t ReturnStackTopCell = 0x806F3;  // RSKTOP: end of the block above them, the
                                                         // data stack's lower bound
inline constexpr uint32_t DataStackCell = 0x806F8;       // DSKTOP: the cell of level 1, which holds
                                                         // the level-1 object's address
inline constexpr uint32_t FreeRoomCell = 0x8082E;        // FREEROOM: 5-nibble words free between
                                                         // RSKTOP and DSKTOP

// Prologs: the first word of an object names its kind.
inline constexpr uint32_t StringProlog = 0x02A2C;  // DOCSTR
inline constexpr uint32_t DocolProlog = 0x02D9D;   // DOCOL, a secondary (a program)

// Puts the address `object` on the data stack as the new level 1: the word
// below level 1 takes it, DSKTOP moves down to it and FREEROOM is counted
// anew from RSKTOP. The caller has made sure that word is free. readWord and
// writeWord read and write 5-nibble values of the calculator's memory.
template <class ReadWord, class WriteWord>
void PushOnDataStack(uint32_t object, ReadWord readWord, WriteWord writeWord)
{
    const uint32_t level1 = readWord(DataStackCell) - 5;
    writeWord(level1, object);
    writeWord(DataStackCell, level1);
    writeWord(FreeRoomCell, (level1 - readWord(ReturnStackTopCell)) / 5);
}

} // namespace fw
