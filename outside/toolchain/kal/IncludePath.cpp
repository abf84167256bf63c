/*
 * Turns the name written in an INCLUDE into the path of an existing file. fromList() builds the
 * directory list once; find() then tries the including file's directory and the listed ones in
 * order, and findIgnoringCase() does the matching in each place. The first regular file found
 * wins.
 */
#include "IncludePath.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace kal {

namespace {

bool sameIgnoringCase(const std::string& a, const std::string& b)
{
    // The sizes must be compared first, because std::equal reads as many characters from b as a
    // holds.
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

bool isRegularFile(const fs::path& p)
{
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

} // namespace

IncludePath IncludePath::fromList(const std::string& semicolonList)
{
    std::vector<std::string> dirs;
    std::size_t start = 0;
    // A list "a;;b" gives "a", an empty entry that is dropped, and "b". The loop ends once start
    // has moved past the size.
    while (start <= semicolonList.size()) {
        std::size_t end = semicolonList.find(';', start);
        if (end == std::string::npos)
            end = semicolonList.size();
        std::string dir = semicolonList.substr(start, end - start);
        while (!dir.empty() && static_cast<unsigned char>(dir.back()) <= 32)
            dir.pop_back();
        while (!dir.empty() && static_cast<unsigned char>(dir.front()) <= 32)
            dir.erase(dir.begin());
        if (!dir.empty())
            dirs.push_back(dir);
        start = end + 1;
    }
    return IncludePath(std::move(dirs));
}

std::optional<std::string> IncludePath::findIgnoringCase(const std::string& path)
{
    const fs::path wanted(path);
    if (isRegularFile(wanted))
        return path;

    // The root is set apart because relative_path() leaves it out; a relative path starts from an
    // empty one.
    fs::path built = wanted.has_root_path() ? wanted.root_path() : fs::path();
    const fs::path relative = wanted.relative_path();
    for (auto it = relative.begin(); it != relative.end(); ++it) {
        const std::string component = it->string();
        const fs::path exact = built / component;
        std::error_code ec;
        // An exact name is preferred to one that differs in case. "." and ".." are taken as they
        // are, since a directory listing doesn't return them.
        if (component == "." || component == ".." || fs::exists(exact, ec)) {
            built = exact;
            continue;
        }
        const fs::path dir = built.empty() ? fs::path(".") : built;
        std::optional<fs::path> match;
        // The listing order is unspecified, so among several entries that differ only in case the
        // first one listed is taken.
        for (fs::directory_iterator d(dir, ec), end; !ec && d != end; d.increment(ec)) {
            if (sameIgnoringCase(d->path().filename().string(), component)) {
                match = built / d->path().filename();
                break;
            }
        }
        if (!match)
            return std::nullopt;
        built = *match;
    }
    // The walk also succeeds for a directory, which can't be included.
    if (!isRegularFile(built))
        return std::nullopt;
    return built.string();
}

std::optional<std::string> IncludePath::find(const std::string& writtenName, const std::string& includingDirectory) const
{
    // Sources written elsewhere may separate directories with backslashes.
    std::string name = writtenName;
    std::replace(name.begin(), name.end(), '\\', '/');
    if (fs::path(name).is_absolute())
        return findIgnoringCase(name);
    std::vector<std::string> places;
    places.push_back(includingDirectory.empty() ? std::string(".") : includingDirectory);
    places.insert(places.end(), directories_.begin(), directories_.end());
    for (const std::string& dir : places) {
        if (auto found = findIgnoringCase((fs::path(dir) / name).string()))
            return found;
    }
    return std::nullopt;
}

} // namespace kal
