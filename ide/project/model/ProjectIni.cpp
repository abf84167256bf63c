/*
 * Keeps an ini file as a list of its lines, each with its raw bytes and the section and key that
 * parse found in it. Lookups compare the lower-case names, while values are cut from the raw bytes
 * on demand. Edits replace, insert or remove single lines, and text joins the raw bytes again, so
 * untouched lines keep their content and order.
 */
#include "ProjectIni.h"

#include "Errors.h"
#include "FileUtils.h"
#include "Utils.h"

#include <QFile>

namespace {

QByteArray trimmedBlanks(const QByteArray& s)
{
    // The casts matter where char is signed: bytes above 127 would be negative there and be
    // trimmed as blanks.
    int b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ')
        --e;
    return s.mid(b, e - b);
}

const QByteArray Utf8ByteOrderMark("\xEF\xBB\xBF");

} // namespace

ProjectIni::ProjectIni(const QByteArray& text)
{
    QByteArray section;
    // Left in place, the mark would hide the '[' of a header on the first line.
    byteOrderMark_ = text.startsWith(Utf8ByteOrderMark);
    const QByteArray body = byteOrderMark_ ? text.mid(Utf8ByteOrderMark.size()) : text;
    for (const QByteArray& raw : fileutils::splitLines(body)) {
        Line line = parse(raw, section);
        // Later lines belong to this section until the next header.
        if (line.header)
            section = line.section;
        lines_.append(line);
    }
}

ProjectIni::Line ProjectIni::parse(const QByteArray& raw, const QByteArray& section)
{
    Line line;
    line.raw = raw;
    line.section = section;
    const QByteArray t = trimmedBlanks(raw);
    if (t.startsWith('[')) {
        const int close = t.indexOf(']');
        line.header = true;
        // For "[Main]" close is 5, so 4 bytes from offset 1 give "main". Without a ']' the length
        // -1 takes the rest of the line.
        line.section = trimmedBlanks(t.mid(1, close < 0 ? -1 : close - 1)).toLower();
        return line;
    }
    if (t.startsWith(';'))
        return line;
    const int eq = raw.indexOf('=');
    // A line without '=' or with nothing before it gets no key; the searches pass over it, but it
    // is still saved.
    if (eq > 0)
        line.key = trimmedBlanks(raw.left(eq)).toLower();
    return line;
}

int ProjectIni::find(const QByteArray& section, const QByteArray& key) const
{
    const QByteArray s = section.toLower(), k = key.toLower();
    // With a repeated key the first line counts, for reading and for setValue alike.
    for (int i = 0; i < lines_.size(); ++i)
        if (!lines_[i].header && !lines_[i].key.isEmpty() && lines_[i].section == s && lines_[i].key == k)
            return i;
    return -1;
}

QByteArray ProjectIni::value(const QByteArray& section, const QByteArray& key, const QByteArray& fallback) const
{
    return contains(section, key) ? trimmedBlanks(rawValue(section, key)) : fallback;
}

QByteArray ProjectIni::rawValue(const QByteArray& section, const QByteArray& key) const
{
    const int i = find(section, key);
    if (i < 0)
        return {};
    const QByteArray& raw = lines_[i].raw;
    return raw.mid(raw.indexOf('=') + 1);
}

bool ProjectIni::isProjectText(const QByteArray& text)
{
    const ProjectIni ini(text);
    bool known = false, first = true;
    for (const Line& line : ini.lines_) {
        const QByteArray t = trimmedBlanks(line.raw);
        if (t.isEmpty() || t.startsWith(';'))
            continue;
        // Text before the first section is not a project file's; lines that
        // another program added inside its sections are kept, as on saving.
        if (first && !(line.header && t.endsWith(']')))
            return false;
        first = false;
        known = known || (line.header && (line.section == "main" || line.section == "files"));
    }
    // first is still true when the text held only blanks and comments, which is accepted.
    return first || known;
}

bool ProjectIni::contains(const QByteArray& section, const QByteArray& key) const { return find(section, key) >= 0; }

void ProjectIni::setValue(const QByteArray& section, const QByteArray& key, const QByteArray& value)
{
    const QByteArray s = section.toLower();
    Line line;
    line.raw = key + '=' + value;
    line.section = s;
    line.key = key.toLower();
    const int i = find(section, key);
    if (i >= 0) {
        // The whole line is replaced, so the old spelling of the key and the blanks around '=' are
        // lost.
        lines_[i] = line;
        return;
    }
    // After the section's last value line; a new section goes to the end.
    int last = -1;
    // Blank lines and comments do not move last. With "[Main]", "a=1", an empty line and
    // "[files]", last is 1 and a new key goes in at 2, ahead of the empty line.
    for (int j = 0; j < lines_.size(); ++j)
        if (lines_[j].section == s && (lines_[j].header || !lines_[j].key.isEmpty()))
            last = j;
    if (last < 0) {
        Line header;
        header.raw = '[' + section + ']';
        header.section = s;
        header.header = true;
        lines_.append(header);
        last = lines_.size() - 1;
    }
    lines_.insert(last + 1, line);
}

QList<std::pair<QByteArray, QByteArray>> ProjectIni::entries(const QByteArray& section) const
{
    QList<std::pair<QByteArray, QByteArray>> out;
    const QByteArray s = section.toLower();
    for (const Line& line : lines_)
        if (!line.header && !line.key.isEmpty() && line.section == s) {
            // Names are cut from the raw line, so they keep their upper and lower case; repeated
            // keys are all returned.
            const int eq = line.raw.indexOf('=');
            out.append({trimmedBlanks(line.raw.left(eq)), trimmedBlanks(line.raw.mid(eq + 1))});
        }
    return out;
}

void ProjectIni::clearKeys(const QByteArray& section)
{
    const QByteArray s = section.toLower();
    lines_.removeIf([&](const Line& line) { return !line.header && !line.key.isEmpty() && line.section == s; });
}

QByteArray ProjectIni::text() const
{
    QByteArray out = byteOrderMark_ ? Utf8ByteOrderMark : QByteArray();
    for (const Line& line : lines_)
        out += line.raw + "\r\n";
    return out;
}

ProjectIni ProjectIni::load(const QString& fileName)
{
    // What cannot be read (missing, no regular file, too large) reads as empty.
    try {
        return ProjectIni(LoadFileToString(fileName, fileutils::MaxSourceFileBytes));
    } catch (const EStepwell&) {
        return {};
    }
}

void ProjectIni::save(const QString& fileName) const { fileutils::writeWholeFile(fileName, text()); }
