// Whole-file writes of the tools: no predictable temporary name that a
// planted link could redirect, links and permissions of the target kept.

#include "asm/Files.h"
#include "SafeWrite.h"
#include "asm_test_support.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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

// A pipe, a device or a link to one is never replaced by a file. The device
// is a node of the test's own: a faulty write destroys nothing of the system.
TEST_F(SafeWrite, APipeOrADeviceIsNeverReplaced)
{
    ASSERT_EQ(::mkfifo("pipe.l", 0600), 0);
    fs::create_symlink("pipe.l", "to-pipe.l");
    std::vector<std::string> names{"pipe.l", "to-pipe.l"};
    const bool device = ::mknod("null.dev", S_IFCHR | 0666, makedev(1, 3)) == 0;
    if (device) {
        fs::create_symlink("null.dev", "to-null.l");
        names.push_back("to-null.l");
    }
    for (const std::string& name : names) {
        std::string failure;
        EXPECT_FALSE(toolchain::safeWriteWholeFile(name, "data", &failure)) << name;
        EXPECT_NE(failure.find("not a regular file"), std::string::npos) << failure;
    }
    EXPECT_TRUE(fs::is_fifo("pipe.l"));
    EXPECT_TRUE(fs::is_symlink("to-pipe.l"));
    if (device)
        EXPECT_TRUE(fs::is_character_file("null.dev"));
}

// The assembler's reads take regular files only: a named pipe among the
// sources would hold its open for ever.
TEST_F(SafeWrite, TheAssemblerReadsNoPipe)
{
    ASSERT_EQ(::mkfifo("pipe.s", 0600), 0);
    fs::create_symlink("pipe.s", "to-pipe.s");
    write("plain.s", "text");
    // Should a read wait in the open, a writer comes after a while and ends the wait.
    std::atomic<bool> done{false}, hadToUnblock{false};
    std::thread watchdog([&] {
        for (int waited = 0; !done; ++waited) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (waited < 1000)
                continue;
            hadToUnblock = true;
            const int fd = ::open("pipe.s", O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        }
    });
    EXPECT_FALSE(toolchain::readWholeFile("pipe.s").has_value());
    EXPECT_FALSE(toolchain::readWholeFile("to-pipe.s").has_value());
    done = true;
    watchdog.join();
    EXPECT_FALSE(hadToUnblock) << "a read waited for a writer";
    EXPECT_EQ(toolchain::readWholeFile("plain.s").value_or("<none>"), "text");
}

} // namespace
