#include "RomFile.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qmh {
namespace {

struct PackedForm {
    char magic[8];
    uint32_t dataStart;
    bool highNibbleFirst;
};

constexpr PackedForm kPackedForms[] = {
    {{'C', 'o', 'r', 'v', 'i', 'd', '\0', '\3'}, 256, true},
    {{'V', 'X', 'V', 'X', '2', '7', '-', 'W'}, 13, false},
    {{'V', 'X', 'V', 'X', '2', '7', '-', 'X'}, 8, false},
};

bool IsRawSize(uint64_t size) { return size == kPackedRomNibbles || size == kSmallRawRomBytes; }

// The largest file that can be a ROM: a raw 4 Mi image, or the largest packed
// data (half the packed image) behind the furthest data start.
constexpr uint64_t kLargestRomFile = kPackedRomNibbles;

} // namespace

std::optional<std::vector<uint8_t>> DecodeRomFile(std::span<const uint8_t> content)
{
    const uint64_t size = content.size();
    if (IsRawSize(size)) {
        std::vector<uint8_t> image(content.begin(), content.end());
        for (uint8_t &b : image)
            b &= 0x0F; // the images carry marks in bit 4: a raw file starts unmarked
        return image;
    }
    if (size < 8)
        return std::nullopt;
    for (const PackedForm &form : kPackedForms) {
        if (std::memcmp(content.data(), form.magic, 8) != 0)
            continue;
        if (size < form.dataStart)
            return std::nullopt; // the data start lies past the end: a short read
        const uint64_t dataBytes = size - form.dataStart;
        if (dataBytes * 2 > kPackedRomNibbles)
            return std::nullopt;
        std::vector<uint8_t> image(kPackedRomNibbles, 0);
        for (uint64_t i = 0; i < dataBytes; ++i) {
            const uint8_t b = content[form.dataStart + i];
            const uint8_t lo = b & 0x0F, hi = b >> 4;
            image[2 * i] = form.highNibbleFirst ? hi : lo;
            image[2 * i + 1] = form.highNibbleFirst ? lo : hi;
        }
        return image;
    }
    return std::nullopt;
}

std::optional<std::vector<uint8_t>> ReadRomFile(const std::string &path)
{
    // The name comes from a script the user may edit: a named pipe must not
    // stop the open (no blocking), and only a regular file of a ROM's size
    // is read at all, so that a device that never ends costs nothing.
    int fd = -1;
    do
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return std::nullopt;
    std::unique_ptr<int, void (*)(int *)> closer(&fd, [](int *d) { ::close(*d); });
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    if (info.st_size < 0 || static_cast<uint64_t>(info.st_size) > kLargestRomFile + 256)
        return std::nullopt;
    std::vector<uint8_t> content(static_cast<size_t>(info.st_size));
    size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::read(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt; // a read error, or the file shrank meanwhile
        done += static_cast<size_t>(n);
    }
    return DecodeRomFile(content);
}

} // namespace qmh
