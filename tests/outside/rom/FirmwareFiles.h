#pragma once
// The firmware files the build puts in the program directory, and building
// small KAL programs against them with the toolchain driver.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace firmware_test {

inline QString binPath(const QString& name)
{
    return QStringLiteral(STEPWELL_BIN_DIR "/") + name;
}

inline QByteArray readWhole(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeWhole(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// The ROM image, one nibble per byte.
inline std::vector<uint8_t> romImage()
{
    const QByteArray bytes = readWhole(binPath("rom.e28"));
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Runs one tool through the toolchain driver in `dir` (argv[0] as the build
// passes it), with KAL_INCLUDE set when `include` is not empty; the tool's
// output is added to log.
inline bool runTool(const QString& dir, const QString& include, const std::string& toolAndArgs, std::string& log)
{
    const std::string out = dir.toStdString() + "/tool.log";
    std::string command = "cd '" + dir.toStdString() + "' && ";
    if (!include.isEmpty())
        command += "KAL_INCLUDE='" + include.toStdString() + "' ";
    command += "'" STEPWELL_BIN_DIR "/rozutool' " + toolAndArgs + " > '" + out + "' 2>&1";
    const int status = std::system(command.c_str());
    log += toolAndArgs + ":\n" + readWhole(QString::fromStdString(out)).toStdString();
    return status == 0;
}

// Builds a KAL program the way a project build does: vudodor, casm, and
// cload against the assembled entry-point list SUPROM28.a; the object file
// gets the 8-byte header. Empty on failure, with the tools' output in log.
class ProgramBuilder {
public:
    ProgramBuilder() { dir_.setAutoRemove(true); }

    QString build(const QString& name, const QByteArray& kalSource, std::string& log)
    {
        const QString d = dir_.path();
        if (!QFile::exists(d + "/SUPROM28.o")) {
            QFile::copy(binPath("SUPROM28.a"), d + "/SUPROM28.a");
            if (!run("casm SUPROM28.a", log))
                return {};
        }
        writeWhole(d + "/" + name + ".s", kalSource);
        if (!run(("vudodor " + name + ".s " + name + ".a").toStdString(), log)
            || !run(("casm " + name + ".a").toStdString(), log))
            return {};
        const QByteArray script = "OUTPUT " + name.toLatin1() + ".bin\r\nOPTION CODE\r\nSEARCH SUPROM28.o\r\nREL "
            + name.toLatin1() + ".o\r\nEND\r\n";
        writeWhole(d + "/" + name + ".m", script);
        if (!run(("cload " + name + ".m").toStdString(), log))
            return {};
        const QByteArray code = readWhole(d + "/" + name + ".bin");
        if (code.isEmpty())
            return {};
        const QString object = d + "/" + name + ".vx";
        writeWhole(object, QByteArray("VXVX28-C") + code);
        return object;
    }

private:
    bool run(const std::string& toolAndArgs, std::string& log) { return runTool(dir_.path(), {}, toolAndArgs, log); }

    QTemporaryDir dir_;
};

} // namespace firmware_test
