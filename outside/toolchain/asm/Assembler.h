#pragma once
// The Corvid assembler: two passes over a source and its includes, giving
// one object module, a listing and error messages. Syntax in README.md.

#include "../ToolContext.h"
#include "ObjectModule.h"

#include <string>
#include <vector>

namespace toolchain::casm {

struct AsmOptions {
    std::string source;                    // path of the source to assemble
    std::string listing;                   // empty: no listing
    std::vector<std::string> includeDirs;  // searched after the including file's directory and the current one
};

struct AsmOutput {
    ObjModule module;
    std::string listing;                   // the .l text (CR LF lines)
    std::vector<std::string> errors;       // "file: line: text"
};

// Never throws for bad input: every problem becomes an error line.
AsmOutput assemble(const AsmOptions& options);

} // namespace toolchain::casm
