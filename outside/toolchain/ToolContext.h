#pragma once
// What a tool of the toolchain library sees of the outside world: the two text
// channels that initdll registered. The compiler and the assembler report
// errors on the message channel as "file: line: text"; the linker and the
// library builder write on the output channel.

#include <string>

namespace toolchain {

struct ToolContext {
    void (*output)(const char*) = nullptr;
    void (*message)(const char*) = nullptr;

    void out(const std::string& text) const
    {
        if (output)
            output(text.c_str());
    }
    void msg(const std::string& text) const
    {
        if (message)
            message(text.c_str());
    }
};

// Each tool's main; argv[0] is the tool's name. Returns 0 on success, the
// number of errors otherwise. Never throws, never exits.
int runLibforge(int argc, char** argv, const ToolContext& context);
int runVudodor(int argc, char** argv, const ToolContext& context);
int runCasm(int argc, char** argv, const ToolContext& context);
int runCload(int argc, char** argv, const ToolContext& context);

} // namespace toolchain
