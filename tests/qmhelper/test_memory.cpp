// Memory images: ROM files in their four forms, image sizes and attachment,
// nibble access by module, breakpoint marks.
#include "FakeQuill.h"
#include "QMHelper.h"
#include "RomFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using fakequill::The;

namespace {

// A path that cannot be opened gives an empty vector, because the stream iterator then starts at
// its end.
std::vector<uint8_t> ReadAll(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// An existing file is truncated first, so the loops below can reuse one path for contents of
// different lengths. The stream closes on return, before the library opens the file.
void WriteAll(const fs::path &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The name joins the process id and a counter, so neither two test processes at once nor two
// directories in one process collide. The destructor removes whatever a test left inside; a
// symbolic link goes without its target being touched.
class TempDir {
public:
    TempDir()
    {
        path_ = fs::temp_directory_path() / ("qmhelper_test_" + std::to_string(::getpid()) + "_" +
                                             std::to_string(counter_++));
        fs::create_directories(path_);
    }
    ~TempDir() { fs::remove_all(path_); }
    fs::path operator/(const std::string &name) const { return path_ / name; }

private:
    static inline int counter_ = 0;
    fs::path path_;
};

// Packs nibbles two to a byte behind a header.
std::vector<uint8_t> Packed(const std::string &magic, size_t dataStart, bool highFirst,
                            const std::vector<uint8_t> &nibbles)
{
    // The magic is copied first and resize then fills up to dataStart, so dataStart must not be
    // smaller than the magic's length or the header would be cut.
    std::vector<uint8_t> file(magic.begin(), magic.end());
    file.resize(dataStart, 0xEE); // whatever lies between header and data
    // The step of two with i + 1 in the bound leaves out an unpaired last nibble instead of
    // reading past the vector.
    for (size_t i = 0; i + 1 < nibbles.size(); i += 2) {
        const uint8_t first = nibbles[i] & 15, second = nibbles[i + 1] & 15;
        // The nibbles 10 and 5 become 0xA5 with highFirst and 0x5A without it.
        file.push_back(highFirst ? static_cast<uint8_t>(first << 4 | second)
                                 : static_cast<uint8_t>(second << 4 | first));
    }
    return file;
}

// The length must be given: the literal holds a zero byte, and a string built without a length
// would stop after the six letters. Six letters, the zero and the 3 make the 8 bytes.
const std::string kCorvid("Corvid\0\3", 8);

// A view, not an owner: data points into the image the library holds, so it must be fetched again
// once a ROM has been created or loaded.
struct RomImage {
    uint32_t size = 0;
    uint8_t *data = nullptr;
};

RomImage CurrentRom()
{
    RomImage rom;
    QHGetRom(&rom.size, &rom.data);
    return rom;
}

} // namespace

TEST(RomFile, OurFirmwareLoadsInEveryForm)
{
    const fs::path firmware = fs::path(STEPWELL_BIN_DIR) / "rom.e28";
    if (!fs::exists(firmware))
        GTEST_SKIP() << "no firmware image built";
    const std::vector<uint8_t> raw = ReadAll(firmware);
    // A raw file holds one nibble to a byte, so its size in bytes is the image's size in nibbles.
    // The packed forms below rely on this count being even.
    ASSERT_EQ(raw.size(), 1048576u);
    std::vector<uint8_t> raw4(raw);
    raw4.resize(4194304, 0);

    TempDir dir;
    struct Form {
        const char *name;
        std::vector<uint8_t> content;
        uint32_t imageSize;
    };
    // The raw forms keep their own size as the image size, while a packed form always becomes a 4
    // Mi image. The 1048576 nibbles pack into 524288 bytes of data, so three quarters of such an
    // image is filling. The bytes 0xEE between header and data would show up in the image if a
    // data start were taken wrongly.
    const Form forms[] = {
        {"raw 1 Mi", raw, 1048576},
        {"raw 4 Mi", raw4, 4194304},
        {"Corvid", Packed(kCorvid, 256, true, raw), 4194304},
        {"VXVX27-W", Packed("VXVX27-W", 13, false, raw), 4194304},
        {"VXVX27-X", Packed("VXVX27-X", 8, false, raw), 4194304},
    };
    for (const Form &form : forms) {
        SCOPED_TRACE(form.name);
        const fs::path path = dir / "rom.bin";
        WriteAll(path, form.content);
        The().attachLog.clear();
        ASSERT_EQ(QHLoadRom(path.c_str()), 1);
        const RomImage rom = CurrentRom();
        // Asserted, not just expected: the comparisons below run through rom.data for raw.size()
        // bytes and would leave a smaller image.
        ASSERT_EQ(rom.size, form.imageSize);
        EXPECT_TRUE(std::equal(raw.begin(), raw.end(), rom.data));
        EXPECT_TRUE(std::all_of(rom.data + raw.size(), rom.data + rom.size, [](uint8_t b) { return b == 0; }));
        EXPECT_EQ(The().modules[QM_MODULE_ROM].first, rom.data);
        // The emulator is given the size less one, here 0xFFFFF for 1 Mi and 0x3FFFFF for 4 Mi.
        EXPECT_EQ(The().modules[QM_MODULE_ROM].second, form.imageSize - 1); // every bank mapped
    }
}

TEST(RomFile, PackedNibbleOrderFollowsTheHeader)
{
    struct Case {
        std::string magic;
        size_t dataStart;
        uint8_t first, second;
    };
    // The byte 0xA5 reads as 10, 5 when the high nibble comes first and as 5, 10 when the low one
    // does, so a swapped order cannot pass unnoticed.
    const Case cases[] = {{kCorvid, 256, 10, 5}, {"VXVX27-W", 13, 5, 10}, {"VXVX27-X", 8, 5, 10}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.magic);
        std::vector<uint8_t> file(c.magic.begin(), c.magic.end());
        file.resize(c.dataStart, 0);
        file.push_back(0xA5);
        file.push_back(0x3C);
        const auto image = qmh::DecodeRomFile(file);
        ASSERT_TRUE(image);
        ASSERT_EQ(image->size(), 4194304u);
        EXPECT_EQ((*image)[0], c.first);
        EXPECT_EQ((*image)[1], c.second);
        // Two data bytes give four nibbles, so index 4 is the first one past the data and must be
        // zero filling.
        EXPECT_EQ((*image)[4], 0);
    }
}

TEST(RomFile, RefusedContentKeepsTheOldRom)
{
    TempDir dir;
    // A small ROM of known size goes in first, so that each refusal below has something to leave
    // alone.
    ASSERT_EQ(QHCreateRom(4096), 1);
    const RomImage before = CurrentRom();

    std::vector<uint8_t> oneMore(1048577, 0);
    // 4194306 nibbles pack into 2097153 bytes, one more than the 2097152 that fill a 4 Mi image.
    std::vector<uint8_t> tooMuchData = Packed("VXVX27-X", 8, false, std::vector<uint8_t>(4194306, 1));
    std::vector<uint8_t> shortCorvid(kCorvid.begin(), kCorvid.end());
    // This form's data starts at 256, but the file ends at 200; a size computed as length less
    // start would wrap around.
    shortCorvid.resize(200, 1);
    const std::vector<std::pair<const char *, std::vector<uint8_t>>> files = {
        {"one byte past a raw size, no header", oneMore},
        {"fewer than 8 bytes", {'V', 'X', 'V'}},
        {"an unknown header", std::vector<uint8_t>{'V', 'X', 'V', 'X', '2', '7', '-', 'Q', 1, 2}},
        {"packed data past half the image", tooMuchData},
        {"a header whose data start lies past the end", shortCorvid},
        {"an empty file", {}},
    };
    for (const auto &[what, content] : files) {
        SCOPED_TRACE(what);
        const fs::path path = dir / "bad.rom";
        WriteAll(path, content);
        EXPECT_EQ(QHLoadRom(path.c_str()), 0);
        const RomImage after = CurrentRom();
        // The address is compared, not the content: a refused file must not even replace the image
        // by an equal one.
        EXPECT_EQ(after.data, before.data);
        EXPECT_EQ(after.size, before.size);
    }
    EXPECT_EQ(QHLoadRom((dir / "missing.rom").c_str()), 0);
    EXPECT_EQ(QHLoadRom(nullptr), 0);
    EXPECT_EQ(CurrentRom().data, before.data);
}

// The ROM's name comes from a script the user may edit: a named pipe must not
// hold the load (an open that waits for a writer), a device is no ROM.
TEST(RomFile, APipeOrADeviceIsRefusedWithoutWaiting)
{
    TempDir dir;
    ASSERT_EQ(QHCreateRom(4096), 1);
    const RomImage before = CurrentRom();
    // Both paths exist and can be named like a ROM, so the refusal has to come from the kind of
    // file and not from a failed lookup.
    const fs::path pipe = dir / "pipe.rom";
    const fs::path zeros = dir / "zeros.rom";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // The load has to judge the link's target. Reading /dev/zero to its end would never finish.
    fs::create_symlink("/dev/zero", zeros);
    for (const fs::path &path : {pipe, zeros}) {
        SCOPED_TRACE(path.string());
        // Should the load wait in the open, a writer comes after a while and ends the wait.
        std::atomic<bool> done{false}, hadToUnblock{false};
        // The thread looks at done every 10 ms, up to 1000 times, so a load that hangs in opening
        // the pipe is released after about ten seconds and fails the test instead of stalling the
        // run.
        std::thread watchdog([&] {
            for (int i = 0; i < 1000 && !done; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (done)
                return;
            hadToUnblock = true;
            // Opening the write end releases a reader blocked in its own open. With O_NONBLOCK the
            // call fails at once when no reader is there, so the watchdog cannot get stuck itself;
            // hence the check of fd.
            const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        });
        EXPECT_EQ(QHLoadRom(path.c_str()), 0);
        // Set before the join, or the join would sit out the watchdog's whole ten seconds.
        done = true;
        watchdog.join();
        EXPECT_FALSE(hadToUnblock) << "the load waited for a writer";
        EXPECT_EQ(CurrentRom().data, before.data);
    }
}

TEST(RomFile, RandomAndTruncatedContentNeverCrashes)
{
    // The fixed seed gives the same contents on each run, so a failure can be repeated.
    std::mt19937 random(1234);
    const std::string magics[] = {kCorvid, "VXVX27-W", "VXVX27-X", "garbage!"};
    for (int round = 0; round < 300; ++round) {
        // Lengths run from 0 to 599 and so fall on both sides of the 8-byte magic and of the data
        // starts 8, 13 and 256.
        std::vector<uint8_t> content(random() % 600);
        for (uint8_t &b : content)
            b = static_cast<uint8_t>(random());
        // Even rounds with room for it get a magic, since random bytes would hardly ever form one
        // and the decoding behind the header would go untried. One of the four magics is unknown
        // on purpose.
        if (round % 2 == 0 && content.size() >= 8) {
            const std::string &magic = magics[random() % 4];
            std::copy(magic.begin(), magic.end(), content.begin());
        }
        const auto image = qmh::DecodeRomFile(content);
        // Refusal is a valid outcome here. Content this short matches no raw size, so whatever is
        // accepted must be a packed form with its 4 Mi image.
        if (image) {
            EXPECT_EQ(image->size(), 4194304u);
        }
    }
}

TEST(Images, CreateTakesPowersOfTwoFrom4096AndKeepsTheOldImageOtherwise)
{
    ASSERT_EQ(QHCreatePort0(4096), 1);
    uint32_t size = 0;
    uint8_t *ptr = nullptr;
    uint8_t *first = QHGetPort0(&size, &ptr);
    EXPECT_EQ(size, 4096u);
    EXPECT_EQ(ptr, first);
    EXPECT_EQ(The().modules[QM_MODULE_PORT0].second, 4095u);
    // Each value breaks the rule in its own way: zero, one below the minimum, a multiple of 2048
    // that is no power of two, a power of two that is too small, and one past a power of two.
    for (uint32_t bad : {0u, 4095u, 6144u, 2048u, 0x80001u}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(QHCreatePort0(bad), 0);
        EXPECT_EQ(QHGetPort0(&size, &ptr), first);
        EXPECT_EQ(size, 4096u);
    }
    // A new image replaces the old: detached first, then attached.
    The().attachLog.clear();
    ASSERT_EQ(QHCreatePort0(0x8000), 1);
    // The fake logs a detach as the negated module number and an attach as the plain one, so this
    // one comparison checks both calls and their order.
    EXPECT_EQ((The().attachLog), (std::vector<int32_t>{-QM_MODULE_PORT0, QM_MODULE_PORT0}));
    EXPECT_EQ(The().modules[QM_MODULE_PORT0].second, 0x7FFFu);

    // One row for each remaining image, so the same create, destroy and get sequence runs through
    // the three of them.
    struct Kind {
        QH_BOOL (*create)(uint32_t);
        void (*destroy)();
        uint8_t *(*get)(uint32_t *, uint8_t **);
        int32_t module;
    };
    const Kind kinds[] = {{QHCreatePort1, QHDestroyPort1, QHGetPort1, QM_MODULE_PORT1},
                          {QHCreatePort2, QHDestroyPort2, QHGetPort2, QM_MODULE_PORT2},
                          {QHCreateRom, QHDestroyRom, QHGetRom, QM_MODULE_ROM}};
    for (const Kind &kind : kinds) {
        SCOPED_TRACE(kind.module);
        ASSERT_EQ(kind.create(8192), 1);
        EXPECT_EQ(The().modules[kind.module].second, 8191u);
        kind.destroy();
        EXPECT_EQ(The().modules.count(kind.module), 0u);
        // Without an image the getter must also reset size: it still holds the value of an earlier
        // call, and the next line wants 0.
        EXPECT_EQ(kind.get(&size, &ptr), nullptr);
        EXPECT_EQ(size, 0u);
        kind.destroy(); // without an image: nothing happens
    }
}

TEST(Images, ReadsFollowTheModuleThatServesTheAddress)
{
    ASSERT_EQ(QHCreatePort0(0x1000), 1);
    // Written while the default map is in force; the map set below keeps port 0 at 0x80000, so the
    // 9 is found there again.
    QHWriteNibble(0x80010, 9);
    {
        // The map belongs to the fake and is shared with the library's calls, so it is replaced
        // under the fake's lock, which is released before the reads begin.
        std::lock_guard guard(The().lock);
        The().map = {{0x00000, 0x00100, QM_MODULE_IO, 0},       {0x00100, 0x00200, QM_MODULE_BANKSWITCH, 0},
                     {0x00200, 0x00300, QM_MODULE_ROM_GAP, 0}, {0x00300, 0x00400, QM_MODULE_NONE, 0},
                     {0x00400, 0x00500, 9, 0},                 {0x80000, 0x100000, QM_MODULE_PORT0, 0}};
    }
    struct Case {
        uint32_t address;
        uint32_t nibble;
    };
    // Where no module answers, the value depends on the address: 0x300 to 0x303 give 13, 14, 10,
    // 13. The unknown module number 9 is treated alike, 0x405 giving 14 as 0x301 does. The image
    // has 0x1000 nibbles, so 0x80FFF is its last address and 0x81000 the first beyond.
    const Case cases[] = {{0x00010, 7},  {0x00110, 0},  {0x00210, 0},  {0x00300, 13}, {0x00301, 14},
                          {0x00302, 10}, {0x00303, 13}, {0x00405, 14}, {0x80010, 9},
                          // past the 0x1000 nibbles of the image: nothing there
                          {0x81000, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(QHReadNibble(c.address), c.nibble);
    }
    // Writes and marks past the image's end change nothing and do not crash.
    QHWriteNibble(0x81000, 5);
    QHAddBreakpoint(0x90000);
    EXPECT_EQ(QHReadNibble(0x81000), 0u);
    // The fake outlives the test, and later tests address memory through the default map.
    The().defaultMap();
}

// A range read gives what the single reads give: across pages of other
// modules, past an image's end, through the wrap after 0xFFFFF, marks left out.
TEST(Images, ARangeReadsWhatTheSingleReadsGive)
{
    ASSERT_EQ(QHCreateRom(0x2000), 1);
    ASSERT_EQ(QHCreatePort0(0x1000), 1);
    uint32_t size = 0;
    uint8_t *rom = QHGetRom(&size, nullptr);
    // Each fifth byte carries a mark in bit 4 that the reads must strip: i = 5 gives 38, low
    // nibble 6, stored as 0x16 and read as 6.
    for (uint32_t i = 0; i < size; ++i)
        rom[i] = static_cast<uint8_t>(((i * 7 + 3) & 0xF) | (i % 5 == 0 ? 0x10 : 0));
    uint8_t *ram = QHGetPort0(&size, nullptr);
    for (uint32_t i = 0; i < size; ++i)
        ram[i] = static_cast<uint8_t>(((i * 11 + 5) & 0xF) | (i % 3 == 0 ? 0x10 : 0));
    {
        // Whole pages, as the emulator places its modules.
        std::lock_guard guard(The().lock);
        The().map = {{0x00000, 0x01000, QM_MODULE_IO, 0},       {0x01000, 0x02000, QM_MODULE_BANKSWITCH, 0},
                     {0x02000, 0x03000, QM_MODULE_ROM_GAP, 0}, {0x03000, 0x04000, QM_MODULE_NONE, 0},
                     {0x04000, 0x05000, 9, 0},                 {0x05000, 0x06000, QM_MODULE_ROM, 0x1000},
                     {0x06000, 0x07000, QM_MODULE_ROM, 0x1800}, {0x80000, 0x100000, QM_MODULE_PORT0, 0}};
    }
    struct Case {
        uint32_t address, count;
    };
    // The second case crosses from one page kind to the next, and the third runs from 0x02FFE to
    // 0x06001 over five pages. At 0x05FFD three nibbles lie in each ROM page, whose offsets do not
    // follow on. 0x80FF0 has 16 nibbles inside port 0's image and 16 past it, 0xFFFF0 has 16 on
    // each side of the wrap, and 0x104FFE reaches beyond 20 bits and must act as 0x04FFE.
    const Case cases[] = {{0x05010, 3},    {0x00FF0, 0x30},  {0x02FFE, 0x3004}, {0x05FFD, 6},
                          {0x06700, 0x1000}, {0x80FF0, 0x20}, {0xFFFF0, 0x20},  {0x80000, 0},
                          {0x104FFE, 4}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address);
        std::vector<uint8_t> single;
        for (uint32_t i = 0; i < c.count; ++i)
            single.push_back(static_cast<uint8_t>(QHReadNibble((c.address + i) & 0xFFFFF)));
        // One byte more than asked serves as a sentinel: a write past the range would change its
        // 0xEE. It also keeps the buffer nonempty for the count of 0.
        std::vector<uint8_t> range(c.count + 1, 0xEE);
        QHReadNibbles(c.address, c.count, range.data());
        EXPECT_EQ(range.back(), 0xEE) << "nothing written past the range";
        range.pop_back();
        EXPECT_EQ(range, single);
    }
    QHReadNibbles(0x05000, 4, nullptr); // no buffer: nothing happens
    The().defaultMap();
}

TEST(Images, MarksSitInBitFourAndWritesKeepThem)
{
    ASSERT_EQ(QHCreatePort0(0x1000), 1);
    uint32_t size = 0;
    uint8_t *ram = QHGetPort0(&size, nullptr);
    // A value above 15 must not set the mark by way of its bit 4.
    QHWriteNibble(0x80020, 0x1A); // only the nibble is stored
    EXPECT_EQ(ram[0x20], 0x0A);
    QHAddBreakpoint(0x80020);
    EXPECT_EQ(ram[0x20], 0x1A);
    // The write replaces the low four bits and leaves bit 4, so 0x1A becomes 0x13.
    QHWriteNibble(0x80020, 3);
    EXPECT_EQ(ram[0x20], 0x13);
    EXPECT_EQ(QHReadNibble(0x80020), 3u);
    QHRemoveBreakpoint(0x80020);
    EXPECT_EQ(ram[0x20], 0x03);
}

TEST(Images, RomMarksTakeTheBankFromBitsTwentyToTwentyThree)
{
    ASSERT_EQ(QHCreateRom(0x400000), 1);
    uint32_t size = 0;
    uint8_t *rom = QHGetRom(&size, nullptr);
    struct Case {
        uint32_t tagged, offset;
    };
    // The top digit picks a bank of 0x40000 nibbles and the low 18 bits the place in it. 0x2ABCDE
    // is bank 2, so 0x80000, plus 0xABCDE & 0x3FFFF = 0x2BCDE, which makes 0xABCDE. 0x1C0005 is
    // bank 1 plus 5, because bits 18 and 19 drop out.
    const Case cases[] = {{0x100000, 0x40000}, {0x000123, 0x123},    {0x1C0005, 0x40005},
                          {0x2ABCDE, 0xABCDE}, {0xF3FFFF, 0x3FFFFF}, {0x53FFFF, 0x17FFFF}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tagged);
        QHAddRomBreakpoint(c.tagged);
        EXPECT_EQ(rom[c.offset], 0x10);
        QHRemoveRomBreakpoint(c.tagged);
        EXPECT_EQ(rom[c.offset], 0x00);
    }
    // A bank past a small image: no mark anywhere, no crash.
    ASSERT_EQ(QHCreateRom(0x100000), 1);
    rom = QHGetRom(&size, nullptr);
    // Bank 15 starts at 0x3C0000, far past the 0x100000 nibbles of this image. The whole image is
    // searched, so a mark that wrapped around into it would be found.
    QHAddRomBreakpoint(0xF00000);
    EXPECT_TRUE(std::all_of(rom, rom + size, [](uint8_t b) { return b == 0; }));
}

TEST(Images, BreakpointActionStopsAndNotifies)
{
    struct Seen {
        void *context;
        uint32_t message;
        int32_t code;
    };
    // Static, because the action is a plain function pointer and its lambda may not capture
    // anything; cleared at once so that a repeated run starts empty.
    static std::vector<Seen> seen;
    seen.clear();
    int context = 0;
    QHSetBreakpointAction(1, [](void *ctx, uint32_t msg, int32_t code) { seen.push_back({ctx, msg, code}); },
                          &context, 7000);
    ASSERT_NE(The().breakpointHandler, nullptr);
    ASSERT_NE(The().hackHandler, nullptr);
    // The fake's counter runs on from test to test, so the difference is what counts.
    const int stopsBefore = The().stops;
    The().breakpointHandler();
    // The hack handler passes its own argument on as the code, here 2, while the breakpoint
    // handler reports 0. Both stop the emulator, which makes two stops.
    EXPECT_EQ(The().hackHandler(2), 1);
    EXPECT_EQ(The().stops, stopsBefore + 2);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].context, &context);
    EXPECT_EQ(seen[0].message, 7000u);
    EXPECT_EQ(seen[0].code, 0);
    EXPECT_EQ(seen[1].code, 2);

    QHSetBreakpointAction(3, nullptr, nullptr, 0); // other modes do nothing
    EXPECT_NE(The().breakpointHandler, nullptr);
    QHSetBreakpointAction(0, nullptr, nullptr, 0);
    EXPECT_EQ(The().breakpointHandler, nullptr);
    EXPECT_EQ(The().hackHandler, nullptr);
}

TEST(Images, MarksSetWhileTheEmulatorWritesAreNeverLost)
{
    ASSERT_EQ(QHCreatePort0(0x1000), 1);
    uint8_t *ram = QHGetPort0(nullptr, nullptr);
    for (int round = 0; round < 20; ++round) {
        std::thread marks([] {
            for (int i = 0; i < 20000; ++i) {
                QHAddBreakpoint(0x80040);
                QHRemoveBreakpoint(0x80040);
            }
            // The loop ends with the mark removed, so this last call decides the final state:
            // after the join the mark must be there.
            QHAddBreakpoint(0x80040);
        });
        // The emulator's thread writes the image in place, keeping the mark.
        std::atomic_ref<uint8_t> byte(ram[0x40]);
        auto emulatorWrite = [&](uint8_t nibble) {
            uint8_t old = byte.load();
            // A failed exchange loads the current byte into old, so the mark is taken afresh on
            // each try: with old 0x13 and nibble 4, 0x14 is stored. A plain load and store could
            // wipe out a mark set in between.
            while (!byte.compare_exchange_weak(old, static_cast<uint8_t>((old & 0x10) | nibble))) {
            }
        };
        // Marking never touches the nibble: what the emulator wrote stays.
        int lost = 0;
        for (uint32_t i = 0; i < 20000; ++i) {
            emulatorWrite(i & 15);
            // No other thread writes the nibble, so a difference means that marking put back a
            // stale byte over the one just written.
            lost += (byte.load() & 15) != (i & 15);
        }
        emulatorWrite(5);
        EXPECT_EQ(lost, 0);
        marks.join();
        // 0x05 here would mean that the emulator's write lost the mark, and another low nibble
        // that marking lost the write.
        EXPECT_EQ(ram[0x40], 0x15);
        QHRemoveBreakpoint(0x80040);
    }
}

TEST(Images, GarbageInPortOneNeverHangsTheBackup)
{
    ASSERT_EQ(QHCreatePort1(0x1000), 1);
    uint8_t *port = QHGetPort1(nullptr, nullptr);
    std::mt19937 random(11);
    const std::vector<uint8_t> object(40, 3);
    for (int round = 0; round < 50; ++round) {
        // Random nibbles form lengths and chains that lead anywhere, so the walk to the free slot
        // must end by itself whatever it meets.
        for (int i = 0; i < 0x1000; ++i)
            port[i] = static_cast<uint8_t>(random() & 15);
        const QH_BOOL stored = QHLoadInPort1("G", object.data(), 40); // no routine: refused or not, it returns
        EXPECT_TRUE(stored == 0 || stored == 1);
    }
}

// The library's end (its unload) gives the emulator back every image and
// handler of ours and frees its state; a host's own handler stays. A new
// start begins from nothing.
TEST(Images, TheEndHandsEverythingBackAndANewStartBeginsAfresh)
{
    ASSERT_EQ(QHCreatePort0(4096), 1);
    ASSERT_EQ(QHCreatePort2(8192), 1);
    QHAddSymbol(0x80010, "GONE");
    QHSetBreakpointAction(1, [](void *, uint32_t, int32_t) {}, nullptr, 1);

    // Ends the library that the test run has going, which is why it must be started again before
    // this test returns.
    qmh::LibraryTerm();
    {
        std::lock_guard guard(The().lock);
        EXPECT_TRUE(The().modules.empty());
    }
    EXPECT_EQ(The().breakpointHandler, nullptr);
    EXPECT_EQ(The().hackHandler, nullptr);
    EXPECT_EQ(The().serialHandler, nullptr);
    EXPECT_EQ(The().displayHandler, nullptr);
    // Calls after the end do nothing and take nothing; a buffer handed over is freed.
    char name[16] = {};
    // The return value tells the two states apart: 0 after the end, but 1 for an unknown symbol
    // while running, as the count includes the terminating zero. BACK therefore gives 5.
    EXPECT_EQ(QHGetSymbol(0x80010, sizeof name, name), 0u);
    // The buffer comes from malloc because the call takes it over, even when it sends nothing.
    QHXModemSendFile(nullptr, static_cast<uint8_t *>(std::malloc(64)), 64);

    qmh::LibraryInit(fakequill::Calls());
    EXPECT_EQ(QHGetPort0(nullptr, nullptr), nullptr);
    EXPECT_EQ(QHGetSymbol(0x80010, sizeof name, name), 1u); // known to nobody
    EXPECT_STREQ(name, "");
    QHAddSymbol(0x80010, "BACK");
    EXPECT_EQ(QHGetSymbol(0x80010, sizeof name, name), 5u);
    EXPECT_STREQ(name, "BACK");

    // A handler the host set itself is not ours to take.
    const QMBreakpointHandler host = [] {};
    // Set directly at the emulator, past the library, so the library's end must see that the
    // handler is not its own.
    fakequill::Calls().setBreakpointHandler(host);
    qmh::LibraryTerm();
    EXPECT_EQ(The().breakpointHandler, host);
    fakequill::Calls().setBreakpointHandler(nullptr);
    // Leaves a running library behind for the tests that follow.
    qmh::LibraryInit(fakequill::Calls());
}
