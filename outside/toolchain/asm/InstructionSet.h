#pragma once
// The Corvid instruction forms that carry no free operand, keyed by the exact
// text that the disassembler prints for them. The table is generated from the
// same mnemonic vocabulary as the disassembler, family by family, so that
// assembling a disassembled line gives back its nibbles. Where two encodings
// print the same text, the shorter one (inserted first) is kept.

#include <cstdint>
#include <string_view>
#include <vector>

namespace toolchain::casm {

struct InstrForm {
    enum class Kind { Fixed, Test };
    Kind kind = Kind::Fixed;
    std::vector<uint8_t> nibbles;  // the whole instruction, or a test's opcode before its offset
    int offsetAt = 0;              // Test: index of the 2-nibble offset field
};

// nullptr when `text` is no such instruction.
const InstrForm* findInstruction(std::string_view text);

// The field suffixes ".P" ... ".A" by selector code (empty for 8..14).
std::string_view fieldSuffix(int code);

} // namespace toolchain::casm
