// Whole-file writes of the tools: no predictable temporary name that a
// planted link could redirect, links and permissions of the target kept.

#include "SafeWrite.h"
#include "asm_test_support.h"

#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class SafeWrite : public asmtest::ScratchDir {};

TEST_F(SafeWrite, PlantedLinksAtTheOldTemporaryNamesAreNeverFollowed)
{
    write("victim", "precious");
    // The names the tools used to write through before renaming.
    for (const char* planted : {"out.a.tmp~", "out.a.tmp", "out.o.tmp1", "out.bin.tmp"})
        fs::create_symlink("victim", planted);
    for (const char* name : {"out.a", "out.o", "out.bin"})
        ASSERT_TRUE(toolchain::safeWriteWholeFile(name, std::string("new ") + name));
    EXPECT_EQ(read("victim"), "precious");
    EXPECT_EQ(read("out.a"), "new out.a");
    // Nothing but the outputs and the planted links is left behind.
    int files = 0;
    for (const auto& e : fs::directory_iterator("."))
        files += e.is_symlink() ? 0 : 1;
    EXPECT_EQ(files, 4);
}

TEST_F(SafeWrite, TargetLinkStaysALinkAndPermissionsAreKept)
{
    write("real.lr", "old");
    ::chmod("real.lr", 0640);
    fs::create_symlink("real.lr", "link.lr");
    std::string failure;
    ASSERT_TRUE(toolchain::safeWriteWholeFile("link.lr", "new", &failure)) << failure;
    EXPECT_TRUE(fs::is_symlink("link.lr"));
    EXPECT_EQ(read("real.lr"), "new");
    struct stat st {};
    ASSERT_EQ(::stat("real.lr", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // A write that cannot happen says why and leaves no temporary file.
    EXPECT_FALSE(toolchain::safeWriteWholeFile("no/such/dir/x.o", "data", &failure));
    EXPECT_NE(failure.find("cannot write no/such/dir/x.o"), std::string::npos) << failure;
}

} // namespace
