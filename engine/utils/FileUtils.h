#pragma once
// Paths, generated text files and whole-file writes.
//
// Paths use '/'; a path is absolute when it starts with '/'. Names the system
// itself chooses (SUPROM28.LR, P.H, ...) may sit on disk in another case, so
// lookups fall back to a case-insensitive match within the file's directory.

#include <QByteArray>
#include <QList>
#include <QString>

namespace fileutils {

// The part after the last '/' (the whole path when there is none).
QString fileNameOf(const QString& path);
// The part before the last '/', without it; "" for a bare name, "/" for a
// file in the root.
QString directoryOf(const QString& path);
// The extension of the file name with its dot ("" when there is none); a dot
// in a directory name is not an extension.
QString extensionOf(const QString& path);
// Replaces the file name's extension by newExtension (given with its dot, or
// empty to drop it); appends it when the name has none.
QString changeExtension(const QString& path, const QString& newExtension);
bool isAbsolutePath(const QString& path);
// dir + '/' + name, unless name is absolute (then name) or dir is empty.
QString joinPath(const QString& dir, const QString& name);
// A key for comparing paths without regard to case; never for opening.
QString pathKey(const QString& path);
// A file name as the scripts and KAL sources that the program writes name it:
// the bytes the file system spells it with, in double quotes when it holds a
// blank, so that it reads as one word.
QByteArray quotedFileName(const QString& name);

// The path as given when it exists; otherwise the entry of its directory whose
// name matches without regard to case; otherwise the path as given (so that
// opening it fails with the name the caller asked for).
QString findFileNoCase(const QString& path);

// --- the user's files ------------------------------------------------------
//
// Every file the user names may be anything: a named pipe, whose open waits
// for a writer for ever; a device such as /dev/zero, which never ends; a file
// of gigabytes. Reads and writes of such names go through the reader and the
// writer below, which take regular files only (a link counts as what it
// points to) and read no more than a bound chosen per kind of file.

// The most bytes a whole read takes, per kind of file.
inline constexpr qint64 MaxSourceFileBytes = 64LL * 1024 * 1024;   // sources, forms, projects, entry lists
inline constexpr qint64 MaxListingFileBytes = 512LL * 1024 * 1024; // listings, symbol tables, link maps
inline constexpr qint64 MaxObjectFileBytes = 16LL * 1024 * 1024;   // calculator objects and state files

// What a file was on disk when it was read or written: enough to tell that
// another program has written it since.
struct DiskStamp {
    bool exists = false;
    bool regular = false;  // a regular file (not a directory, a pipe, a device)
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;

    // The file's stamp now (links followed); a missing file gives exists == false.
    static DiskStamp of(const QString& path);
    bool operator==(const DiskStamp&) const = default;
};

// "a named pipe", "a directory", ...: what a file of this st_mode is, for messages.
QString fileKindText(unsigned mode);

// A regular file opened for reading. Refuses, with EStepwell naming the file
// and the reason, a missing or unreadable file, anything but a regular file
// (checked before the open and again on the open file, which is opened
// without blocking, so that a named pipe never stops the program), and a file
// larger than maxBytes (maxBytes < 0: any size, for reads of a head only).
class UserFileReader {
public:
    UserFileReader(const QString& path, qint64 maxBytes);
    ~UserFileReader();
    UserFileReader(const UserFileReader&) = delete;
    UserFileReader& operator=(const UserFileReader&) = delete;

    // The file as it was opened.
    const DiskStamp& stamp() const { return stamp_; }
    // Up to count bytes; 0 at the end. Throws on a read error, and when the
    // bytes read pass maxBytes (the file grew since it was opened).
    qint64 read(char* into, qint64 count);
    // The rest of the file, within maxBytes.
    QByteArray readAll();
    // At most limit bytes from where the reading stands.
    QByteArray readHead(qint64 limit);

private:
    [[noreturn]] void failTooLarge(qint64 size) const;

    QString path_;
    qint64 maxBytes_;
    int fd_ = -1;
    qint64 done_ = 0;
    DiskStamp stamp_;
};

// Writes data whole: a temporary file beside the target, then a rename. A
// link to a regular file keeps the link and its target is written. Anything
// but a regular file (a device, a named pipe, a directory, or a link to one)
// is refused before anything is written. A failed write leaves the old file
// as it was. Throws EStepwell ("Cannot create file \"<path>\". <reason>").
void writeWholeFile(const QString& path, const QByteArray& data);

// Lines as a text list splits them: CR LF, LF or CR end a line; a final line
// without an end is kept, a final end adds no empty line.
QList<QByteArray> splitLines(const QByteArray& text);

// Generated text files: every line, the last included, ends with CR LF.
class CrLfTextWriter {
public:
    // One line; a line break inside it is not translated.
    void addLine(const QByteArray& line);
    // Every line of a multi-line text (see splitLines).
    void addLines(const QByteArray& text);
    const QByteArray& text() const { return text_; }
    bool isEmpty() const { return text_.isEmpty(); }
    void saveToFile(const QString& path) const { writeWholeFile(path, text_); }

private:
    QByteArray text_;
};

// text with every line ended by CR LF, the last included ("a\r\nb" -> "a\r\nb\r\n").
QByteArray toCrLfText(const QByteArray& text);

} // namespace fileutils
