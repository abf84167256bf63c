#pragma once
// Helpers shared by the toolchain KAL tests: a scratch directory, the
// compiler run over in-memory text and a tool run with an argument vector.

#include "ToolContext.h"
#include "kal/FileText.h"
#include "kal/KalCompiler.h"

#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace kaltest {

class ScratchDir {
public:
    ScratchDir()
    {
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() / ("kal_test_" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~ScratchDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    void write(const std::string& name, const std::string& text) const
    {
        std::filesystem::create_directories((path_ / name).parent_path());
        std::string failure;
        kal::writeWholeFile(file(name), text, failure);
    }
    std::string read(const std::string& name) const { return kal::readWholeFile(file(name)).value_or("<missing>"); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Makes a directory current for its lifetime.
class InDirectory {
public:
    explicit InDirectory(const std::filesystem::path& dir) : previous_(std::filesystem::current_path())
    {
        std::filesystem::current_path(dir);
    }
    ~InDirectory()
    {
        std::error_code ec;
        std::filesystem::current_path(previous_, ec);
    }

private:
    std::filesystem::path previous_;
};

// Runs a tool's main with args as its argument vector (argv[0] first).
inline int runToolMain(int (*tool)(int, char**, const toolchain::ToolContext&), std::vector<std::string> args,
                       const toolchain::ToolContext& context)
{
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    return tool(static_cast<int>(argv.size()), argv.data(), context);
}

// Compiles `text` as the file src.s of `dir`.
inline kal::CompileResult compileText(const ScratchDir& dir, const std::string& text,
                                      const std::string& includeList = "")
{
    dir.write("src.s", text);
    kal::CompileInput input{dir.file("src.s"), dir.path().string(), kal::IncludePath::fromList(includeList),
                            &kal::readWholeFile};
    return kal::compileKal(input);
}

// The lines of an assembly text that make code or labels (comments and
// markers dropped), CR LF removed.
inline std::vector<std::string> codeLines(const std::string& assembly)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < assembly.size()) {
        std::size_t end = assembly.find("\r\n", start);
        if (end == std::string::npos)
            end = assembly.size();
        const std::string line = assembly.substr(start, end - start);
        start = end + 2;
        if (!line.empty() && line.rfind("* ", 0) != 0)
            out.push_back(line);
    }
    return out;
}

inline std::string joined(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& l : lines)
        out += (out.empty() ? "" : " | ") + l;
    return out;
}

} // namespace kaltest
