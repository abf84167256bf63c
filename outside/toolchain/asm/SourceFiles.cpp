/*
 * Cuts assembly lines into words, recognises comment and marker lines, and loads sources into a
 * cache keyed by the path found on disk. findInclude() turns an include name into a path that
 * load() can take. A loaded Source stays owned by its SourceFiles, so the pointer is good for as
 * long as that object lives.
 */
#include "SourceFiles.h"

#include "Files.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace toolchain::casm {

std::vector<Word> splitWords(const std::string& line)
{
    std::vector<Word> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isBlank(line[i]))
            ++i;
        if (i >= line.size())
            break;
        const size_t start = i;
        if (line[i] == '\'' || line[i] == '"') {
            // A quote counts at the start of a word only, and an unclosed one takes the rest of
            // the line. 'A B'+1 stays one word, because the loop below adds what follows up to the
            // next blank.
            const auto close = line.find(line[i], i + 1);
            i = close == std::string::npos ? line.size() : close + 1;
        }
        while (i < line.size() && !isBlank(line[i]))
            ++i;
        words.push_back({line.substr(start, i - start), start});
    }
    return words;
}

bool isCommentLine(const std::string& line)
{
    return !line.empty() && line[0] == '*' && (line.size() == 1 || isBlank(line[1]) || line[1] == '*');
}

bool isMarkerLine(const std::string& line) { return line.find("* File") != std::string::npos; }

SourceFiles::SourceFiles(const std::string& listingPath)
{
    std::error_code ec;
    listingDir_ = fs::absolute(fs::path(listingPath), ec).parent_path().lexically_normal().string();
}

const Source* SourceFiles::load(const std::string& path)
{
    const std::string found = findFileNoCase(path);
    if (found.empty())
        return nullptr;
    auto it = sources_.find(found);
    if (it != sources_.end())
        return it->second.get();
    const auto text = readWholeFile(found);
    if (!text)
        return nullptr;
    auto src = std::make_unique<Source>();
    src->path = found;
    src->lines = splitLines(*text);
    for (const std::string& l : src->lines)
        if (isCommentLine(l) && isMarkerLine(l)) {
            src->hasMarkers = true;
            break;
        }
    std::error_code ec;
    const fs::path absolute = fs::absolute(fs::path(found), ec).lexically_normal();
    // With the listing in /w, /w/main.s is named main.s while /lib/x.s keeps its full path. Both
    // directories are normalised, so they compare as plain text.
    src->markerName = absolute.parent_path().string() == listingDir_ ? absolute.filename().string() : absolute.string();
    // Taken before src is moved away; the map holds the unique_ptr, so the Source keeps its
    // address.
    const Source* result = src.get();
    sources_.emplace(found, std::move(src));
    return result;
}

std::string SourceFiles::findInclude(const std::string& name, const Source& from, const std::vector<std::string>& dirs)
{
    std::vector<std::string> candidates;
    if (!name.empty() && name[0] == '/') {
        candidates.push_back(name);
    } else {
        candidates.push_back(directoryOf(from.path) + name);
        candidates.push_back(name);
        for (const std::string& dir : dirs)
            if (!dir.empty())
                candidates.push_back(dir + (dir.back() == '/' ? "" : "/") + name);
    }
    for (const std::string& c : candidates) {
        // Case is ignored candidate by candidate, so a match in other case beside the including
        // file beats an exact name in a later directory.
        const std::string found = findFileNoCase(c);
        if (!found.empty())
            return found;
    }
    return {};
}

} // namespace toolchain::casm
