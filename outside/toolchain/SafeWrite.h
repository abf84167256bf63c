#pragma once
// Whole-file writes for the tools: a fresh temporary file (created with an
// unpredictable name, never through an existing file or link) in the
// target's directory, then a rename over the target. A failed write leaves
// the old file as it was. A target that is a symbolic link is written where
// the link points, so the link stays; an existing target keeps its
// permissions, a new one gets the usual ones (0666 less the umask).

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace toolchain {

// Writes the file; empty when it was written, else why not (the system's
// reason, such as "No space left on device").
inline std::string safeWriteFailureReason(const std::string& path, const char* data, size_t size)
{
    if (path.empty())
        return "no file name";

    std::string target = path;
    struct stat linkInfo {};
    if (::lstat(path.c_str(), &linkInfo) == 0 && S_ISLNK(linkInfo.st_mode)) {
        char* resolved = ::realpath(path.c_str(), nullptr);
        if (resolved) {
            target = resolved;
            std::free(resolved);
        } else {
            // A dangling link: write where it points.
            char buffer[PATH_MAX];
            const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer - 1);
            if (n <= 0)
                return std::strerror(errno);
            std::string pointed(buffer, size_t(n));
            const auto slash = path.find_last_of('/');
            if (pointed[0] != '/' && slash != std::string::npos)
                pointed = path.substr(0, slash + 1) + pointed;
            target = pointed;
        }
    }

    // A device, a pipe or a directory (or a link to one) is never replaced.
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode))
        return "not a regular file, nothing was written";

    const auto slash = target.find_last_of('/');
    const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string temp = dir + "." + name + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return std::strerror(errno);

    mode_t mode = 0;
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0) {
        mode = old.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    bool ok = ::fchmod(fd, mode) == 0;
    for (size_t done = 0; ok && done < size;) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ok = false;
        else
            done += size_t(n);
    }
    const int savedErrno = errno;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temp.c_str(), target.c_str()) != 0) {
        const std::string why = std::strerror(ok ? errno : savedErrno);
        ::unlink(temp.c_str());
        return why;
    }
    return {};
}

inline bool safeWriteWholeFile(const std::string& path, const char* data, size_t size,
                               std::string* failure = nullptr)
{
    const std::string why = safeWriteFailureReason(path, data, size);
    if (!why.empty() && failure)
        *failure = "cannot write " + path + ": " + why;
    return why.empty();
}

inline bool safeWriteWholeFile(const std::string& path, const std::string& bytes,
                               std::string* failure = nullptr)
{
    return safeWriteWholeFile(path, bytes.data(), bytes.size(), failure);
}

} // namespace toolchain
