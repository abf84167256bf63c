#pragma once
// Text handling shared by the toolchain's readers (assembler sources, KAL
// sources, library scripts): a blank is any byte of code 32 or below.

#include <string>
#include <vector>

namespace toolchain {

inline bool isBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

// The lines of a text, split at line feeds, a carriage return before the line
// feed dropped; a final line feed starts no further line.
inline std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

} // namespace toolchain
