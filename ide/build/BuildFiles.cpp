/*
 * Composes, as bytes in memory, the texts a build hands to its tools: project header, message
 * table, linker scripts and small stub sources. isOwnWork goes the other way and tells from a
 * file's contents whether one of these generators, or a tool of the build, wrote it. The two sides
 * share their wording, so a changed line in a generator needs the same change in its recogniser.
 * The generators refuse nothing themselves: checkRows and checkLibraryTexts do that, returning an
 * empty string when all is well and otherwise the message for the user.
 */
#include "BuildFiles.h"

#include "FileUtils.h"
#include "Utils.h"

#include <QFile>

#include <algorithm>

namespace buildfiles {

namespace {

QByteArray b(const QString& s) { return s.toLatin1(); }
// A file name as the file system spells it (the tools open these bytes as they are).
QByteArray nameBytes(const QString& name) { return QFile::encodeName(name); }
// A file name in a script line.
QByteArray withExt(const QString& name, const char* ext)
{
    return fileutils::quotedFileName(fileutils::changeExtension(name, QLatin1String(ext)));
}

QByteArray joinCrLf(const QList<QByteArray>& lines)
{
    QByteArray out;
    for (const QByteArray& line : lines)
        out += line + "\r\n";
    return out;
}

} // namespace

QByteArray projectHeader(const QString& projectPath, const QString& romid, const QStringList& rows,
                         const QList<QByteArray>& rowContents, bool library)
{
    QList<QByteArray> out{"* This Header file has been automaticaly",
                          "* generated from the " + nameBytes(projectPath) + " project files", "* including:"};
    for (const QString& row : rows)
        out.append("* " + nameBytes(row));
    out.append("");
    // A program's input forms include the header too; it names no library
    // and no externals (they would turn the program's own names into ROM pointers).
    if (!library)
        return joinCrLf(out);
    out.append("ASSEMBLEM DC RomId " + b(romid) + " !KAL");
    out.append("xROMID " + b(romid));
    out.append("");
    // rows and rowContents run in parallel. value(i) yields empty bytes for a row without
    // contents, so such a row keeps its heading and adds no externals.
    for (int i = 0; i < rows.size(); ++i) {
        out.append("* entries of the file " + nameBytes(rows[i]));
        for (const QByteArray& line : fileutils::splitLines(rowContents.value(i))) {
            // For example, NULLNAME Foo gives EXTERNAL Foo, and xNAME Foo gives EXTERNAL xFoo. The
            // keyword may stand anywhere in the line, but the name is taken from word 2.
            if (line.contains("NULLNAME"))
                out.append("EXTERNAL " + GetWord(line, 2));
            else if (line.contains("xNAME"))
                out.append("EXTERNAL x" + GetWord(line, 2));
        }
        out.append("");
    }
    return joinCrLf(out);
}

bool isInformBoxFile(const QByteArray& contents)
{
    const QList<QByteArray> lines = fileutils::splitLines(contents);
    return !lines.isEmpty() && lines.first() == "( Inform Box File )";
}

// Collects three parts and joins them at the end: the head with the CP line, the lines the forms
// want inserted, and the array of messages. The memo's messages come first, then those of the
// forms in row order, and that order fixes each message's number. table.messages keeps the texts
// unencoded for checkLibraryTexts.
MessageTable messageTable(const QString& projectPath, const QString& romid, const QString& memo,
                          const QList<QByteArray>& rowContents)
{
    MessageTable table;
    QList<QByteArray> head{"* Message table of the project " + nameBytes(projectPath), "ASSEMBLEM"};
    QList<QByteArray> inserted;
    QList<QByteArray> body{"!KAL", "NULLNAME Messages ARRY ["};
    const auto addMessage = [&](const QByteArray& text, const QString& message) {
        body.append('"' + text + '"');
        table.messages.append(message);
        ++table.count;
    };
    // The generator writes a form's message as '*  "text"': less its first two
    // characters it already carries its quotes, which must not be doubled.
    const auto addFormMessage = [&](const QByteArray& line) {
        const QByteArray text = line.trimmed();
        // The text "Bad value" arrives in its quotes and leaves without them, and addMessage puts
        // them back. The size test keeps a lone quote from counting as both the opening and the
        // closing one.
        const QByteArray unquoted =
            text.size() >= 2 && text.startsWith('"') && text.endsWith('"') ? text.mid(1, text.size() - 2) : text;
        addMessage(unquoted, QString::fromLatin1(unquoted));
    };
    // The memo's own text, so that a letter the table cannot carry is seen before it turns into "?".
    for (const QString& line : QString(memo).replace(QLatin1String("\r\n"), QLatin1String("\n"))
                                   .replace(QLatin1Char('\r'), QLatin1Char('\n'))
                                   .split(QLatin1Char('\n')))
        if (!line.isEmpty())
            addMessage(b(line), line);
    // The forms' message bases (their DCCP lines) start after the project's own messages.
    const int projectMessages = table.count;
    for (const QByteArray& contents : rowContents) {
        if (!isInformBoxFile(contents))
            continue;
        const QList<QByteArray> lines = fileutils::splitLines(contents);
        int i = 0;
        while (i < lines.size()) {
            // Both marker lines are compared whole, including the blank at the end of this one and
            // at the start of the other. The line after this marker goes in ahead of the message
            // array as it stands; a marker on the last line has nothing to insert.
            if (lines[i] == "% Add this before the Error Message Table ") {
                if (i + 1 < lines.size())
                    inserted.append(lines[i + 1]);
                i += 2;
            } else if (lines[i] == " ( Error Messages of the Message Box )") {
                ++i;
                // Stops at the first line without a star and does not consume it, so the outer
                // loop still examines that line, which may be the other marker.
                while (i < lines.size() && lines[i].startsWith('*')) {
                    addFormMessage(lines[i].mid(2));
                    ++i;
                }
            } else {
                ++i;
            }
        }
    }
    body.append("]");
    QList<QByteArray> all = head;
    // The number of the forms' first message: with two messages from the memo, projectMessages + 1
    // is 3.
    all.append("CP=" + b(romid) + IntToHexN(2, projectMessages + 1));
    all.append(inserted);
    all.append(body);
    table.text = joinCrLf(all);
    return table;
}

QByteArray extPrgStub(const QString& extPrg)
{
    return joinCrLf({"\tCON(5)\t#0C5D0", "\tCON(5)\t=DOROMP", "\tCON(6)\t=~" + b(extPrg)});
}

// A title, configuration, message table or external program adds its line only when present.
// isLibraryScript lists every kind of line written here; a new kind missing there would make the
// build's own script look foreign.
QByteArray libraryScript(const QString& projectFileName, const QString& title, const QString& config,
                         bool withMessages, bool withExtPrg, const QStringList& rows)
{
    QList<QByteArray> out{"OUTPUT temp.o", "LLIST " + withExt(projectFileName, ".lr"), "SU LX", "SU UN"};
    if (!title.isEmpty())
        out.append("NAME " + b(title));
    if (!config.isEmpty())
        out.append("CONFIGURE " + b(config));
    if (withMessages)
        out.append("MESSAGE Messages");
    out.append("ROMPHEAD _head.a");
    if (withExtPrg)
        out.append("REL _extprg.o");
    out.append("TABLE _table.a");
    for (const QString& row : rows)
        out.append("REL " + withExt(row, ".o"));
    if (withMessages)
        out.append("REL _message.o");
    // This entry already ends in CR LF and joinCrLf adds another, so the script closes with a
    // blank line, which isLibraryScript expects.
    out.append("FINISH _end.a\r\nEND\r\n");
    return joinCrLf(out);
}

// Links the temp.o that libraryScript names as its output, so it has to run second. The CK line
// repeats the id: romid 321 gives CK LIB321 SYSEND321, and isLinkScript demands that both agree.
QByteArray libraryLinkScript(const QString& projectFileName, const QString& romid)
{
    return joinCrLf({"OUTPUT " + withExt(projectFileName, ".VX"), "OPTION CODE",
                     "LLIST " + withExt(projectFileName, ".LRERR"), "SU XR", "SEARCH SUPROM28.O", "REL temp.o",
                     "CK LIB" + b(romid) + " SYSEND" + b(romid), "END"});
}

QByteArray programLinkScript1(const QString& projectFileName, const QStringList& rows, bool withMessages)
{
    QList<QByteArray> out{"OUTPUT temp.o", "LLIST " + withExt(projectFileName, ".lr"), "SU LX", "SU UN"};
    for (const QString& row : rows)
        out.append("REL " + withExt(row, ".o"));
    if (withMessages)
        out.append("REL _message.o");
    return joinCrLf(out);
}

QByteArray programLinkScript2(const QString& projectFileName)
{
    return joinCrLf({"OUTPUT " + withExt(projectFileName, ".VX"), "OPTION CODE",
                     "LLIST " + withExt(projectFileName, ".LRERR"), "SU AL", "LI UN", "SEARCH SUPROM28.O",
                     "REL temp.o", "END"});
}

// No line end follows the last line, unlike in the joinCrLf texts; isOwnWork compares byte for
// byte, so adding one would make existing files look foreign.
QByteArray supportLinkScript() { return "LLIST SUPROM28.lr\r\nREL SUPROM28.o"; }

// For library 800 the text holds "800." three times, each with its decimal point. The double blank
// after xIFERR belongs to the lead that isOwnWork looks for.
QByteArray autoLoadSource(int libraryNumber)
{
    const QByteArray d = QByteArray::number(libraryNumber);
    return joinCrLf({":: xIFERR  :: TAG 0 % " + d + ". xPURGE ; xTHEN xDROP xIFEND % 0. xSTO % " + d
                     + ". xATTACH % " + d + ". xMENU ;"});
}

QByteArray autoLoadLinkScript()
{
    return joinCrLf({"LLIST tmp.lr", "OUTPUT AutoLoad.VX", "OPTION CODE", "SEARCH SUPROM28.O", "REL AutoLoad.o", "END"});
}

bool isCompilerOutput(const QByteArray& contents) { return contents.startsWith("* Compiled by vudodor from "); }

namespace {

bool isPhaseOneHead(const QList<QByteArray>& lines)
{
    return lines.size() >= 4 && lines[0] == "OUTPUT temp.o" && lines[1].startsWith("LLIST ") && lines[2] == "SU LX"
        && lines[3] == "SU UN";
}

// P.MN as libraryScript writes it, for any title, configuration and rows.
bool isLibraryScript(const QList<QByteArray>& lines)
{
    // Nine is the shortest script: four head lines, ROMPHEAD, TABLE, FINISH, END and the closing
    // blank line. The size test comes before the accesses counted from the end, which need it.
    if (!isPhaseOneHead(lines) || lines.size() < 9 || lines.last() != "" || lines[lines.size() - 2] != "END"
        || lines[lines.size() - 3] != "FINISH _end.a")
        return false;
    bool head = false, table = false;
    for (qsizetype i = 4; i < lines.size() - 3; ++i) {
        const QByteArray& line = lines[i];
        head = head || line == "ROMPHEAD _head.a";
        table = table || line == "TABLE _table.a";
        // The order of the middle lines is not checked, only their kind; ROMPHEAD and TABLE must
        // both turn up.
        if (!(line.startsWith("NAME ") || line.startsWith("CONFIGURE ") || line == "MESSAGE Messages"
              || line == "ROMPHEAD _head.a" || line == "TABLE _table.a" || line.startsWith("REL ")))
            return false;
    }
    return head && table;
}

// P.M: phase 1 (the build's for a program, the library builder's for a
// library) or phase 2 (the build's), for any names and library number.
bool isLinkScript(const QList<QByteArray>& lines)
{
    if (isPhaseOneHead(lines)) {
        // END is accepted as the last line alone, and it may be absent: programLinkScript1 writes
        // none.
        for (qsizetype i = 4; i < lines.size(); ++i)
            if (!lines[i].startsWith("REL ") && !(i == lines.size() - 1 && lines[i] == "END"))
                return false;
        return true;
    }
    if (lines.size() < 3 || !lines[0].startsWith("OUTPUT ") || lines[1] != "OPTION CODE" || !lines[2].startsWith("LLIST "))
        return false;
    const QList<QByteArray> rest = lines.mid(3);
    if (rest == QList<QByteArray>{"SU AL", "LI UN", "SEARCH SUPROM28.O", "REL temp.o", "END"})
        return true;
    if (rest.size() != 5 || rest[0] != "SU XR" || rest[1] != "SEARCH SUPROM28.O" || rest[2] != "REL temp.o"
        || rest[4] != "END")
        return false;
    const QList<QByteArray> check = rest[3].split(' ');
    return check.size() == 3 && check[0] == "CK" && check[1].startsWith("LIB") && check[2] == "SYSEND" + check[1].mid(3);
}

} // namespace

// An empty file counts as own work whatever its kind. Kinds that carry free text are known by
// their opening words or line pattern; those whose only variable can be read back are rebuilt with
// their generator and compared whole. A kind without a case yields false.
bool isOwnWork(OwnFile kind, const QByteArray& contents)
{
    if (contents.isEmpty())
        return true;
    const QList<QByteArray> lines = fileutils::splitLines(contents);
    switch (kind) {
    case OwnFile::ProjectHeader:
        return contents.startsWith("* This Header file has been automaticaly\r\n* generated from the ");
    case OwnFile::MessageTable:
        return contents.startsWith("* Message table of the project ");
    case OwnFile::ExtPrgStub: {
        const QByteArray entry("\tCON(6)\t=~");
        return lines.size() == 3 && lines[2].startsWith(entry)
            && contents == extPrgStub(QString::fromLatin1(lines[2].mid(entry.size())));
    }
    case OwnFile::AutoLoadSource: {
        const QByteArray lead(":: xIFERR  :: TAG 0 % ");
        if (!contents.startsWith(lead))
            return false;
        // From "800. xPURGE" the part before the point gives 800. Rebuilding the text also rejects
        // a spelling such as 0800, which parses but is not written that way.
        const QByteArray number = contents.mid(lead.size()).split('.').first();
        bool ok = false;
        const int d = number.toInt(&ok);
        return ok && contents == autoLoadSource(d);
    }
    case OwnFile::LibraryScript:
        return isLibraryScript(lines);
    case OwnFile::LinkScript:
        return isLinkScript(lines);
    case OwnFile::AutoLoadLinkScript:
        return contents == autoLoadLinkScript();
    case OwnFile::SupportLinkScript:
        return contents == supportLinkScript();
    case OwnFile::CompilerOutput:
        return isCompilerOutput(contents);
    case OwnFile::LibraryBuilderOutput:
        return !lines.isEmpty() && lines[0].startsWith("* Library ") && lines[0].endsWith(", written by libforge");
    case OwnFile::Object:
        return !lines.isEmpty() && lines[0] == ToolchainObjectMagic;
    }
    return false;
}

bool isKalSource(const QString& row) { return fileutils::extensionOf(row).compare(QLatin1String(".s"), Qt::CaseInsensitive) == 0; }

// Returns an empty string for a usable name. An empty name passes here too; checkRows catches it
// by its empty base name.
QString checkFileName(const QString& name)
{
    for (const QChar c : name) {
        if (c == QLatin1Char('"'))
            return QStringLiteral("The name %1 holds a double quote, which the build's scripts cannot carry; rename it")
                .arg(name);
        if (c.unicode() < 32 || c.unicode() == 127)
            return QStringLiteral("The name %1 holds a control character, which the build's scripts cannot carry; "
                                  "rename it")
                .arg(name);
    }
    if (name != name.trimmed())
        return QStringLiteral("The name \"%1\" begins or ends with a blank, which the project file cannot keep; "
                              "rename it")
            .arg(name);
    return {};
}

QString checkRows(const QStringList& rows)
{
    for (const QString& row : rows)
        if (const QString refused = checkFileName(row); !refused.isEmpty())
            return refused;
    // Two rows of one base name would write and delete the same F.a, F.o and F.l.
    for (int i = 0; i < rows.size(); ++i)
        for (int j = 0; j < i; ++j) {
            // Each row meets every earlier one once, compared without extension and case: main.s
            // and MAIN.a clash. The same name listed twice, even in other case, is let through by
            // the second comparison.
            const QString a = fileutils::changeExtension(rows[j], QString());
            const QString c = fileutils::changeExtension(rows[i], QString());
            if (a.compare(c, Qt::CaseInsensitive) == 0 && rows[i].compare(rows[j], Qt::CaseInsensitive) != 0)
                return QStringLiteral("The files %1 and %2 share the name %3: the build writes %3.a, %3.o and %3.l "
                                      "for each, so one would replace the other; rename one of them")
                    .arg(rows[j], rows[i], fileutils::fileNameOf(a));
        }
    // Base names whose outputs the build writes, reads or deletes by itself.
    static const char* const generated[] = {"_message", "_extprg", "_head", "_table", "_end", "temp",
                                            "SUPROM28", "AutoLoad", "_temp", "tmp"};
    for (const QString& row : rows) {
        const QString base = fileutils::changeExtension(fileutils::fileNameOf(row), QString());
        for (const char* name : generated)
            if (base.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
                return QStringLiteral("The file %1 has a name that the build uses for its own files; rename it").arg(row);
        if (base.isEmpty())
            return QStringLiteral("The file list holds a row without a file name");
    }
    return {};
}

QString checkLibraryTexts(const QString& title, const MessageTable& table)
{
    // The generated sources are Latin-1 text: a letter beyond it would become "?".
    const auto beyondLatin1 = [](const QString& s) {
        // A QChar is one UTF-16 unit: e acute (0xE9) passes, the euro sign (0x20AC) does not, and
        // a character stored as a surrogate pair fails on both halves.
        return std::any_of(s.begin(), s.end(), [](QChar c) { return c.unicode() > 0xFF; });
    };
    if (title.contains(QLatin1Char('"')))
        return QStringLiteral("The library title must not hold a double quote");
    if (beyondLatin1(title))
        return QStringLiteral("The library title %1 holds a letter beyond Latin-1, which a library name cannot carry")
            .arg(title);
    // Tests the texts kept before encoding; in table.text a foreign letter would already be a
    // question mark. A form's messages were read as Latin-1, so only a quote can fail them here.
    for (const QString& m : table.messages) {
        if (m.contains(QLatin1Char('"')))
            return QStringLiteral("The message %1 holds a double quote, which a message cannot carry").arg(m);
        if (beyondLatin1(m))
            return QStringLiteral("The message %1 holds a letter beyond Latin-1, which a message cannot carry").arg(m);
    }
    // The count covers the memo's and the forms' messages together, and exactly MaxMessages still
    // passes.
    if (table.count > MaxMessages)
        return QStringLiteral("The library has %1 messages; at most %2 fit in its message table")
            .arg(table.count)
            .arg(MaxMessages);
    return {};
}

} // namespace buildfiles
