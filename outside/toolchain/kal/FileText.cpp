/*
 * Reads a file whole and unchanged in binary mode, hands writing to safeWriteWholeFile(), and
 * compares two paths by the file they lead to.
 */
#include "FileText.h"

#include "../SafeWrite.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace kal {

std::optional<std::string> readWholeFile(const std::string& path)
{
    std::error_code ec;
    // With the error code a missing path gives false instead of an exception.
    if (!std::filesystem::is_regular_file(path, ec))
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::nullopt;
    return text;
}

bool writeWholeFile(const std::string& path, const std::string& text, std::string& failure)
{
    return toolchain::safeWriteWholeFile(path, text, &failure);
}

bool samePath(const std::string& a, const std::string& b)
{
    std::error_code ec;
    // Fails when neither file exists yet; the normalised absolute names are then compared instead.
    if (std::filesystem::equivalent(a, b, ec))
        return true;
    const auto pa = std::filesystem::weakly_canonical(std::filesystem::absolute(a, ec), ec);
    const auto pb = std::filesystem::weakly_canonical(std::filesystem::absolute(b, ec), ec);
    return pa == pb;
}

} // namespace kal
