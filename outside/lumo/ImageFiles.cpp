#include "ImageFiles.h"

#include <QByteArray>
#include <QSaveFile>
#include <QString>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumo {
namespace {

// Closes the descriptor on every way out.
struct Descriptor {
    int fd;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

ImageRead readImageFile(const std::string& path, size_t maxSize, std::vector<uint8_t>& bytes, std::string& why)
{
    bytes.clear();
    Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
    if (file.fd < 0) {
        why = path + ": " + std::strerror(errno);
        return errno == ENOENT ? ImageRead::Missing : ImageRead::Unreadable;
    }
    struct stat info{};
    if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        why = path + " is not a regular file";
        return ImageRead::Unreadable;
    }
    // The size decides before a byte is read: a huge file costs nothing.
    if (info.st_size < 0 || static_cast<uint64_t>(info.st_size) > maxSize) {
        why = "too large (" + std::to_string(info.st_size) + " bytes, at most " + std::to_string(maxSize) + ")";
        return ImageRead::TooLarge;
    }
    bytes.resize(static_cast<size_t>(info.st_size));
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(file.fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            why = path + ": " + std::strerror(errno);
            bytes.clear();
            return ImageRead::Unreadable;
        }
        if (n == 0)
            break;   // shrunk meanwhile: what is there is the file
        done += static_cast<size_t>(n);
    }
    bytes.resize(done);
    return ImageRead::Ok;
}

bool saveImageFile(const std::string& path, const uint8_t* data, size_t size, std::string& why)
{
    // QSaveFile writes a temporary of its own making beside the final file
    // (never a fixed name), writes through a link to its target and keeps the
    // permissions of the file it replaces. A device, a pipe or a link to one
    // is no image file: it is left as it is.
    struct stat info{};
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        why = path + " is not a regular file: nothing was written";
        return false;
    }
    QSaveFile file(QString::fromLocal8Bit(path));
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        why = file.errorString().toStdString();
        return false;
    }
    const qint64 wanted = static_cast<qint64>(size);
    if (file.write(reinterpret_cast<const char*>(data), wanted) != wanted) {
        why = file.errorString().toStdString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        why = file.errorString().toStdString();
        return false;
    }
    return true;
}

} // namespace lumo
