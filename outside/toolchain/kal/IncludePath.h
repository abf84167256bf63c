#pragma once
// Finds the files that INCLUDE names: first beside the including file, then
// in each directory of the KAL_INCLUDE list (";"-separated), and in each
// place without regard to the letter case of the names.

#include <optional>
#include <string>
#include <vector>

namespace kal {

class IncludePath {
public:
    explicit IncludePath(std::vector<std::string> directories) : directories_(std::move(directories)) {}
    // Splits a KAL_INCLUDE value; empty entries are dropped.
    static IncludePath fromList(const std::string& semicolonList);

    // The path of the file to open, or nothing when no place holds it.
    std::optional<std::string> find(const std::string& writtenName, const std::string& includingDirectory) const;

    const std::vector<std::string>& directories() const { return directories_; }

    // `path` itself when it exists, else the same path with each component
    // matched without regard to case; nothing when no such file exists.
    static std::optional<std::string> findIgnoringCase(const std::string& path);

private:
    std::vector<std::string> directories_;
};

} // namespace kal
