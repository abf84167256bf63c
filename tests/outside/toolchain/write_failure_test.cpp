// A tool that cannot write a file says so with the system's reason: the
// compiler, the assembler (listing and object), the linker (output and
// listing) and the library builder.

#include "ToolContext.h"
#include "asm_test_support.h"

#include <cerrno>
#include <cstring>
#include <functional>

namespace {

// Prepares valid input for each tool, so that in the test the unwritable path is the one thing
// that can go wrong.
class WriteFailure : public asmtest::ScratchDir {
protected:
    void SetUp() override
    {
        ScratchDir::SetUp();
        write("k.s", "KAL\r\nNULLNAME Helper :: ;\r\n");
        write("a.a", "=MAIN\tC=0.A\n\tRTN\n");
        // The linker cases and the library script both name a.o, so it has to exist before they
        // run.
        ASSERT_EQ(run(toolchain::runCasm, "casm.exe", {"-o", "a.o", "a.a"}), 0);
        write("demo.MN", "OUTPUT temp.o\r\nLLIST demo.lr\r\nNAME MYLIB\r\nROMPHEAD _head.a\r\nTABLE _table.a\r\n"
                         "REL a.o\r\nFINISH _end.a\r\nEND\r\n");
        write("a.ext", "ROMID 2A0\r\nxNAME xFirst First\r\n");
        // Drops what the assembler printed during the preparation.
        output.clear();
        messages.clear();
    }
};

TEST_F(WriteFailure, EveryToolNamesTheSystemsReason)
{
    using Main = int (*)(int, char**, const toolchain::ToolContext&);
    // The directory does not exist, so opening a file below it for writing fails with ENOENT.
    const std::string missing = "no/such/dir/";
    // One row per output file. Where a tool writes two files, the other one gets a writable path,
    // as b.o does in the listing case, so the message can only concern the file under test.
    const struct {
        const char* what;
        Main main;
        std::vector<std::string> args;
        std::function<void()> prepare;
        bool onOutput;  // the output channel, else the message channel
        std::string start;  // the message as it was before it gave a reason
    } cases[] = {
        {"compiler", toolchain::runVudodor, {"vudodor.exe", "k.s", missing + "k.a"}, {}, false,
         missing + "k.a: 0: cannot write " + missing + "k.a"},
        {"assembler listing", toolchain::runCasm, {"casm.exe", "-a", missing + "a.l", "-o", "b.o", "a.a"}, {},
         false, missing + "a.l: 0: can not write the listing"},
        {"assembler object", toolchain::runCasm, {"casm.exe", "-o", missing + "a.o", "a.a"}, {}, false,
         missing + "a.o: 0: can not write the object"},
        {"linker output", toolchain::runCload, {"cload.exe", "out.m"},
         [&] { write("out.m", "OUTPUT " + missing + "x.o\r\nREL a.o\r\nEND\r\n"); }, true,
         "cload: can not write " + missing + "x.o"},
        {"linker listing", toolchain::runCload, {"cload.exe", "list.m"},
         [&] { write("list.m", "OUTPUT x.o\r\nLLIST " + missing + "x.lr\r\nREL a.o\r\nEND\r\n"); },
         true, "cload: can not write " + missing + "x.lr"},
        {"library builder", toolchain::runLibforge, {"LibForge.exe", "demo.MN", missing + "demo.M"}, {},
         true, "libforge: cannot write " + missing + "demo.M"},
    };
    // Taken from strerror instead of a fixed text, because the wording belongs to the system's C
    // library.
    const std::string reason = std::string(": ") + std::strerror(ENOENT);
    for (const auto& c : cases) {
        // Without this, a line left by an earlier row could satisfy the search below.
        output.clear();
        messages.clear();
        // Rows without a script of their own hold an empty function, and calling one would throw.
        if (c.prepare)
            c.prepare();
        // The first entry is the program name, which run takes separately.
        std::vector<std::string> args(c.args.begin() + 1, c.args.end());
        EXPECT_NE(run(c.main, c.args.front(), args), 0) << c.what;
        const std::vector<std::string>& lines = c.onOutput ? output : messages;
        // The whole line must match, start and reason together; further lines from the tool are
        // allowed.
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.start + reason), lines.end())
            << c.what << ": " << ::testing::PrintToString(lines);
    }
}

} // namespace
