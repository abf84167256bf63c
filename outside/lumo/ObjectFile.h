// Calculator object files: an optional 8-byte header (any file whose first
// five bytes are "VXVX2" loses its first eight), then the object's nibbles
// packed two per byte, low half first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lumo {

std::vector<uint8_t> objectNibbles(const std::vector<uint8_t>& fileBytes);

// Reads a whole file; false when it cannot be read.
bool readFileBytes(const std::string& path, std::vector<uint8_t>& bytes);
// Writes a whole file through a temporary file and a rename, so that a
// failed write leaves the old file as it was; false on failure.
bool writeFileBytes(const std::string& path, const uint8_t* data, size_t size);

} // namespace lumo
