#pragma once
// The assembly that KAL source carries, passed on to casm:
//  - free form (after ASSEMBLEM up to "!KAL", after CODEM up to "ENDCODE"):
//    "$(n)expr" becomes a CON(n) field, "$hex" a NIBHEX run, "STRING { ... }"
//    a string object built from such data, "*NAME"/"=NAME" a label, "%" a
//    comment to the line end, "(* ... *)" a comment; "DC", "DCCP" and "CP="
//    keep their operands; any other word starts an instruction that runs to
//    the line end (or to "!KAL", "%", "(*").
//  - line form (after CODE or ASSEMBLE up to the line whose label or opcode
//    word is ENDCODE or KAL): every line is passed unchanged.
// Each line that yields code is preceded by its "* File" marker.

#include "AsmEmitter.h"
#include "KalSource.h"

#include <string>

namespace kal {

// Free-form text up to `terminator`; the source cursor is left right after it.
// Throws SourceError when the text ends first.
void translateFreeForm(KalSource& source, AsmEmitter& out, const Word& opening, const std::string& terminator);

// Line-form text up to its ENDCODE/KAL line; the cursor is left after that word.
void passLineForm(KalSource& source, AsmEmitter& out, const Word& opening);

// A free-form expression as a CON operand: every name becomes a global
// reference ("DOBINT" -> "=DOBINT"), numbers stay as written.
std::string freeFormOperand(const std::string& expression);

} // namespace kal
