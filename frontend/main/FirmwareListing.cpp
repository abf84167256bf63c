/*
 * Replaces a build's port listing by the firmware's in symbol-load options when the SUPROM28.a
 * files beside the two listings hold the same bytes; other options pass through unchanged.
 */
#include "FirmwareListing.h"

#include "FileUtils.h"

#include <QFile>
#include <QFileInfo>

namespace {

QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// listing: a support listing a build wrote beside its copy of the entry list.
bool ListsTheFirmwaresEntries(const QString& listing, const QString& firmwareListing)
{
    const QFileInfo info(listing);
    const QFileInfo firmware(firmwareListing);
    if (info.fileName().compare(firmware.fileName(), Qt::CaseInsensitive) != 0 || !info.isFile() || !firmware.isFile()
        || info.canonicalFilePath() == firmware.canonicalFilePath())
        return false;
    const QString entries = fileutils::findFileNoCase(fileutils::joinPath(info.absolutePath(), QStringLiteral("SUPROM28.a")));
    const QString firmwareEntries =
        fileutils::findFileNoCase(fileutils::joinPath(firmware.absolutePath(), QStringLiteral("SUPROM28.a")));
    const QByteArray ours = contentsOf(firmwareEntries);
    // A file that cannot be opened reads as empty, so without the first test two missing entry
    // lists would count as equal.
    return !ours.isEmpty() && contentsOf(entries) == ours;
}

} // namespace

QStringList WithFirmwareSources(const QStringList& options, const QString& firmwareListing)
{
    QStringList result = options;
    for (qsizetype i = 0; i + 2 < result.size(); ++i) {
        if (result[i].compare(QLatin1String("-V"), Qt::CaseInsensitive) != 0)
            continue;
        QString& listing = result[i + 2];
        if (ListsTheFirmwaresEntries(fileutils::findFileNoCase(listing), firmwareListing))
            listing = firmwareListing;
        // With the loop's own step this passes the whole triple: from -V at 0 to index 3. A port
        // or file name is thus not taken for an option.
        i += 2;
    }
    return result;
}
