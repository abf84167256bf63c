/*
 * Turns raw source and listing bytes into lines for the message pane and into the summary text.
 * The error scan walks the listing once, carrying the file and line of the latest "* File" marker,
 * and joins an "ERROR:" line with the line after it. The label and summary scans work on lines
 * already split and share IsLabelLine, so both agree on what a label is. Nothing is kept between
 * calls.
 */
#include "SourceScans.h"

#include "FileUtils.h"
#include "Utils.h"

QByteArray StripControlChars(const QByteArray& text)
{
    QByteArray result;
    result.reserve(text.size());
    // The cast matters where char is signed: a Latin-1 byte such as 0xE9 would be negative there,
    // count as below 32 and be lost.
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 32)
            result.append(c);
    return result;
}

namespace {

// The source named by a "* File <name> <line>" line: name and line (0 when
// the rest is not a number).
void readFileMarker(const QByteArray& line, qsizetype mark, QByteArray& name, int& number)
{
    // Six is the length of "* File". For "* File a.s 12" the name becomes "a.s" and the number 12.
    qsizetype p = mark + 6;
    while (p < line.size() && isBlank(line[p]))
        ++p;
    qsizetype end = p;
    while (end < line.size() && !isBlank(line[end]))
        ++end;
    name = line.mid(p, end - p);
    bool ok = false;
    number = line.mid(end).trimmed().toInt(&ok, 10);
    if (!ok)
        number = 0;
}

bool sameBareName(const QString& a, const QString& b)
{
    QString left = a;
    QString right = b;
    left.replace(QLatin1Char('\\'), QLatin1Char('/'));
    right.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return fileutils::fileNameOf(left).compare(fileutils::fileNameOf(right), Qt::CaseInsensitive) == 0;
}

} // namespace

QStringList ScanListingErrors(const QByteArray& listing, const QString& sourceFile, const QString& listingDir)
{
    QStringList entries;
    const QList<QByteArray> lines = fileutils::splitLines(listing);
    QString markerFile;
    int number = 1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        if (const qsizetype mark = line.indexOf("* File"); mark >= 0) {
            QByteArray name;
            readFileMarker(line, mark, name, number);
            markerFile = QString::fromLatin1(name);
            continue;
        }
        if (!line.contains("ERROR:"))
            continue;
        // The continuation is read ahead but not consumed: the loop still visits that line, so a
        // marker or another error on it is handled too.
        const QByteArray continuation = i + 1 < lines.size() ? lines[i + 1] : QByteArray();
        const QString text = QString::fromLatin1(line + continuation);
        if (markerFile.isEmpty() || sameBareName(markerFile, sourceFile)) {
            entries << QString::number(number) + QLatin1Char(' ') + text;
        } else {
            QString path = markerFile;
            path.replace(QLatin1Char('\\'), QLatin1Char('/'));
            path = fileutils::joinPath(listingDir, path);
            entries << path + QStringLiteral(": ") + QString::number(number) + QStringLiteral(": ") + text;
        }
    }
    return entries;
}

bool IsLabelLine(const QByteArray& line)
{
    return line.size() >= 2 && line[0] == '*' && !isBlank(line[1]) && line[1] != '*' && line[1] != '.';
}

QStringList ScanLabels(const QList<QByteArray>& lines)
{
    QStringList entries;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        // A lone "=" would pass the test below; lines of one character are left out here.
        if (line.size() <= 1)
            continue;
        if (IsLabelLine(line) || line.startsWith('=') || line.startsWith("NAMELESS") || line.startsWith("xNAME")
            || line.startsWith("LOCALNAME"))
            entries << QString::number(i + 1) + QStringLiteral("   ") + QString::fromLatin1(line);
    }
    return entries;
}

QByteArray ScanSummary(const QList<QByteArray>& lines)
{
    auto isComment = [&lines](qsizetype i) { return !lines[i].isEmpty() && lines[i].startsWith('%'); };
    QByteArray summary;
    // Starts at the second line, so that i - 1 is a valid index.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (!IsLabelLine(lines[i]) || !isComment(i - 1))
            continue;
        // Walks up to the top of the comment run: with "%" at indexes 3 to 5 and the label at 6,
        // first goes from 5 to 3.
        qsizetype first = i - 1;
        while (first > 0 && isComment(first - 1))
            --first;
        for (qsizetype k = first; k <= i; ++k)
            summary += lines[k] + "\r\n";
        summary += "\r\n";
    }
    return summary;
}
