/*
 * Turns each kind of tool run into an argument vector and hands it to the shared ToolRunner, whose
 * int result goes back to the caller unchanged. The first argument is the tool's own name, and
 * every word passes through AddToolArg, which encodes it as a local file name. Runs with a fixed
 * list of words go through runWith; the assembler runs build their vectors step by step.
 */
#include "ToolRuns.h"

#include "BuildFiles.h"
#include "FileUtils.h"
#include "Utils.h"

#include <QFile>

namespace {

QString withExt(const QString& f, const char* ext) { return fileutils::changeExtension(f, QLatin1String(ext)); }

} // namespace

void AddToolArg(QList<QByteArray>& args, const QString& s) { args.append(QFile::encodeName(s)); }

int TToolRuns::runWith(Tool tool, std::initializer_list<QString> words)
{
    QList<QByteArray> args;
    for (const QString& word : words)
        AddToolArg(args, word);
    return run(tool, args);
}

int TToolRuns::RunLibForge(const QString& a, const QString& b)
{
    return runWith(Tool::LibForge, {QStringLiteral("LibForge.exe"), a, b});
}

int TToolRuns::RunVudodor(const QString& f)
{
    return runWith(Tool::Vudodor, {QStringLiteral("vudodor.exe"), f, withExt(f, ".a"), withExt(f, ".ext")});
}

int TToolRuns::RunVudodor2(const QString& a, const QString& b)
{
    return runWith(Tool::Vudodor, {QStringLiteral("vudodor.exe"), a, b});
}

QString TToolRuns::asmSourceOf(const QString& f) { return buildfiles::isKalSource(f) ? withExt(f, ".a") : f; }

int TToolRuns::RunCasm(const QString& f)
{
    QList<QByteArray> args;
    AddToolArg(args, QStringLiteral("casm.exe"));
    const QByteArray params = casmParams_.toLatin1();
    // Positions count from 1, hence mid(p - 1, ...). With "-x -y" the first word has p = 1 and end
    // = 3, so mid(0, 2) gives "-x".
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
    if (b.isEmpty())
        return runWith(Tool::Cload, {QStringLiteral("cload.exe"), a});
    return runWith(Tool::Cload, {QStringLiteral("cload.exe"), a, b});
}

int TToolRuns::RunCloadScript(const QByteArray& text)
{
    // The name is fixed and relative, so two script runs at the same time in one current directory
    // would share the file.
    const QString script = QStringLiteral("_temp.m");
    SaveStringToFile(text, script);
    int result = -1;
    try {
        result = RunCload(script);
    } catch (...) {
        // Removed here as well, so a run that throws leaves no script behind; the exception still
        // reaches the caller.
        QFile::remove(script);
        throw;
    }
    QFile::remove(script);
    return result;
}
