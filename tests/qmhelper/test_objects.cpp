// Objects into calculator memory: the push into the temporary-object area
// with its moved block and stack pointer, refusals that change nothing, and
// port-1 backups with their CRC.
#include "FakeQuill.h"
#include "Kermit.h"
#include "ObjectPush.h"
#include "QMHelper.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using fakequill::The;

namespace {

// A word is five nibbles, lowest first: 0xABCDE lies in memory as E, D, C, B, A. The reads go
// through the library, so breakpoint marks do not get in.
uint32_t Word(uint32_t address)
{
    uint32_t value = 0;
    for (int i = 0; i < 5; ++i)
        value |= QHReadNibble(address + i) << (4 * i);
    return value;
}

// The inverse of Word. Bits above the twentieth are dropped.
void SetWord(uint32_t address, uint32_t value)
{
    for (int i = 0; i < 5; ++i)
        QHWriteNibble(address + i, (value >> (4 * i)) & 15);
}

// The digits keep their order, one to a nibble, so the text shows memory from low to high
// addresses. A character that is no hex digit makes stoi throw.
std::vector<uint8_t> Nibbles(const std::string &hex)
{
    std::vector<uint8_t> out;
    for (char c : hex)
        out.push_back(static_cast<uint8_t>(std::stoi(std::string(1, c), nullptr, 16)));
    return out;
}

// A copy, so that it can be compared after the library has changed the image. A port without an
// image gives an empty vector.
std::vector<uint8_t> Image(uint8_t *(*get)(uint32_t *, uint8_t **))
{
    uint32_t size = 0;
    uint8_t *data = get(&size, nullptr);
    return {data, data + size};
}

// The skip routine as the fake runs it: D0 moves over Measured nibbles.
struct Measuring {
    int measured = 0;
    bool returns = true;
    uint32_t d0AtCall = 0;
    uint32_t statusAtCall = 0;
    uint32_t firstNibble = 99;
    // The run also writes at the end of each RAM image, as firmware code run
    // on data that is no object may.
    bool writesElsewhere = false;
    // The callback holds this object's address, so the object must outlive the calls that use it;
    // the destructor takes the callback out again.
    void install()
    {
        The().onExecute = [this](uint32_t address) -> QM_BOOL {
            if (address != qmh::kSkipObjectRoutine)
                return 0;
            // Taken before the registers are changed below, so the tests can check how the library
            // prepared the call.
            d0AtCall = The().registers[QM_REG_D0];
            statusAtCall = The().registers[QM_REG_STATUS];
            firstNibble = QHReadNibble(d0AtCall);
            // The distance D0 moves is the object's size in nibbles, and so the one result the
            // library gets from the routine.
            The().registers[QM_REG_D0] += static_cast<uint32_t>(measured);
            The().registers[QM_REG_PC] = 0x12345; // the routine leaves its traces
            if (writesElsewhere)
                for (auto get : {QHGetPort0, QHGetPort1, QHGetPort2}) {
                    uint32_t size = 0;
                    // The exclusive or with 9 alters the byte whatever it held, so a missing
                    // restore cannot go unseen.
                    if (uint8_t *image = get(&size, nullptr); image && size > 5)
                        image[size - 5] ^= 9;
                }
            return returns ? 1 : 0;
        };
    }
    ~Measuring() { The().onExecute = nullptr; }
};

// The block to be moved lies at kA, 20 nibbles long, and the stack starts at kC. The free space
// between them is 4076 nibbles, or 815 whole words.
constexpr uint32_t kA = 0x81000, kBlock = 20, kC = 0x82000;

class Push : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QHCreatePort0(0x80000), 1);
        SetWord(qmh::kTempTopCell, kA);
        SetWord(qmh::kMovedEndCell, kA + kBlock);
        SetWord(qmh::kStackCell, kC);
        SetWord(qmh::kFreeWordsCell, (kC - kA - kBlock) / 5);
        for (uint32_t i = 0; i < kBlock; ++i) // the return stack above the objects
            QHWriteNibble(kA + i, (i * 3 + 1) & 15);
        SetWord(kC, 0xABCDE); // level 1 before the push
        // Distinct values, so the tests can tell whether the registers were put back after the
        // routine ran.
        The().registers[QM_REG_D0] = 0x11111;
        The().registers[QM_REG_PC] = 0x22222;
    }
};

} // namespace

TEST_F(Push, TheObjectGoesAfterTheTemporariesAndItsPointerOnTheStack)
{
    Measuring routine;
    routine.measured = 12;
    routine.install();
    // Fifteen nibbles handed in, twelve of them the object.
    const std::vector<uint8_t> object = Nibbles("D9D2011920500007");
    // Saved before the push, which moves this block and writes the object over its old place.
    const std::vector<uint8_t> oldBlock = [] {
        std::vector<uint8_t> b;
        for (uint32_t i = 0; i < kBlock; ++i)
            b.push_back(static_cast<uint8_t>(QHReadNibble(kA + i)));
        return b;
    }();
    ASSERT_EQ(QHPushObject(object.data(), 15), 1);

    EXPECT_EQ(routine.d0AtCall, kA + 1);
    EXPECT_EQ(routine.firstNibble, 0xDu);
    const uint32_t s = 12;
    EXPECT_EQ(QHReadNibble(kA), 0u);
    for (uint32_t i = 0; i < s; ++i)
        EXPECT_EQ(QHReadNibble(kA + 1 + i), object[i]) << i;
    // The object gets a zero nibble before it and a five-nibble link after it: 1 + 12 + 5 = 18,
    // which is the link's own value and also the distance the block and its two cells move up.
    EXPECT_EQ(Word(kA + s + 1), s + 6); // the back link
    for (uint32_t i = 0; i < kBlock; ++i)
        EXPECT_EQ(QHReadNibble(kA + s + 6 + i), oldBlock[i]) << i;
    EXPECT_EQ(Word(qmh::kTempTopCell), kA + s + 6);
    EXPECT_EQ(Word(qmh::kMovedEndCell), kA + kBlock + s + 6);
    // The stack grows downwards by one five-nibble pointer, and the former level 1 stays where it
    // was.
    EXPECT_EQ(Word(qmh::kStackCell), kC - 5);
    EXPECT_EQ(Word(kC - 5), kA + 1);
    EXPECT_EQ(Word(kC), 0xABCDEu);
    EXPECT_EQ(Word(qmh::kFreeWordsCell), (kC - 5 - (kA + kBlock + s + 6)) / 5);
    // The measurement left no trace in the CPU.
    EXPECT_EQ(The().registers[QM_REG_D0], 0x11111u);
    EXPECT_EQ(The().registers[QM_REG_PC], 0x22222u);
    EXPECT_EQ(The().saves, The().restores);
}

TEST_F(Push, RefusalsChangeNothing)
{
    struct Case {
        const char *what;
        int measured;
        bool returns;
        uint32_t stack; // data stack pointer
        uint32_t count;
        bool writesElsewhere = false;
    };
    // Seven nibbles is the smallest size accepted, so 4, 5 and 6 are refused even though they fit.
    // The push needs 20 + 18 + 5 = 43 nibbles from kA up to the stack; the case without room
    // offers 42.
    const Case cases[] = {
        {"measured larger than the object", 13, true, kC, 12},
        {"the routine does not come back", 12, false, kC, 12},
        {"measured nothing", 0, true, kC, 12},
        {"a string whose length field wrapped (4 nibbles)", 4, true, kC, 12},
        {"a pointer word, no object (5 nibbles)", 5, true, kC, 12},
        {"one nibble short of the smallest object", 6, true, kC, 12},
        {"no room for object, block and pointer", 12, true, kA + kBlock + 12 + 6 + 4, 12},
        {"a stack below the moved block", 12, true, kA + 4, 12},
        {"measured larger, the run writing elsewhere in RAM", 13, true, kC, 12, true},
        {"not come back, the run writing elsewhere in RAM", 12, false, kC, 12, true},
    };
    const std::vector<uint8_t> object(12, 5);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetWord(qmh::kStackCell, c.stack);
        Measuring routine;
        routine.measured = c.measured;
        routine.returns = c.returns;
        routine.writesElsewhere = c.writesElsewhere;
        routine.install();
        // Taken after the stack cell is set, so the comparison covers the whole of port 0 as the
        // push finds it, including the nibble that the routine may alter.
        const std::vector<uint8_t> before = Image(QHGetPort0);
        EXPECT_EQ(QHPushObject(object.data(), c.count), 0);
        EXPECT_TRUE(Image(QHGetPort0) == before);
        EXPECT_EQ(The().saves, The().restores);
    }
    // Exactly the room it needs is enough.
    SetWord(qmh::kStackCell, kA + kBlock + 12 + 6 + 5);
    Measuring routine;
    routine.measured = 12;
    routine.install();
    EXPECT_EQ(QHPushObject(object.data(), 12), 1);
    // With the stack at kA + 43, its new top and the end of the moved block meet at kA + 38, which
    // leaves no free word.
    EXPECT_EQ(Word(qmh::kFreeWordsCell), 0u);
}

TEST(PortCrc, IsKermitsCrcFedLowNibbleFirst)
{
    const std::vector<uint8_t> nibbles = {1, 2, 3, 4};
    // Fed low nibble first, these four nibbles are the bytes 0x21 and 0x43.
    EXPECT_EQ(qmh::PortObjectCrc(nibbles.data(), 4), 0x4A74);
    EXPECT_EQ(qmh::PortObjectCrc(nullptr, 0), 0);
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        // The length is always even, so each nibble has a partner when the bytes are packed. It
        // may be zero.
        std::vector<uint8_t> n(2 * (random() % 50)), bytes;
        for (uint8_t &x : n)
            x = static_cast<uint8_t>(random() & 15);
        for (size_t i = 0; i < n.size(); i += 2)
            bytes.push_back(static_cast<uint8_t>(n[i] | n[i + 1] << 4));
        EXPECT_EQ(qmh::PortObjectCrc(n.data(), static_cast<uint32_t>(n.size())),
                  qmh::Crc16Kermit(bytes.data(), bytes.size()));
    }
}

TEST(Port1Backup, IsWrittenWithNameObjectTrailerAndCrc)
{
    ASSERT_EQ(QHCreatePort1(0x1000), 1);
    uint32_t size = 0;
    uint8_t *port = QHGetPort1(&size, nullptr);
    Measuring routine;
    routine.measured = 7;
    routine.install();
    The().configLog.clear();
    const std::vector<uint8_t> object = Nibbles("FB92014"); // the character A
    ASSERT_EQ(QHLoadInPort1("AB", object.data(), 7), 1);

    // Numbers stand lowest nibble first: E1000 is 0x1E, and the name's length 20 is 2, given
    // before and after the letters, whose codes 0x41 and 0x42 read 1424.
    const std::string expected = "26B20"    // DOBAK
                                 "E1000"    // 30 nibbles follow
                                 "20" "1424" "20"
                                 "FB92014"  // the object
                                 "11920"    // DOBINT
                                 "9C7B0";   // its CRC, B7C9
    std::string got;
    // Five nibbles past the backup are compared as well; they must still be zero.
    for (size_t i = 0; i < expected.size() + 5; ++i)
        got += "0123456789ABCDEF"[port[i] & 15];
    EXPECT_EQ(got, expected + "00000");
    // The object starts behind the prologue, the length field, the two name lengths and the name:
    // 5 + 5 + 2 + 4 + 2 = 18.
    EXPECT_EQ(routine.d0AtCall, 0x80000u + 18);
    EXPECT_EQ(routine.statusAtCall, 0x100u);
    // The whole log is compared, so the order and number of the configuration calls are fixed, not
    // just their values.
    EXPECT_EQ(The().configLog, (std::vector<uint32_t>{0xFFFFFFFF, 0x100, 0xF0000, 0x70000, 0xF0000, 0x70000,
                                                      0x80000, 0x80000}));
    EXPECT_EQ(The().saves, The().restores);

    // The next backup goes right behind it.
    ASSERT_EQ(QHLoadInPort1("C", object.data(), 7), 1);
    // The first backup is 35 nibbles long, so the second starts at index 35 with the 2 of its
    // prologue. Its one-letter name puts the object 16 nibbles further on.
    EXPECT_EQ(port[35], 2);
    EXPECT_EQ(routine.d0AtCall, 0x80000u + 35 + 16);
}

TEST(Port1Backup, LongNamesAreCutAndRefusalsLeaveTheSlot)
{
    ASSERT_EQ(QHCreatePort1(0x1000), 1);
    uint32_t size = 0;
    uint8_t *port = QHGetPort1(&size, nullptr);
    Measuring routine;
    routine.install();
    const std::vector<uint8_t> object(20, 7);

    // The routine may write into port 0 too, so a refusal must undo more than its own port.
    const std::vector<uint8_t> port0 = Image(QHGetPort0);
    for (bool writesElsewhere : {false, true}) {
        SCOPED_TRACE(writesElsewhere ? "the run writing elsewhere in RAM" : "the run writing nothing");
        routine.writesElsewhere = writesElsewhere;
        routine.returns = true;
        // Longer than what was handed in; shorter than any object (a length
        // field that wrapped around the address space).
        for (int measured : {21, 4}) {
            routine.measured = measured;
            EXPECT_EQ(QHLoadInPort1("X", object.data(), 20), 0) << measured;
            EXPECT_TRUE(std::all_of(port, port + size, [](uint8_t b) { return b == 0; }));
        }
        routine.measured = 20;
        routine.returns = false;
        EXPECT_EQ(QHLoadInPort1("X", object.data(), 20), 0);
        EXPECT_TRUE(std::all_of(port, port + size, [](uint8_t b) { return b == 0; }));
        EXPECT_TRUE(Image(QHGetPort0) == port0);
    }
    routine.writesElsewhere = false;

    routine.returns = true;
    const std::string name(300, 'n');
    ASSERT_EQ(QHLoadInPort1(name.c_str(), object.data(), 20), 1);
    // The name is cut to 255 characters, which take 510 nibbles, so the second length stands at 12
    // + 510 and the object at 524.
    EXPECT_EQ(port[10] | port[11] << 4, 255);
    EXPECT_EQ(port[12 + 510] | port[13 + 510] << 4, 255);
    EXPECT_EQ(routine.d0AtCall, 0x80000u + 2 * 255 + 14);

    // No room left for a second one of that size.
    EXPECT_EQ(QHLoadInPort1(name.c_str(), std::vector<uint8_t>(3600, 1).data(), 3600), 0);
    QHDestroyPort1();
    EXPECT_EQ(QHLoadInPort1("X", object.data(), 20), 0);
}
