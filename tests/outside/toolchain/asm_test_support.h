/*
 * Gives each test a directory of its own and lets it run a tool's main in-process, then look at
 * what was printed and which files were left. SetUp points two namespace-level pointers at the
 * fixture's vectors and puts the recorders into the context, so text a tool sends through the
 * context lands in output and messages. TearDown detaches the recorders and leaves the directory
 * before deleting it.
 */
#pragma once
// Helpers for the assembler and linker tests: a scratch directory that is the
// current directory while a test runs, and a tool context that records both
// channels.

#include "ToolContext.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace asmtest {

// The recorders are free functions that know no fixture, so they reach the running test's vectors
// through these two pointers; while a pointer is null, its text is dropped.
inline std::vector<std::string>* outputLines = nullptr;
inline std::vector<std::string>* messageLines = nullptr;

inline void recordOutput(const char* text) { if (outputLines) outputLines->push_back(text); }
inline void recordMessage(const char* text) { if (messageLines) messageLines->push_back(text); }

// A fresh directory that is the current directory for the test's lifetime.
class ScratchDir : public ::testing::Test {
protected:
    void SetUp() override
    {
        namespace fs = std::filesystem;
        previous_ = fs::current_path();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::temp_directory_path() / ("stepwell-asm-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name());
        // Clears what an earlier run with the same process id and test name may have left.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        fs::current_path(dir_);
        outputLines = &output;
        messageLines = &messages;
        context.output = recordOutput;
        context.message = recordMessage;
    }
    void TearDown() override
    {
        outputLines = nullptr;
        messageLines = nullptr;
        // Steps out first, so the directory being deleted is no longer the current one.
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(dir_);
    }

    static void write(const std::string& name, const std::string& text)
    {
        std::filesystem::path p(name);
        if (p.has_parent_path())
            std::filesystem::create_directories(p.parent_path());
        std::ofstream(name, std::ios::binary) << text;
    }
    static std::string read(const std::string& name)
    {
        std::ifstream in(name, std::ios::binary);
        std::ostringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    static bool exists(const std::string& name) { return std::filesystem::exists(name); }

    // Runs a tool main with argv[0] = tool and the given arguments.
    template <typename Main>
    int run(Main main, const std::string& tool, std::vector<std::string> args)
    {
        // Inserted before any pointer is taken, because insertion can move the strings that argv
        // points into.
        args.insert(args.begin(), tool);
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        return main(static_cast<int>(argv.size()), argv.data(), context);
    }

    std::string dirPath() const { return dir_.string(); }

    toolchain::ToolContext context;
    std::vector<std::string> output;
    std::vector<std::string> messages;

private:
    std::filesystem::path previous_;
    std::filesystem::path dir_;
};

inline std::string nibbleText(const std::vector<uint8_t>& code)
{
    std::string s;
    // Keeps the low four bits of each element, so {0x1, 0xA} gives "1A".
    for (uint8_t n : code)
        s += "0123456789ABCDEF"[n & 15];
    return s;
}

} // namespace asmtest
