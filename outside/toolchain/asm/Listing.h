#pragma once
// The assembler listing (.l) as the debugger's source map and the editor's
// error scan read it: position markers, ERROR lines with one continuation
// line, and one row per source line with its listing number, its 5-digit
// address and its code.

#include <cstdint>
#include <string>
#include <vector>

namespace toolchain::casm {

class ListingWriter {
public:
    void clear();

    // A generated "* File <name> <line>" line, written unless it repeats the last marker.
    void marker(const std::string& text);
    // A marker that the source itself carried (listed as an ordinary row).
    void noteSourceMarker(const std::string& text) { lastMarker_ = text; }
    const std::string& lastMarker() const { return lastMarker_; }

    void error(const std::string& file, int line, const std::string& text);

    // One source line: without an address (comments, empty lines), or with
    // the address of its first nibble and code[from, to) as its code.
    void row(const std::string& text);
    void row(const std::string& text, uint32_t address, const std::vector<uint8_t>& code, size_t from, size_t to);

    std::string text(const std::string& sourceName) const;

private:
    std::string body_;
    int number_ = 0;
    std::string lastMarker_;
};

} // namespace toolchain::casm
