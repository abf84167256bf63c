// romimage: turns the linked firmware into the files the system loads.
//
//   romimage <linked code> <link listing> <output directory> [<assembler listing>]
//
// The linked code is the linker's code image: nibbles packed two per byte,
// the first in the low half, starting at CPU address 00000. It becomes
// rom.e28: 1,048,576 bytes, one nibble per byte, with the firmware in bank 1
// (image offset 0x40000, where the system lives with V1 = 1) and a copy in
// bank 0, which the CPU sees at reset before the boot code selects bank 1.
// The listing becomes SUPROM28.LR. The firmware is one absolute module
// assembled from several sources; with the assembler listing given, each
// source becomes a module record of its own (firmware/<source>, from its
// first to its last code nibble), and its part of the listing and a copy of
// the source ship beside it (firmware/<source>.l and .s, the listing's file
// markers naming the copy), so that the source map finds them at a stop in
// ROM and the tools that read module records see the firmware's parts.
// Without it, only the link's own record stays (no listing to look for).
// Its entries are written as the entry-point list SUPROM28.a
// ("=NAME<tabs>EQU<tab>#ADDR", CR LF).

#include "SafeWrite.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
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

std::string baseName(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const auto dot = name.find_last_of('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string hex5(unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%05X", value & 0xFFFFF);
    return text;
}

// One source of the firmware: its code range, its listing lines and where it lies.
struct SourcePart {
    std::string path;
    unsigned start = 0xFFFFFFFF, end = 0;
    std::string listing;
};

// Splits the assembler listing by its file markers ("* File <path> <line>"):
// every source with code gets its range and its rows, its markers naming
// the shipped copy "<base>.s".
std::vector<SourcePart> splitListing(const std::string& text)
{
    std::vector<SourcePart> parts;
    int current = -1;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const auto mark = line.find("* File ");
        if (mark != std::string::npos) {
            std::istringstream words(line.substr(mark + 7));
            std::string path, number;
            words >> path >> number;
            int found = -1;
            for (size_t i = 0; i < parts.size(); ++i)
                if (baseName(parts[i].path) == baseName(path))
                    found = int(i);
            if (found < 0) {
                parts.push_back({path, 0xFFFFFFFF, 0, {}});
                found = int(parts.size()) - 1;
            }
            current = found;
            parts[size_t(current)].listing += "      * File " + baseName(path) + ".s " + number + "\r\n";
            continue;
        }
        if (current < 0)
            continue;
        SourcePart& part = parts[size_t(current)];
        part.listing += line + "\r\n";
        // A code row: line number, 5-digit address, code nibbles.
        std::istringstream words(line);
        std::string number, address, code;
        if (!(words >> number >> address >> code) || address.size() != 5 || code.empty()
            || !std::all_of(address.begin(), address.end(), isHex) || !std::all_of(code.begin(), code.end(), isHex)
            || !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        const unsigned at = unsigned(std::stoul(address, nullptr, 16));
        part.start = std::min(part.start, at);
        part.end = std::max(part.end, at + unsigned(code.size()) - 1);
    }
    parts.erase(std::remove_if(parts.begin(), parts.end(), [](const SourcePart& p) { return p.start > p.end; }),
                parts.end());
    return parts;
}

// The link listing with a module record per source after the link's own.
std::string withSourceRecords(const std::string& listing, const std::vector<SourcePart>& parts)
{
    const std::string head = withoutModuleRecords(listing);
    const auto marker = head.find("Corvid Cross Reference Listing");
    if (marker == std::string::npos)
        return head;
    std::string records;
    for (const SourcePart& part : parts)
        records += "Module=firmware/" + baseName(part.path) + ".o\r\nStart=" + hex5(part.start) + " End="
            + hex5(part.end) + "\r\n";
    // Records go before the blank line that precedes the marker.
    auto at = head.rfind("Module=", marker);
    at = head.find('\n', head.find('\n', at) + 1) + 1;
    return head.substr(0, at) + records + head.substr(at);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: romimage <linked code> <link listing> <output directory> [<assembler listing>]\n");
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
    std::string linkListing = withoutModuleRecords(*listing);
    if (argc == 5) {
        const auto assembly = readFile(argv[4]);
        if (!assembly) {
            std::fprintf(stderr, "romimage: can not read %s\n", argv[4]);
            return 1;
        }
        const std::vector<SourcePart> parts = splitListing(*assembly);
        std::filesystem::create_directories(dir + "/firmware");
        for (const SourcePart& part : parts) {
            const auto source = readFile(part.path);
            const std::string base = dir + "/firmware/" + baseName(part.path);
            if (!source || !writeFile(base + ".s", *source)
                || !writeFile(base + ".l", "Corvid assembler listing of " + baseName(part.path) + "\r\n\r\n" + part.listing)) {
                std::fprintf(stderr, "romimage: can not ship the source %s\n", part.path.c_str());
                return 1;
            }
        }
        linkListing = withSourceRecords(*listing, parts);
    }
    if (!writeFile(dir + "/rom.e28", image) || !writeFile(dir + "/SUPROM28.LR", linkListing)
        || !writeFile(dir + "/SUPROM28.a", entries)) {
        std::fprintf(stderr, "romimage: can not write into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
