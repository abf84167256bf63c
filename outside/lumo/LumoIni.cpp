/*
 * Turns ini text into a lookup table and works out the ROM image's path from it. Loading reads the
 * whole file into a string and hands it to the parser, which folds section and key to lower case
 * and joins them into one map key. Lookups build their key the same way, so both sides must change
 * together; values keep their case.
 */
#include "LumoIni.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace lumo {
namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    // The cast matters where char is signed: bytes from 0x80 up would count as negative and be
    // trimmed as blanks. The carriage return of a CRLF line goes here too.
    while (b < e && (unsigned char)s[b] <= ' ')
        ++b;
    while (e > b && (unsigned char)s[e - 1] <= ' ')
        --e;
    return s.substr(b, e - b);
}

} // namespace

IniFile IniFile::parse(const std::string& text) {
    IniFile ini;
    std::istringstream in(text);
    std::string line, section;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty() || line[0] == ';')
            continue;
        if (line.front() == '[') {
            size_t end = line.find(']');
            // In "[Files]" the bracket is at 6, so 5 characters are taken from index 1; without a
            // closing bracket the rest of the line is the name.
            section = lower(trim(line.substr(1, end == std::string::npos ? std::string::npos : end - 1)));
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = section + "\n" + lower(trim(line.substr(0, eq)));
        ini.values_.emplace(key, trim(line.substr(eq + 1)));   // the first one counts
    }
    return ini;
}

IniFile IniFile::load(const std::string& path) {
    // Only a regular file: a named pipe would stop the open, a device never end.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return {};
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::ostringstream text;
    text << in.rdbuf();
    return parse(text.str());
}

std::string IniFile::value(const std::string& section, const std::string& key, const std::string& fallback) const {
    auto it = values_.find(lower(section) + "\n" + lower(key));
    return it == values_.end() ? fallback : it->second;
}

std::string romImagePath(const std::string& programDir) {
    IniFile ini = IniFile::load(programDir + "/lumo2.ini");
    std::string image = ini.value("Files", "RomImage", "rom.e28");
    if (!image.empty() && image.front() == '/')
        return image;
    std::string dir = ini.value("Files", "LumoDirectory");
    if (dir.empty() || dir == "default")
        dir = programDir;
    return dir + "/" + image;
}

} // namespace lumo
