// rozutool: runs one tool of librozuvuzedi.so from the command line.
//
//   rozutool casm|cload|vudodor|libforge [arguments...]
//
// The library is loaded from the directory of this program, initialised with
// callbacks that print the output channel to stdout and the message channel
// to stderr, and the tool gets argv[0] = "<tool>.exe" as the build passes it.
// The exit status is 0 when the tool reported success, 1 otherwise.

#include <rozuvuzedi.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

namespace {

void printOutput(const char* text) { std::printf("%s\n", text ? text : ""); std::fflush(stdout); }
void printMessage(const char* text) { std::fprintf(stderr, "%s\n", text ? text : ""); }

std::string programDirectory()
{
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return ".";
    std::string path(buf, static_cast<size_t>(n));
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

int usage()
{
    std::fprintf(stderr, "usage: rozutool casm|cload|vudodor|libforge [arguments...]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return usage();
    const std::string tool = argv[1];
    const char* toolNames[][2] = {{"casm", "casm.exe"}, {"cload", "cload.exe"}, {"vudodor", "vudodor.exe"},
                                  {"libforge", "LibForge.exe"}};
    const char* argv0 = nullptr;
    for (const auto& t : toolNames)
        if (tool == t[0])
            argv0 = t[1];
    if (!argv0)
        return usage();

    const std::string library = programDirectory() + "/librozuvuzedi.so";
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "can not load %s: %s\n", library.c_str(), ::dlerror());
        return 2;
    }
    using Init = int (*)(RozuTextCallback, RozuTextCallback);
    using Tool = int (*)(int, char**);
    auto init = reinterpret_cast<Init>(::dlsym(handle, "initdll"));
    auto run = reinterpret_cast<Tool>(::dlsym(handle, tool.c_str()));
    if (!init || !run) {
        std::fprintf(stderr, "%s lacks its entry points\n", library.c_str());
        ::dlclose(handle);
        return 2;
    }
    init(printOutput, printMessage);
    std::vector<std::string> args = {argv0};
    for (int i = 2; i < argc; ++i)
        args.emplace_back(argv[i]);
    std::vector<char*> toolArgv;
    for (std::string& a : args)
        toolArgv.push_back(a.data());
    const int result = run(static_cast<int>(toolArgv.size()), toolArgv.data());
    ::dlclose(handle);
    return result == 0 ? 0 : 1;
}
