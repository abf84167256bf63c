// The listings that casm and cload write, loaded through the system's own
// symbol loader and source map.

#include "asm_test_support.h"
#include "source_pos_support.h"

#include <Prompt.h>
#include <SourceMap.h>
#include <lrworking.h>

namespace {

// Runs the real assembler and linker on files in the scratch directory, then loads the listing
// they wrote, so the tool's format and the loader's parser are checked against each other.
// Messages from the loader are collected in paneLines.
class LinkListing : public asmtest::ScratchDir {
protected:
    void SetUp() override
    {
        ScratchDir::SetUp();
        symbolLoadHooks().addMessage = [this](const QString& text) { paneLines.push_back(text.toStdString()); };
    }
    void TearDown() override
    {
        // The hook captures this fixture, which dies after its test, so it is cleared before a
        // later load could call it.
        symbolLoadHooks().addMessage = nullptr;
        ScratchDir::TearDown();
    }
    void assembleFile(const std::string& name, const std::string& text)
    {
        write(name, text);
        const std::string base = name.substr(0, name.rfind('.'));
        ASSERT_EQ(run(toolchain::runCasm, "casm.exe", {"-a", base + ".l", "-o", base + ".o", name}), 0)
            << (messages.empty() ? "" : messages.front());
    }
    // Any prompt the loader raises becomes a test failure here, so a load that returns true but
    // complained does not pass unnoticed.
    bool loadSymbols(QStringList options)
    {
        RecordingPrompt prompt;
        ScopedPrompt scope(prompt);
        const bool ok = LoadSymbolTables(Symbols, options);
        for (const auto& shown : prompt.shown)
            ADD_FAILURE() << shown.caption.toStdString() << ": " << shown.text.toStdString();
        return ok;
    }
    std::vector<std::string> paneLines;
};

TEST_F(LinkListing, ProgramLinkLoadsWithAddressesReferencesAndSourceLines)
{
    // Two KAL sources compiled into one module (the second by inclusion),
    // and a second module written directly in assembly.
    write("x.s", "( first source )\n");
    write("y.s", "( second source )\n");
    write("a.s", "");
    write("b.s", "");
    write("part.a", "* File y.s 7\n\tCON(5)\t=DUP\n* File y.s 8\n\tRTN\n");
    // The "* File" lines name the source of the code after them. GOSBVL takes 7 nibbles (0 to 6),
    // CON(5) 7 to B, RTN C and D, and A=0.A E and F, so FOO in b.o starts at 10.
    assembleFile("a.a", "* File x.s 1\n=MAIN\tGOSBVL =FOO\n* File x.s 2\n\tINCLUDE part.a\n* File x.s 3\n\tA=0.A\n");
    assembleFile("b.a", "=FOO\tC=0.A\n\tCON(5)\t=MAIN\n\tRTN\n");
    write("prog.m", "OUTPUT prog.vx\r\nOPTION CODE\r\nLLIST prog.lr\r\nREL a.o\r\nREL b.o\r\nEND\r\n");
    // The status is not checked: DUP stays unresolved and fails the link, yet the listing is still
    // written.
    run(toolchain::runCload, "cload.exe", {"prog.m"});

    SetRelocationBase(0x80000);
    ASSERT_TRUE(loadSymbols({"-R", "prog.lr"}));
    EXPECT_EQ(Symbols.AddressOf("MAIN"), 0x80000);
    EXPECT_EQ(Symbols.AddressOf("FOO"), 0x80010);
    ASSERT_EQ(UnresolvedSymbols.Count(), 1);
    const TEntry* dup = UnresolvedSymbols.Get(0);
    EXPECT_EQ(dup->Name, QByteArray("DUP"));
    ASSERT_EQ(dup->Refs.size(), 1u);
    EXPECT_EQ(dup->RefAddress(0), 0x80007);
    ASSERT_EQ(paneLines.size(), 1u);
    EXPECT_NE(paneLines[0].find("Unexisting entry DUP"), std::string::npos);
    EXPECT_NE(paneLines[0].find("7"), std::string::npos) << paneLines[0];

    // Each code line maps back to its own source, across the include.
    ASSERT_NO_FATAL_FAILURE(sourcepostest::expectSourcePositions(
        {{0x80000, "X.S", 1}, {0x80007, "Y.S", 7}, {0x8000C, "Y.S", 8}, {0x8000E, "X.S", 3}}));
    // The module written in assembly maps to its own lines.
    const TPos* inB = FindSourcePos(0x80012);
    ASSERT_NE(inB, nullptr);
    EXPECT_TRUE(inB->FileName.toUpper().endsWith("B.A")) << inB->FileName.toStdString();
    EXPECT_EQ(inB->Line, 2);
    TLFile* module = FindLFile("a.s");
    // The reverse lookup: the module is found as a.s, although its lines belong to x.s and y.s.
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->AddressOfLine("y.s", 8), 0x8000C);
    // The base outlives the fixture, so it is put back for whatever runs next.
    SetRelocationBase(0);
}

TEST_F(LinkListing, SupportListingLoadsAsAFixedPort)
{
    assembleFile("SUPROM28.a", "=DUP\t\tEQU\t#0312B     sup\r\n=DOCOL\t\tEQU\t#02D9D\r\n=~xLIB\tEQU\t#0002A0\r\n");
    write("_temp.m", "LLIST SUPROM28.lr\r\nREL SUPROM28.o");
    run(toolchain::runCload, "cload.exe", {"_temp.m"});
    ASSERT_TRUE(loadSymbols({"-V", "1", "SUPROM28.LR"}));
    // With -V 1 the plain names move up by 0x100000, so 0312B becomes 10312B, while ~xLIB keeps
    // its value.
    EXPECT_EQ(Symbols.AddressOf("DUP"), 0x10312B);
    EXPECT_EQ(Symbols.AddressOf("DOCOL"), 0x102D9D);
    EXPECT_EQ(Symbols.AddressOf("~xLIB"), 0x2A0);
    EXPECT_EQ(UnresolvedSymbols.Count(), 0);
}

} // namespace
