#pragma once
// Our firmware's image and entry-point list read with the standard library
// alone (for tests and benchmarks that drive an emulator library directly).

#include <cctype>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace firmware_test {

inline std::vector<uint8_t> firmwareRomBytes()
{
    std::ifstream in(STEPWELL_BIN_DIR "/rom.e28", std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Addresses of the entry-point list SUPROM28.a ("=NAME<tabs>EQU<tab>#ADDR").
inline std::map<std::string, uint32_t> firmwareEntries()
{
    std::map<std::string, uint32_t> names;
    std::ifstream in(STEPWELL_BIN_DIR "/SUPROM28.a", std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        // A name may hold '#' itself (#+): the address is the one after EQU.
        const size_t end = line.find_first_of(" \t");
        const size_t hash = line.find("EQU\t#", end == std::string::npos ? 0 : end);
        if (line.size() > 1 && line[0] == '=' && hash != std::string::npos && end != std::string::npos &&
            hash + 5 < line.size() && std::isxdigit(static_cast<unsigned char>(line[hash + 5])))
            names[line.substr(1, end - 1)] = uint32_t(std::stoul(line.substr(hash + 5), nullptr, 16));
    }
    return names;
}

// A value as n hex digits, low nibble first (the order of memory).
inline std::string firmwareNibbles(uint32_t value, int n = 5)
{
    std::string s;
    for (int i = 0; i < n; ++i, value >>= 4)
        s += "0123456789ABCDEF"[value & 15];
    return s;
}

// A small library object as hex nibbles: number `number`, command 0 the
// system binary `value`, command 1 the secondary :: xPURGE ; (a purge that
// runs from inside the library).
inline std::string tinyLibraryNibbles(uint32_t number, uint32_t value)
{
    const std::map<std::string, uint32_t> e = firmwareEntries();
    std::string lib = firmwareNibbles(e.at("DOLIB")) + "64000" + "00" + firmwareNibbles(number, 3);
    lib += "00000" "00000" "A0000" "00000";   // names, messages, links (at 35), no configuration
    lib += "20000" "A0000" "F0000";            // 35: two commands, at 50 and 60
    lib += firmwareNibbles(e.at("DOBINT")) + firmwareNibbles(value);                                      // 50
    lib += firmwareNibbles(e.at("DOCOL")) + firmwareNibbles(e.at("xPURGE")) + firmwareNibbles(e.at("SEMI"));  // 60
    return lib;
}

} // namespace firmware_test
