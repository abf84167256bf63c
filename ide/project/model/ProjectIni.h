#pragma once
// The project file's ini text, read and written as bytes.
//
// A section starts with a line "[name]"; a value is a line "key=value". Keys
// and section names match without regard to (ASCII) case. Lines this class
// does not write (foreign keys and sections, comments) stay where they are,
// so a save keeps whatever another program put in the file. Values are read
// whole, up to the line's end, without the blanks around them (hand-edited
// files write "key = value"). A byte-order mark before the first line is
// passed over, and kept when the file is written again.

#include <QByteArray>
#include <QList>
#include <QString>

class ProjectIni {
public:
    ProjectIni() = default;
    explicit ProjectIni(const QByteArray& text);

    // The value of key in section, or fallback when there is none.
    QByteArray value(const QByteArray& section, const QByteArray& key, const QByteArray& fallback = {}) const;
    // The value with the blanks around it, for a text whose blanks are its own.
    QByteArray rawValue(const QByteArray& section, const QByteArray& key) const;
    bool contains(const QByteArray& section, const QByteArray& key) const;
    // Replaces the value in place, or appends the key to its section (the
    // section is appended to the file when missing).
    void setValue(const QByteArray& section, const QByteArray& key, const QByteArray& value);
    // Every key=value of the section, in file order.
    QList<std::pair<QByteArray, QByteArray>> entries(const QByteArray& section) const;
    // Removes every key of the section (the section's header and its other lines stay).
    void clearKeys(const QByteArray& section);

    // The file's text; every line ends with CR LF.
    QByteArray text() const;

    // Whether a text is a project file's: it begins with a section (after
    // blanks and comments) and has a Main or files section. A text of blanks
    // is one (a new, empty file).
    static bool isProjectText(const QByteArray& text);

    // Reads a file (a missing file gives an empty ini).
    static ProjectIni load(const QString& fileName);
    // Writes the file whole (temporary file, then rename).
    void save(const QString& fileName) const;

private:
    struct Line {
        QByteArray raw;       // the line as read or written, without its end
        QByteArray section;   // the section it belongs to (lower case); "" before the first
        QByteArray key;       // lower-case key of a value line, empty otherwise
        bool header = false;
    };
    int find(const QByteArray& section, const QByteArray& key) const;
    static Line parse(const QByteArray& raw, const QByteArray& section);

    QList<Line> lines_;
    bool byteOrderMark_ = false;
};
