// What each instruction family does to the registers, memory and PC.
#include "CpuFixture.h"

#include <functional>

using namespace corvid;
using namespace corvid::test;

namespace {

class Semantics : public CpuFixture {};

// --- Field selectors ---------------------------------------------------------

struct FieldCase {
    const char* code;    // A=0 with the selector
    int p;
    uint64_t expectA;    // A starts all ones
};

TEST_F(Semantics, EachFieldSelectorClearsItsOwnNibbles) {
    const FieldCase cases[] = {
        {"A 8 0", 5, 0xFFFFFFFFFF0FFFFFull},   // P
        {"A 9 0", 5, 0xFFFFFFFFFF000000ull},   // WP
        {"A A 0", 5, 0xFFFFFFFFFFFFF0FFull},   // XS
        {"A B 0", 5, 0xFFFFFFFFFFFFF000ull},   // X
        {"A C 0", 5, 0x0FFFFFFFFFFFFFFFull},   // S
        {"A D 0", 5, 0xF000000000000FFFull},   // M
        {"A E 0", 5, 0xFFFFFFFFFFFFFF00ull},   // B
        {"A F 0", 5, 0x0000000000000000ull},   // W
        {"D 0", 5, 0xFFFFFFFFFFF00000ull},     // A
        {"A 8 0", 15, 0x0FFFFFFFFFFFFFFFull},  // P follows the pointer
        {"A 9 0", 0, 0xFFFFFFFFFFFFFFF0ull},   // WP with P = 0 is one nibble
        {"A 9 0", 15, 0x0000000000000000ull},  // WP with P = 15 is the word
    };
    for (const auto& c : cases) {
        s.a = ~uint64_t(0);
        s.p = uint8_t(c.p);
        exec(c.code);
        EXPECT_EQ(s.a, c.expectA) << c.code << " P=" << c.p;
    }
}

// --- Arithmetic with carry, hex and decimal ------------------------------------

struct ArithCase {
    const char* name;
    const char* code;
    bool decimal;
    uint64_t a, b;
    uint64_t expectA;
    bool expectCarry;
};

TEST_F(Semantics, ArithmeticKeepsToTheFieldAndSetsCarry) {
    const ArithCase cases[] = {
        {"A+B.A carries out of nibble 4", "C 0", false, 0x3FFFFF, 0x1, 0x300000, true},
        {"A+B.A without carry", "C 0", false, 0x12, 0x30, 0x42, false},
        {"A+B.W wraps the whole word", "A 7 0", false, ~0ull, 2, 1, true},
        {"A-B.A borrows", "E 0", false, 0x700000, 0x1, 0x7FFFFF, true},
        {"A-B.B leaves other nibbles", "B 6 0", false, 0x555, 0x6, 0x54F, false},
        {"A+1.A", "E 4", false, 0xFFFFF, 0, 0, true},
        {"A-1.A from zero", "C C", false, 0xA00000, 0, 0xAFFFFF, true},
        {"decimal A+B.B", "A 6 0", true, 0x45, 0x38, 0x83, false},
        {"decimal A+1.A carries out", "E 4", true, 0x99999, 0, 0, true},
        {"decimal A-B.X borrows", "B 3 0", true, 0x010, 0x011, 0x999, true},
        {"decimal A=-A.B is the ten's complement", "B E 8", true, 0x01, 0, 0x99, true},
        {"hex A=-A.A of zero clears carry", "F 8", false, 0, 0, 0, false},
        {"hex A=-A.A", "F 8", false, 0x1, 0, 0xFFFFF, true},
        {"decimal A=-A-1.X is the nine's complement", "B B C", true, 0x123, 0, 0x876, false},
        {"A=B-A.A", "E C", false, 0x1, 0x5, 0x4, false},
        {"A+A.A doubles", "C 4", false, 0x80000, 0, 0x00000, true},
        {"A=A+16.P adds to one nibble", "8 1 8 0 0 F", false, 0x3, 0, 0x3, true},
        {"A=A-3.A", "8 1 8 F 8 2", false, 0x10, 0, 0xD, false},
    };
    for (const auto& c : cases) {
        s = CpuState{};
        s.decimal = c.decimal;
        s.carry = !c.expectCarry;   // must be written either way
        s.a = c.a;
        s.b = c.b;
        exec(c.code);
        EXPECT_EQ(s.a, c.expectA) << c.name;
        EXPECT_EQ(s.carry, c.expectCarry) << c.name;
    }
}

TEST_F(Semantics, CopiesExchangesAndLogicLeaveCarryAlone) {
    s.a = 0x1111111111111111ull;
    s.b = 0x2222222222222222ull;
    s.c = 0xF0F0F0F0F0F0F0F0ull;
    s.carry = true;
    exec("A E 8");   // B=A.B
    EXPECT_EQ(s.b, 0x2222222222222211ull);
    exec("D C");     // ABEX.A
    EXPECT_EQ(s.a, 0x1111111111122211ull);
    EXPECT_EQ(s.b, 0x2222222222211111ull);
    exec("0 E 7 6"); // A&&C.W
    EXPECT_EQ(s.a, 0x1010101010102010ull);
    exec("0 E 3 E"); // A!C.X
    EXPECT_EQ(s.a, 0x10101010101020F0ull);
    EXPECT_TRUE(s.carry);
}

TEST_F(Semantics, NibbleAndBitShiftsSetTheStickyBitOnlyWhenBitsAreLost) {
    s.a = 0x1234;
    exec("F 0");    // ASL.A
    EXPECT_EQ(s.a, 0x12340u);
    exec("F 4");    // ASR.A, drops a 0
    EXPECT_EQ(s.a, 0x1234u);
    EXPECT_EQ(s.hst & HstSB, 0);
    exec("F 4");    // drops the 4
    EXPECT_EQ(s.a, 0x123u);
    EXPECT_NE(s.hst & HstSB, 0);
    s.hst = 0;
    s.c = 0x8000000000000001ull;
    exec("8 1 6");  // CSRC rotates the 1 to the top nibble
    EXPECT_EQ(s.c, 0x1800000000000000ull);
    EXPECT_NE(s.hst & HstSB, 0);
    s.hst = 0;
    s.b = 0x6;
    exec("8 1 9 F 1");   // BSRB.A
    EXPECT_EQ(s.b, 0x3u);
    EXPECT_EQ(s.hst & HstSB, 0);
    exec("8 1 D");       // BSRB.W loses a 1
    EXPECT_EQ(s.b, 0x1u);
    EXPECT_NE(s.hst & HstSB, 0);
}

// --- Tests and jumps --------------------------------------------------------------

struct JumpCase {
    const char* name;
    const char* code;
    std::function<void(CpuState&)> setup;
    int32_t expectPc;    // relative to CodeAt
    bool pushes;         // a return address went onto the stack
};

TEST_F(Semantics, JumpOffsetsCountFromTheirBase) {
    auto none = [](CpuState&) {};
    auto carry = [](CpuState& s) { s.carry = true; };
    const JumpCase cases[] = {
        {"GOC from nibble 1", "4 0 1", carry, 1 + 0x10, false},
        {"GOC not taken", "4 0 1", none, 3, false},
        {"GONC backwards", "5 E F", none, 1 - 2, false},
        {"GOTO from nibble 1", "6 3 2 1", none, 1 + 0x123, false},
        {"GOTO backwards", "6 F F F", none, 1 - 1, false},
        {"GOSUB from its end", "7 0 1 0", none, 4 + 0x10, true},
        {"GOTOL from nibble 2", "8 C 0 0 1 0", none, 2 + 0x100, false},
        {"GOTOL backwards", "8 C 0 0 0 8", none, 2 - 0x8000, false},
        {"GOSUBL from its end", "8 E 4 3 2 1", none, 6 + 0x1234, true},
        {"?A=0.A taken, offset from nibble 3", "8 A 8 4 0", none, 3 + 4, false},
        {"?A#0.A not taken", "8 A C 4 0", none, 5, false},
        {"?A>B.W taken backwards", "9 F 0 C F", [](CpuState& s) { s.a = 2; s.b = 1; }, 3 - 4, false},
        {"?ABIT=1 offset from nibble 5", "8 0 8 7 3 6 0", [](CpuState& s) { s.a = 8; }, 5 + 6, false},
        {"?CBIT=0 not taken", "8 0 8 A 0 6 0", [](CpuState& s) { s.c = 1; }, 7, false},
        {"?ST=1 taken", "8 7 2 2 0", [](CpuState& s) { s.st = 4; }, 3 + 2, false},
        {"?P=5 taken", "8 9 5 2 0", [](CpuState& s) { s.p = 5; }, 3 + 2, false},
        {"?HST=0 with the bit set is false", "8 3 2 2 0", [](CpuState& s) { s.hst = HstSB; }, 5, false},
        {"PC=A", "8 1 B 2", [](CpuState& s) { s.a = CodeAt + 0x44; }, 0x44, false},
    };
    for (const auto& c : cases) {
        s = CpuState{};
        c.setup(s);
        exec(c.code);
        EXPECT_EQ(s.pc, (CodeAt + uint32_t(c.expectPc)) & AddressMask) << c.name;
        EXPECT_EQ(s.rstk.level(0) != 0, c.pushes) << c.name;
    }
}

TEST_F(Semantics, CallsPushTheAddressAfterThemAndReturnsPopIt) {
    exec("8 F 0 0 0 9 8");   // GOSBVL 89000
    EXPECT_EQ(s.pc, 0x89000u);
    EXPECT_EQ(s.rstk.level(0), CodeAt + 7);
    exec("0 2", 0x89000);    // RTNSC
    EXPECT_EQ(s.pc, CodeAt + 7);
    EXPECT_TRUE(s.carry);
    s.a = 0;
    s.rstk.push(0x81234);
    exec("8 A 8 0 0");       // ?A=0.A with offset 0 returns
    EXPECT_EQ(s.pc, 0x81234u);
    EXPECT_TRUE(s.carry);
    s.carry = true;
    s.rstk.push(0x85555);
    exec("4 0 0");           // RTNC
    EXPECT_EQ(s.pc, 0x85555u);
}

TEST_F(Semantics, JumpTargetsWrapAtTwentyBits) {
    exec("6 0 0 8", 0x00002);   // GOTO 3 - 0x800
    EXPECT_EQ(s.pc, (0x00003u - 0x800u) & AddressMask);
    exec("8 D 5 4 3 2 1");      // GOVLNG 12345
    EXPECT_EQ(s.pc, 0x12345u);
}

TEST_F(Semantics, ReturnStackLosesTheOldestLevelAndPopsZeroWhenEmpty) {
    for (uint32_t i = 1; i <= 9; ++i) {
        s.c = 0xA00000 + i;    // only C.A goes onto the stack
        exec("0 6");           // RSTK=C
    }
    for (uint32_t i = 9; i >= 2; --i) {
        exec("0 7");           // C=RSTK
        EXPECT_EQ(s.c & AddressMask, i);
        EXPECT_EQ(s.c >> 20, 0xAu) << "only C.A is replaced";
    }
    exec("0 7");               // level 1 was lost with the ninth push
    EXPECT_EQ(s.c & AddressMask, 0u);
    exec("0 1");               // RTN on an empty stack
    EXPECT_EQ(s.pc, 0u);
}

TEST_F(Semantics, ReturnKeepsTwentyBitsOfAWiderSlot) {
    s.rstk.push(0xFFF81234);
    exec("0 1");
    EXPECT_EQ(s.pc, 0x81234u);
}

// --- Loads, pointer and memory transfers -----------------------------------------

TEST_F(Semantics, LoadConstantsPutTheFirstStoredDigitAtP) {
    s.p = 0;
    exec("3 1 5 A");            // LC A5
    EXPECT_EQ(s.c, 0xA5u);
    EXPECT_EQ(s.pc, CodeAt + 4);
    s.p = 14;
    s.c = 0;
    exec("3 2 1 2 3");          // nibbles 14, 15 and then 0
    EXPECT_EQ(s.c, 0x2100000000000003ull);
    s.p = 1;
    exec("8 0 8 2 4 1 2 3 4 5");   // LA 54321 from nibble 1
    EXPECT_EQ(s.a, 0x543210u);
    EXPECT_EQ(s.pc, CodeAt + 10);
}

TEST_F(Semantics, PointerArithmeticCarriesAtTwentyBits) {
    exec("1 B F F F F F");      // D0=FFFFF
    EXPECT_EQ(s.d0, 0xFFFFFu);
    exec("1 6 1");              // D0=D0+2
    EXPECT_EQ(s.d0, 0x1u);
    EXPECT_TRUE(s.carry);
    exec("1 C 0");              // D1=D1-1 from 0
    EXPECT_EQ(s.d1, 0xFFFFFu);
    EXPECT_TRUE(s.carry);
    exec("1 9 3 4");            // D0=43: two low nibbles only
    EXPECT_EQ(s.d0, 0x00043u);
    s.d1 = 0x12345;
    exec("1 E 0 0 0 9");        // D1=9000: four low nibbles
    EXPECT_EQ(s.d1, 0x19000u);
    s.a = 0xABCDE;
    exec("1 3 A");              // AD0XS swaps four nibbles
    EXPECT_EQ(s.d0, 0x0BCDEu);
    EXPECT_EQ(s.a, 0xA0043u);
}

TEST_F(Semantics, DataTransfersByFieldAndByCount) {
    s.a = 0x123456789ABCDEF0ull;
    s.d0 = 0x81000;
    exec("1 5 0 7");            // DAT0=A.W
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(m.bus.read(0x81000 + i), (s.a >> (4 * i)) & 0xF);
    s.c = 0;
    s.d1 = 0x81002;
    exec("1 5 F 4");            // C=DAT1.5
    EXPECT_EQ(s.c, 0xABCDEu);
    s.p = 3;
    s.c = 0;
    exec("1 5 6 0");            // C=DAT0.P: memory at D0 into nibble 3
    EXPECT_EQ(s.c, 0x0000u);
    s.d0 = 0x81001;
    exec("1 5 6 0");
    EXPECT_EQ(s.c, 0xF000u);
    exec("1 4 C");              // DAT0=C.B writes two nibbles
    EXPECT_EQ(m.bus.read(0x81001), 0u);
    EXPECT_EQ(m.bus.read(0x81002), 0u);
    EXPECT_EQ(m.bus.read(0x81003), 0xDu);
    EXPECT_EQ(s.pc, CodeAt + 3);
}

// --- Status, pointer and configuration -------------------------------------------

TEST_F(Semantics, StatusBitsPointerAndHardwareFlags) {
    exec("8 5 B");              // ST=1.11
    exec("8 5 E");              // ST=1.14
    EXPECT_EQ(s.st, 0x4800);
    exec("0 9");                // C=ST copies ST0-ST11
    EXPECT_EQ(s.c, 0x800u);
    exec("0 8");                // CLRST keeps ST12-ST15
    EXPECT_EQ(s.st, 0x4000);
    s.p = 15;
    exec("0 C");                // P+1 wraps with carry
    EXPECT_EQ(s.p, 0);
    EXPECT_TRUE(s.carry);
    exec("0 C");
    EXPECT_FALSE(s.carry);
    s.c = 0x0900;
    exec("8 0 F 2");            // CPEX 2
    EXPECT_EQ(s.p, 9);
    EXPECT_EQ(s.c, 0x0100u);
    exec("8 0 9");              // C+P+1
    EXPECT_EQ(s.c, 0x010Au);
    s.hst = 0xF;
    exec("8 2 5");              // HST=0 on XM and SR
    EXPECT_EQ(s.hst, 0xA);
    exec("0 0");                // RTNSXM sets XM
    EXPECT_EQ(s.hst & HstXM, HstXM);
    exec("0 5");
    EXPECT_TRUE(s.decimal);
    exec("0 4");
    EXPECT_FALSE(s.decimal);
}

TEST_F(Semantics, ScratchRegistersAndPcExchange) {
    s.a = 0x1111;
    s.c = 0x2222;
    exec("1 0 9");              // R1=C.W
    EXPECT_EQ(s.r[1], 0x2222u);
    s.c = 0;
    exec("8 1 A 0 1 9");        // C=R1.P with P = 0
    EXPECT_EQ(s.c, 0x2u);
    exec("8 1 A F 2 0");        // AR0EX.A
    EXPECT_EQ(s.r[0], 0x1111u);
    EXPECT_EQ(s.a, 0u);
    exec("1 1 5");              // A=R5.W addresses R0
    EXPECT_EQ(s.a, 0x1111u);
    s.c = 0x8F000;
    exec("8 1 B 7");            // CPCEX
    EXPECT_EQ(s.pc, 0x8F000u);
    EXPECT_EQ(s.c, CodeAt + 4);
}

TEST_F(Semantics, KeyboardLinesReachTheInRegister) {
    m.setKey(5, 0x01, true);    // the A key
    s.c = 0x020;                // OUT line 5
    exec("8 0 1");              // OUT=C
    exec("8 0 2");              // A=IN
    EXPECT_EQ(s.a & 0xFFFF, 0x01u);
    s.c = 0x001;
    exec("8 0 1");
    exec("8 0 3");              // C=IN: line 0 has no key down
    EXPECT_EQ(s.c & 0xFFFF, 0u);
    m.setOnKey(true);           // ON shows on every line
    exec("8 0 3");
    EXPECT_EQ(s.c & 0xFFFF, 0x8000u);
}

// --- Interrupts, RTI and SHUTDN ----------------------------------------------------

TEST_F(Semantics, KeyInterruptIsTakenOnlyWhenEnabledAndReturnsWithRti) {
    place(InterruptVector, "0 F");   // RTI
    m.raiseKeyInterrupt();
    exec("2 1");                     // interrupts are off: P=1 runs
    EXPECT_EQ(s.pc, CodeAt + 2);
    exec("8 0 8 0");                 // INTON; the request is still pending
    EXPECT_TRUE(s.interruptsEnabled);
    place(s.pc, "2 2");
    m.stepOne();                     // taken before the next instruction, which is RTI
    EXPECT_EQ(m.cpu.state.pc, CodeAt + 4);
    EXPECT_FALSE(s.inInterrupt);
    EXPECT_EQ(s.p, 1) << "the instruction at the interrupted address has not run yet";
    m.raiseKeyInterrupt();
    place(InterruptVector, "2 7");
    m.stepOne();                     // P=7 inside the handler
    EXPECT_TRUE(s.inInterrupt);
    EXPECT_EQ(s.p, 7);
    EXPECT_EQ(s.rstk.level(0), CodeAt + 4);
    m.raiseKeyInterrupt();           // no nesting while in the handler
    exec("0 F", 0x11);               // RTI
    EXPECT_EQ(s.pc, CodeAt + 4);
    EXPECT_FALSE(s.inInterrupt);
}

TEST_F(Semantics, RsiAsksAgainWhileAKeyIsDown) {
    s.interruptsEnabled = true;
    exec("8 0 8 1 0");               // RSI, no key
    EXPECT_FALSE(m.io.interruptRequested());
    EXPECT_EQ(s.pc, CodeAt + 5);
    m.io.setKey(1, 2, true);
    m.io.clearInterruptRequest();
    exec("8 0 8 1 0");
    EXPECT_TRUE(m.io.interruptRequested());
}

TEST_F(Semantics, ShutdnSleepsUntilAKeyGoesDown) {
    place(CodeAt, "8 0 7 2 3");      // SHUTDN; P=3
    s.pc = CodeAt;
    RunResult r = m.run(100, false);
    EXPECT_EQ(r.reason, StopReason::Asleep);
    EXPECT_EQ(r.executed, 1u);
    EXPECT_TRUE(m.cpu.asleep);
    EXPECT_EQ(m.run(100, false).executed, 0u) << "asleep: nothing runs";
    m.setKey(7, 0x08, true);
    EXPECT_FALSE(m.cpu.asleep);
    m.setKey(7, 0x08, false);
    m.stepOne();
    EXPECT_EQ(s.p, 3) << "execution goes on after SHUTDN";
}

TEST_F(Semantics, WithTheHoldAKeyStaysDownUntilTheFirmwareReadsIt) {
    m.io.setHold(true);
    // What a key scan does: drive the lines, read IN, test one bit of it.
    auto read = [&](uint16_t outLines) {
        s.c = outLines;
        exec("8 0 1");               // OUT=C
        exec("8 0 3");               // C=IN
        return uint16_t(s.c & 0xFFFF);
    };
    auto testBit = [&](int bit) {
        exec(std::string("8 0 8 B ") + "0123456789ABCDEF"[bit] + " 3 0");   // ?CBIT=1.bit
    };
    auto scan = [&](uint16_t outLines, int bit) {
        const uint16_t in = read(outLines);
        testBit(bit);
        return in;
    };
    // Shift (line 7) and A (line 5), each released at once: shift stays down
    // until the firmware looks at it, and A goes down only then.
    m.setKey(7, 0x02, true);
    m.setKey(7, 0x02, false);
    m.setKey(5, 0x01, true);
    m.setKey(5, 0x01, false);
    EXPECT_EQ(scan(0x020, 0), 0u) << "A waits behind shift";
    EXPECT_EQ(scan(0x080, 1), 0x02u) << "shift, read once";
    EXPECT_EQ(scan(0x080, 1), 0u);
    EXPECT_EQ(scan(0x020, 0), 0x01u);
    EXPECT_EQ(scan(0x020, 0), 0u);

    // A scan that reads a line for each of its keys: the probe of the
    // line's other keys leaves 1 (line 3, bit 1) down for its own test, and
    // 4 (line 3, bit 2), typed after it, comes next.
    m.setKey(3, 0x02, true);
    m.setKey(3, 0x02, false);
    m.setKey(3, 0x04, true);
    m.setKey(3, 0x04, false);
    EXPECT_EQ(scan(0x008, 0), 0x02u) << "looking for 0 is no look at 1";
    EXPECT_EQ(scan(0x008, 1), 0x02u);
    EXPECT_EQ(scan(0x008, 1), 0x04u) << "1 read once; 4 behind it";
    read(0x008);
    s.c ^= 0x1;                      // another value than IN gave
    testBit(2);
    EXPECT_EQ(scan(0x008, 2), 0x04u) << "a test of another value is no look at 4";
    EXPECT_EQ(scan(0x008, 2), 0u);

    // A program that tests IN only as a whole (it waits until no key is
    // down) reads the key after a run of reads that all showed it.
    m.setKey(5, 0x02, true);
    m.setKey(5, 0x02, false);
    int reads = 1;
    while (read(0x020) != 0 && reads < 2 * Io::UntestedReads)
        ++reads;
    EXPECT_EQ(reads, Io::UntestedReads + 1);

    // The interrupt handler's read shows a key but leaves it to the scan.
    m.setKey(3, 0x04, true);
    m.setKey(3, 0x04, false);
    s.inInterrupt = true;
    EXPECT_EQ(scan(0x008, 2), 0x04u);
    s.inInterrupt = false;
    EXPECT_EQ(scan(0x008, 2), 0x04u);
    EXPECT_EQ(scan(0x008, 2), 0u);

    // ON never waits behind a key that nothing reads; any read shows it.
    m.setKey(5, 0x01, true);
    m.setKey(5, 0x01, false);
    m.setOnKey(true);
    m.setOnKey(false);
    EXPECT_EQ(read(0x001), 0x8000u);
    EXPECT_EQ(read(0x001), 0u);

    // SHUTDN with A still unread: the firmware looks again instead of
    // sleeping; looked past twice, A is let go and the CPU sleeps.
    place(CodeAt, "8 0 7 8 0 7");    // SHUTDN; SHUTDN
    s.pc = CodeAt;
    m.stepOne();
    EXPECT_FALSE(m.cpu.asleep);
    EXPECT_EQ(s.pc, CodeAt + 3);
    m.stepOne();
    EXPECT_TRUE(m.cpu.asleep);
    m.io.setOut(0x020);
    EXPECT_EQ(m.io.in(), 0u) << "A is up";
}

TEST_F(Semantics, EmulatorOpcodesBreakAndCallServices) {
    int called = 0;
    m.services.set(5, [&](Cpu& cpu) {
        ++called;
        cpu.state.a = 0x42;
        return ServiceResult::Continue;
    });
    EXPECT_EQ(exec("8 0 8 1 1 5"), EventNone);
    EXPECT_EQ(called, 1);
    EXPECT_EQ(s.a, 0x42u);
    EXPECT_EQ(s.pc, CodeAt + 6);
    EXPECT_EQ(exec("8 0 8 1 1 9"), EventNone) << "an unregistered service does nothing";
    EXPECT_EQ(exec("8 0 8 1 3 0"), EventHardBreak);
    EXPECT_EQ(s.pc, CodeAt + 6) << "a break stops after itself";
    s.c = 3;
    exec("8 0 8 1 1 D");             // built-in: V1 := C.A
    EXPECT_EQ(m.bus.v1(), 3u);
    m.services.set(6, [](Cpu&) { return ServiceResult::Halt; });
    EXPECT_EQ(exec("8 0 8 1 1 6"), EventHardBreak);
}

TEST_F(Semantics, IndirectJumpsReadFiveNibbles) {
    place(0x81000, "5 4 3 2 1");
    s.a = 0x81000;
    exec("8 0 8 C");                 // PC=(A)
    EXPECT_EQ(s.pc, 0x12345u);
}

} // namespace
