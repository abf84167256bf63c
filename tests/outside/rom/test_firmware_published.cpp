// The firmware's entry-point list against the table of published entries
// kept with the firmware: a project copies SUPROM28.a once and links against
// those addresses from then on, so no build may move or drop an entry, and a
// new one is published only by adding it to the table.

#include "FirmwareEntries.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iomanip>
#include <sstream>

namespace {

// "ADDRESS NAME" lines; '#' starts a comment line.
std::map<std::string, uint32_t> publishedEntries()
{
    std::map<std::string, uint32_t> entries;
    std::ifstream in(STEPWELL_SOURCE_DIR "/outside/rom/published-entries.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream words(line);
        std::string address, name, more;
        words >> address >> name;
        EXPECT_FALSE(name.empty() || (words >> more)) << "not ADDRESS NAME: " << line;
        EXPECT_TRUE(entries.emplace(name, uint32_t(std::stoul(address, nullptr, 16))).second)
            << name << " is listed twice";
    }
    return entries;
}

std::string hex(uint32_t address)
{
    std::ostringstream s;
    s << std::uppercase << std::hex << std::setw(5) << std::setfill('0') << address;
    return s.str();
}

} // namespace

TEST(FirmwarePublishedEntries, EveryEntryOfTheListStaysWhereItWasPublished)
{
    const std::map<std::string, uint32_t> published = publishedEntries();
    const std::map<std::string, uint32_t> built = firmware_test::firmwareEntries();
    ASSERT_FALSE(published.empty());
    ASSERT_FALSE(built.empty());
    for (const auto& [name, address] : published) {
        const auto it = built.find(name);
        if (it == built.end())
            ADD_FAILURE() << name << " (published at " << hex(address) << ") is gone from SUPROM28.a";
        else
            EXPECT_EQ(hex(it->second), hex(address))
                << name << " moved: projects built before call it at " << hex(address);
    }
    for (const auto& [name, address] : built)
        EXPECT_TRUE(published.count(name))
            << name << " at " << hex(address) << " is new: publish it in outside/rom/published-entries.txt";
}
