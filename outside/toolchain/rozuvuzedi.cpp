// The C entry points of librozuvuzedi.so. Each run builds a fresh tool
// context from the callbacks that initdll registered; nothing else survives
// from one run to the next, and no exception leaves the library.

#include "ToolContext.h"

#include <rozuvuzedi.h>

#include <exception>
#include <string>

namespace {

// Both pointers stay null until initdll runs. runTool copies them when a run starts, so a later
// initdll changes only the runs that follow.
RozuTextCallback outputCallback = nullptr;
RozuTextCallback messageCallback = nullptr;

using ToolMain = int (*)(int, char**, const toolchain::ToolContext&);

// The tool's own result is passed through; -1 is returned only after an exception was caught here.
int runTool(const char* name, ToolMain tool, int argc, char** argv)
{
    toolchain::ToolContext context;
    context.output = outputCallback;
    context.message = messageCallback;
    try {
        if (argc < 0 || (argc > 0 && !argv))
            argc = 0;
        // A tool must find a string in argv[0], so an empty argument list, a negative count or a
        // null argv becomes one entry, "tool". The arrays are writable because argv is char**, and
        // they live until the tool has returned.
        char fallbackName[] = "tool";
        char* fallback[] = {fallbackName};
        if (argc == 0) {
            argc = 1;
            argv = fallback;
        }
        return tool(argc, argv, context);
    } catch (const std::exception& e) {
        // Building the text or calling out may throw again; the inner try keeps that from crossing
        // the C boundary.
        try {
            context.out(std::string(name) + ": internal error: " + e.what());
        } catch (...) {
        }
    } catch (...) {
        try {
            context.out(std::string(name) + ": internal error");
        } catch (...) {
        }
    }
    return -1;
}

#ifndef ROZU_HAVE_KAL
// Has the ToolMain signature so runTool can call it like a real tool. Reading argv[0] relies on
// runTool's fallback entry; the test covers a null entry from the caller.
int notAvailable(int, char** argv, const toolchain::ToolContext& context)
{
    context.out(std::string(argv[0] ? argv[0] : "tool") + ": not available in this build");
    return 1;
}
#endif

} // namespace

extern "C" {

__attribute__((visibility("default"))) int initdll(RozuTextCallback output, RozuTextCallback message)
{
    outputCallback = output;
    messageCallback = message;
    return 0;
}

__attribute__((visibility("default"))) int libforge(int argc, char** argv)
{
#ifdef ROZU_HAVE_KAL
    return runTool("libforge", toolchain::runLibforge, argc, argv);
#else
    return runTool("libforge", notAvailable, argc, argv);
#endif
}

__attribute__((visibility("default"))) int vudodor(int argc, char** argv)
{
#ifdef ROZU_HAVE_KAL
    return runTool("vudodor", toolchain::runVudodor, argc, argv);
#else
    return runTool("vudodor", notAvailable, argc, argv);
#endif
}

__attribute__((visibility("default"))) int casm(int argc, char** argv)
{
    return runTool("casm", toolchain::runCasm, argc, argv);
}

__attribute__((visibility("default"))) int cload(int argc, char** argv)
{
    return runTool("cload", toolchain::runCload, argc, argv);
}

} // extern "C"
