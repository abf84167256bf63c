// The ROM image and the RAM file: read with their size checked before a byte
// is read, and the RAM file written whole without following a planted link.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lumo {

enum class ImageRead { Ok, Missing, Unreadable, TooLarge };

// Reads the regular file at path whole when it holds at most maxSize bytes.
// why says what went wrong otherwise (Missing: nothing is there); it names
// the file, except for TooLarge, where it gives the sizes.
ImageRead readImageFile(const std::string& path, size_t maxSize, std::vector<uint8_t>& bytes, std::string& why);

// Replaces the file at path with data through a temporary file of a fresh,
// unpredictable name in the same folder and a rename, so that a failed write
// leaves the old file and no planted name is followed. A path that is a link
// stays one: its target is replaced, keeping the target's permissions.
bool saveImageFile(const std::string& path, const uint8_t* data, size_t size, std::string& why);

} // namespace lumo
