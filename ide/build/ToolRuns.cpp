#include "ToolRuns.h"

#include "BuildFiles.h"
#include "FileUtils.h"
#include "Utils.h"

#include <QFile>

namespace {

QString withExt(const QString& f, const char* ext) { return fileutils::changeExtension(f, QLatin1String(ext)); }

} // namespace

void AddToolArg(QList<QByteArray>& args, const QString& s) { args.append(QFile::encodeName(s)); }

int TToolRuns::RunLibForge(const QString& a, const QString& b)
{
    QList<QByteArray> args;
    AddToolArg(args, QStringLiteral("LibForge.exe"));
    AddToolArg(args, a);
    AddToolArg(args, b);
    return run(Tool::LibForge, args);
}

int TToolRuns::RunVudodor(const QString& f)
{
    QList<QByteArray> args;
    AddToolArg(args, QStringLiteral("vudodor.exe"));
    AddToolArg(args, f);
    AddToolArg(args, withExt(f, ".a"));
    AddToolArg(args, withExt(f, ".ext"));
    return run(Tool::Vudodor, args);
}

int TToolRuns::RunVudodor2(const QString& a, const QString& b)
{
    QList<QByteArray> args;
    AddToolArg(args, QStringLiteral("vudodor.exe"));
    AddToolArg(args, a);
    AddToolArg(args, b);
    return run(Tool::Vudodor, args);
}

QString TToolRuns::asmSourceOf(const QString& f) { return buildfiles::isKalSource(f) ? withExt(f, ".a") : f; }

int TToolRuns::RunCasm(const QString& f)
{
    QList<QByteArray> args;
    AddToolArg(args, QStringLiteral("casm.exe"));
    const QByteArray params = casmParams_.toLatin1();
    for (int p = SkipBlanks(params, 1); p <= params.size(); p = SkipBlanks(params, p)) {
        const int end = SkipNonBlanks(params, p);
        AddToolArg(args, QString::fromLatin1(params.mid(p - 1, end - p)));
        p = end;
    }
    for (const char* option : {"-c", "500", "-B", "-W", "-e", "-N", "-a"})
        AddToolArg(args, QLatin1String(option));
    AddToolArg(args, withExt(f, ".l"));
    AddToolArg(args, QStringLiteral("-o"));
    AddToolArg(args, withExt(f, ".o"));
    AddToolArg(args, asmSourceOf(f));
    return run(Tool::Casm, args);
}

int TToolRuns::RunCasmGenerated(const QString& f)
{
    QList<QByteArray> args;
    for (const char* option : {"casm.exe", "-c", "500", "-B", "-W", "-e", "-N", "-o"})
        AddToolArg(args, QLatin1String(option));
    AddToolArg(args, withExt(f, ".o"));
    AddToolArg(args, withExt(f, ".a"));
    return run(Tool::Casm, args);
}

int TToolRuns::RunCload(const QString& a, const QString& b)
{
    QList<QByteArray> args;
    AddToolArg(args, QStringLiteral("cload.exe"));
    AddToolArg(args, a);
    if (!b.isEmpty())
        AddToolArg(args, b);
    return run(Tool::Cload, args);
}

int TToolRuns::RunCloadScript(const QByteArray& text)
{
    const QString script = QStringLiteral("_temp.m");
    SaveStringToFile(text, script);
    int result = -1;
    try {
        result = RunCload(script);
    } catch (...) {
        QFile::remove(script);
        throw;
    }
    QFile::remove(script);
    return result;
}
