/*
 * Carries a project's settings between a TProjectSettings record and the ini text of its file.
 * Flags, the table of text settings and the memo live in the Main section, the file list in the
 * files section. Text values and file names pass through bytes and text for their coding, the memo
 * does not. The functions at the end derive names and row texts from file names.
 */
#include "ProjectSettings.h"

#include "FileUtils.h"
#include "Utils.h"

#include <QStringDecoder>

namespace {

// Values are written in UTF-8, so that every name the file system allows
// comes back unchanged; files written before in Latin-1 still read as they were.
QByteArray bytes(const QString& s) { return s.toUtf8(); }
QString text(const QByteArray& b)
{
    // Stateless makes a sequence cut off at the value's end an error too: a lone byte E9 is not
    // UTF-8 and reads as Latin-1 e-acute.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8(b);
    return utf8.hasError() ? QString::fromLatin1(b) : decoded;
}

// The text settings in the order of the file, beside their members.
struct TextKey {
    const char* key;
    QString TProjectSettings::*member;
};
// Both read and write walk this table. Its order shows only for keys the file lacks, which
// setValue appends; the others keep their place.
const TextKey textKeys[] = {
    {"Title", &TProjectSettings::Title},
    {"ExtPrg", &TProjectSettings::ExtPrg},
    {"Config", &TProjectSettings::Config},
    {"Romid", &TProjectSettings::Romid},
    {"QuillRam", &TProjectSettings::QuillRam},
    {"Rom", &TProjectSettings::Rom},
    {"FilePath", &TProjectSettings::FilePath},
    {"KAL_INCLUDE", &TProjectSettings::KAL_INCLUDE},
    {"CasmParams", &TProjectSettings::CasmParams},
    {"EntryPointList", &TProjectSettings::EntryPointList},
    {"LRFiles", &TProjectSettings::LRFiles},
    {"EmuRam", &TProjectSettings::EmuRam},
};

} // namespace

TProjectSettings TProjectSettings::newProject()
{
    TProjectSettings s;
    s.Title = QStringLiteral("New_Project");
    s.Romid = QStringLiteral("200");
    s.Config = QStringLiteral("CONFIG");
    s.LRFiles = QStringLiteral("-V 1 SUPROM28.LR -R New_Project.LR");
    s.FilePath = QStringLiteral("New_Project.VX");
    return s;
}

namespace projectfile {

bool readFlag(const QByteArray& value)
{
    const QByteArray v = value.trimmed();
    bool ok = false;
    qlonglong n = 0;
    if (v.startsWith('$'))
        n = v.mid(1).toLongLong(&ok, 16);
    else if (v.startsWith("0x") || v.startsWith("0X"))
        n = v.mid(2).toLongLong(&ok, 16);
    else
        n = v.toLongLong(&ok, 10);
    // Only the number 1 is true: "1", "$1" and "0x1" are, "0" and "2" are not. Text that is no
    // number, the empty value included, counts as true.
    return ok ? n == 1 : true;
}

TProjectSettings read(const ProjectIni& ini)
{
    TProjectSettings s;
    s.library = readFlag(ini.value("Main", "library", "1"));
    s.AutoLoad = readFlag(ini.value("Main", "AutoLoad", "1"));
    // A missing key yields an empty text here, whereas a missing flag above reads as true.
    for (const TextKey& k : textKeys)
        s.*k.member = text(ini.value("Main", k.key));
    // The messages' blanks are part of their texts. They stay in Latin-1,
    // whose two line-break characters the memo's one line relies on.
    s.Memo1 = QString::fromLatin1(DecodeLineBreaks(ini.rawValue("Main", "Memo1")));
    for (const auto& [key, value] : ini.entries("files"))
        s.files.append(text(value));
    return s;
}

void write(ProjectIni& ini, const TProjectSettings& s)
{
    ini.setValue("Main", "library", s.library ? "1" : "0");
    ini.setValue("Main", "AutoLoad", s.AutoLoad ? "1" : "0");
    for (const TextKey& k : textKeys)
        ini.setValue("Main", k.key, bytes(s.*k.member));
    ini.setValue("Main", "Memo1", EncodeLineBreaks(s.Memo1.toLatin1()));
    // The old keys go first: when three files shrink to two, file2 would otherwise stay and be
    // read back.
    ini.clearKeys("files");
    for (int i = 0; i < s.files.size(); ++i)
        ini.setValue("files", "file" + QByteArray::number(i), bytes(s.files[i]));
}

QString lrFilesFor(const QString& projectFileName)
{
    const QString name = fileutils::fileNameOf(projectFileName);
    return QStringLiteral("-V 1 \"SUPROM28.LR\" -R \"%1\"").arg(fileutils::changeExtension(name, QStringLiteral(".lr")));
}

QString filePathFor(const QString& projectFileName)
{
    return fileutils::changeExtension(fileutils::fileNameOf(projectFileName), QStringLiteral(".VX"));
}

QString rowText(const QString& fileName, const QString& projectDir)
{
    // The folders are compared as plain text, so a file in a subfolder, or a folder spelled
    // differently, keeps the full name.
    return fileutils::directoryOf(fileName) == projectDir ? fileutils::fileNameOf(fileName) : fileName;
}

} // namespace projectfile
