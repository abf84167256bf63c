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

} // namespace firmware_test
