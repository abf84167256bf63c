#pragma once
// The tool runs of a project with their fixed argument vectors. None of them
// sets the current directory or the environment: the callers do.

#include "ToolchainLibrary.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <initializer_list>

// Appends one argument to a vector under construction.
void AddToolArg(QList<QByteArray>& args, const QString& s);

class TToolRuns {
public:
    TToolRuns(ToolRunner& runner, QString casmParams) : runner_(runner), casmParams_(std::move(casmParams)) {}

    int RunLibForge(const QString& a, const QString& b);
    // "vudodor.exe", F, F with .a, F with .ext
    int RunVudodor(const QString& f);
    int RunVudodor2(const QString& a, const QString& b);
    // The project's assembler options, then the listing F with .l, the object
    // F with .o and the source: F with .a for a KAL source, F itself otherwise.
    int RunCasm(const QString& f);
    int RunCasmGenerated(const QString& f);
    // "cload.exe", A, and B only when B is not empty.
    int RunCload(const QString& a, const QString& b = {});
    // Writes text to "_temp.m", links with it, deletes it.
    int RunCloadScript(const QByteArray& text);

    // The source that RunCasm assembles for a row.
    static QString asmSourceOf(const QString& f);

private:
    int run(Tool tool, const QList<QByteArray>& args) { return runner_.run(tool, args); }
    // A run whose vector is exactly these words, the tool's name first.
    int runWith(Tool tool, std::initializer_list<QString> words);

    ToolRunner& runner_;
    QString casmParams_;
};
