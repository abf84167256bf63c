// casm's command line: options, the source, and the files it writes.

#include "../ToolContext.h"
#include "Assembler.h"
#include "Files.h"

#include <cstdio>
#include <cstdlib>

namespace toolchain {

namespace {

// Splits KAL_INCLUDE at semicolons and drops empty pieces, so "a;;b" gives "a" and "b". An unset
// variable gives an empty list.
std::vector<std::string> includeDirsFromEnvironment()
{
    std::vector<std::string> dirs;
    const char* env = std::getenv("KAL_INCLUDE");
    if (!env)
        return dirs;
    std::string all = env;
    size_t start = 0;
    // The test is <= because the last piece sets end to all.size() and start to one past it, which
    // is what ends the loop.
    while (start <= all.size()) {
        auto end = all.find(';', start);
        if (end == std::string::npos)
            end = all.size();
        if (end > start)
            dirs.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return dirs;
}

} // namespace

// Returns the number of failures, so zero means success: assembly errors plus files that could not
// be written. A wrong number of sources returns 1 before anything is assembled.
int runCasm(int argc, char** argv, const ToolContext& context)
{
    casm::AsmOptions options;
    std::string object;
    std::vector<std::string> sources;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i] ? argv[i] : "";
        // Takes the following argument and advances i past it, so the loop doesn't read it again
        // as an option or a source. A missing one is reported but is not counted as a failure;
        // after -o it leaves object empty, and the default name below applies.
        auto next = [&](const char* what) -> std::string {
            if (i + 1 >= argc || !argv[i + 1]) {
                context.out(std::string("casm: ") + what + " expects an argument");
                return {};
            }
            return argv[++i];
        };
        if (a == "-a")
            options.listing = next("-a");
        else if (a == "-o")
            object = next("-o");
        else if (a == "-I")
            options.includeDirs.push_back(next("-I"));
        else if (a == "-c")
            next("-c");  // page length: listings are not paged
        else if (a == "-B" || a == "-W" || a == "-e" || a == "-N")
            ;  // accepted for compatibility
        else if (!a.empty() && a[0] == '-')
            context.out("casm: unknown option " + a + " ignored");
        else if (!a.empty())
            sources.push_back(a);
    }
    if (sources.size() != 1) {
        context.msg(std::string("casm: 0: ") + (sources.empty() ? "no source file given" : "more than one source file given"));
        return 1;
    }
    options.source = sources.front();
    // Appended after the -I directories, so those given on the command line are searched first.
    for (const std::string& d : includeDirsFromEnvironment())
        options.includeDirs.push_back(d);
    if (object.empty())
        object = withExtension(options.source, ".o");

    const casm::AsmOutput result = casm::assemble(options);
    for (const std::string& e : result.errors)
        context.msg(e);
    int failures = static_cast<int>(result.errors.size());
    std::string reason;
    // The listing is written even when assembly failed, unlike the object.
    if (!options.listing.empty() && !writeWholeFile(options.listing, result.listing, &reason)) {
        context.msg(options.listing + ": 0: can not write the listing: " + reason);
        ++failures;
    }
    if (result.errors.empty()) {
        if (!writeWholeFile(object, writeObjectText(result.module), &reason)) {
            context.msg(object + ": 0: can not write the object: " + reason);
            ++failures;
        }
    } else {
        std::remove(object.c_str());  // never leave a stale object behind a failed run
    }
    context.out("casm: " + options.source + ": " + std::to_string(result.errors.size()) + " error(s)");
    return failures;
}

} // namespace toolchain
