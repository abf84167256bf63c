#pragma once
// Binding to the toolchain library (librozuvuzedi.so in the program directory).
// The library is loaded, initialised with the two text callbacks, run for one
// tool and freed again for every single tool run: nothing of a tool's state
// survives from one run to the next.

#include <QByteArray>
#include <QList>
#include <QString>

// The tool that runs now: 0 none, 1 the library builder, 2 the KAL compiler,
// 3 the assembler, 4 the linker.
extern int CurrentTool;

using ToolTextCallback = void (*)(const char* text);

// Remembers the callbacks for every later initialisation (the editor's two channels).
void SetToolCallbacks(ToolTextCallback output, ToolTextCallback message);

// Where the library is loaded from: the program directory unless a test says otherwise.
QString ToolLibraryPath();
void SetToolLibraryPath(const QString& path);

// Loads the library by its absolute path, looks up its entry points and calls
// initdll with the callbacks; returns initdll's result. Throws EStepwell
// "can not load vxtoolsdll" when the library or an entry point is missing.
// Each Tool* call loads and frees the library itself; this one is for them.
int LoadToolDll();

// One tool run each: argv[0] is the tool's name. The result is the tool's,
// or -1 when the library failed during the call.
int ToolLibForge(int argc, char** argv);
int ToolVudodor(int argc, char** argv);
int ToolCasm(int argc, char** argv);
int ToolCload(int argc, char** argv);

// The toolchain's tools, numbered as CurrentTool numbers them.
enum class Tool { LibForge = 1, Vudodor = 2, Casm = 3, Cload = 4 };

// Runs one tool with an argument vector. The build talks to this interface so
// that tests can record the vectors (and play the tools' part).
class ToolRunner {
public:
    virtual ~ToolRunner() = default;
    virtual int run(Tool tool, const QList<QByteArray>& args) = 0;
};

// The real tools, through the library; refuses a run while another runs.
class LibraryToolRunner : public ToolRunner {
public:
    int run(Tool tool, const QList<QByteArray>& args) override;
};
