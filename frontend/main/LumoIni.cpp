/*
 * Fills in placeholder values in the [Files] section of an ini file. SeedLumoIniText works on
 * bytes alone, line by line, and asks replacementFor for the value of each key; SeedLumoIni wraps
 * it with the reading and writing of the file.
 */
#include "LumoIni.h"

#include "FileUtils.h"
#include "Utils.h"

#include <QFileInfo>
#include <QList>

namespace {

const QByteArray kPlaceholder = "default";

QByteArray replacementFor(const QByteArray& key, const QString& programDir)
{
    if (key.compare("LumoDirectory", Qt::CaseInsensitive) == 0)
        return programDir.toLocal8Bit();
    if (key.compare("LastDocument", Qt::CaseInsensitive) == 0)
        return (programDir + QStringLiteral("/ram.e28")).toLocal8Bit();
    return {};
}

} // namespace

QByteArray SeedLumoIniText(const QByteArray& text, const QString& programDir)
{
    // Splitting and joining on the same byte gives untouched lines back exactly, which
    // SeedLumoIni's comparison relies on.
    QList<QByteArray> lines = text.split('\n');
    bool inFiles = false;
    for (QByteArray& line : lines) {
        const bool hasCr = line.endsWith('\r');
        const QByteArray content = hasCr ? line.left(line.size() - 1) : line;
        const QByteArray trimmed = content.trimmed();
        if (trimmed.startsWith('[')) {
            const int close = trimmed.indexOf(']');
            // For [Files] the bracket closes at 6, so five characters are taken; without a closing
            // bracket the rest of the line is the name.
            const QByteArray section = trimmed.mid(1, close < 0 ? -1 : close - 1).trimmed();
            inFiles = section.compare("Files", Qt::CaseInsensitive) == 0;
            continue;
        }
        const int equals = content.indexOf('=');
        if (!inFiles || equals < 0 || trimmed.startsWith(';'))
            continue;
        const QByteArray key = content.left(equals).trimmed();
        if (content.mid(equals + 1).trimmed() != kPlaceholder)
            continue;
        const QByteArray replacement = replacementFor(key, programDir);
        if (replacement.isEmpty())
            continue;
        // The text up to the equals sign and the line's own ending are kept; blanks around the old
        // value are not.
        line = content.left(equals + 1) + replacement + (hasCr ? "\r" : "");
    }
    return lines.join('\n');
}

bool SeedLumoIni(const QString& iniPath, const QString& programDir)
{
    if (!QFileInfo::exists(iniPath))
        return false; // no ini file: nothing to seed
    const QByteArray text = LoadFileToString(iniPath, fileutils::MaxSourceFileBytes);
    const QByteArray seeded = SeedLumoIniText(text, programDir);
    if (seeded == text)
        return false;
    fileutils::writeWholeFile(iniPath, seeded);
    return true;
}
