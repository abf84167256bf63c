#pragma once
// The settings of one project and their place in the project file: section
// Main (the keys of projectfile::settingRows, in the order they are read and
// written) and section files (the rows of the file list, in build order).
//
// A new setting is a member here (with its value for a file that lacks the
// key), a row in settingRows and its field in the project window, named as
// the row says.

#include "ProjectIni.h"

#include <QString>
#include <QStringList>
#include <span>

// A member's initial value is what a file without its key gives.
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

// One setting of section Main.
struct SettingRow {
    enum class Kind {
        Flag,  // "1" or "0"; a check box
        Text,  // Latin-1 when it fits, else UTF-8; a one-line field
        Memo,  // as Text, its line breaks kept on the file's one line; a text box
    };
    const char* key;    // its key in the file
    const char* field;  // the object name of its field in the project window
    Kind kind;
    bool TProjectSettings::*flag = nullptr;     // a Flag's member
    QString TProjectSettings::*text = nullptr;  // a Text's or a Memo's member
};

// Every setting of section Main, in the order of the file.
std::span<const SettingRow> settingRows();

// A flag is set exactly when its value reads as the integer 1 (decimal, or
// hexadecimal after "$" or "0x"); a value that is no number counts as 1.
bool readFlag(const QByteArray& value);

// Reads the settings and the rows (every key of files, in file order).
TProjectSettings read(const ProjectIni& ini);
// Writes every setting row's value in their order and exactly the keys file0..fileN-1.
void write(ProjectIni& ini, const TProjectSettings& settings);

// Save As: the listings and the object named after the new file.
QString lrFilesFor(const QString& projectFileName);
QString filePathFor(const QString& projectFileName);

// The text of a file-list row: the bare name for a file of the project directory.
QString rowText(const QString& fileName, const QString& projectDir);
// The row of rows that names the same file as fileName (a row is relative to
// the project directory, or absolute; letter case aside); -1 when none does.
int rowOfFile(const QStringList& rows, const QString& fileName, const QString& projectDir);
// The first row that names a file an earlier row names too; -1 when every file is listed once.
int repeatedRow(const QStringList& rows, const QString& projectDir);

} // namespace projectfile
