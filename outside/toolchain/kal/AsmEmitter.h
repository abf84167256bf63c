#pragma once
// Builds the assembly text that the compiler hands to casm. All the spelling
// of the emitted syntax lives here:
//   "* File <source> <line>"   marker before the code of each source line
//   "=NAME" / "*NAME"          a global / file-local label on its own line
//   "<tab>CON(n)<tab>operand"  an n-nibble field (#hex number or label reference)
//   "<tab>NIBHEX<tab>digits"   nibbles in address order
// References to names are kept open until the end of the compilation, since
// a LOCALNAME may be defined after its first use.

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kal {

// casm splits its lines into fields at blanks (and control characters):
// no operand or label can hold one.
bool holdsBlank(const std::string& name);

// The operand that casm reads as exactly the entry `name` ("=NAME", or
// "(=NAME)" when the bare form would end at an operator), or nothing when it
// reads every form as an expression of other names ("=+=" in parentheses
// is "=" plus "=", "a*b" a product) or the name holds a blank; casm's own
// expression reader decides.
std::optional<std::string> globalOperand(const std::string& name);
// The same for a file-local label ("*NAME"), whose name ends at any operator
// or parenthesis.
std::optional<std::string> localOperand(const std::string& name);

class AsmEmitter {
public:
    // Positions the code that follows at a source line; writes the marker
    // when it differs from the last one written.
    void at(const std::string& file, int line);

    void comment(const std::string& text);
    void globalLabel(const std::string& name);
    void localLabel(const std::string& name);
    void con(int nibbles, const std::string& operand);
    void conNumber(int nibbles, unsigned long long value);
    // A field holding the address of entry `name`; the compiler has checked
    // with globalOperand that casm can refer to it.
    void conGlobal(int nibbles, const std::string& name);
    // A 5-nibble pointer to `name`: the file-local label when the file
    // defines one of that name (decided at the end), else the global entry.
    // Checked likewise (localOperand for a LOCALNAME).
    void pointerTo(const std::string& name);
    void nibhex(const std::string& digits);
    // A line passed to the assembler as it is.
    void raw(const std::string& line);

    // The text, every line ended by CR LF; `localNames` are the labels that
    // the file defined with LOCALNAME.
    std::string text(const std::set<std::string>& localNames) const;

private:
    struct Line {
        std::string text;
        std::string pointerName; // set for pointerTo lines
    };
    std::vector<Line> lines_;
    std::string markedFile_;
    int markedLine_ = -1;
};

} // namespace kal
