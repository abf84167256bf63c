/*
 * Path-name helpers and whole-file reads and writes that report a file failure through the return
 * value: an empty path, nullopt or false. The lookup without regard to case is built on the name
 * helpers, which split a path after its last slash so that both halves join back into the same
 * path.
 */
#include "Files.h"

#include "../SafeWrite.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>


namespace fs = std::filesystem;

namespace toolchain {

std::string upperCased(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

std::string directoryOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string fileNameOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string withExtension(const std::string& path, const std::string& ext)
{
    const std::string name = fileNameOf(path);
    const auto dot = name.find_last_of('.');
    // The dot is sought in the file name alone, so a dot in a directory name cuts nothing: for
    // a.b/main.s, 10 - (6 - 4) leaves the first 8 characters, a.b/main.
    const std::string base = dot == std::string::npos ? path : path.substr(0, path.size() - (name.size() - dot));
    return base + ext;
}

std::string findFileNoCase(const std::string& path)
{
    std::error_code ec;
    if (path.empty())
        return {};
    if (fs::is_regular_file(path, ec))
        return path;
    // Case is ignored in the last component alone; the directory is used as given. The first
    // regular file that matches in directory order wins, and a directory that cannot be listed
    // gives an empty result.
    const std::string dir = directoryOf(path);
    const std::string wanted = upperCased(fileNameOf(path));
    for (fs::directory_iterator it(dir.empty() ? "." : dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (upperCased(name) == wanted && it->is_regular_file(ec))
            return dir + name;
    }
    return {};
}

std::optional<std::string> readWholeFile(const std::string& path)
{
    // Only a regular file (a link counts as what it leads to): a named pipe
    // would stop the assembler in its open, a device would never end.
    std::error_code ec;
    if (!fs::is_regular_file(path, ec))
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return ss.str();
}

bool writeWholeFile(const std::string& path, const std::string& bytes, std::string* reason)
{
    // An empty string means success, so a good write also clears the caller's reason.
    const std::string why = safeWriteFailureReason(path, bytes.data(), bytes.size());
    if (reason)
        *reason = why;
    return why.empty();
}

} // namespace toolchain
