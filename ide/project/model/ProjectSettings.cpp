#include "ProjectSettings.h"

#include "FileUtils.h"
#include "Utils.h"

#include <algorithm>

namespace {

// The project file is Latin-1 text, as older builds read it. A value that
// Latin-1 cannot carry is written in UTF-8 instead, and a reader tells the two
// apart per value: bytes that form valid UTF-8 with at least one byte above
// 127 are UTF-8, any other bytes are Latin-1. A value is only written in
// Latin-1 when its bytes cannot pass for UTF-8, so every value reads back as
// written.

// The length of the UTF-8 sequence that starts at b[i], or 0 when none does
// (overlong forms, surrogates and values above U+10FFFF are no UTF-8).
int utf8SequenceAt(const QByteArray& b, qsizetype i)
{
    const auto at = [&](qsizetype k) { return k < b.size() ? static_cast<unsigned char>(b[k]) : 0u; };
    const unsigned c = at(i);
    const auto continuation = [&](qsizetype k) { return (at(k) & 0xC0) == 0x80; };
    if (c < 0x80)
        return 1;
    if (c >= 0xC2 && c <= 0xDF)
        return continuation(i + 1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        const unsigned lowest = c == 0xE0 ? 0xA0 : 0x80, highest = c == 0xED ? 0x9F : 0xBF;
        return at(i + 1) >= lowest && at(i + 1) <= highest && continuation(i + 2) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        const unsigned lowest = c == 0xF0 ? 0x90 : 0x80, highest = c == 0xF4 ? 0x8F : 0xBF;
        return at(i + 1) >= lowest && at(i + 1) <= highest && continuation(i + 2) && continuation(i + 3) ? 4 : 0;
    }
    return 0;
}

bool isUtf8Value(const QByteArray& b)
{
    bool beyondAscii = false;
    for (qsizetype i = 0; i < b.size();) {
        const int n = utf8SequenceAt(b, i);
        if (n == 0)
            return false;
        beyondAscii = beyondAscii || n > 1;
        i += n;
    }
    return beyondAscii;
}

bool fitsLatin1(const QString& s)
{
    return std::all_of(s.begin(), s.end(), [](QChar c) { return c.unicode() <= 0xFF; });
}

QByteArray bytes(const QString& s)
{
    if (fitsLatin1(s)) {
        const QByteArray latin1 = s.toLatin1();
        if (!isUtf8Value(latin1))
            return latin1;
    }
    return s.toUtf8();
}

QString text(const QByteArray& b) { return isUtf8Value(b) ? QString::fromUtf8(b) : QString::fromLatin1(b); }

// The memo keeps its lines on one line of the file: carriage return becomes
// the byte 243 and line feed the byte 246. In the Latin-1 form those bytes
// are no letters (a memo holding o-acute or o-umlaut is written in UTF-8). In
// the UTF-8 form 246 never occurs inside a character and 243 only as the
// first byte of a four-byte sequence, which a line break never precedes
// (after a line break comes the first byte of a character), so a 243 that
// starts a valid sequence is a character and any other is a line break.
QByteArray decodeMemoBreaks(const QByteArray& b, bool utf8)
{
    QByteArray out;
    out.reserve(b.size());
    for (qsizetype i = 0; i < b.size();) {
        const unsigned char c = static_cast<unsigned char>(b[i]);
        if (c == 243 && utf8 && utf8SequenceAt(b, i) == 4) {
            out += b.mid(i, 4);
            i += 4;
            continue;
        }
        out += c == 243 ? '\r' : c == 246 ? '\n' : b[i];
        ++i;
    }
    return out;
}

QString memoText(const QByteArray& b)
{
    const QByteArray asUtf8 = decodeMemoBreaks(b, true);
    return isUtf8Value(asUtf8) ? QString::fromUtf8(asUtf8) : QString::fromLatin1(decodeMemoBreaks(b, false));
}

QByteArray memoBytes(const QString& memo)
{
    if (fitsLatin1(memo) && !memo.contains(QChar(243)) && !memo.contains(QChar(246))) {
        const QByteArray latin1 = EncodeLineBreaks(memo.toLatin1());
        if (memoText(latin1) == memo)
            return latin1;
    }
    return EncodeLineBreaks(memo.toUtf8());
}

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

std::span<const SettingRow> settingRows()
{
    using Kind = SettingRow::Kind;
    using S = TProjectSettings;
    static const SettingRow rows[] = {
        {"library", "CheckBox1", Kind::Flag, &S::library},
        {"AutoLoad", "AutoLoad", Kind::Flag, &S::AutoLoad},
        {"Title", "Title", Kind::Text, nullptr, &S::Title},
        {"ExtPrg", "ExtPrg", Kind::Text, nullptr, &S::ExtPrg},
        {"Config", "Config", Kind::Text, nullptr, &S::Config},
        {"Romid", "Romid", Kind::Text, nullptr, &S::Romid},
        {"QuillRam", "QuillRam", Kind::Text, nullptr, &S::QuillRam},
        {"Rom", "Rom", Kind::Text, nullptr, &S::Rom},
        {"FilePath", "FilePath", Kind::Text, nullptr, &S::FilePath},
        {"KAL_INCLUDE", "KAL_INCLUDE", Kind::Text, nullptr, &S::KAL_INCLUDE},
        {"CasmParams", "CasmParams", Kind::Text, nullptr, &S::CasmParams},
        {"EntryPointList", "EntryPointList", Kind::Text, nullptr, &S::EntryPointList},
        {"LRFiles", "LRFiles", Kind::Text, nullptr, &S::LRFiles},
        {"EmuRam", "EmuRam", Kind::Text, nullptr, &S::EmuRam},
        {"Memo1", "Memo1", Kind::Memo, nullptr, &S::Memo1},
    };
    return rows;
}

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
    return ok ? n == 1 : true;
}

TProjectSettings read(const ProjectIni& ini)
{
    TProjectSettings s;
    for (const SettingRow& row : settingRows()) {
        if (!ini.contains("Main", row.key))
            continue;
        switch (row.kind) {
        case SettingRow::Kind::Flag:
            s.*row.flag = readFlag(ini.value("Main", row.key));
            break;
        case SettingRow::Kind::Text:
            s.*row.text = text(ini.value("Main", row.key));
            break;
        case SettingRow::Kind::Memo:
            // The messages' blanks are part of their texts.
            s.*row.text = memoText(ini.rawValue("Main", row.key));
            break;
        }
    }
    for (const auto& [key, value] : ini.entries("files"))
        s.files.append(text(value));
    return s;
}

void write(ProjectIni& ini, const TProjectSettings& s)
{
    for (const SettingRow& row : settingRows()) {
        switch (row.kind) {
        case SettingRow::Kind::Flag:
            ini.setValue("Main", row.key, s.*row.flag ? "1" : "0");
            break;
        case SettingRow::Kind::Text:
            ini.setValue("Main", row.key, bytes(s.*row.text));
            break;
        case SettingRow::Kind::Memo:
            ini.setValue("Main", row.key, memoBytes(s.*row.text));
            break;
        }
    }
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
    return fileutils::directoryOf(fileName) == projectDir ? fileutils::fileNameOf(fileName) : fileName;
}

namespace {

QString rowKey(const QString& row, const QString& projectDir)
{
    return fileutils::pathKey(fileutils::joinPath(projectDir, row));
}

} // namespace

int rowOfFile(const QStringList& rows, const QString& fileName, const QString& projectDir)
{
    const QString key = rowKey(fileName, projectDir);
    for (int i = 0; i < rows.size(); ++i)
        if (rowKey(rows[i], projectDir) == key)
            return i;
    return -1;
}

int repeatedRow(const QStringList& rows, const QString& projectDir)
{
    for (int i = 1; i < rows.size(); ++i)
        if (rowOfFile(rows.first(i), rows[i], projectDir) >= 0)
            return i;
    return -1;
}

} // namespace projectfile
