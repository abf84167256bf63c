#pragma once
// cload: links object modules by a script into a code image or a merged
// relocatable object, and writes the cross-reference listing (.lr) that the
// debugger loads.

#include "../ToolContext.h"

#include <string>
#include <vector>

namespace toolchain::link {

struct LinkScript {
    std::string output;                  // OUTPUT
    std::string listing;                 // LLIST
    bool codeImage = false;              // OPTION CODE: packed nibbles instead of an object
    std::vector<std::string> rels;       // REL, in order
    std::vector<std::string> searches;   // SEARCH: modules taken only when they define a missing name
    bool reportUnresolved = true;        // SU UN / SU AL turn it off, LI UN / LI AL on
    struct Check {
        std::string from, to;
    };
    std::vector<Check> checks;           // CK from to: checksum of [from, to) stored at to
};

// Reads a script; errors are appended as texts. Commands are not case-sensitive.
LinkScript parseScript(const std::string& text, const std::string& scriptName, std::vector<std::string>& errors);

// Runs the link; every message goes to the output channel. Returns the number of errors
// (unresolved names count only when they are reported).
int link(const LinkScript& script, const ToolContext& context);

} // namespace toolchain::link
