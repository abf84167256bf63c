// The pure parts of the input-form runtime's service: unpacking a form
// string, message lookup in a program's message table, object sizes, and
// typed numbers as reals; garbage memory gives no crash and no hang.

#include "FirmwareFiles.h"
#include "FormServices.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

using namespace firmware_test;

namespace {

// The ROM image (the system at 00000, as bank 0 holds its copy) with RAM to write objects into.
class Memory : public firmware::FirmwareMemory {
public:
    Memory() : nibbles_(romImage()) { nibbles_.resize(0x100000); }
    uint8_t nibble(uint32_t address) const override { return nibbles_[address & 0xFFFFF]; }
    void put(uint32_t& at, uint32_t value, int count)
    {
        for (int i = 0; i < count; ++i, value >>= 4)
            nibbles_[at++ & 0xFFFFF] = uint8_t(value & 15);
    }
    void putHex(uint32_t& at, const std::string& digits)
    {
        for (char c : digits)
            nibbles_[at++ & 0xFFFFF] = uint8_t(std::stoi(std::string(1, c), nullptr, 16));
    }
    void putText(uint32_t& at, const std::string& text)
    {
        for (unsigned char c : text)
            put(at, c, 2);
    }
    std::vector<uint8_t>& raw() { return nibbles_; }

private:
    std::vector<uint8_t> nibbles_;
};

std::string hexOf(const std::vector<uint8_t>& nibbles)
{
    std::string s;
    for (uint8_t n : nibbles)
        s += "0123456789ABCDEF"[n & 15];
    return s;
}

TEST(FormServices, UnpackFormExpandsZeroRunsAfterTheHeader)
{
    const std::string header = "00000202D0000";   // 13 digits: Y, current field, counts, offset ...
    const struct {
        std::string packed;       // after the 14 header nibbles
        std::string unpacked;
    } cases[] = {
        {"", ""},
        {"1", "1"},
        {"00", "0"},
        {"03", "0000"},
        {"10F2", "1" + std::string(16, '0') + "2"},
        {"0", "0"},               // a lone zero at the end is one zero
        {"A0105", "A" + std::string(2, '0') + "000000"},
    };
    Memory m;
    const uint32_t docstr = firmware::wordAddress(m, "DOCSTR");
    for (const auto& c : cases) {
        uint32_t at = 0x90000;
        const std::string body = header + "1" + c.packed;
        m.put(at, docstr, 5);
        m.put(at, uint32_t(5 + 5 + body.size()), 5);
        m.put(at, uint32_t(14 + 232 + c.unpacked.size()), 5);
        m.putHex(at, body);
        const auto out = firmware::unpackForm(m, 0x90000);
        ASSERT_TRUE(out) << c.packed;
        EXPECT_EQ(hexOf(*out), header + "1" + std::string(232, '0') + c.unpacked) << c.packed;
    }
    // A declared size that does not match, a string too short, not a string: no form.
    uint32_t at = 0x90000;
    m.put(at, docstr, 5);
    m.put(at, 5 + 5 + 14 + 2, 5);
    m.put(at, 14 + 232 + 5, 5);
    m.putHex(at, header + "1" + "03");
    EXPECT_FALSE(firmware::unpackForm(m, 0x90000));
    at = 0x90000;
    m.put(at, docstr, 5);
    m.put(at, 12, 5);
    EXPECT_FALSE(firmware::unpackForm(m, 0x90000));
    EXPECT_FALSE(firmware::unpackForm(m, firmware::wordAddress(m, "DUP")));
}

// A program's message table (an array of strings) among its objects.
void putMessageTable(Memory& m, uint32_t at, const std::vector<std::string>& texts)
{
    uint32_t size = 20;
    for (const auto& t : texts)
        size += 5 + 2 * uint32_t(t.size());
    m.put(at, firmware::wordAddress(m, "DOARRY"), 5);
    m.put(at, size, 5);
    m.put(at, firmware::wordAddress(m, "DOCSTR"), 5);
    m.put(at, 1, 5);
    m.put(at, uint32_t(texts.size()), 5);
    for (const auto& t : texts) {
        m.put(at, 5 + 2 * uint32_t(t.size()), 5);
        m.putText(at, t);
    }
}

TEST(FormServices, MessagesComeFromTheProgramsMessageTable)
{
    Memory m;
    putMessageTable(m, firmware::LinkBase + 0x40, {"Width", "Height in mm", ""});
    const struct {
        uint32_t number;
        std::optional<std::string> text;
    } cases[] = {
        {0x20001, "Width"}, {0x20002, "Height in mm"}, {0x20003, ""}, {0x20004, std::nullopt}, {0x20000, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(firmware::messageText(m, c.number), c.text) << std::hex << c.number;
}

// A form's message reference is a binary of its own code whose value is the
// form's library x 100h + an index of the message table: it shows and gives
// its text. Every other object shows as itself, numbers bare.
TEST(FormServices, FieldsShowTheirMessagesTextAndPlainNumbersAsNumbers)
{
    Memory m;
    putMessageTable(m, firmware::LinkBase + 0x40, {"TIMES:", "WORD:", "TWICE:", "Title", "HI"});
    auto w = [&](const char* name) { return firmware::wordAddress(m, name); };
    uint32_t at = 0x90000;
    const auto object = [&](const char* prolog, const std::string& body) {
        const uint32_t start = at;
        m.put(at, w(prolog), 5);
        if (std::string(prolog) == "DOCSTR") {
            m.put(at, 5 + 2 * uint32_t(body.size()), 5);
            m.putText(at, body);
        } else {
            m.putHex(at, body);
        }
        return start;
    };
    const uint32_t hi = object("DOBINT", "50002"), times = object("DOBINT", "10002"),
                   past = object("DOBINT", "60002"), otherLibrary = object("DOBINT", "500A2"),
                   small = object("DOBINT", "A1000"), real = object("DOREAL", hexOf(*firmware::realObjectBody("2.5"))),
                   text = object("DOCSTR", "ab");
    const struct {
        uint32_t value;
        int type;
        std::optional<uint32_t> library;
        std::optional<std::string> message;
        std::string shown;
    } cases[] = {
        {hi, 2, 0x200, "HI", "HI"},                     // a text field's init "HI"
        {hi, 3, 0x200, "HI", "HI"},
        {times, 0, 0x200, "TIMES:", "TIMES:"},          // a choose item "TIMES:"
        {hi, 2, 0x2A0, std::nullopt, "131077"},         // another library's number
        {hi, 2, std::nullopt, std::nullopt, "131077"},  // a form without message numbers
        {past, 2, 0x200, std::nullopt, "131078"},       // past the table's end
        {otherLibrary, 2, 0x200, std::nullopt, "172037"},
        {w("ONE"), 0, 0x200, std::nullopt, "1"},        // { ONE TWO THREE FOUR FIVE }
        {w("THREE"), 0, 0, std::nullopt, "3"},          // a ROM binary even for library 0
        {small, 0, 0, std::nullopt, "26"},
        {real, 2, 0x200, std::nullopt, "2.5"},
        {text, 2, 0x200, std::nullopt, "ab"},
        {w("TRUE"), 1, 0x200, std::nullopt, "X"},
        {w("FALSE"), 1, 0x200, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        const std::string label = firmware::objectText(m, c.value) + " type " + std::to_string(c.type);
        EXPECT_EQ(c.library ? firmware::messageReference(m, c.value, *c.library) : std::nullopt, c.message) << label;
        EXPECT_EQ(firmware::shownValue(m, c.value, c.type, c.library), c.shown) << label;
    }
}

TEST(FormServices, TypedNumbersBecomeRealsAndOtherTextDoesNot)
{
    const struct {
        std::string text;
        std::optional<std::string> body;   // exponent (3), mantissa (12, last digit first), sign
    } cases[] = {
        {"12", "100" "000000000021" "0"},
        {"-2.5", "000" "000000000052" "9"},
        {"0.001", "799" "000000000001" "0"},
        {"1E3", "300" "000000000001" "0"},
        {"ABC", std::nullopt},
        {"", std::nullopt},
        {"1 2", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto body = firmware::realObjectBody(c.text);
        EXPECT_EQ(body ? std::optional<std::string>(hexOf(*body)) : std::nullopt, c.body) << c.text;
    }
}

TEST(FormServices, KeysTypedBeforeTheScansAreEachTakenOnceInOrder)
{
    // The host types (presses and lets go of) every key before the form
    // looks once; the emulator holds each until the scan has read it.
    struct Position {
        uint32_t line, bit;
    };
    const std::map<char, Position> matrix = {
        {'0', {3, 0}}, {'1', {3, 1}}, {'2', {2, 1}}, {'3', {1, 1}}, {'4', {3, 2}}, {'5', {2, 2}},
        {'6', {1, 2}}, {'7', {3, 3}}, {'8', {2, 3}}, {'9', {1, 3}}, {'.', {2, 0}}, {'\t', {7, 3}},
        {'\r', {0, 0}}, {'A', {5, 0}}, {'P', {1, 6}},
    };
    const std::string cases[] = {
        "1",                  // pressed and let go before the scan: read once
        "45",                 // the same in bit, two lines
        "14",                 // one line: the look for 0 passes over 1
        "1234567\t890.25\r",  // the form sample's typing
        "11",                 // the same key twice
        "PA7",
    };
    for (const std::string& text : cases) {
        corvid::Io io;
        io.setHold(true);
        for (char c : text) {
            const Position& at = matrix.at(c);
            io.setKey(at.line, 1u << at.bit, true);
            io.setKey(at.line, 1u << at.bit, false);
        }
        std::string taken;
        for (size_t scan = 0; scan < text.size() + 2; ++scan)
            if (const char c = firmware::formKeyDown(io))
                taken += c;
        EXPECT_EQ(taken, text);
        EXPECT_FALSE(io.keysWaiting()) << text;
    }
}

TEST(FormServices, ObjectSizesThroughThePrologDescriptors)
{
    Memory m;
    uint32_t at = 0x90000;
    auto w = [&](const char* name) { return firmware::wordAddress(m, name); };
    // { # 1 "ab" :: DUP ; IDNT x }: 5 + 10 + 14 + 15 + 9 + 5.
    m.put(at, w("DOLIST"), 5);
    m.put(at, w("DOBINT"), 5);
    m.put(at, 1, 5);
    m.put(at, w("DOCSTR"), 5);
    m.put(at, 9, 5);
    m.putText(at, "ab");
    m.put(at, w("DOCOL"), 5);
    m.put(at, w("DUP"), 5);
    m.put(at, w("SEMI"), 5);
    m.put(at, w("DOIDNT"), 5);
    m.put(at, 1, 2);
    m.putText(at, "x");
    m.put(at, w("SEMI"), 5);
    EXPECT_EQ(firmware::objectSize(m, 0x90000), 58u);
    EXPECT_EQ(firmware::objectSize(m, 0x90005), 10u);
    EXPECT_EQ(firmware::objectSize(m, 0x9000F), 14u);
    at = 0x90100;
    m.put(at, w("DUP"), 5);   // a pointer word
    EXPECT_EQ(firmware::objectSize(m, 0x90100), 5u);
}

TEST(FormServices, GarbageMemoryGivesNoCrashAndNoHang)
{
    Memory m;
    std::mt19937 random(19);
    for (int round = 0; round < 3; ++round) {
        for (uint32_t a = 0x80000; a < 0x100000; ++a)
            m.raw()[a] = uint8_t(random() & 15);
        for (int k = 0; k < 20; ++k) {
            const uint32_t at = 0x80000 + (random() & 0x7FFFF);
            (void)firmware::unpackForm(m, at);
            (void)firmware::objectSize(m, at);
        }
        (void)firmware::messageText(m, 0x20001);
    }
}

} // namespace
