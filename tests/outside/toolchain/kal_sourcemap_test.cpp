// The listings of compiled KAL, loaded through the system's own symbol
// loader and source map: a module spread over a source and the file it
// includes maps every code line back to its own file and line.

#include "kal_test_support.h"
#include "source_pos_support.h"

#include "ToolContext.h"

#include <Prompt.h>
#include <SourceMap.h>
#include <lrworking.h>

#include <gtest/gtest.h>

namespace {

std::vector<std::string> messages;
void ignore(const char*) {}
void recordMessage(const char* text) { messages.push_back(text); }

int runTool(int (*tool)(int, char**, const toolchain::ToolContext&), std::vector<std::string> args)
{
    return kaltest::runToolMain(tool, std::move(args), toolchain::ToolContext{&ignore, &recordMessage});
}

TEST(KalSourceMap, CodeOfASourceAndItsIncludeMapsBackLineByLine)
{
    kaltest::ScratchDir dir;
    dir.write("a.s", "INCLUDE INC.H\nNULLNAME MAIN\n::\n  DUP\n  TWO\n;\n");
    dir.write("inc/Inc.h", "DEFINE TWO # 2\nNULLNAME HELP\n:: SWAP ;\n");
    const kaltest::InDirectory inProject(dir.path());
    setenv("KAL_INCLUDE", dir.file("inc").c_str(), 1);
    messages.clear();
    runTool(&toolchain::runVudodor, {"vudodor.exe", "a.s", "a.a", "a.ext"});
    runTool(&toolchain::runCasm, {"casm.exe", "-c", "500", "-a", "a.l", "-o", "a.o", "a.a"});
    dir.write("prog.m", "OUTPUT prog.vx\r\nOPTION CODE\r\nLLIST prog.lr\r\nREL a.o\r\nEND\r\n");
    runTool(&toolchain::runCload, {"cload.exe", "prog.m"});
    unsetenv("KAL_INCLUDE");
    EXPECT_TRUE(messages.empty()) << messages.front();

    std::vector<std::string> pane;
    symbolLoadHooks().addMessage = [&pane](const QString& text) { pane.push_back(text.toStdString()); };
    SetRelocationBase(0x80000);
    {
        RecordingPrompt prompt;
        ScopedPrompt scope(prompt);
        QStringList options{"-R", "prog.lr"};
        LoadSymbolTables(Symbols, options);
        for (const auto& shown : prompt.shown)
            ADD_FAILURE() << shown.caption.toStdString() << ": " << shown.text.toStdString();
    }
    symbolLoadHooks().addMessage = nullptr;

    // HELP (inc.h line 3) is the module's first object, MAIN follows it.
    EXPECT_EQ(Symbols.AddressOf("HELP"), 0x80000);
    EXPECT_EQ(Symbols.AddressOf("MAIN"), 0x8000F);
    ASSERT_NO_FATAL_FAILURE(sourcepostest::expectSourcePositions(
        {{0x80000, "INC/INC.H", 3}, {0x80005, "INC/INC.H", 3}, {0x8000F, "A.S", 3},
         {0x80014, "A.S", 4},       {0x80019, "A.S", 5},       {0x80023, "A.S", 6}}));
    // An unresolved entry is reported with the source line that refers to it.
    bool dupReported = false;
    for (const std::string& line : pane)
        dupReported |= line.find("Unexisting entry DUP") != std::string::npos && line.find(": 4: ") != std::string::npos;
    EXPECT_TRUE(dupReported);

    TLFile* module = FindLFile("a.s");
    EXPECT_NE(module, nullptr);
    if (module) {
        EXPECT_EQ(module->AddressOfLine("a.s", 5), 0x80019);
    }
    SetRelocationBase(0);
}

} // namespace
