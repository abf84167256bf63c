// liblumo across emulators: what one caller leaves behind must not reach the
// next, two threads may create at once, and a start that fails says why.
#include "LumoHarness.h"
#include "lumo_status.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>

#include <unistd.h>

using namespace lumo_test;

namespace {

constexpr uint32_t Bank = 0x40000;

// At 00000 the inner loop of the contract test: D0=D0+5  P=4  P=5  GOTO back,
// so that a running emulator with KAL notifications on notifies all the time.
std::vector<uint8_t> innerLoopRom() {
    std::vector<uint8_t> rom(Bank, 0);
    put(rom, 0x00000, "1 6 4 2 4 2 5 6 8 F F");
    return rom;
}

std::string startError() {
    std::vector<char> text(LumoStartError(nullptr, 0) + 1);
    LumoStartError(text.data(), uint32_t(text.size()));
    return text.data();
}

class LumoLifetime : public ::testing::Test {
protected:
    void TearDown() override {
        EmuDestroy();
        EmuCallBackDebugNotify(nullptr);
        EmuCallBackClose(nullptr);
        EmuInitLastInstr(0, nullptr);
        LumoTestSetStartHalted(0);
    }
    std::filesystem::path scratch() {
        auto dir = std::filesystem::temp_directory_path() /
                   ("lumo-lifetime-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        dirs_.push_back(dir);
        return dir;
    }
    ~LumoLifetime() override {
        for (auto& d : dirs_)
            std::filesystem::remove_all(d);
    }

private:
    std::vector<std::filesystem::path> dirs_;
};

// The window closed, the caller freed its history buffer; a new emulator that
// runs before its caller hands over a buffer of its own writes into none.
TEST_F(LumoLifetime, AClosedEmulatorsHistoryBufferIsNotHandedToTheNext) {
    auto first = std::make_unique<std::array<uint32_t, LUMO_HISTORY_SIZE>>();
    ASSERT_TRUE(createEmulator(innerLoopRom(), false, first->data()));
    LumoTestCloseWindow();
    ASSERT_TRUE(recorder().waitFor([] { return recorder().closes == 1; }));
    first->fill(0xDEADBEEF);   // from here on the buffer is the caller's own again

    EmuCallBackDebugNotify(nullptr);
    EmuEnableKalBreakpoint(0);
    ASSERT_TRUE(EmuCreate(""));
    for (int i = 0; i < 20000 && LumoTestInstructionCount() <= 1000; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GT(LumoTestInstructionCount(), 1000u);
    EmuGetLastInstr(nullptr);
    for (uint32_t word : *first)
        ASSERT_EQ(word, 0xDEADBEEFu) << "the old buffer was written";
}

// Every function may be called from any thread: two creates at once, with
// emulators whose callbacks call the library, end without a deadlock.
TEST_F(LumoLifetime, TwoThreadsCreatingAtOnceDoNotDeadlock) {
    const std::vector<uint8_t> rom = innerLoopRom();
    LumoTestSetHeadless(1);
    LumoTestUseRomImage(rom.data(), uint32_t(rom.size()));
    EmuCallBackDebugNotify([](LUMO_BOOL) {
        (void)EmuGetRegister(LUMO_REG_PC);
        EmuRun();
    });
    EmuEnableKalBreakpoint(1);
    auto rounds = std::async(std::launch::async, [] {
        for (int round = 0; round < 40; ++round) {
            std::thread a([] { EmuCreate(""); });
            std::thread b([] { EmuCreate(""); });
            a.join();
            b.join();
        }
        EmuDestroy();
    });
    if (rounds.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        // Threads stuck in the library cannot be ended: fail loudly instead of hanging.
        std::fprintf(stderr, "EmuCreate from two threads deadlocked\n");
        std::_Exit(1);
    }
    rounds.get();
}

// A new emulator may notify before EmuCreate makes it the current one: its
// callback's calls still act on it (they resume it), not on whichever
// emulator, or none, other threads reach at that moment.
TEST_F(LumoLifetime, ACallbackActsOnItsOwnEmulatorBeforeItIsCurrent) {
    const std::vector<uint8_t> rom = innerLoopRom();
    recorder().reset();
    LumoTestSetHeadless(1);
    LumoTestUseRomImage(rom.data(), uint32_t(rom.size()));
    static std::atomic<uint64_t> seenInCallback{0};
    seenInCallback = 0;
    recorder().duringNotify = [](int) {
        seenInCallback = LumoTestInstructionCount();
        EmuRun();
    };
    EmuCallBackDebugNotify(notifyCallback);
    EmuEnableKalBreakpoint(1);
    static bool notifiedBeforeCurrent = false;
    notifiedBeforeCurrent = false;
    LumoTestBeforeCurrent([] { notifiedBeforeCurrent = recorder().waitForNotifications(1); });
    const bool created = EmuCreate("");
    LumoTestBeforeCurrent(nullptr);
    ASSERT_TRUE(created);
    ASSERT_TRUE(notifiedBeforeCurrent);
    EXPECT_GT(seenInCallback.load(), 0u) << "the callback read its own emulator";
    EXPECT_TRUE(recorder().waitForNotifications(2)) << "the callback resumed its own emulator";
}

TEST_F(LumoLifetime, AFailedStartSaysWhy) {
    const std::vector<uint8_t> rom = innerLoopRom();
    LumoTestSetHeadless(1);
    LumoTestUseRomImage(rom.data(), uint32_t(rom.size()));
    const auto dir = scratch();
    std::filesystem::create_directory(dir / "folder");
    std::ofstream(dir / "short") << "not RAM";
    {
        std::ofstream(dir / "huge").put('\0');
    }
    std::filesystem::resize_file(dir / "huge", 64u << 20);   // sparse: refused without reading it
    struct Case {
        std::string ram;
        std::string why;
    };
    for (const Case& c : {Case{"folder", "cannot read the RAM file"}, Case{"short", "is not a RAM file"},
                          Case{"huge", "too large"}}) {
        SCOPED_TRACE(c.ram);
        EXPECT_FALSE(EmuCreate((dir / c.ram).c_str()));
        EXPECT_NE(startError().find(c.why), std::string::npos) << startError();
        EXPECT_NE(startError().find(c.ram), std::string::npos) << "names the file";
    }
    std::vector<uint8_t> notRom(16, 0x3);
    notRom[7] = 0x10;
    LumoTestUseRomImage(notRom.data(), uint32_t(notRom.size()));
    EXPECT_FALSE(EmuCreate(""));
    EXPECT_NE(startError().find("is not a ROM image"), std::string::npos) << startError();
    char small[8] = "xxxxxxx";
    EXPECT_EQ(LumoStartError(small, sizeof small), startError().size());
    EXPECT_EQ(std::string(small), startError().substr(0, 7)) << "cut and terminated";

    LumoTestUseRomImage(rom.data(), uint32_t(rom.size()));
    EXPECT_TRUE(EmuCreate(""));
    EXPECT_EQ(LumoStartError(nullptr, 0), 0u) << "a start that worked clears the reason";
}

uint8_t nibbleAt(uint32_t address) {
    uint8_t n = 0xFF;
    EmuGetMem(address, &n);
    return n;
}

// The RAM file is written whole through a temporary of the library's own
// making: a planted link at a guessable name is not followed, and a RAM file
// that is a link stays one, its target keeping its permissions.
TEST_F(LumoLifetime, SavingRamFollowsNoPlantedLinkAndKeepsALinkedFile) {
    const std::vector<uint8_t> rom = innerLoopRom();
    LumoTestSetHeadless(1);
    LumoTestUseRomImage(rom.data(), uint32_t(rom.size()));
    LumoTestSetStartHalted(1);
    const auto dir = scratch();
    const auto ram = dir / "ram";
    const auto victim = dir / "victim";
    std::ofstream(victim) << "keep";
    std::filesystem::permissions(victim, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    for (const char* planted : {".tmp", ".tmp~", "~"})
        std::filesystem::create_symlink(victim, dir / (std::string("ram") + planted));

    ASSERT_TRUE(EmuCreate(ram.c_str()));
    EmuSetMem(0x80010, 0xA);
    EmuDestroy();
    std::ifstream kept(victim);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep");
    ASSERT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(ram)));
    EXPECT_EQ(std::filesystem::file_size(ram), 0x80000u);

    const auto target = dir / "real.ram";
    std::filesystem::rename(ram, target);
    std::filesystem::permissions(target, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const auto link = dir / "link.ram";
    std::filesystem::create_symlink(target, link);
    ASSERT_TRUE(EmuCreate(link.c_str()));
    EXPECT_EQ(nibbleAt(0x80010), 0xA);
    EmuSetMem(0x80010, 0x5);
    EmuDestroy();
    EXPECT_TRUE(std::filesystem::is_symlink(link)) << "the link stays a link";
    EXPECT_EQ(std::filesystem::status(target).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    ASSERT_TRUE(EmuCreate(target.c_str()));
    EXPECT_EQ(nibbleAt(0x80010), 0x5) << "the target holds the new RAM";
}

} // namespace
