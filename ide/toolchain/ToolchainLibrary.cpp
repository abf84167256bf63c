/*
 * Runs the build tools that live in a shared library, one tool at a time. LibraryToolRunner::run
 * takes the busy guard, copies the arguments and picks the wrapper for the tool; runTool then
 * loads the library, calls the entry and unloads it again. The handle, entry table and callbacks
 * are shared file state, so callbacks must be set before a run to reach it.
 */
#include "ToolchainLibrary.h"

#include "BusyGuard.h"
#include "Errors.h"
#include "Utils.h"

#include <QFile>

#include <dlfcn.h>

#include <string>
#include <vector>

int CurrentTool = 0;

namespace {

using InitEntry = int (*)(ToolTextCallback, ToolTextCallback);
using ToolEntry = int (*)(int, char**);

ToolTextCallback outputCallback = nullptr;
ToolTextCallback messageCallback = nullptr;
QString libraryPathOverride;

// The run in progress.
void* libraryHandle = nullptr;
// Indexed by the numeric value of Tool; slot 0 has no symbol and stays null.
ToolEntry entries[5] = {};

void freeLibrary()
{
    if (libraryHandle)
        dlclose(libraryHandle);
    libraryHandle = nullptr;
    for (ToolEntry& e : entries)
        e = nullptr;
}

int runTool(Tool tool, int argc, char** argv)
{
    // May throw; CurrentTool is then still 0, because it is set only after the load succeeds.
    LoadToolDll();
    CurrentTool = static_cast<int>(tool);
    int result = -1;
    try {
        result = entries[static_cast<int>(tool)](argc, argv);
    } catch (...) {
        // An exception from the tool becomes -1, so the unload and the reset below still happen.
        result = -1;
    }
    freeLibrary();
    CurrentTool = 0;
    return result;
}

} // namespace

void SetToolCallbacks(ToolTextCallback output, ToolTextCallback message)
{
    outputCallback = output;
    messageCallback = message;
}

QString ToolLibraryPath()
{
    return libraryPathOverride.isEmpty() ? GetProgramDir() + QStringLiteral("/librozuvuzedi.so") : libraryPathOverride;
}

void SetToolLibraryPath(const QString& path) { libraryPathOverride = path; }

int LoadToolDll()
{
    freeLibrary();
    // By absolute path only: never a library that the current directory or the search path offers.
    const QString path = ToolLibraryPath();
    // A relative path gives a null handle and ends in the same error as a failed dlopen. RTLD_NOW
    // makes unresolved functions fail here, not halfway through a tool.
    void* handle = path.startsWith(QLatin1Char('/')) ? dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL)
                                                      : nullptr;
    if (!handle)
        throw EStepwell(QStringLiteral("can not load vxtoolsdll"));
    const auto init = reinterpret_cast<InitEntry>(dlsym(handle, "initdll"));
    const char* names[5] = {nullptr, "libforge", "vudodor", "casm", "cload"};
    ToolEntry found[5] = {};
    bool complete = init != nullptr;
    for (int i = 1; i < 5; ++i) {
        found[i] = reinterpret_cast<ToolEntry>(dlsym(handle, names[i]));
        complete = complete && found[i];
    }
    if (!complete) {
        dlclose(handle);
        throw EStepwell(QStringLiteral("can not load vxtoolsdll"));
    }
    // Published only once initdll and all four tools are found, so a failed load leaves no handle
    // and no entries behind.
    libraryHandle = handle;
    for (int i = 0; i < 5; ++i)
        entries[i] = found[i];
    return init(outputCallback, messageCallback);
}

int ToolLibForge(int argc, char** argv) { return runTool(Tool::LibForge, argc, argv); }
int ToolVudodor(int argc, char** argv) { return runTool(Tool::Vudodor, argc, argv); }
int ToolCasm(int argc, char** argv) { return runTool(Tool::Casm, argc, argv); }
int ToolCload(int argc, char** argv) { return runTool(Tool::Cload, argc, argv); }

int LibraryToolRunner::run(Tool tool, const QList<QByteArray>& args)
{
    BusyGuard busy(QStringLiteral("tool run"));
    if (!busy.acquired())
        throw EStepwell(QStringLiteral("A tool is already running"));
    // Own copies: a tool may write into its arguments.
    std::vector<std::string> strings(args.begin(), args.end());
    // These pointers lead into strings, which must not change or go away before the tool returns.
    std::vector<char*> argv;
    for (std::string& a : strings)
        argv.push_back(a.data());
    const int argc = static_cast<int>(argv.size());
    switch (tool) {
    case Tool::LibForge: return ToolLibForge(argc, argv.data());
    case Tool::Vudodor: return ToolVudodor(argc, argv.data());
    case Tool::Casm: return ToolCasm(argc, argv.data());
    case Tool::Cload: return ToolCload(argc, argv.data());
    }
    return -1;
}
