#pragma once
// The texts that a build writes: the project header, the message table, the
// external-program stub, the library script, the linker scripts and the
// AutoLoad program. Pure functions of the project's settings and the rows'
// contents; every line ends with CR LF unless said otherwise.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace buildfiles {

// The header at the start of every object file the build leaves.
inline constexpr char ObjectHeader[] = "VXVX28-C";

// The project header (P with .H); rowContents[i] is the text of rows[i].
QByteArray projectHeader(const QString& projectPath, const QString& romid, const QStringList& rows,
                         const QList<QByteArray>& rowContents, bool library = true);

// The message table (_message.s) and the number of messages in it; the text
// is only written when count is not 0.
struct MessageTable {
    QByteArray text;
    int count = 0;
    QStringList messages; // each message, in table order
};
MessageTable messageTable(const QString& projectPath, const QString& romid, const QString& memo,
                          const QList<QByteArray>& rowContents);

// "( Inform Box File )": the first line of an input-form file.
bool isInformBoxFile(const QByteArray& contents);

// The external-program stub (_extprg.a).
QByteArray extPrgStub(const QString& extPrg);

// The library script (P with .MN).
QByteArray libraryScript(const QString& projectFileName, const QString& title, const QString& config,
                         bool withMessages, bool withExtPrg, const QStringList& rows);
// Phase 2 of a library link (P with .M).
QByteArray libraryLinkScript(const QString& projectFileName, const QString& romid);
// Phase 1 and phase 2 of a program link (P with .M).
// withMessages: the program holds input forms, whose texts are in _message.o.
QByteArray programLinkScript1(const QString& projectFileName, const QStringList& rows, bool withMessages = false);
QByteArray programLinkScript2(const QString& projectFileName);
// The support listing's link script (_temp.m): no line end after the last line.
QByteArray supportLinkScript();
// The AutoLoad program for library number D (decimal) and its link script.
QByteArray autoLoadSource(int libraryNumber);
QByteArray autoLoadLinkScript();

// What a build refuses before it runs a tool; an empty text when all is well.
// A name that the project file or the build's scripts cannot carry unchanged:
QString checkFileName(const QString& name);
// Rows with such names, rows whose names would be overwritten or deleted by
// the build's own files, and two rows of one base name (tick.s and tick.a):
QString checkRows(const QStringList& rows);
// Whether an assembly file is the KAL compiler's output (so the build may replace it).
bool isCompilerOutput(const QByteArray& contents);

// The files of its own names that a build replaces or deletes, by how the
// build tells its own work (or its tools') from a file someone else put there.
enum class OwnFile {
    ProjectHeader,        // P.H: its first lines
    MessageTable,         // _message.s: its first line
    ExtPrgStub,           // _extprg.a: the stub of any entry name
    AutoLoadSource,       // AutoLoad.s: the program of any library number
    LibraryScript,        // P.MN
    LinkScript,           // P.M: a phase script of the build or the library builder's
    AutoLoadLinkScript,   // AutoLoad.M: exactly its text
    SupportLinkScript,    // _temp.m: exactly its text
    CompilerOutput,       // F.a, _message.a, AutoLoad.a
    LibraryBuilderOutput, // _head.a, _table.a, _end.a
    Object,               // any .o: the assembler's or the linker's object
};
// Whether contents are the build's work of that kind. An empty file is: it
// holds nothing to lose (a tool that failed may leave one).
bool isOwnWork(OwnFile kind, const QByteArray& contents);
// The first line of every object the assembler and the linker write.
inline constexpr char ToolchainObjectMagic[] = "CORVID-OBJ 1";
// Title and messages that the library builder and the assembler cannot carry:
QString checkLibraryTexts(const QString& title, const MessageTable& table);
// The largest message count (the table's size word is two hex digits).
inline constexpr int MaxMessages = 254;

// A row compiled by the KAL compiler (a ".s" source); any other row is assembled as it is.
bool isKalSource(const QString& row);

} // namespace buildfiles
