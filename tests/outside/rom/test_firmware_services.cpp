// The firmware's native services on the Corvid core: the one-line
// evaluator's program (parse, evaluate, print) and the stack display.

#include "FirmwareFiles.h"
#include "FirmwareServices.h"

#include <Machine.h>

#include <gtest/gtest.h>

using namespace firmware_test;

namespace {

constexpr uint32_t Inbox = 0xE0000, DSKTOP = 0x806F8;

class Calculator : public firmware::FirmwareMemory {
public:
    Calculator()
    {
        machine.bus.setRom(romImage());
        machine.reset();
        firmware::installFirmwareServices(machine.services);
    }
    uint8_t nibble(uint32_t address) const override { return machine.bus.read(address); }

    bool runToSleep()
    {
        for (int i = 0; i < 1000; ++i) {
            const corvid::RunResult r = machine.run(100000, false);
            if (r.reason == corvid::StopReason::Asleep)
                return machine.cpu.state.pc == 0x0497F;
            if (r.reason != corvid::StopReason::Budget)
                return false;
        }
        return false;
    }
    bool key(uint32_t outLine, uint32_t inBit)
    {
        machine.setKey(outLine, 1u << inBit, true);
        const bool asleep = runToSleep();
        machine.setKey(outLine, 1u << inBit, false);
        return asleep;
    }
    // Leaves an object in the inbox, as the first emulator's object load does.
    void load(const std::string& hexNibbles)
    {
        machine.bus.writeNibbles(Inbox, hexNibbles.size(), 5);
        for (size_t i = 0; i < hexNibbles.size(); ++i)
            machine.bus.write(Inbox + 5 + uint32_t(i), uint8_t(std::stoi(hexNibbles.substr(i, 1), nullptr, 16)));
    }
    // The evaluator's program for a line: :: "line" 3BBD9 395AC 3BBBE ;
    static std::string evaluatorProgram(const std::string& line)
    {
        std::string length;
        for (uint32_t v = uint32_t(2 * line.size() + 5), i = 0; i < 5; ++i, v >>= 4)
            length += "0123456789ABCDEF"[v & 15];
        std::string body;
        for (unsigned char c : line) {
            body += "0123456789ABCDEF"[c & 15];
            body += "0123456789ABCDEF"[c >> 4];
        }
        return "D9D20C2A20" + length + body + "9DBB3CA593EBBB3B2130";
    }
    std::string level1Text() { return firmware::objectText(*this, word(word(DSKTOP))); }

    corvid::Machine machine;
};

} // namespace

TEST(FirmwareServices, TheEvaluatorsProgramLeavesTheResultAsAString)
{
    const struct {
        std::string line, result;
    } cases[] = {
        {"# 5 # 7 #+", "\"# 0000C\""},
        {"3 DUP #+ DUP", "\"# 00006\""},
        {":: # 1 ; EVAL", "\"# 00001\""},
        {"{ # 1 DUP }", "\"{ # 00001 DUP  }\""},
        {"\"abc\"", "\"abc\""},
        {"FOO", "\"Error: unknown word FOO\""},
        {":: # 1", "\"Error: missing ;\""},
    };
    for (const auto& c : cases) {
        Calculator calc;
        ASSERT_TRUE(calc.runToSleep());
        calc.load(Calculator::evaluatorProgram(c.line));
        ASSERT_TRUE(calc.key(7, 1));
        ASSERT_TRUE(calc.key(1, 6));
        EXPECT_EQ(calc.level1Text(), c.result) << c.line;
    }
}

TEST(FirmwareServices, IdleDrawsTheStackOnTheDisplay)
{
    Calculator calc;
    ASSERT_TRUE(calc.runToSleep());
    auto lit = [&] {
        int n = 0;
        for (uint32_t i = 0; i < corvid::DisplayNibbles; ++i)
            n += calc.machine.bus.read(corvid::DisplayBase + i) != 0;
        return n;
    };
    EXPECT_EQ(lit(), 0);
    calc.load(Calculator::evaluatorProgram("# 5"));
    ASSERT_TRUE(calc.key(7, 1));
    ASSERT_TRUE(calc.key(1, 6));
    EXPECT_GT(lit(), 10);
}
