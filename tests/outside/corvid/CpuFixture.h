// A machine with code placed in RAM, run one instruction at a time.
#pragma once

#include "Machine.h"

#include <gtest/gtest.h>

#include <string>

namespace corvid::test {

constexpr uint32_t CodeAt = 0x80000;

// "A7 0" -> nibbles 0xA, 0x7, 0x0 (blanks ignored).
inline std::vector<uint8_t> nibblesOf(const std::string& text) {
    std::vector<uint8_t> out;
    for (char ch : text) {
        if (ch == ' ')
            continue;
        out.push_back(uint8_t(std::stoi(std::string(1, ch), nullptr, 16)));
    }
    return out;
}

class CpuFixture : public ::testing::Test {
protected:
    Machine m;
    CpuState& s = m.cpu.state;

    CpuFixture() { m.bus.setRom(std::vector<uint8_t>(2 * Bus::BankSize, 0)); }

    // Code below 0x80000 goes into the ROM image (banks 0 and 1 are mapped).
    void place(uint32_t at, const std::string& code) {
        for (uint8_t n : nibblesOf(code)) {
            if (at < Bus::RamBase)
                m.bus.patchRom(*m.bus.romOffset(at), n);
            else
                m.bus.write(at, n);
            ++at;
        }
    }
    // Places `code` at `at` and executes one instruction there.
    uint32_t exec(const std::string& code, uint32_t at = CodeAt) {
        place(at, code);
        s.pc = at;
        return m.stepOne();
    }
};

} // namespace corvid::test
