// Instruction lengths, read from the encoding alone. The executor does not
// use this; it is the independent statement of how long each encoding is,
// the same table the disassembler and the assembler follow.
#pragma once

#include <cstdint>

namespace corvid {

// Length in nibbles of the instruction whose nibbles start at `n` (at least
// 21 readable nibbles).
int instructionLength(const uint8_t* n);

// True when the instruction always continues at the next one (no jump,
// return, conditional branch, halt or sleep).
bool fallsThrough(const uint8_t* n);

} // namespace corvid
