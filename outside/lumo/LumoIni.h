// "lumo2.ini" in the program directory. Section "Files": "LumoDirectory"
// (where the ROM image lives; empty or "default" means the program
// directory), "LastDocument" (the program's, not read here) and, our own,
// "RomImage" (the image's file name, default "rom.e28"; an absolute path is
// taken as it is).
#pragma once

#include <map>
#include <string>

namespace lumo {

class IniFile {
public:
    // A missing or unreadable file reads as empty.
    static IniFile load(const std::string& path);
    static IniFile parse(const std::string& text);
    // Section and key compare without regard to case, as Windows ini files do.
    std::string value(const std::string& section, const std::string& key, const std::string& fallback = {}) const;

private:
    std::map<std::string, std::string> values_;   // "section\nkey" in lower case
};

// The ROM image path that lumo2.ini in programDir names.
std::string romImagePath(const std::string& programDir);

} // namespace lumo
