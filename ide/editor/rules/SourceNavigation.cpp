/*
 * Links places named in text or by the debugger to source files and lines. ParseMessageLine takes
 * name and number out of a message, and MessageFilePath turns such a name into an existing file.
 * PositionNamesFile decides whether a position belongs to the shown file, and BreakpointMarkLines
 * filters positions with it. The history hands back its newest entry first.
 */
#include "SourceNavigation.h"

#include "FileUtils.h"

#include <QFileInfo>
#include <QRegularExpression>

std::optional<TNavigationHistory::Entry> TNavigationHistory::Pop()
{
    if (entries_.empty())
        return std::nullopt;
    Entry entry = entries_.back();
    entries_.pop_back();
    return entry;
}

namespace {

// The first word (words are separated by characters below 33).
QString firstWord(const QString& line)
{
    qsizetype start = 0;
    while (start < line.size() && line[start].unicode() < 33)
        ++start;
    qsizetype end = start;
    while (end < line.size() && line[end].unicode() >= 33)
        ++end;
    return line.mid(start, end - start);
}

QString comparisonKey(const QString& path)
{
    QString slashed = path;
    slashed.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return fileutils::pathKey(slashed);
}

} // namespace

std::optional<MessageTarget> ParseMessageLine(const QString& line)
{
    bool isNumber = false;
    const int number = firstWord(line).toInt(&isNumber, 10);
    if (isNumber)
        return MessageTarget{QString(), number};
    // "file: N: text"; the file name may hold blanks.
    static const QRegularExpression fileLine(QStringLiteral("^\\s*(\\S.*?):\\s*(\\d+):"));
    // The lazy name ends at the first colon followed by a number and another colon: "my file.s:
    // 12: text" gives "my file.s" and 12.
    const QRegularExpressionMatch match = fileLine.match(line);
    if (!match.hasMatch())
        return std::nullopt;
    return MessageTarget{match.captured(1), match.captured(2).toInt()};
}

QString MessageFilePath(const QString& name, const QStringList& folders)
{
    QString slashed = name;
    slashed.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // joinPath keeps an absolute name as it is, whatever the folder.
    for (const QString& folder : folders.isEmpty() ? QStringList{QString()} : folders) {
        const QString found = fileutils::findFileNoCase(fileutils::joinPath(folder, slashed));
        // Folders are tried in order and the first regular file wins; a directory of that name is
        // passed over.
        if (QFileInfo(found).isFile())
            return found;
    }
    return {};
}

bool PositionNamesFile(const QString& positionFile, const QString& shownFile)
{
    const QString position = comparisonKey(positionFile);
    const QString shown = comparisonKey(shownFile);
    // An equal file name is enough, so a position in "/a/x.s" also matches a shown "/b/x.s".
    return position == shown || fileutils::fileNameOf(position) == fileutils::fileNameOf(shown);
}

QList<int> BreakpointMarkLines(const QString& shownFile, const std::vector<SourcePosition>& positions)
{
    QList<int> lines;
    for (const SourcePosition& position : positions)
        if (PositionNamesFile(position.FileName, shownFile))
            lines.append(position.Line);
    return lines;
}
