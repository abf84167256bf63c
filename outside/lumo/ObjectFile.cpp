/*
 * Unpacks calculator objects into nibbles and moves whole files between disk and memory. The
 * reader and the writer report failure through their result, and the unpacker takes bytes already
 * in memory, so a caller loads a file first and unpacks it afterwards.
 */
#include "ObjectFile.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace lumo {

std::vector<uint8_t> objectNibbles(const std::vector<uint8_t>& fileBytes) {
    size_t start = 0;
    // The size test comes first because memcmp reads five bytes. A matching file of five to seven
    // bytes unpacks to nothing.
    if (fileBytes.size() >= 5 && std::memcmp(fileBytes.data(), "VXVX2", 5) == 0)
        start = std::min<size_t>(8, fileBytes.size());
    std::vector<uint8_t> nibbles;
    nibbles.reserve((fileBytes.size() - start) * 2);
    for (size_t i = start; i < fileBytes.size(); ++i) {
        // A byte 0x2A gives A, then 2.
        nibbles.push_back(fileBytes[i] & 0xF);
        nibbles.push_back(fileBytes[i] >> 4);
    }
    return nibbles;
}

bool readFileBytes(const std::string& path, std::vector<uint8_t>& bytes) {
    // Only regular files; the stream library throws on some others (a folder),
    // and nothing may escape through the C interface.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return false;
    try {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return false;
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return !in.bad();
    } catch (const std::exception&) {
        bytes.clear();
        return false;
    }
}

bool writeFileBytes(const std::string& path, const uint8_t* data, size_t size) {
    std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
        // Closing flushes what is still buffered, so a late write error shows in the test below,
        // before the rename replaces the old file.
        out.close();
        if (!out) {
            std::filesystem::remove(temporary);
            return false;
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error)
        std::filesystem::remove(temporary, error);
    return !error;
}

} // namespace lumo
