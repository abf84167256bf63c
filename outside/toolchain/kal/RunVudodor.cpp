// vudodor: "vudodor F F.a F.ext" or "vudodor A B". Compiles the KAL source
// F into the assembly F.a and, with a third argument, the entry file F.ext.
// Errors go to the message channel as "file: line: text"; when there are
// any, nothing is written and the outputs of an earlier run are removed.

#include "../ToolContext.h"
#include "FileText.h"
#include "KalCompiler.h"

#include <cstdlib>
#include <exception>
#include <filesystem>

namespace toolchain {

namespace {

// A failed compile leaves no output behind: an old one would be assembled
// again by the next step as if the source had compiled.
void removeOutputs(int argc, char** argv)
{
    for (int i = 2; i < argc; ++i) {
        std::error_code ec;
        std::filesystem::remove(argv[i], ec);
    }
}

} // namespace

int runVudodor(int argc, char** argv, const ToolContext& context)
{
    try {
        if (argc < 3 || argc > 4 || !argv) {
            context.msg("vudodor: usage: vudodor source output.a [entries.ext]");
            return 1;
        }
        const std::string source = argv[1];
        const std::string assemblyPath = argv[2];
        // A source named x.a would be compiled onto itself: keep the source.
        for (int i = 2; i < argc; ++i) {
            if (kal::samePath(source, argv[i])) {
                context.msg(source + ": 0: the output " + argv[i] + " would replace the source; nothing written");
                return 1;
            }
        }
        const char* includeList = std::getenv("KAL_INCLUDE");

        kal::CompileInput input{source, std::filesystem::path(assemblyPath).parent_path().string(),
                                kal::IncludePath::fromList(includeList ? includeList : ""), &kal::readWholeFile};
        const kal::CompileResult result = kal::compileKal(input);
        for (const kal::SourceError& e : result.errors)
            context.msg(e.file + ": " + std::to_string(e.line) + ": " + e.text);
        if (!result.errors.empty()) {
            removeOutputs(argc, argv);
            return static_cast<int>(result.errors.size());
        }

        std::string failure;
        if (!kal::writeWholeFile(assemblyPath, result.assembly, failure)
            || (argc == 4 && !kal::writeWholeFile(argv[3], result.entries, failure))) {
            context.msg(assemblyPath + ": 0: " + failure);
            removeOutputs(argc, argv);
            return 1;
        }
        return 0;
    } catch (const std::exception& e) {
        context.msg(std::string("vudodor: 0: internal error: ") + e.what());
    } catch (...) {
        context.msg("vudodor: 0: internal error");
    }
    return 1;
}

} // namespace toolchain
