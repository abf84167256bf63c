// Bus mapping, register numbering, history, breakpoints and the run loop.
#include "CpuFixture.h"

#include "Registers.h"

#include <random>

using namespace corvid;
using namespace corvid::test;

namespace {

// ROM image of four banks whose nibble at offset o is (o >> 18) + 1, the
// bank number plus one, except where a test writes code.
std::vector<uint8_t> bankedImage(uint32_t banks) {
    std::vector<uint8_t> image(banks * Bus::BankSize);
    for (uint32_t o = 0; o < image.size(); ++o)
        image[o] = uint8_t((o >> 18) + 1);
    return image;
}

TEST(BusMapping, BanksThroughV1AndV2AndUnmappedReads) {
    Bus bus;
    bus.setRom(bankedImage(4));
    EXPECT_EQ(bus.read(0x00000), 1);      // V1 = 0
    EXPECT_EQ(bus.read(0x40000), 2);      // V2 = 1
    bus.setBanks(3, 2);
    EXPECT_EQ(bus.read(0x3FFFF), 4);
    EXPECT_EQ(bus.read(0x40000), 3);
    EXPECT_EQ(*bus.romOffset(0x40010), 2 * Bus::BankSize + 0x10);
    bus.setBanks(4, 0xFFFFFFFF);          // beyond the image
    EXPECT_EQ(bus.read(0x00005), Bus::UnmappedNibble);
    EXPECT_EQ(bus.read(0x7FFFF), Bus::UnmappedNibble);
    EXPECT_FALSE(bus.romOffset(0x00005));
    bus.write(0x00005, 7);                // ROM writes are ignored
    bus.setBanks(0, 1);
    EXPECT_EQ(bus.read(0x00005), 1);
    bus.write(0xFFFFF, 9);
    bus.write(0x100000 + 0x80001, 3);     // wraps to 0x80001
    EXPECT_EQ(bus.read(0xFFFFF), 9);
    EXPECT_EQ(bus.read(0x80001), 3);
    EXPECT_EQ(bus.readNibbles(0xFFFFF, 2), 0x19u) << "a read across the top wraps to 0";
}

TEST(BusMapping, ShortImageEndsInsideItsBank) {
    Bus bus;
    bus.setRom(std::vector<uint8_t>(0x1001, 5));
    EXPECT_EQ(bus.read(0x01000), 5);
    EXPECT_EQ(bus.read(0x01001), Bus::UnmappedNibble);
    EXPECT_EQ(bus.read(0x40000), Bus::UnmappedNibble);
    EXPECT_EQ(bus.romSize(), 0x1001u);
}

const StatusLayout layout{0x100, 0x200, 0x400, 0x800};

TEST(RegisterNumbering, EveryIdReadsWhatWasWrittenAndReadThenWriteChangesNothing) {
    CpuState s;
    Bus bus;
    s.a = 0x0123456789ABCDEFull;
    s.r[4] = 0xFEDCBA9876543210ull;
    s.pc = 0x12345;
    s.p = 9;
    s.hst = HstSB | HstMP;
    s.st = 0x8001;
    s.carry = true;
    s.inInterrupt = true;
    s.interruptsEnabled = true;
    s.cycles = 0x123456789ull;
    s.rstk.push(0x11111);
    s.rstk.push(0x22222);
    s.rstk.ring[5] = 0xDEADBEEF;
    bus.setBanks(7, 9);
    EXPECT_EQ(readRegister(s, bus, layout, 4), 0x89ABCDEFu);
    EXPECT_EQ(readRegister(s, bus, layout, 5), 0x01234567u);
    EXPECT_EQ(readRegister(s, bus, layout, 21), 0xFEDCBA98u);
    EXPECT_EQ(readRegister(s, bus, layout, 28), 0x80010AA9u);
    EXPECT_EQ(readRegister(s, bus, layout, 31), 7u);
    EXPECT_EQ(readRegister(s, bus, layout, 73), 1u);
    EXPECT_EQ(readRegister(s, bus, layout, 64 + int(readRegister(s, bus, layout, 63))), 0x22222u)
        << "register 63 names the slot of level 0";

    CpuState before = s;
    for (int id = 0; id < 80; ++id)
        writeRegister(s, bus, layout, id, readRegister(s, bus, layout, id));
    EXPECT_EQ(s, before);
    EXPECT_EQ(bus.v1(), 7u);
    EXPECT_EQ(bus.v2(), 9u);
}

TEST(RegisterNumbering, WritesKeepToTheRegisterWidth) {
    CpuState s;
    Bus bus;
    writeRegister(s, bus, layout, 0, 0xFFF12345);
    writeRegister(s, bus, layout, 63, 13);
    writeRegister(s, bus, layout, 28, 0x0000);   // bit 10 clear: in an interrupt
    EXPECT_EQ(s.pc, 0x12345u);
    EXPECT_EQ(s.rstk.top, 5u);
    EXPECT_TRUE(s.inInterrupt);
}

class RunLoop : public CpuFixture {};

TEST_F(RunLoop, HistoryKeepsTheLastAddressesOldestFirst) {
    m.history.resize(4);
    place(CodeAt, "2 1 2 2 2 3 2 4 2 5 2 6");
    s.pc = CodeAt;
    EXPECT_EQ(m.run(6, false).executed, 6u);
    uint32_t h[4];
    m.history.copyOldestFirst(h);
    EXPECT_EQ(h[0], CodeAt + 4);
    EXPECT_EQ(h[3], CodeAt + 10);
}

// An instruction that makes a key interrupt due in the middle of a run has
// it taken before the next instruction, as between single steps; a service
// that puts the CPU to sleep ends the run.
TEST_F(RunLoop, InterruptBecomingDueMidRunIsTakenBeforeTheNextInstruction) {
    struct Case {
        const char* name;
        const char* code;      // at CodeAt; returns go to CodeAt + 0x40
        bool enabled;
        bool inInterrupt;
        bool requested;        // a key is down in every case
        uint64_t budget;       // up to the handler's first instruction
        uint32_t interrupted;  // the return address the interrupt pushed
    };
    const Case cases[] = {
        {"INTON", "2 1 8 0 8 0 2 2", false, false, true, 3, CodeAt + 6},
        {"RTI", "0 F", true, true, true, 2, CodeAt + 0x40},
        {"RSI", "2 1 8 0 8 1 0 2 2", true, false, false, 3, CodeAt + 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m.reset();
        place(InterruptVector, "2 9");
        place(CodeAt, c.code);
        place(CodeAt + 0x40, "2 3");
        s.pc = CodeAt;
        s.rstk.push(CodeAt + 0x40);
        s.interruptsEnabled = c.enabled;
        s.inInterrupt = c.inInterrupt;
        m.setKey(1, 2, true);
        if (!c.requested)
            m.io.clearInterruptRequest();
        EXPECT_EQ(m.run(c.budget, false).executed, c.budget);
        EXPECT_EQ(s.p, 9) << "the handler ran next";
        EXPECT_TRUE(s.inInterrupt);
        EXPECT_EQ(s.rstk.level(0), c.interrupted);
    }
    // A native service that sleeps: the run stops at once.
    m.reset();
    m.services.set(4, [](Cpu& cpu) {
        cpu.asleep = true;
        return ServiceResult::Continue;
    });
    place(CodeAt, "8 0 8 1 1 4 2 5");
    s.pc = CodeAt;
    const RunResult r = m.run(1000, false);
    EXPECT_EQ(r.reason, StopReason::Asleep);
    EXPECT_EQ(r.executed, 1u);
    EXPECT_EQ(s.pc, CodeAt + 6);
}

TEST_F(RunLoop, BreakpointStopsBeforeTheInstructionAndResumingRunsIt) {
    place(CodeAt, "2 1 2 2 2 3 6 9 F F");   // P=1 P=2 P=3 GOTO CodeAt
    s.pc = CodeAt;
    m.breakpoints.setCpu(CodeAt + 2, true);
    RunResult r = m.run(100, false);
    EXPECT_EQ(r.reason, StopReason::Breakpoint);
    EXPECT_EQ(s.pc, CodeAt + 2);
    EXPECT_EQ(s.p, 1);
    r = m.run(100, true);   // resume on it
    EXPECT_EQ(r.reason, StopReason::Breakpoint);
    EXPECT_EQ(r.executed, 4u) << "went once round the loop";
    m.breakpoints.setCpu(CodeAt + 2, false);
    EXPECT_FALSE(m.breakpoints.any());
    EXPECT_EQ(m.run(100, false).reason, StopReason::Budget);
}

TEST_F(RunLoop, RomBreakpointFollowsTheBank) {
    m.bus.setRom(bankedImage(4));
    // GOVLNG 40000 in bank 0 at CPU 0; the ROM breakpoint sits at image
    // offset 3 * 0x40000, the start of bank 3.
    place(0x00000, "8 D 0 0 0 0 4");
    m.breakpoints.setRom(3 * Bus::BankSize, true);
    s.pc = 0;
    EXPECT_EQ(m.run(1, false).reason, StopReason::Budget) << "bank 1 is in V2: no hit";
    EXPECT_EQ(s.pc, 0x40000u);
    m.bus.setBanks(0, 3);
    EXPECT_EQ(m.run(1, false).reason, StopReason::Breakpoint);
    m.bus.setBanks(3, 1);
    s.pc = 0x00000;
    EXPECT_EQ(m.run(1, false).reason, StopReason::Breakpoint) << "the same offset through V1";
}

TEST_F(RunLoop, KalAdvanceStopsTwoInstructionsLaterWithItAtEntry253) {
    m.kalNotifications = true;
    place(CodeAt, "2 1 1 6 4 2 2 2 3 2 4");   // P=1 D0=D0+5 P=2 P=3 P=4
    s.pc = CodeAt;
    s.d0 = 0x81000;
    RunResult r = m.run(100, false);
    EXPECT_EQ(r.reason, StopReason::Kal);
    EXPECT_EQ(r.executed, 4u);
    EXPECT_EQ(s.d0, 0x81005u);
    EXPECT_EQ(s.p, 3);
    std::vector<uint32_t> h(256);
    m.history.copyOldestFirst(h.data());
    EXPECT_EQ(h[253], CodeAt + 2);
    m.kalNotifications = false;
    s.pc = CodeAt;
    EXPECT_EQ(m.run(5, false).reason, StopReason::Budget);
}

TEST_F(RunLoop, PendingKalStopSurvivesAPauseButNotAStep) {
    m.kalNotifications = true;
    place(CodeAt, "2 1 1 6 4 2 2 2 3 2 4 2 5");
    s.pc = CodeAt;
    EXPECT_EQ(m.run(2, false).reason, StopReason::Budget);   // P=1, D0=D0+5
    std::atomic<bool> attention{true};
    EXPECT_EQ(m.run(100, false, &attention).reason, StopReason::Attention);
    RunResult r = m.run(100, false);
    EXPECT_EQ(r.reason, StopReason::Kal);
    EXPECT_EQ(r.executed, 2u);
    s.pc = CodeAt;
    EXPECT_EQ(m.run(2, false).reason, StopReason::Budget);
    m.stepOne();                                             // P=2 by hand
    EXPECT_EQ(m.run(3, false).reason, StopReason::Budget) << "the step cancelled it";
}

TEST_F(RunLoop, HardBreakAndAttentionStopTheRun) {
    place(CodeAt, "2 1 8 0 8 1 3 0 2 2");
    s.pc = CodeAt;
    RunResult r = m.run(100, false);
    EXPECT_EQ(r.reason, StopReason::HardBreak);
    EXPECT_EQ(s.pc, CodeAt + 8);
    std::atomic<bool> attention{true};
    EXPECT_EQ(m.run(100, false, &attention).reason, StopReason::Attention);
    EXPECT_EQ(s.pc, CodeAt + 8);
}

} // namespace

namespace {

// Garbage code must never crash the core or leave 20-bit registers wide.
TEST(RandomCode, RunsAnyImageWithoutLeavingTheAddressSpace) {
    std::mt19937 random(99);
    Machine m;
    std::vector<uint8_t> image(4 * Bus::BankSize);
    for (auto& n : image)
        n = uint8_t(random() & 0xF);
    m.bus.setRom(image);
    for (uint32_t a = Bus::RamBase; a < Bus::RamBase + 0x10000; ++a)
        m.bus.write(a, uint8_t(random() & 0xF));
    for (int round = 0; round < 40; ++round) {
        m.cpu.state.pc = random() & AddressMask;
        m.setKey(random() % 8, 1u << (random() % 8), true);
        m.kalNotifications = round % 2;
        m.run(5000, round % 3 == 0);
        m.cpu.wake();
        const CpuState& s = m.cpu.state;
        ASSERT_LE(s.pc, AddressMask);
        ASSERT_LE(s.d0, AddressMask);
        ASSERT_LE(s.d1, AddressMask);
        ASSERT_LE(s.p, 15);
        ASSERT_LT(s.rstk.top, 8u);
    }
}

} // namespace

namespace {

// The run loop keeps PC and the history in locals and looks at sleep and key
// interrupts only after the instructions that may change them; stepping one
// instruction at a time, with those looked at before every instruction, must
// end in the same machine. Garbage code over a short image (the second bank
// half unmapped) and random RAM hits page ends, unmapped reads, the bank
// services, RSI, INTON, RTI and SHUTDN.
TEST(RandomCode, RunningInSlicesMatchesSteppingOneInstructionAtATime) {
    std::mt19937 random(2027);
    std::vector<uint8_t> image(Bus::BankSize + Bus::BankSize / 2);
    for (auto& n : image)
        n = uint8_t(random() & 0xF);
    std::vector<uint8_t> ram(Bus::RamSize);
    for (auto& n : ram)
        n = uint8_t(random() & 0xF);
    for (int round = 0; round < 60; ++round) {
        Machine run, step;
        for (Machine* m : {&run, &step}) {
            m->bus.setRom(image);
            std::copy(ram.begin(), ram.end(), m->bus.ram());
        }
        const uint32_t pc = round % 3 == 0 ? (random() & 0xFFF) | 0xFF0   // near a page end
                                           : random() & AddressMask;
        const bool enabled = random() & 1;
        const uint32_t line = random() % 8, key = 1u << (random() % 8);
        for (Machine* m : {&run, &step}) {
            m->cpu.state.pc = pc;
            m->cpu.state.interruptsEnabled = enabled;
            m->setKey(line, key, true);
        }

        uint64_t executed = 0;
        while (executed < 4000) {
            const RunResult r = run.run(1 + random() % 97, true);
            executed += r.executed;
            if (r.reason == StopReason::Asleep || r.reason == StopReason::HardBreak)
                break;
        }
        for (uint64_t i = 0; i < executed; ++i)
            step.stepOne();

        SCOPED_TRACE(round);
        ASSERT_EQ(run.cpu.state, step.cpu.state);
        ASSERT_EQ(run.cpu.asleep, step.cpu.asleep);
        ASSERT_EQ(run.bus.v1(), step.bus.v1());
        ASSERT_EQ(run.bus.v2(), step.bus.v2());
        ASSERT_TRUE(std::equal(run.bus.ram(), run.bus.ram() + Bus::RamSize, step.bus.ram()));
        std::vector<uint32_t> ran(run.history.capacity()), stepped(step.history.capacity());
        run.history.copyOldestFirst(ran.data());
        step.history.copyOldestFirst(stepped.data());
        ASSERT_EQ(ran, stepped);
    }
}

} // namespace
