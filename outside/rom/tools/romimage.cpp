// romimage: turns the linked firmware into the files the system loads.
//
//   romimage <linked code> <link listing> <output directory>
//
// The linked code is the linker's code image: nibbles packed two per byte,
// the first in the low half, starting at CPU address 00000. It becomes
// rom.e28: 1,048,576 bytes, one nibble per byte, with the firmware in bank 1
// (image offset 0x40000, where the system lives with V1 = 1) and a copy in
// bank 0, which the CPU sees at reset before the boot code selects bank 1.
// The listing becomes SUPROM28.LR without the module records that follow the
// link's own: no assembler listing ships with the firmware, and the debugger's
// source map would look for one (and report it missing) at every stop in ROM.
// Its entries are written as the entry-point list SUPROM28.a
// ("=NAME<tabs>EQU<tab>#ADDR", CR LF).

#include "SafeWrite.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr size_t ImageSize = 0x100000;
constexpr size_t BankSize = 0x40000;

std::optional<std::string> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool writeFile(const std::string& path, const std::string& data)
{
    return toolchain::safeWriteWholeFile(path, data);
}

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// The entries of a cross-reference listing: the lines after its marker of the
// form "NAME = ADDRESS - refs"; unresolved names and the descriptor words of
// the prologs (NAME_P) are left out.
std::string entryPointList(const std::string& listing, std::string& error)
{
    const auto marker = listing.find("Corvid Cross Reference Listing");
    if (marker == std::string::npos) {
        error = "the listing has no cross-reference part";
        return {};
    }
    std::istringstream lines(listing.substr(marker));
    std::string line, out;
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.rfind("/CLOAD", 0) == 0 || (!line.empty() && line[0] == '\f'))
            break;
        if (line.empty() || line[0] == ' ')
            continue;
        const auto nameEnd = line.find(' ');
        const auto eq = line.find('=', nameEnd == std::string::npos ? 0 : nameEnd);
        if (nameEnd == std::string::npos || eq == std::string::npos)
            continue;
        const std::string name = line.substr(0, nameEnd);
        size_t p = eq + 1;
        while (p < line.size() && line[p] == ' ')
            ++p;
        std::string address;
        while (p < line.size() && isHex(line[p]))
            address += line[p++];
        if (address.size() < 5 || (name.size() > 2 && name.compare(name.size() - 2, 2, "_P") == 0))
            continue;
        out += "=" + name + (name.size() < 7 ? "\t\t" : "\t") + "EQU\t#" + address + "\r\n";
    }
    return out;
}

// The listing with only its first module record (the link as a whole).
std::string withoutModuleRecords(const std::string& listing)
{
    const auto marker = listing.find("Corvid Cross Reference Listing");
    const auto first = listing.find("Module=");
    if (marker == std::string::npos || first == std::string::npos || first > marker)
        return listing;
    const auto second = listing.find("Module=", first + 7);
    if (second == std::string::npos || second > marker)
        return listing;
    const auto lineStart = listing.rfind('\n', second);
    return listing.substr(0, lineStart == std::string::npos ? second : lineStart + 1) + "\r\n"
        + listing.substr(marker);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: romimage <linked code> <link listing> <output directory>\n");
        return 2;
    }
    const auto code = readFile(argv[1]);
    const auto listing = readFile(argv[2]);
    if (!code || !listing) {
        std::fprintf(stderr, "romimage: can not read %s\n", !code ? argv[1] : argv[2]);
        return 1;
    }
    if (code->size() * 2 > BankSize) {
        std::fprintf(stderr, "romimage: the firmware is larger than one bank\n");
        return 1;
    }
    std::string image(ImageSize, '\0');
    for (size_t i = 0; i < code->size(); ++i) {
        const auto byte = static_cast<unsigned char>((*code)[i]);
        for (size_t bank : {size_t(0), size_t(1)}) {
            image[bank * BankSize + 2 * i] = char(byte & 15);
            image[bank * BankSize + 2 * i + 1] = char(byte >> 4);
        }
    }
    std::string error;
    const std::string entries = entryPointList(*listing, error);
    if (!error.empty()) {
        std::fprintf(stderr, "romimage: %s\n", error.c_str());
        return 1;
    }
    const std::string dir = argv[3];
    if (!writeFile(dir + "/rom.e28", image) || !writeFile(dir + "/SUPROM28.LR", withoutModuleRecords(*listing))
        || !writeFile(dir + "/SUPROM28.a", entries)) {
        std::fprintf(stderr, "romimage: can not write into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
