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

// Writes data whole: a temporary file beside the target, then a rename. A
// failed write leaves the old file as it was. Throws EStepwell
// ("Cannot create file \"<path>\". <reason>").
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
