// lumo2.ini and object files, the two inputs the emulator reads itself.
#include "LumoIni.h"
#include "ObjectFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include <unistd.h>

using namespace lumo;

namespace {

// The input mixes CRLF and LF endings, pads a value with blanks and has a line without "=". The
// last header reopens Files, so its RomImage joins that section and leaves Other's "no" alone.
TEST(LumoIni, SectionsAndKeysIgnoreCaseAndTheFirstValueCounts) {
    IniFile ini = IniFile::parse("; comment\r\n[files]\r\nLUMODIRECTORY = /opt/lumo \r\nlumodirectory=/x\r\n"
                                 "[Other]\nRomImage=no\nbroken line\n[Files\nRomImage=a.e28\n");
    EXPECT_EQ(ini.value("Files", "LumoDirectory"), "/opt/lumo");
    EXPECT_EQ(ini.value("Other", "RomImage"), "no");
    EXPECT_EQ(ini.value("Files", "RomImage"), "a.e28") << "an unclosed header still names its section";
    EXPECT_EQ(ini.value("Files", "Missing", "dflt"), "dflt");
}

TEST(LumoIni, RomImagePathFollowsLumoDirectory) {
    // The process id keeps test processes running at the same time out of each other's directory.
    auto dir = std::filesystem::temp_directory_path() / ("lumo-ini-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    EXPECT_EQ(romImagePath(dir.string()), dir.string() + "/rom.e28") << "no ini: the program directory";
    // Each call replaces the whole ini, and the temporary stream closes at the end of the
    // statement, so romImagePath reads finished text.
    auto write = [&](const char* text) {
        std::ofstream(dir / "lumo2.ini", std::ios::binary) << text;
    };
    // The value "default" stands for the directory passed in, not for a folder of that name.
    write("[Files]\nLumoDirectory=default\nLastDocument=default\n");
    EXPECT_EQ(romImagePath(dir.string()), dir.string() + "/rom.e28");
    write("[Files]\nLumoDirectory=/data/calc\nRomImage=mine.e28\n");
    EXPECT_EQ(romImagePath(dir.string()), "/data/calc/mine.e28");
    write("[Files]\nLumoDirectory=/data/calc\nRomImage=/abs/rom.bin\n");
    EXPECT_EQ(romImagePath(dir.string()), "/abs/rom.bin");
    std::filesystem::remove_all(dir);
}

TEST(ObjectFile, HeaderRuleAndNibbleOrder) {
    // The string ends at the first NUL, so these literals cannot carry a zero byte.
    auto bytes = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
    // The eight header bytes go, then each byte gives its low nibble first: 0x21 becomes 1, 2.
    EXPECT_EQ(objectNibbles(bytes("VXVX28-C\x21\x43\x65")), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(objectNibbles(bytes("VXVX27-W\x21")), (std::vector<uint8_t>{1, 2}));
    // Eight bytes kept as data make 16 nibbles.
    EXPECT_EQ(objectNibbles(bytes("vXVX28-C")).size(), 16u) << "case counts: taken whole";
    EXPECT_EQ(objectNibbles(bytes("\x21\x43")), (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_TRUE(objectNibbles(bytes("VXVX2")).empty()) << "a header cut short leaves nothing";
    EXPECT_TRUE(objectNibbles({}).empty());
}

TEST(ObjectFile, RandomBytesNeverFail) {
    // A fixed seed makes a failing round repeatable.
    std::mt19937 random(7);
    for (int i = 0; i < 200; ++i) {
        std::vector<uint8_t> data(random() % 40);
        for (auto& b : data)
            b = uint8_t(random());
        // Random bytes would hardly ever begin with the prefix, so every third round plants it;
        // lengths 5 to 7 give a cut header.
        if (i % 3 == 0 && data.size() >= 5)
            std::copy_n("VXVX2", 5, data.begin());
        for (uint8_t n : objectNibbles(data))
            ASSERT_LE(n, 15);
    }
}

} // namespace
