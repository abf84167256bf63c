// The library on the real second emulator running our firmware: the ROM
// image in place, a push measured by the firmware's own object-skip routine,
// and a port-1 backup.
#include "QMHelper.h"

#include <quillm.h>

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

// Boots the built firmware on the emulator and checks the helper library against what the running
// calculator does with its memory, display and breakpoints. The Firmware fixture loads the image
// and runs it to the idle loop once, and its tests then share that one calculator. Memory changed
// by one test is still there for the next, so pointers are read first and compared as differences,
// and a test that starts the calculator must stop it again. The last test uses a process of its
// own, because it is about what happens at exit.
extern char **environ;

namespace {

const std::string kRom = std::string(STEPWELL_BIN_DIR) + "/rom.e28";
// The PC while the calculator sleeps: the SHUTDN at 0x0497C takes three nibbles, and the PC rests
// just after it.
constexpr uint32_t kIdlePc = 0x0497F;

uint32_t Word(uint32_t address)
{
    uint32_t value = 0;
    // Five nibbles, lowest first, make a 20-bit word: 1 1 9 2 0 reads as 0x02911.
    for (int i = 0; i < 5; ++i)
        value |= QHReadNibble(address + i) << (4 * i);
    return value;
}

std::vector<uint8_t> Nibbles(const std::string &hex)
{
    std::vector<uint8_t> out;
    for (char c : hex)
        out.push_back(static_cast<uint8_t>(std::stoi(std::string(1, c), nullptr, 16)));
    return out;
}

// Runs the calculator until it sleeps in its idle loop, then halts it.
bool RunToIdle()
{
    QMRun();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (QMGetRegister(QM_REG_PC) != kIdlePc) {
        if (std::chrono::steady_clock::now() > deadline) {
            // The calculator is halted on the failure path too, so callers get it stopped either
            // way.
            QMStop();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    QMStop();
    // It may have woken between the last poll and the stop, so the PC is checked again once it
    // stands still.
    return QMGetRegister(QM_REG_PC) == kIdlePc;
}

class Firmware : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!std::filesystem::exists(kRom))
            return;
        // The calculator must not run while its ROM and RAM are being replaced.
        QMStop();
        ready_ = QHLoadRom(kRom.c_str()) == 1 && QHCreatePort0(0x80000) == 1 && QHCreatePort1(0x40000) == 1;
        QMReset();
        ready_ = ready_ && RunToIdle();
    }
    void SetUp() override
    {
        // Without an image ready_ stays false as well, so this check has to come first to give a
        // skip and not a failure.
        if (!std::filesystem::exists(kRom))
            GTEST_SKIP() << "no firmware image built";
        ASSERT_TRUE(ready_) << "the calculator did not reach its idle loop";
    }
    static inline bool ready_ = false;
};

} // namespace

TEST_F(Firmware, TheRomImageIsWhatTheCalculatorReads)
{
    std::ifstream in(kRom, std::ios::binary);
    const std::vector<char> raw{std::istreambuf_iterator<char>(in), {}};
    uint32_t size = 0;
    uint8_t *rom = QHGetRom(&size, nullptr);
    ASSERT_EQ(size, raw.size());
    // After the boot, bank 1 (the system) answers at 0x00000.
    ASSERT_EQ(QMGetRegister(QM_REG_V1), 1u);
    // Bank 1 starts at 0x40000 in the image, which holds one nibble per byte: address 0x03019 is
    // read from offset 0x43019.
    for (uint32_t address : {0x02000u, 0x03019u, 0x0312Bu, 0x0497Cu})
        EXPECT_EQ(QHReadNibble(address), static_cast<uint32_t>(raw[0x40000 + address] & 15)) << address;
    EXPECT_EQ(rom[0x40000 + 0x3019] & 15, raw[0x40000 + 0x3019] & 15);
}

TEST_F(Firmware, APushedObjectIsMeasuredByTheFirmware)
{
    // Three neighbouring pointers, five nibbles each. A push moves the first two up by the size of
    // the new block and the third down by one word.
    const uint32_t a = Word(0x806EE), b = Word(0x806F3), c = Word(0x806F8);
    const uint32_t pc = QMGetRegister(QM_REG_PC), d0 = QMGetRegister(QM_REG_D0);
    // # 5, then two nibbles that are not part of it.
    const std::vector<uint8_t> object = Nibbles("1192050000" "77");
    // All 12 nibbles are handed over, so the length of 10 checked below can only come from
    // measuring the object.
    ASSERT_EQ(QHPushObject(object.data(), static_cast<uint32_t>(object.size())), 1);
    const uint32_t s = 10;
    EXPECT_EQ(Word(a + 1), 0x02911u);
    // The block is one nibble, the object and a five-nibble size word: 1 + 10 + 5 = 16, the s + 6
    // stored here.
    EXPECT_EQ(Word(a + s + 1), s + 6);
    EXPECT_EQ(Word(0x806EE), a + s + 6);
    EXPECT_EQ(Word(0x806F3), b + s + 6);
    EXPECT_EQ(Word(0x806F8), c - 5);
    // The new stack slot points at the object itself, one nibble past the old end of the block
    // area.
    EXPECT_EQ(Word(c - 5), a + 1);
    // The measurement ran inside the emulator and left the CPU as it was.
    EXPECT_EQ(QMGetRegister(QM_REG_PC), pc);
    EXPECT_EQ(QMGetRegister(QM_REG_D0), d0);
}

TEST_F(Firmware, MalformedObjectsAreRefusedAndChangeNothing)
{
    struct Case {
        const char *what;
        const char *nibbles;
    };
    // The five nibbles after C2A20 are a length, lowest nibble first, that includes itself. F0000
    // means 15, so the object would need 5 + 15 = 20 nibbles where only 12 are given; 00000 is
    // less than the field's own 5.
    const Case cases[] = {
        {"a string whose length wraps the address space", "C2A20" "FFFFF" "1234"},
        {"the same with nothing after its length", "C2A20" "FFFFF"},
        {"a string whose length is just short of wrapping", "C2A20" "BFFFF" "0000"},
        {"a string whose length does not count itself", "C2A20" "00000" "77"},
        {"a pointer word, no object", "12345" "67890"},
        {"a string longer than the data", "C2A20" "F0000" "41"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t a = Word(0x806EE), b = Word(0x806F3), stack = Word(0x806F8);
        uint32_t size = 0;
        const uint8_t *ram = QHGetPort0(&size, nullptr);
        // A copy of the whole RAM, so a stray write anywhere in it shows up and not just a moved
        // pointer.
        const std::vector<uint8_t> before(ram, ram + size);
        const std::vector<uint8_t> object = Nibbles(c.nibbles);
        EXPECT_EQ(QHPushObject(object.data(), static_cast<uint32_t>(object.size())), 0);
        EXPECT_EQ(Word(0x806EE), a);
        EXPECT_EQ(Word(0x806F3), b);
        EXPECT_EQ(Word(0x806F8), stack);
        // Comparing inside EXPECT_TRUE keeps a failure from printing both memory images.
        EXPECT_TRUE(std::vector<uint8_t>(ram, ram + size) == before);
        EXPECT_EQ(QHLoadInPort1("BAD", object.data(), static_cast<uint32_t>(object.size())), 0);
    }
}

TEST_F(Firmware, APort1BackupCarriesTheMeasuredObjectAndItsCrc)
{
    const std::vector<uint8_t> object = Nibbles("1192050000" "77");
    ASSERT_EQ(QHLoadInPort1("AB", object.data(), static_cast<uint32_t>(object.size())), 1);
    uint32_t size = 0;
    uint8_t *port = QHGetPort1(&size, nullptr);
    std::string got;
    for (int i = 0; i < 38; ++i)
        got += "0123456789ABCDEF"[port[i] & 15];
    // DOBAK, 33 nibbles follow, the name AB, # 5, DOBINT, the CRC.
    const uint32_t crc = [&] {
        uint32_t v = 0;
        for (int i = 0; i < 5; ++i)
            v |= static_cast<uint32_t>(port[33 + i] & 15) << (4 * i);
        return v;
    }();
    // 12000 reads as 0x21 = 33, the nibbles after the prologue with the CRC included. The name's
    // length stands on both sides of it, and 1424 is "AB" with the low nibble of each character
    // first.
    EXPECT_EQ(got.substr(0, 33), "26B20" "12000" "20" "1424" "20" "1192050000" "11920");
    // The fifth nibble is part of the value, so it has to be 0.
    EXPECT_EQ(crc, 0x4AD7u); // CRC-16/KERMIT of the bytes 11 29 50 00 00
}

namespace {

struct Events {
    std::mutex lock;
    std::condition_variable changed;
    int frames = 0;
    int32_t width = 0, height = 0;
    uint16_t lightColumn = 0;
    int breakpoints = 0;

    template <class Pred>
    bool waitFor(Pred pred)
    {
        // The predicate runs with the lock held, so it may read the fields directly. The result is
        // false if it still doesn't hold after 20 seconds.
        std::unique_lock guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(20), pred);
    }
};

} // namespace

TEST_F(Firmware, TheCalculatorsFramesReachTheHostSink)
{
    // Static, because a lambda passed as a plain function pointer can't capture anything.
    static Events events;
    QHSetDisplay(
        [](void *, const uint16_t *pixels, int32_t stride, int32_t width, int32_t height, int32_t, int32_t) {
            std::lock_guard guard(events.lock);
            ++events.frames;
            events.width = width;
            events.height = height;
            // At zoom 2 this is bitmap row 10, column 260, which is column 130 of the calculator,
            // its last one.
            events.lightColumn = pixels[static_cast<size_t>(10) * stride + 2 * 130]; // past the 128 columns
            events.changed.notify_all();
        },
        nullptr, 0, 0, 0, 0, 2);
    QMRun();
    const bool drawn = events.waitFor([] { return events.frames >= 1; });
    // Stopping and detaching come before the assertions, so a failed one leaves no sink attached
    // for later tests.
    QMStop();
    QHSetDisplay(nullptr, nullptr, 0, 0, 0, 0, 0);
    ASSERT_TRUE(drawn);
    std::lock_guard guard(events.lock);
    EXPECT_EQ(events.width, 262);
    EXPECT_EQ(events.height, 128);
    // A light grey: the same five-bit level in red, green and blue.
    EXPECT_EQ(events.lightColumn, (events.lightColumn & 0x1F) * 0x421);
    EXPECT_GE(events.lightColumn & 0x1F, 16);
}

TEST_F(Firmware, AMarkInTheImageStopsTheCalculatorAndSoDoDebuggingCodes)
{
    // Each stop as the host's notify sees it: the code and where the CPU is.
    static std::mutex lock;
    static std::condition_variable changed;
    static std::vector<std::pair<int32_t, uint32_t>> stops;
    // The list is static and would keep its stops if the test were repeated in one process.
    stops.clear();
    const uint32_t sleepAt = kIdlePc - 3; // the idle loop's SHUTDN
    QHAddBreakpoint(sleepAt);
    QHSetBreakpointAction(
        1,
        [](void *, uint32_t message, int32_t code) {
            if (message != 7000)
                return;
            std::lock_guard guard(lock);
            // The PC is taken inside the callback, before the loop below can resume the calculator
            // and move it.
            stops.emplace_back(code, QMGetRegister(QM_REG_PC));
            changed.notify_all();
        },
        nullptr, 7000);
    QMRun();
    QMPressKey(0, 15); // ON wakes it; the loop comes round to the mark
    QMReleaseKey(0, 15);
    bool atMark = false;
    size_t handled = 0;
    // Stops with other codes come before the mark, so the calculator is resumed after each, up to
    // a limit.
    for (int resume = 0; resume < 500 && !atMark; ++resume) {
        std::unique_lock guard(lock);
        // Comparing with the number already handled catches a stop that was reported before the
        // wait began and doesn't count an old one twice.
        if (!changed.wait_for(guard, std::chrono::seconds(20), [&] { return stops.size() > handled; }))
            break;
        handled = stops.size();
        atMark = stops.back() == std::pair<int32_t, uint32_t>(0, sleepAt);
        // The callback takes the same lock, so it is released before the calculator runs again.
        guard.unlock();
        if (!atMark)
            QMRun(); // every handler stopped the calculator
    }
    QMStop();
    QHRemoveBreakpoint(sleepAt);
    // The mark and the callback are removed before the assertions, so they are gone even when the
    // test fails.
    QHSetBreakpointAction(0, nullptr, nullptr, 0);
    ASSERT_TRUE(atMark);
    std::lock_guard guard(lock);
    // The wake's first call (GOSBVL =GETPTR) pushed a return address: code 2.
    ASSERT_FALSE(stops.empty());
    EXPECT_EQ(stops.front().first, 2);
    EXPECT_EQ(QMGetRegister(QM_REG_PC), sleepAt);
}

TEST(FirmwareExit, AProcessEndsCleanlyWhileTheCalculatorRuns)
{
    if (!std::filesystem::exists(kRom))
        GTEST_SKIP() << "no firmware image built";
    const std::string probe = std::string(STEPWELL_BIN_DIR) + "/qmhelper_exit_probe";
    for (int round = 0; round < 3; ++round) {
        // The argument array must end in a null pointer. Its strings belong to probe and kRom,
        // which outlive the call.
        std::vector<char *> argv = {const_cast<char *>(probe.c_str()), const_cast<char *>(kRom.c_str()), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, probe.c_str(), nullptr, nullptr, argv.data(), environ), 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // The exit status below means something only if the child ended by itself, so a death by
        // signal is ruled out first.
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}
