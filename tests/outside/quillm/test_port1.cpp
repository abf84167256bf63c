// A backup object that the helper library stores in port 1 is found by name,
// checked against its CRC and recalled by our firmware's P1RCL, running on
// libquillm: the line "IDNT name P1RCL" as the calculator's evaluator
// parses it.
#include "FirmwareEntries.h"
#include "FirmwareServices.h"
#include "QMHelper.h"
#include "quillm.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t Asleep = 0x0497F;
constexpr uint32_t InnerLoop = 0x02000;
constexpr uint32_t Runstream = 0xF0000;    // free RAM below the display
constexpr uint32_t Rsktop = 0x806F3;   // while idle: B here, D1 in the next cell



void word(std::vector<uint8_t>& out, uint32_t v, int nibbles = 5) {
    for (int i = 0; i < nibbles; ++i, v >>= 4)
        out.push_back(uint8_t(v & 0xF));
}

// The calculator's memory as the helper library reads it.
struct HelperMemory : firmware::FirmwareMemory {
    uint8_t nibble(uint32_t address) const override { return uint8_t(QHReadNibble(address)); }
};

template <class Pred>
bool eventually(Pred pred) {
    for (int i = 0; i < 20000; ++i) {
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

uint32_t read5(uint32_t address) {
    uint32_t v = 0;
    for (int i = 4; i >= 0; --i)
        v = v << 4 | QHReadNibble(address + uint32_t(i));
    return v;
}

class FirmwarePort1 : public ::testing::Test {
protected:
    std::vector<uint8_t> rom = firmware_test::firmwareRomBytes();
    std::map<std::string, uint32_t> names = firmware_test::firmwareEntries();
    std::vector<uint8_t> idleRam;
    std::vector<uint8_t> idleCpu = std::vector<uint8_t>(QM_STATE_MAX);

    void SetUp() override {
        ASSERT_EQ(rom.size(), 0x100000u);
        ASSERT_TRUE(names.count("P1RCL")) << "the firmware has its port-1 recall";
        QMStop();
        // The helper library's images, the ROM copied into one of its own.
        ASSERT_TRUE(QHCreateRom(uint32_t(rom.size())));
        uint32_t size = 0;
        uint8_t* image = nullptr;
        QHGetRom(&size, &image);
        ASSERT_EQ(size, rom.size());
        std::copy(rom.begin(), rom.end(), image);
        ASSERT_TRUE(QHCreatePort0(0x80000));
        ASSERT_TRUE(QHCreatePort1(0x40000));
        QMReset();
        QMRun();
        ASSERT_TRUE(eventually([] { return QMGetRegister(QM_REG_PC) == Asleep; })) << "idle";
        QMStop();
        ASSERT_GT(QMSaveState(idleCpu.data(), QM_STATE_MAX), 0u);
        idleRam.assign(port0(), port0() + 0x80000);
    }
    void TearDown() override { QMStop(); }
    static uint8_t* port0() {
        uint32_t size = 0;
        uint8_t* p = nullptr;
        return QHGetPort0(&size, &p);
    }
    static uint8_t* port1() {
        uint32_t size = 0;
        uint8_t* p = nullptr;
        return QHGetPort1(&size, &p);
    }
    std::vector<uint8_t> number(uint32_t value) {
        std::vector<uint8_t> ob;
        word(ob, names.at("DOBINT"));
        word(ob, value);
        return ob;
    }

    // Runs `name` P1RCL from the idle state; the data stack afterwards, level
    // 1 first (at most three levels), or nothing when the run did not end.
    std::optional<std::vector<uint32_t>> recall(const std::string& name) {
        EXPECT_TRUE(QMRestoreState(idleCpu.data(), QM_STATE_MAX));
        std::copy(idleRam.begin(), idleRam.end(), port0());
        // The runstream: the parsed line (a secondary), then a primitive
        // that breaks.
        std::vector<uint8_t> line;
        std::string error;
        EXPECT_TRUE(firmware::parseLine(HelperMemory{}, "IDNT " + name + " P1RCL", line, error)) << error;
        const uint32_t secondary = Runstream + 0x100;
        for (size_t i = 0; i < line.size(); ++i)
            QHWriteNibble(secondary + uint32_t(i), line[i]);
        std::vector<uint8_t> stream;
        word(stream, secondary);
        uint32_t breaker = Runstream + uint32_t(stream.size()) + 5;
        word(stream, breaker);
        word(stream, breaker + 5);
        for (uint8_t n : {8, 0, 8, 1, 3, 0, 6, 0xF, 0xF, 0xF})   // DebugBreak, GOTO itself
            stream.push_back(n);
        for (size_t i = 0; i < stream.size(); ++i)
            QHWriteNibble(Runstream + uint32_t(i), stream[i]);
        QMSetRegister(QM_REG_B_LO, read5(Rsktop));
        QMSetRegister(QM_REG_D1, read5(Rsktop + 5));
        QMSetRegister(QM_REG_D0, Runstream);
        QMSetRegister(QM_REG_PC, InnerLoop);
        // The idle CPU sleeps until a key wakes it: one that this code never
        // reads (a key stays down until the firmware reads it, and ON would
        // abandon the run).
        QMPressKey(0, 0);
        QMReleaseKey(0, 0);
        QMRun();
        const uint32_t stopped = breaker + 5 + 6;
        if (!eventually([&] { return QMGetRegister(QM_REG_PC) == stopped; }))
            return std::nullopt;
        QMStop();
        uint32_t d1 = QMGetRegister(QM_REG_D1);
        return std::vector<uint32_t>{read5(d1), read5(d1 + 5), read5(d1 + 10)};
    }
    std::vector<uint8_t> nibblesAt(uint32_t address, size_t count) {
        std::vector<uint8_t> n;
        for (size_t i = 0; i < count; ++i)
            n.push_back(uint8_t(QHReadNibble(address + uint32_t(i))));
        return n;
    }
};

// The back-end reads the instruction before PC at every KAL step in one call:
// over the emulator's own modules it gives what the single reads give,
// across the ROM banks and the ports, through the wrap after 0xFFFFF.
TEST_F(FirmwarePort1, ARangeReadGivesWhatTheSingleReadsGive) {
    QMSetRegister(QM_REG_V1, 1);
    QMSetRegister(QM_REG_V2, 2);
    struct Case {
        uint32_t address, count;
    };
    const Case cases[] = {{0x02003, 3},     {0x3FFF0, 0x20}, {0x7FFFE, 0x1004}, {0x80FF0, 0x20},
                          {0xBFFFD, 5},     {0xFFFF0, 0x20}, {0x01FFF, 0x2002}, {0x40000, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        std::vector<uint8_t> single;
        for (uint32_t i = 0; i < c.count; ++i)
            single.push_back(uint8_t(QHReadNibble((c.address + i) & 0xFFFFF)));
        std::vector<uint8_t> range(c.count);
        QHReadNibbles(c.address, c.count, range.data());
        EXPECT_EQ(range, single);
    }
    QMReset();
}

TEST_F(FirmwarePort1, RecallsTheBackupOfTheNameAskedForWhenItsCrcHolds) {
    const std::vector<uint8_t> first = number(0x12345), second = number(0xABCDE);
    ASSERT_TRUE(QHLoadInPort1("ABC", first.data(), uint32_t(first.size())));
    ASSERT_TRUE(QHLoadInPort1("XY", second.data(), uint32_t(second.size())));

    struct Case { const char* name; const std::vector<uint8_t>* object; };
    for (Case c : {Case{"ABC", &first}, Case{"XY", &second}, Case{"AB", nullptr}, Case{"ABD", nullptr}}) {
        auto stack = recall(c.name);
        ASSERT_TRUE(stack) << c.name << ": the runstream ran to its end";
        if (!c.object) {
            EXPECT_EQ((*stack)[0], names.at("FALSE")) << c.name;
            continue;
        }
        EXPECT_EQ((*stack)[0], names.at("TRUE")) << c.name;
        EXPECT_EQ(nibblesAt((*stack)[1], c.object->size()), *c.object) << c.name;
        EXPECT_GE((*stack)[1], 0x80000u) << "a copy in RAM, not port 1";
    }

    // A damaged object fails its CRC.
    port1()[14 + 2 * 3 + 9] ^= 1;   // the last nibble of ABC's number
    auto stack = recall("ABC");
    ASSERT_TRUE(stack);
    EXPECT_EQ((*stack)[0], names.at("FALSE"));
}

TEST_F(FirmwarePort1, AnEmptyPortHoldsNothing) {
    auto stack = recall("ABC");
    ASSERT_TRUE(stack);
    EXPECT_EQ((*stack)[0], names.at("FALSE"));
}

TEST_F(FirmwarePort1, BackupsThatDoNotFitThePortOrGarbageGiveFalse) {
    const std::vector<uint8_t> ob = number(0x12345);
    ASSERT_TRUE(QHLoadInPort1("ABC", ob.data(), uint32_t(ob.size())));
    uint8_t* p1 = port1();
    // Its length field claims more than port 1 holds.
    const uint8_t huge[5] = {0x0, 0xF, 0xF, 0xF, 0x7};   // 7FFF0
    std::copy(std::begin(huge), std::end(huge), p1 + 5);
    auto stack = recall("ABC");
    ASSERT_TRUE(stack);
    EXPECT_EQ((*stack)[0], names.at("FALSE"));
    // Random nibbles behind a backup prolog: the scan ends, nothing is found.
    std::mt19937 random(5);
    for (uint32_t i = 5; i < 0x40000; ++i)
        p1[i] = uint8_t(random() & 0xF);
    stack = recall("ABC");
    ASSERT_TRUE(stack) << "no hang";
    EXPECT_EQ((*stack)[0], names.at("FALSE"));
}

} // namespace
