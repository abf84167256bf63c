// ROM image files: a raw image of one nibble per byte, or packed bytes
// (two nibbles each) behind one of three 8-byte headers.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qmh {

constexpr uint32_t kPackedRomNibbles = 4194304;
constexpr uint32_t kSmallRawRomBytes = 1048576;

// The nibble image that a ROM file's whole content stands for, or nothing
// when the content is no ROM of a known form.
std::optional<std::vector<uint8_t>> DecodeRomFile(std::span<const uint8_t> content);

// Reads and decodes a ROM file; nothing when it cannot be read or decoded, or
// is no regular file (a pipe or a device is never read).
std::optional<std::vector<uint8_t>> ReadRomFile(const std::string &path);

} // namespace qmh
