// cload's command line: flags, then the script file.

#include "../ToolContext.h"
#include "../asm/Files.h"
#include "Linker.h"

namespace toolchain {

int runCload(int argc, char** argv, const ToolContext& context)
{
    std::string scriptName;
    for (int i = 1; i < argc; ++i) {
        // A null argument is treated as an empty one, which is skipped below.
        const std::string a = argv[i] ? argv[i] : "";
        if (a == "-H")
            continue;  // the image never carries a header: the build adds it
        if (!a.empty() && a[0] == '-') {
            context.out("cload: unknown option " + a + " ignored");
            continue;
        }
        if (a.empty())
            continue;
        if (scriptName.empty())
            scriptName = a;
        else
            context.out("cload: extra argument " + a + " ignored");
    }
    if (scriptName.empty()) {
        context.out("cload: no script file given");
        return 1;
    }
    // A script that is not found and one that cannot be read end in the same message.
    const std::string path = findFileNoCase(scriptName);
    const auto text = path.empty() ? std::nullopt : readWholeFile(path);
    if (!text) {
        context.out("cload: can not open script " + scriptName);
        return 1;
    }
    std::vector<std::string> errors;
    // Messages carry the name as it was typed, not the path that was found.
    const link::LinkScript script = link::parseScript(*text, scriptName, errors);
    for (const std::string& e : errors)
        context.out("cload: " + e);
    // Script errors do not stop the link: it runs with what was parsed, and both counts are added,
    // so 0 means that neither step counted an error.
    return static_cast<int>(errors.size()) + link::link(script, context);
}

} // namespace toolchain
