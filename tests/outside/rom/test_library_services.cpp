// The pure parts of the firmware's library service: numbers read from real
// objects, and the library object's fields, on memory that may be garbage.

#include "LibraryServices.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

class Nibbles : public firmware::FirmwareMemory {
public:
    explicit Nibbles(std::vector<uint8_t> n) : n_(std::move(n)) {}
    uint8_t nibble(uint32_t address) const override { return address < n_.size() ? n_[address] : 0; }

private:
    std::vector<uint8_t> n_;
};

// Hex digits in address order.
std::vector<uint8_t> digits(const std::string& hex)
{
    std::vector<uint8_t> out;
    for (char c : hex)
        out.push_back(uint8_t(c <= '9' ? c - '0' : c - 'A' + 10));
    return out;
}

struct RealCase {
    const char* body;  // the 16 nibbles after the prolog
    std::optional<uint32_t> value;
};

TEST(LibraryService, PortAndLibraryNumbersAreSmallWholeReals)
{
    const RealCase cases[] = {
        {"0000000000000000", 0u},          // 0.
        {"2000000000002150", 512u},        // 512.
        {"3000000000059040", 4095u},       // 4095.
        {"0000000000000510", std::nullopt},  // 1.5
        {"0000000000000029", std::nullopt},  // -2.
        {"4000000000000010", std::nullopt},  // 10000.
        {"9990000000000050", std::nullopt},  // 0.5
        {"000000000000A010", std::nullopt},  // not decimal
    };
    for (const RealCase& c : cases) {
        const Nibbles m(digits(std::string("33920") + c.body));
        EXPECT_EQ(firmware::smallRealValue(m, 0), c.value) << c.body;
    }
}

// DOLIB, length (76 nibbles in all), untitled, number 200, offsets: names,
// messages, links (to 51), configuration (none); the external program stub
// at 35; the link table at 51: two commands, at 66 and 71.
TEST(LibraryService, CommandsConfigurationAndExternalProgramOfALibrary)
{
    std::string lib = "00000" "74000" "00" "002" "00000" "00000" "A1000" "00000";
    lib += "0D5C0" "00000" "000000";  // 35: the stub (prolog 0C5D0)
    lib += "20000" "A0000" "A0000";   // 51: count 2, then self-relative offsets
    lib += "00000" "00000";           // 66, 71: the commands
    ASSERT_EQ(lib.size(), 76u);
    const Nibbles m(digits(lib));
    EXPECT_EQ(firmware::libraryNumber(m, 0), 0x200u);
    EXPECT_EQ(firmware::libraryConfiguration(m, 0), 0u);
    EXPECT_EQ(firmware::libraryExternalProgram(m, 0), 35u);
    EXPECT_EQ(firmware::libraryCommand(m, 0, 0), std::optional<uint32_t>(66));
    EXPECT_EQ(firmware::libraryCommand(m, 0, 1), std::optional<uint32_t>(71));
    EXPECT_EQ(firmware::libraryCommand(m, 0, 2), std::nullopt);  // beyond the table
}

TEST(LibraryService, GarbageLibrariesNeverLeadOutsideThemselves)
{
    std::mt19937 random(3);
    for (int round = 0; round < 2000; ++round) {
        std::vector<uint8_t> n(200);
        for (uint8_t& x : n)
            x = uint8_t(random() % 16);
        const Nibbles m(n);
        const uint32_t size = 5 + m.word(5);
        for (uint32_t command = 0; command < 4; ++command)
            if (const auto object = firmware::libraryCommand(m, 0, command)) {
                EXPECT_LT(*object, size);
            }
        firmware::libraryNumber(m, 0);
        firmware::libraryConfiguration(m, 0);
        firmware::libraryExternalProgram(m, 0);
        firmware::smallRealValue(m, 0);
    }
}

} // namespace
