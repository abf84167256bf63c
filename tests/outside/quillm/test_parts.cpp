// The second emulator's parts on their own: the module map with its
// configuration chain, and the saved state's self-check.
#include "FramePool.h"
#include "ModuleMap.h"
#include "SavedState.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <thread>
#include <vector>

namespace {

using quillm::ModuleMap;

// Exercises the module map, the frame code and the saved state directly, without running a program
// on the emulator. The map tests share a fixture that attaches a ROM and three port images, then
// check addresses through translate and, for some, through the bus the map was built on. The frame
// tests draw from a small display memory and empty and refill the pool. The state tests save one
// sample state, load it back, and then feed damaged copies to the loader.
struct Case {
    uint32_t address;
    int id;
    uint32_t offset;
};

void expectWhere(const ModuleMap& map, std::initializer_list<Case> cases) {
    for (Case c : cases) {
        ModuleMap::Where w = map.translate(c.address);
        EXPECT_EQ(w.id, c.id) << std::hex << c.address;
        EXPECT_EQ(w.offset, c.offset) << std::hex << c.address;
    }
}

class ModuleMapTest : public ::testing::Test {
protected:
    // Declared before the map, which takes it in its constructor: members are built in this order
    // and destroyed in reverse.
    corvid::Bus bus;
    ModuleMap map{bus};
    // Filled with 3, so that a read from the ROM differs from the 0 of the ports and of unmapped
    // banks.
    std::vector<uint8_t> rom = std::vector<uint8_t>(0x100000, 3);
    std::vector<uint8_t> port0 = std::vector<uint8_t>(0x40000, 0);
    std::vector<uint8_t> port1 = std::vector<uint8_t>(0x40000, 0);
    std::vector<uint8_t> port2 = std::vector<uint8_t>(0x1000, 0);

    void SetUp() override {
        // The last argument is the image size minus one: 0x100000 nibbles give 0xFFFFF.
        ASSERT_TRUE(map.attach(QM_MODULE_ROM, rom.data(), 0xFFFFF));
        ASSERT_TRUE(map.attach(QM_MODULE_PORT0, port0.data(), 0x3FFFF));
        ASSERT_TRUE(map.attach(QM_MODULE_PORT1, port1.data(), 0x3FFFF));
        ASSERT_TRUE(map.attach(QM_MODULE_PORT2, port2.data(), 0xFFF));
    }
};

TEST_F(ModuleMapTest, DefaultMapRepeatsSmallImagesAndLeavesBanksPastTheImageUnmapped) {
    // The 0x40000 nibbles of port 0 repeat from 0x80000 on: 0xC0005 lies 0x40005 past the start,
    // and masking with 0x3FFFF leaves 5.
    expectWhere(map, {{0x00000, QM_MODULE_ROM, 0}, {0x3FFFF, QM_MODULE_ROM, 0x3FFFF},
                      {0x40000, QM_MODULE_PORT1, 0}, {0x80000, QM_MODULE_PORT0, 0},
                      {0xC0005, QM_MODULE_PORT0, 5}, {0xFF800, QM_MODULE_PORT0, 0x3F800}});
    // Banks are 0x40000 nibbles: bank 3 puts 0x00010 at 0xC0010, bank 4 puts 0x40010 at 0x100010,
    // just past the image. Port 1 is detached because it would otherwise answer at 0x40000.
    map.setBanks(3, 4);
    map.attach(QM_MODULE_PORT1, nullptr, 0);
    expectWhere(map, {{0x00010, QM_MODULE_ROM, 0xC0010}, {0x40010, QM_MODULE_ROM_GAP, 0x100010}});
    EXPECT_EQ(bus.read(0x00010), 3);
    EXPECT_EQ(bus.read(0x40010), 0) << "a bank past the image reads 0";
    bus.write(0x00010, 9);
    EXPECT_EQ(rom[0xC0010], 3) << "the ROM is not written";
}

TEST_F(ModuleMapTest, TheChainTakesValuesInOrderAndTheFirstModuleWins) {
    map.unconfigure();
    expectWhere(map, {{0x80000, QM_MODULE_NONE, 0}, {0x00100, QM_MODULE_ROM, 0x100}});
    // I/O at 0x100 (its page), port 0 and the bank switcher both 64 Ki at
    // 0x70000, port 1 512 Ki at 0x80000; port 2 still waits.
    for (uint32_t v : {0x100u, 0xF0000u, 0x70000u, 0xF0000u, 0x70000u, 0x80000u, 0x80000u})
        map.configure(v);
    // Sizes go in as 0x100000 minus the size, so 0xF0000 means 64 Ki. At 0x70010 port 0 answers,
    // since it comes before the bank switcher in the chain.
    expectWhere(map, {{0x00123, QM_MODULE_IO, 0x123}, {0x01000, QM_MODULE_ROM, 0x1000},
                      {0x70010, QM_MODULE_PORT0, 0x10}, {0x80000, QM_MODULE_PORT1, 0},
                      {0xC0001, QM_MODULE_PORT1, 1}});
    EXPECT_EQ(map.translate(0xC0001).byte, port1.data() + 1) << "512 Ki window over a 256 Ki image";
    map.configure(0xFF000);   // port 2: 4 Ki ...
    map.configure(0x10000);   // ... at 0x10000
    expectWhere(map, {{0x10FFF, QM_MODULE_PORT2, 0xFFF}, {0x11000, QM_MODULE_ROM, 0x11000}});
    ModuleMap::Config c = map.config();
    map.powerOn();
    // The saved configuration must bring back the translation as well as compare equal, hence the
    // address check after it.
    map.setConfig(c);
    EXPECT_EQ(map.config(), c);
    expectWhere(map, {{0x80000, QM_MODULE_PORT1, 0}});
}

TEST_F(ModuleMapTest, RefusesMasksThatAreNotPowersOfTwoMinusOne) {
    // 0x7FF does have the form of a power of two minus one and is still refused, while SetUp
    // attaches port 2 with 0xFFF: the form alone is not enough.
    for (uint32_t mask : {0u, 0x7FFu, 0x1234u, 0x3FFFEu})
        EXPECT_FALSE(map.attach(QM_MODULE_PORT0, port0.data(), mask)) << mask;
    EXPECT_FALSE(map.attach(QM_MODULE_IO, port0.data(), 0xFFF));
    EXPECT_FALSE(map.attach(2, port0.data(), 0xFFF));
    // A refused attach leaves the earlier image in place.
    expectWhere(map, {{0x80000, QM_MODULE_PORT0, 0}});
}

TEST_F(ModuleMapTest, WritesKeepMarksThatAnotherThreadSetsMeanwhile) {
    // This cell backs bus address 0x80010, as port 0 starts at 0x80000.
    uint8_t* cell = &port0[0x10];
    std::atomic<bool> done{false};
    std::thread marker([&] {
        while (!done.load()) {
            __atomic_fetch_or(cell, QM_BREAKPOINT_MARK, __ATOMIC_RELAXED);
            __atomic_fetch_and(cell, uint8_t(~QM_BREAKPOINT_MARK), __ATOMIC_RELAXED);
        }
        // Whatever the loop did last, the thread ends with the mark set, which the final check
        // relies on.
        __atomic_fetch_or(cell, QM_BREAKPOINT_MARK, __ATOMIC_RELAXED);
    });
    for (int i = 0; i < 200000; ++i) {
        bus.write(0x80010, uint8_t(i & 0xF));
        // The read must give the bare nibble, whether or not the mark is set at that moment.
        ASSERT_EQ(bus.read(0x80010), i & 0xF);
    }
    done = true;
    marker.join();
    // 199999 is 0x30D3F, so the last nibble written is 0xF.
    EXPECT_EQ(*cell, QM_BREAKPOINT_MARK | (199999 & 0xF));
}

TEST(Frames, PixelsComeFromTheDisplayBitsAndTheRestIsLight) {
    // Display memory: 64 rows of 32 nibbles, pixel x is bit x % 4 of nibble x / 4.
    std::vector<uint8_t> memory(32 * 64, 0);
    memory[0] = 0x1;             // (0, 0)
    memory[1] = 0x8;             // (7, 0)
    memory[5 * 32 + 31] = 0x8;   // (127, 5)
    std::vector<uint8_t> frame(quillm::FramePool::Stride * 70, 0);
    // The 131 by 70 frame is larger than the 128 by 64 display, so x = 128 or y = 69 must come out
    // light. The at() call throws if drawing reads beyond the display memory.
    quillm::drawFrame(frame.data(), 131, 70, 128, 64, 32, [&](uint32_t i) { return memory.at(i); });
    struct Pixel { int x, y; bool on; };
    for (Pixel p : {Pixel{0, 0, true}, Pixel{1, 0, false}, Pixel{7, 0, true}, Pixel{127, 5, true},
                    Pixel{126, 5, false}, Pixel{128, 5, false}, Pixel{130, 0, false}, Pixel{0, 69, false}})
        EXPECT_EQ(frame[size_t(p.y * quillm::FramePool::Stride + p.x)], p.on ? quillm::PixelOn : quillm::PixelOff)
            << p.x << "," << p.y;
}

TEST(Frames, APoolFrameGoesOutOnceAndComesBackOnce) {
    quillm::FramePool pool;
    std::set<uint8_t*> out;
    // The set refuses a pointer it already holds, so a frame handed out twice fails here.
    for (int i = 0; i < quillm::FramePool::Count; ++i)
        EXPECT_TRUE(out.insert(pool.take()).second);
    EXPECT_EQ(pool.take(), nullptr) << "all out";
    uint8_t* back = *out.begin();
    EXPECT_TRUE(pool.giveBack(back));
    EXPECT_FALSE(pool.giveBack(back)) << "handed back twice";
    uint8_t stranger = 0;
    EXPECT_FALSE(pool.giveBack(&stranger));
    // Only one frame is free at this point, so take has to return that one.
    EXPECT_EQ(pool.take(), back);
    EXPECT_EQ(pool.outstanding(), quillm::FramePool::Count);
}

// Values differ from zero and from each other, so a field lost or swapped in saving shows; the
// cycle count needs more than 32 bits.
quillm::MachineState sampleState() {
    quillm::MachineState s;
    s.cpu.a = 0x0123456789ABCDEFull;
    s.cpu.r[4] = 42;
    s.cpu.pc = 0x497F;
    s.cpu.st = 0x8001;
    s.cpu.carry = true;
    s.cpu.rstk.push(0x12345);
    s.cpu.cycles = 1ull << 40;
    s.asleep = true;
    s.outLines = 0x801;
    s.model = 1;
    s.bus.chain[3] = ModuleMap::Slot{2, 0x80000, 0x80000};
    s.bus.v1 = 1;
    return s;
}

TEST(SavedState, RoundTripsWithinTheRoomTheCallersGive) {
    EXPECT_LE(quillm::savedStateSize(), size_t(QM_STATE_MAX));
    std::vector<uint8_t> buffer(QM_STATE_MAX);
    size_t n = quillm::saveState(sampleState(), buffer.data(), buffer.size());
    ASSERT_EQ(n, quillm::savedStateSize());
    // The whole buffer is passed, not just the n bytes written, so the loader has to accept room
    // left over behind the state.
    auto back = quillm::loadState(buffer.data(), buffer.size());
    ASSERT_TRUE(back);
    quillm::MachineState s = sampleState();
    EXPECT_EQ(back->cpu, s.cpu);
    EXPECT_EQ(back->asleep, s.asleep);
    EXPECT_EQ(back->outLines, s.outLines);
    EXPECT_EQ(back->model, s.model);
    EXPECT_EQ(back->bus, s.bus);
}

TEST(SavedState, RandomDamagedAndCutBuffersAreRefusedWithoutHarm) {
    std::vector<uint8_t> good(QM_STATE_MAX);
    size_t n = quillm::saveState(sampleState(), good.data(), good.size());
    std::mt19937 random(17);
    for (int i = 0; i < 2000; ++i) {
        std::vector<uint8_t> bad = good;
        // The XOR value runs from 1 to 255, never 0, so the byte really changes, and the index
        // stays below n, inside the saved bytes.
        bad[random() % n] ^= uint8_t(1 + random() % 255);
        EXPECT_FALSE(quillm::loadState(bad.data(), bad.size()));
        // Lengths run from 0 to 599, so empty buffers can occur too.
        std::vector<uint8_t> noise(random() % 600);
        for (uint8_t& b : noise)
            b = uint8_t(random());
        EXPECT_FALSE(quillm::loadState(noise.data(), noise.size()));
    }
    for (size_t cut = 0; cut < n; ++cut)
        EXPECT_FALSE(quillm::loadState(good.data(), cut)) << cut;
    EXPECT_FALSE(quillm::loadState(nullptr, 512));
}

} // namespace
