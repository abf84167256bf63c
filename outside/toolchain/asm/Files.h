#pragma once
// File access shared by the assembler and the linker: names are looked up
// without regard to case when the exact name does not exist, and files are
// read and written whole as bytes.

#include <optional>
#include <string>

namespace toolchain {

// The existing file for `path`: itself, or the entry of its directory whose
// name matches without regard to case. Empty when there is none.
std::string findFileNoCase(const std::string& path);

// The whole file; nullopt when it cannot be read.
std::optional<std::string> readWholeFile(const std::string& path);

// Writes through a temporary file and a rename; false on failure, with the
// system's reason in `reason` when given.
bool writeWholeFile(const std::string& path, const std::string& bytes, std::string* reason = nullptr);

std::string directoryOf(const std::string& path);   // "" for a bare name, else with trailing '/'
std::string fileNameOf(const std::string& path);
std::string withExtension(const std::string& path, const std::string& ext); // ext with its dot
std::string upperCased(std::string s);

} // namespace toolchain
