#pragma once
// Whole-file text input and output for the tools. A file is written through
// a temporary beside it and renamed, so a failed write leaves the old one.

#include <optional>
#include <string>

namespace kal {

std::optional<std::string> readWholeFile(const std::string& path);
bool writeWholeFile(const std::string& path, const std::string& text, std::string& failure);
// Both names lead to the same file (or would, once it exists).
bool samePath(const std::string& a, const std::string& b);

} // namespace kal
