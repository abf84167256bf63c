#pragma once
// A project directory and the build pipeline's steps at the outside level:
// every tool runs through the toolchain driver with the argument vectors and
// scripts a project build uses (KAL_INCLUDE: the project directory, then the
// program directory), and the linked objects get the object header.

#include "FirmwareFiles.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <string>

namespace firmware_test {

// Lines joined with CR LF, as the build writes its text files.
inline QByteArray crlfLines(const QList<QByteArray>& list)
{
    QByteArray text;
    for (const QByteArray& l : list)
        text += l + "\r\n";
    return text;
}

// A project's message table as the build writes it: the message base (the
// romid with the number of its first message), the assembly lines that go
// with it, and the texts' lines (quoted strings) in the array.
inline QByteArray projectMessageTable(const QByteArray& romid, int firstMessage, const QList<QByteArray>& assembly,
                               const QList<QByteArray>& texts)
{
    QList<QByteArray> table = {"* Message table of the project", "ASSEMBLEM",
                               "CP=" + romid + QByteArray::number(firstMessage, 16).rightJustified(2, '0').toUpper()};
    table << assembly << "!KAL" << "NULLNAME Messages ARRY [";
    table << texts << "]";
    return crlfLines(table);
}

// The message table of a library project: its first message number is the
// library's romid with the number of messages plus one.
inline QByteArray libraryMessageTable(const QByteArray& romid, const QList<QByteArray>& messages)
{
    QList<QByteArray> texts;
    for (const QByteArray& m : messages)
        texts << "\"" + m + "\"";
    return projectMessageTable(romid, int(messages.size()) + 1, {}, texts);
}

class ProjectBuild {
public:
    ProjectBuild() { dir_.setAutoRemove(true); }

    QString path(const QString& name) const { return dir_.path() + "/" + name; }
    void write(const QString& name, const QByteArray& text) { writeWhole(path(name), text); }
    bool exists(const QString& name) const { return QFile::exists(path(name)); }
    const std::string& log() const { return log_; }

    bool tool(const QString& args)
    {
        return runTool(dir_.path(), dir_.path() + ";" STEPWELL_BIN_DIR, args.toStdString(), log_);
    }
    bool casm(const QString& f) { return tool("casm -c 500 -B -W -e -N -a " + f + ".l -o " + f + ".o " + f + ".a"); }
    bool casmGenerated(const QString& f) { return tool("casm -c 500 -B -W -e -N -o " + f + ".o " + f + ".a"); }
    // A KAL source compiled and assembled; the intermediate .a goes as the build removes it.
    bool compile(const QString& f)
    {
        const bool ok = tool("vudodor " + f + ".s " + f + ".a " + f + ".ext") && casm(f);
        QFile::remove(path(f + ".a"));
        return ok;
    }
    bool support()
    {
        QFile::copy(binPath("SUPROM28.a"), path("SUPROM28.a"));
        return casmGenerated("SUPROM28");
    }
    // The linker's output gets the object header.
    bool header(const QString& object)
    {
        const QByteArray code = readWhole(path(object));
        return !code.isEmpty() && writeWhole(path(object), "VXVX28-C" + code);
    }

    // A program: every source compiled, the two link phases.
    bool program(const QString& project, const QStringList& sources)
    {
        if (!support())
            return false;
        QList<QByteArray> phase1 = {"OUTPUT temp.o", "LLIST " + project.toLatin1() + ".lr", "SU LX", "SU UN"};
        for (const QString& f : sources) {
            if (!compile(f))
                return false;
            phase1 << "REL " + f.toLatin1() + ".o";
        }
        write(project + ".M", crlfLines(phase1));
        if (!tool("cload " + project + ".M"))
            return false;
        write(project + ".M", crlfLines({"OUTPUT " + project.toLatin1() + ".VX", "OPTION CODE",
                                         "LLIST " + project.toLatin1() + ".LRERR", "SU AL", "LI UN",
                                         "SEARCH SUPROM28.O", "REL temp.o", "END"}));
        return tool("cload -H " + project + ".M") && header(project + ".VX");
    }

    // A library: the header of its entries, the sources, the message table
    // (the text of _message.s), the external program, libforge, the two
    // link phases, and AutoLoad.
    bool library(const QString& project, const QByteArray& romid, const QStringList& sources,
                 const QByteArray& messageTable, const QByteArray& extPrg)
    {
        if (!support())
            return false;
        QList<QByteArray> h = {"* This Header file has been automaticaly", "* generated from the project files",
                               "* including:"};
        for (const QString& f : sources)
            h << "* " + f.toLatin1() + ".s";
        h << "" << "ASSEMBLEM DC RomId " + romid + " !KAL" << "xROMID " + romid << "";
        for (const QString& f : sources) {
            h << "* entries of the file " + f.toLatin1() + ".s";
            for (const QByteArray& l : readWhole(path(f + ".s")).split('\n')) {
                const QList<QByteArray> w = l.simplified().split(' ');
                if (l.contains("NULLNAME") && w.size() > 1)
                    h << "EXTERNAL " + w[1];
                else if (l.contains("xNAME") && w.size() > 1)
                    h << "EXTERNAL x" + w[1];
            }
            h << "";
        }
        write(project + ".H", crlfLines(h));
        for (const QString& f : sources)
            if (!compile(f))
                return false;

        write("_message.s", messageTable);
        if (!tool("vudodor _message.s _message.a") || !casmGenerated("_message"))
            return false;
        write("_extprg.a", crlfLines({"\tCON(5)\t#0C5D0", "\tCON(5)\t=DOROMP", "\tCON(6)\t=~" + extPrg}));
        if (!casmGenerated("_extprg"))
            return false;
        QList<QByteArray> mn = {"OUTPUT temp.o", "LLIST " + project.toLatin1() + ".lr", "SU LX", "SU UN",
                                "NAME " + project.toUpper().toLatin1(), "MESSAGE Messages", "ROMPHEAD _head.a",
                                "REL _extprg.o", "TABLE _table.a"};
        for (const QString& f : sources)
            mn << "REL " + f.toLatin1() + ".o";
        mn << "REL _message.o" << "FINISH _end.a" << "END";
        write(project + ".MN", crlfLines(mn));
        if (!tool("libforge " + project + ".MN " + project + ".M"))
            return false;
        for (const char* f : {"_head", "_table", "_end"})
            if (!casmGenerated(f))
                return false;
        if (!tool("cload " + project + ".M"))
            return false;
        write(project + ".M", crlfLines({"OUTPUT " + project.toLatin1() + ".VX", "OPTION CODE",
                                         "LLIST " + project.toLatin1() + ".LRERR", "SU XR", "SEARCH SUPROM28.O",
                                         "REL temp.o", "CK LIB" + romid + " SYSEND" + romid, "END"}));
        if (!tool("cload -H " + project + ".M") || !header(project + ".VX"))
            return false;

        const QByteArray d = QByteArray::number(romid.toInt(nullptr, 16));
        write("AutoLoad.s", crlfLines({":: xIFERR  :: TAG 0 % " + d + ". xPURGE ; xTHEN xDROP xIFEND % 0. xSTO % " + d
                                       + ". xATTACH % " + d + ". xMENU ;"}));
        if (!compile("AutoLoad"))
            return false;
        write("AutoLoad.M", crlfLines({"LLIST tmp.lr", "OUTPUT AutoLoad.VX", "OPTION CODE", "SEARCH SUPROM28.O",
                                       "REL AutoLoad.o", "END"}));
        return tool("cload -H AutoLoad.M") && header("AutoLoad.VX");
    }

private:
    QTemporaryDir dir_;
    std::string log_;
};

} // namespace firmware_test
