#include "FileUtils.h"

#include "Errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace fileutils {

QString fileNameOf(const QString& path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

QString directoryOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0)
        return {};
    if (slash == 0)
        return QStringLiteral("/");
    return path.left(slash);
}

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

QString pathKey(const QString& path)
{
    return QDir::cleanPath(path).toCaseFolded();
}

QByteArray quotedFileName(const QString& name)
{
    const QByteArray bytes = QFile::encodeName(name);
    const bool blank = std::any_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
    return blank ? '"' + bytes + '"' : bytes;
}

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

void writeWholeFile(const QString& path, const QByteArray& data)
{
    QSaveFile file(path);
    // Never fall back to writing in place: that would lose the old file on failure.
    file.setDirectWriteFallback(false);
    const auto fail = [&path](const QString& reason) {
        return EStepwell(QStringLiteral("Cannot create file \"%1\". %2").arg(path, reason));
    };
    // Unbuffered, so that a short write (a full disk) shows in write()'s count:
    // a buffered flush at commit can let it pass unnoticed.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw fail(file.errorString());
    if (file.write(data) != data.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw fail(reason);
    }
    if (!file.commit())
        throw fail(file.errorString());
}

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

QByteArray toCrLfText(const QByteArray& text)
{
    CrLfTextWriter writer;
    writer.addLines(text);
    return writer.text();
}

} // namespace fileutils
