#pragma once
// The settings of one project and their place in the project file: section
// Main (fifteen keys, in the order they are read and written) and section
// files (the rows of the file list, in build order).

#include "ProjectIni.h"

#include <QString>
#include <QStringList>

struct TProjectSettings {
    bool library = true;
    bool AutoLoad = true;
    QString Title;
    QString ExtPrg;
    QString Config;
    QString Romid;
    QString QuillRam;
    QString Rom;
    QString FilePath;
    QString KAL_INCLUDE;
    QString CasmParams;
    QString EntryPointList;
    QString LRFiles;
    QString EmuRam;
    QString Memo1;      // the library's error messages, lines separated by CR LF
    QStringList files;  // the rows, in build order

    bool operator==(const TProjectSettings&) const = default;

    // What New Project puts in a project that has no file yet.
    static TProjectSettings newProject();
};

namespace projectfile {

// A flag is set exactly when its value reads as the integer 1 (decimal, or
// hexadecimal after "$" or "0x"); a value that is no number counts as 1.
bool readFlag(const QByteArray& value);

// Reads the settings and the rows (every key of files, in file order).
TProjectSettings read(const ProjectIni& ini);
// Writes the fifteen Main values in their order and exactly the keys file0..fileN-1.
void write(ProjectIni& ini, const TProjectSettings& settings);

// Save As: the listings and the object named after the new file.
QString lrFilesFor(const QString& projectFileName);
QString filePathFor(const QString& projectFileName);

// The text of a file-list row: the bare name for a file of the project directory.
QString rowText(const QString& fileName, const QString& projectDir);

} // namespace projectfile
