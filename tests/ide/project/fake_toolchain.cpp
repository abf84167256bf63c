// A stand-in toolchain library for the binding's tests: it reports how many
// times it was initialised since it was loaded, and each tool reports its name
// and its arguments, so that a test sees loads, frees and argument vectors.

#include <string>

namespace {
using Callback = void (*)(const char*);
Callback output = nullptr;
Callback message = nullptr;
int initialised = 0;

int report(const char* tool, int argc, char** argv)
{
    std::string text = tool;
    for (int i = 0; i < argc; ++i)
        text += std::string(" ") + argv[i];
    if (message)
        message(text.c_str());
    return argc == 2 && std::string(argv[1]) == "fail" ? 3 : 0;
}
} // namespace

extern "C" {
__attribute__((visibility("default"))) int initdll(Callback out, Callback msg)
{
    output = out;
    message = msg;
    const std::string text = "init " + std::to_string(++initialised);
    if (output)
        output(text.c_str());
    return 7;
}
__attribute__((visibility("default"))) int libforge(int argc, char** argv) { return report("libforge", argc, argv); }
__attribute__((visibility("default"))) int vudodor(int argc, char** argv) { return report("vudodor", argc, argv); }
__attribute__((visibility("default"))) int casm(int argc, char** argv) { return report("casm", argc, argv); }
__attribute__((visibility("default"))) int cload(int argc, char** argv) { return report("cload", argc, argv); }
}
