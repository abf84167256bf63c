/*
 * Path handling on plain strings, file stamps, checked reading and replacing of user files, and
 * line-end conversion. The path functions treat '/' as the separator and, apart from
 * findFileNoCase, never touch the disk. A UserFileReader settles in its constructor that the name
 * is a regular file within the size limit; readAll and readHead then fetch through read, whose
 * running count enforces the limit again. writeWholeFile builds the new content through a
 * QSaveFile, so the old file stays until commit succeeds. Reading and writing report failure by
 * throwing EStepwell with the path and a reason.
 */
#include "FileUtils.h"

#include "Errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <limits>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fileutils {

QString fileNameOf(const QString& path)
{
    // Without a slash lastIndexOf gives -1, so mid(0) returns the whole path; a path ending in '/'
    // gives an empty name.
    return path.mid(path.lastIndexOf(u'/') + 1);
}

QString directoryOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0)
        return {};
    // "/etc" has its only slash at 0, where left(0) would give the empty string that stands for no
    // directory part.
    if (slash == 0)
        return QStringLiteral("/");
    return path.left(slash);
}

// The result includes the dot and starts at the last one: "x.tar.gz" gives ".gz", and ".profile"
// gives ".profile".
QString extensionOf(const QString& path)
{
    const QString name = fileNameOf(path);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot);
}

QString changeExtension(const QString& path, const QString& newExtension)
{
    const qsizetype nameStart = path.lastIndexOf(u'/') + 1;
    const qsizetype dot = path.lastIndexOf(u'.');
    // A dot before the name belongs to a directory: for "a.b/c" nameStart is 4 and dot is 1, so
    // ".o" is appended to give "a.b/c.o" rather than "a.o".
    const QString stem = dot >= nameStart ? path.left(dot) : path;
    return stem + newExtension;
}

bool isAbsolutePath(const QString& path)
{
    return path.startsWith(u'/');
}

QString joinPath(const QString& dir, const QString& name)
{
    if (dir.isEmpty() || isAbsolutePath(name))
        return name;
    if (dir.endsWith(u'/'))
        return dir + name;
    return dir + u'/' + name;
}

// For comparing paths only, since folding the case can yield a name that does not exist on disk.
// The cleaning is purely textual: "src/../A.inc" and "a.inc" share the key "a.inc", and links are
// not resolved.
QString pathKey(const QString& path)
{
    return QDir::cleanPath(path).toCaseFolded();
}

QByteArray quotedFileName(const QString& name)
{
    const QByteArray bytes = QFile::encodeName(name);
    // The cast matters where char is signed: bytes of 0x80 and up, as in UTF-8 names, would be
    // negative and count as blanks.
    const bool blank = std::any_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
    return blank ? '"' + bytes + '"' : bytes;
}

// Only the last component is matched without regard to case; the directory must be spelled as on
// disk. An exact match wins, and with no match the path comes back unchanged, so the caller still
// has the name that was asked for.
QString findFileNoCase(const QString& path)
{
    if (path.isEmpty() || QFileInfo::exists(path))
        return path;
    const QString dir = directoryOf(path);
    const QString wanted = fileNameOf(path);
    const QDir directory(dir.isEmpty() ? QStringLiteral(".") : dir);
    const QStringList entries =
        directory.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                            QDir::Name);
    // Sorted by name, so the pick is the same on every run when several match.
    for (const QString& entry : entries) {
        if (entry.compare(wanted, Qt::CaseInsensitive) == 0)
            return joinPath(dir, entry);
    }
    return path;
}

namespace {

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error)) + QLatin1Char('.');
}

DiskStamp stampOf(const struct stat& info)
{
    DiskStamp stamp;
    stamp.exists = true;
    stamp.regular = S_ISREG(info.st_mode);
    stamp.device = static_cast<quint64>(info.st_dev);
    stamp.inode = static_cast<quint64>(info.st_ino);
    stamp.size = static_cast<qint64>(info.st_size);
    // Seconds and nanoseconds joined into one number, so two writes within the same second can
    // still differ: 5 s and 20 ns give 5000000020.
    stamp.modifiedNs = static_cast<qint64>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return stamp;
}

QString megabytes(qint64 bytes)
{
    return QStringLiteral("%1 MiB").arg(bytes / (1024 * 1024));
}

} // namespace

DiskStamp DiskStamp::of(const QString& path)
{
    // stat follows links, so the stamp describes the link's target. An empty path or a failed stat
    // gives a default stamp.
    struct stat info{};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return stampOf(info);
}

// The phrases are worded to follow "It is" in the error messages. The mask drops the permission
// bits, leaving the type alone.
QString fileKindText(unsigned mode)
{
    switch (mode & S_IFMT) {
    case S_IFREG: return QStringLiteral("a regular file");
    case S_IFDIR: return QStringLiteral("a directory");
    case S_IFIFO: return QStringLiteral("a named pipe");
    case S_IFCHR: return QStringLiteral("a character device");
    case S_IFBLK: return QStringLiteral("a block device");
    case S_IFSOCK: return QStringLiteral("a socket");
    default: return QStringLiteral("no ordinary file");
    }
}

// A destructor does not run for an object whose constructor throws, so every failure after the
// open closes the descriptor itself. A negative maxBytes means no limit.
UserFileReader::UserFileReader(const QString& path, qint64 maxBytes) : path_(path), maxBytes_(maxBytes)
{
    const QByteArray name = QFile::encodeName(path);
    const auto fail = [&path](const QString& reason) {
        return EStepwell(QStringLiteral("Cannot open file \"%1\". %2").arg(path, reason));
    };
    const auto notRegular = [&fail](unsigned mode) {
        return fail(QStringLiteral("It is %1, not a regular file: only regular files are read. "
                                   "Choose a regular file.")
                        .arg(fileKindText(mode)));
    };
    // The type first, from the name: a named pipe is never opened at all.
    struct stat info{};
    if (path.isEmpty())
        throw fail(systemReason(ENOENT));
    if (::stat(name.constData(), &info) != 0)
        throw fail(systemReason(errno));
    if (!S_ISREG(info.st_mode))
        throw notRegular(info.st_mode);
    // Without blocking, should the name have become a pipe meanwhile; then
    // the type again, of what was opened.
    do
        fd_ = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0)
        throw fail(systemReason(errno));
    if (::fstat(fd_, &info) != 0) {
        // Saved before close, which may overwrite errno.
        const int error = errno;
        ::close(fd_);
        throw fail(systemReason(error));
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd_);
        throw notRegular(info.st_mode);
    }
    // Taken from the open descriptor, so the stamp belongs to the file being read even if the name
    // is replaced later.
    stamp_ = stampOf(info);
    if (maxBytes_ >= 0 && stamp_.size > maxBytes_) {
        ::close(fd_);
        fd_ = -1;
        failTooLarge(stamp_.size);
    }
}

UserFileReader::~UserFileReader()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void UserFileReader::failTooLarge(qint64 size) const
{
    // "At least", because read passes the bytes counted so far, which may be fewer than the file
    // holds.
    throw EStepwell(QStringLiteral("Cannot open file \"%1\". It is larger (at least %2 bytes) than the %3 "
                                   "read from a file of this kind. Choose a smaller file.")
                        .arg(path_)
                        .arg(size)
                        .arg(megabytes(maxBytes_)));
}

// May return fewer bytes than asked; 0 means the end of the file or a count of 0 or less. Calls
// interrupted by a signal are repeated.
qint64 UserFileReader::read(char* into, qint64 count)
{
    if (count <= 0)
        return 0;
    ssize_t n = 0;
    do
        n = ::read(fd_, into, static_cast<size_t>(count));
    while (n < 0 && errno == EINTR);
    if (n < 0)
        throw EStepwell(QStringLiteral("Cannot read file \"%1\". %2").arg(path_, systemReason(errno)));
    done_ += n;
    // The size checked at opening may be out of date: a file that has grown since is caught here,
    // once the total over all calls passes the limit.
    if (maxBytes_ >= 0 && done_ > maxBytes_)
        failTooLarge(done_);
    return n;
}

QByteArray UserFileReader::readAll()
{
    return readHead(std::numeric_limits<qint64>::max());
}

// Continues from the current position, so a second call returns what follows the first. The limit
// is a maximum, and a shorter file just ends the loop.
QByteArray UserFileReader::readHead(qint64 limit)
{
    QByteArray data;
    data.reserve(std::min(limit, stamp_.size));
    constexpr qint64 Piece = 256 * 1024;
    while (limit > data.size()) {
        const qsizetype at = data.size();
        // With a limit of 300000 the first request is 262144 bytes and, if that is filled, the
        // second 37856.
        const qint64 want = std::min<qint64>(limit - at, Piece);
        data.resize(at + want);
        const qint64 n = read(data.data() + at, want);
        // Cuts off the part of the piece that was not filled, so that data.size() is again the
        // count of bytes read, on which the loop relies.
        data.resize(at + n);
        if (n == 0)
            break;
    }
    return data;
}

// Either the whole of data ends up under the name or an exception is thrown. Empty data skips the
// write loop and commits an empty file.
void writeWholeFile(const QString& path, const QByteArray& data)
{
    const auto fail = [&path](const QString& reason) {
        return EStepwell(QStringLiteral("Cannot create file \"%1\". %2").arg(path, reason));
    };
    // A save never replaces a device, a pipe or a directory, nor what a link
    // leads to unless that is a regular file: the name stays what it was.
    struct stat info{};
    if (!path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &info) == 0 && !S_ISREG(info.st_mode))
        throw fail(QStringLiteral("It is %1, not a regular file: nothing was written. Save under another name.")
                       .arg(fileKindText(info.st_mode)));
    QSaveFile file(path);
    // Never fall back to writing in place: that would lose the old file on failure.
    file.setDirectWriteFallback(false);
    // Unbuffered, so that a short write (a full disk) shows in write()'s count:
    // a buffered flush at commit can let it pass unnoticed.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw fail(file.errorString());
    // A short write is no error yet: the next one says why (a full disk).
    for (qint64 done = 0; done < data.size();) {
        const qint64 written = file.write(data.constData() + done, data.size() - done);
        // Zero is treated as a failure too, as the loop would otherwise repeat without advancing.
        if (written <= 0) {
            // Taken before cancelWriting, which sets an error text of its own.
            const QString reason = written < 0 ? file.errorString() : QStringLiteral("Nothing could be written.");
            file.cancelWriting();
            throw fail(reason);
        }
        done += written;
    }
    if (!file.commit())
        throw fail(file.errorString());
}

// Accepts CR LF, a lone LF and a lone CR, even mixed, and drops them: "a\r\nb\n\nc" gives "a",
// "b", "" and "c". A line end at the very end adds no empty line, and empty text gives no lines.
QList<QByteArray> splitLines(const QByteArray& text)
{
    QList<QByteArray> lines;
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.append(text.mid(start, i - start));
            i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
            start = i;
        } else {
            ++i;
        }
    }
    if (start < text.size())
        lines.append(text.mid(start));
    return lines;
}

void CrLfTextWriter::addLine(const QByteArray& line)
{
    text_.append(line);
    text_.append("\r\n");
}

void CrLfTextWriter::addLines(const QByteArray& text)
{
    for (const QByteArray& line : splitLines(text))
        addLine(line);
}

// Every line gets an ending, the last one included: "a\nb" becomes "a\r\nb\r\n". Text already in
// that form comes out the same.
QByteArray toCrLfText(const QByteArray& text)
{
    CrLfTextWriter writer;
    writer.addLines(text);
    return writer.text();
}

} // namespace fileutils
