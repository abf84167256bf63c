// What the helper library and the debugger's second back-end rely on, through
// the C functions of libquillm, with the emulator on its own thread and our
// firmware's ROM image attached as the ROM module.
#include "quillm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t Port0Size = 0x80000;
constexpr uint32_t Port1Size = 0x40000;
constexpr uint32_t CodeAt = 0x80100;   // test programs live in port 0
constexpr uint32_t InnerLoopNext = 0x02006;   // just past the firmware's D0+5
constexpr uint32_t SkipObject = 0x03019;

std::vector<uint8_t> firmwareRom() {
    std::ifstream in(STEPWELL_BIN_DIR "/rom.e28", std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Everything the handlers record, shared with the test thread.
struct Events {
    std::mutex mutex;
    std::condition_variable changed;
    std::function<void()> onBreakpoint;
    std::function<void(int32_t)> onCode;
    std::vector<const uint8_t*> frames;
    std::vector<std::pair<int32_t, uint32_t>> serial;
    int breakpoints = 0;
    std::array<int, 3> raised{};   // debugging codes 0-2 handled so far

    template <class Pred>
    bool waitFor(Pred pred) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), pred);
    }
    void changedNow() {
        changed.notify_all();
    }
};

Events& events() {
    static Events e;
    return e;
}

// The handlers count under the events' mutex. Code 0's handler takes it
// with the library's lock held, so no thread calls the library while it
// holds the events' mutex: the handlers' bodies (which do) run outside it,
// on the emulator thread one after the other, and the tests read what the
// bodies record once the counts say they ran (and registers before they
// take the mutex).
void breakpointHandler() {
    std::function<void()> body;
    {
        std::lock_guard<std::mutex> lock(events().mutex);
        body = events().onBreakpoint;
    }
    if (body)
        body();
    {
        std::lock_guard<std::mutex> lock(events().mutex);
        ++events().breakpoints;
    }
    events().changedNow();
}

QM_BOOL debuggingHandler(int32_t code) {
    std::function<void(int32_t)> body;
    {
        std::lock_guard<std::mutex> lock(events().mutex);
        body = events().onCode;
    }
    if (body)
        body(code);
    {
        std::lock_guard<std::mutex> lock(events().mutex);
        if (code >= 0 && code < 3)
            ++events().raised[size_t(code)];
    }
    events().changedNow();
    return 1;
}

void displayHandler(const uint8_t* frame, int32_t offset, int32_t stride) {
    EXPECT_EQ(offset, 0);
    EXPECT_GE(stride, 131);
    {
        std::lock_guard<std::mutex> lock(events().mutex);
        events().frames.push_back(frame);
    }
    events().changedNow();
}

void serialHandler(int32_t code, uint32_t value) {
    {
        std::lock_guard<std::mutex> lock(events().mutex);
        events().serial.emplace_back(code, value);
    }
    events().changedNow();
}

// Polls a condition of the emulator (bounded).
template <class Pred>
bool eventually(Pred pred) {
    for (int i = 0; i < 20000; ++i) {
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

uint32_t reg(int32_t index) { return QMGetRegister(index); }
uint32_t pointer() { return reg(QM_REG_STATUS) & QM_STATUS_P_MASK; }

std::vector<uint32_t> allRegisters() {
    std::vector<uint32_t> r;
    for (int32_t i = 0; i <= QM_REG_CYCLES_HI; ++i)
        r.push_back(reg(i));
    return r;
}

class QuillmContract : public ::testing::Test {
protected:
    std::vector<uint8_t> rom = firmwareRom();
    std::vector<uint8_t> port0 = std::vector<uint8_t>(Port0Size, 0);
    std::vector<uint8_t> port1 = std::vector<uint8_t>(Port1Size, 0);

    void SetUp() override {
        ASSERT_EQ(rom.size(), 0x100000u) << "build the firmware first";
        QMStop();
        QMSetMemoryModule(QM_MODULE_ROM, rom.data(), uint32_t(rom.size() - 1));
        QMSetMemoryModule(QM_MODULE_PORT0, port0.data(), Port0Size - 1);
        QMSetMemoryModule(QM_MODULE_PORT1, port1.data(), Port1Size - 1);
        QMReset();
    }
    void TearDown() override {
        QMStop();
        QMSetBreakpointHandler(nullptr);
        QMSetDebuggingHackHandler(nullptr);
        QMSetDisplayHandler(nullptr);
        QMSetSerialHandler(nullptr);
        QMConfigure(QM_CONFIG_SPEED, QM_SPEED_UNLIMITED);
        for (int32_t id : {QM_MODULE_ROM, QM_MODULE_PORT0, QM_MODULE_PORT1})
            QMSetMemoryModule(id, nullptr, 0);
        std::lock_guard<std::mutex> lock(events().mutex);
        events().onBreakpoint = nullptr;
        events().onCode = nullptr;
        events().raised = {};
        events().frames.clear();
        events().serial.clear();
        events().breakpoints = 0;
    }
    // Nibble text ("2 1 6 9 F F") into port 0 at a CPU address of port 0.
    void put(uint32_t address, const std::string& code) {
        for (char ch : code)
            if (ch != ' ')
                port0.at(address++ - 0x80000) = uint8_t(std::stoi(std::string(1, ch), nullptr, 16));
    }
    uint8_t& port0Byte(uint32_t address) { return port0.at(address - 0x80000); }
    // P=1 P=2 P=3 GOTO back: four instructions at 80100, 80102, 80104, 80106.
    void loopOfFour() { put(CodeAt, "2 1 2 2 2 3 6 9 F F"); }
    void startAt(uint32_t address) {
        QMSetRegister(QM_REG_PC, address);
        QMRun();
    }
};

TEST_F(QuillmContract, BreakpointHandlerStopsAndStepsFromInside) {
    loopOfFour();
    port0Byte(CodeAt + 4) |= QM_BREAKPOINT_MARK;
    std::vector<uint32_t> seen;
    std::thread::id handlerThread;
    events().onBreakpoint = [&] {
        if (events().breakpoints > 0)
            return;
        handlerThread = std::this_thread::get_id();
        seen = {reg(QM_REG_PC), pointer()};
        QMStep();   // the marked instruction, at once
        seen.push_back(reg(QM_REG_PC));
        seen.push_back(pointer());
        QMStop();
    };
    QMSetBreakpointHandler(breakpointHandler);
    startAt(CodeAt);
    ASSERT_TRUE(events().waitFor([] { return events().breakpoints >= 1; }));
    EXPECT_NE(handlerThread, std::this_thread::get_id()) << "the emulator's own thread";
    EXPECT_EQ(seen, (std::vector<uint32_t>{CodeAt + 4, 2, CodeAt + 6, 3}));
    EXPECT_EQ(reg(QM_REG_PC), CodeAt + 6) << "halted where the handler left it";
    EXPECT_EQ(port0Byte(CodeAt + 4), 0x12) << "the mark stays";

    // Resuming goes round the loop to the mark again.
    QMRun();
    ASSERT_TRUE(events().waitFor([] { return events().breakpoints >= 2; }));
    QMStop();
}

TEST_F(QuillmContract, AStepOntoTheNextMarkThenRunStopsThere) {
    // What the back-end's Run does at a breakpoint: one step, then run.
    loopOfFour();
    port0Byte(CodeAt + 2) |= QM_BREAKPOINT_MARK;
    port0Byte(CodeAt + 4) |= QM_BREAKPOINT_MARK;
    std::vector<uint32_t> stops;
    events().onBreakpoint = [&] {
        stops.push_back(reg(QM_REG_PC));
        QMStop();
    };
    QMSetBreakpointHandler(breakpointHandler);
    startAt(CodeAt);
    ASSERT_TRUE(events().waitFor([] { return events().breakpoints >= 1; }));
    QMStep();
    QMRun();
    ASSERT_TRUE(events().waitFor([] { return events().breakpoints >= 2; }));
    QMRun();   // resuming at the mark it stopped at runs on to the next one
    ASSERT_TRUE(events().waitFor([] { return events().breakpoints >= 3; }));
    std::lock_guard<std::mutex> lock(events().mutex);
    EXPECT_EQ(stops, (std::vector<uint32_t>{CodeAt + 2, CodeAt + 4, CodeAt + 2}));
}

TEST_F(QuillmContract, RunningOnOverAMarkWhenTheHandlerDoesNotStop) {
    loopOfFour();
    port0Byte(CodeAt + 2) |= QM_BREAKPOINT_MARK;
    QMSetBreakpointHandler(breakpointHandler);
    startAt(CodeAt);
    ASSERT_TRUE(events().waitFor([] { return events().breakpoints >= 3; })) << "hit on every round";
    QMStop();
}

TEST_F(QuillmContract, RegistersStayStillAfterStop) {
    loopOfFour();
    startAt(CodeAt);
    ASSERT_TRUE(eventually([] { return reg(QM_REG_CYCLES_LO) > 400000; }));
    QMStop();
    std::vector<uint32_t> first = allRegisters();
    std::vector<uint8_t> ram = port0;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(allRegisters(), first);
    EXPECT_TRUE(ram == port0) << "nor does RAM change";
}

TEST_F(QuillmContract, StepRunsOneInstructionAndTheLogIsOldestFirst) {
    loopOfFour();
    QMLogConfigure(1, 8);
    QMSetRegister(QM_REG_PC, CodeAt);
    for (int i = 0; i < 5; ++i)
        QMStep();
    EXPECT_EQ(reg(QM_REG_PC), CodeAt + 2);
    EXPECT_EQ(pointer(), 1u);
    std::array<uint32_t, 8> log{};
    ASSERT_EQ(QMLogRead(log.data(), 8), 8u);
    EXPECT_EQ(std::vector<uint32_t>(log.begin() + 3, log.end()),
              (std::vector<uint32_t>{CodeAt, CodeAt + 2, CodeAt + 4, CodeAt + 6, CodeAt}));
    std::array<uint32_t, 3> newest{};
    ASSERT_EQ(QMLogRead(newest.data(), 3), 3u);
    EXPECT_EQ(newest, (std::array<uint32_t, 3>{CodeAt + 4, CodeAt + 6, CodeAt}));
    std::array<uint32_t, 10> more{};
    EXPECT_EQ(QMLogRead(more.data(), 10), 8u) << "no more than are kept";
    QMLogConfigure(1, 256);
}

TEST_F(QuillmContract, SavedStateUndoesABusConfigurationAndRegisters) {
    std::array<uint8_t, 512> saved{};
    uint32_t size = QMSaveState(saved.data(), uint32_t(saved.size()));
    ASSERT_GT(size, 0u);
    ASSERT_LE(size, uint32_t(QM_STATE_MAX));
    EXPECT_EQ(QMSaveState(saved.data(), size - 1), 0u) << "too small a buffer";
    uint32_t d0 = reg(QM_REG_D0);

    // The helper library's sequence that brings port 1 to 0x80000.
    QMMemoryReset();
    for (uint32_t value : {0x100u, 0xF0000u, 0x70000u, 0xF0000u, 0x70000u, 0x80000u, 0x80000u})
        QMMemoryConfig(value);
    int32_t id = -1;
    EXPECT_EQ(QMTranslateAddress(0x80123, &id), 0x123u);
    EXPECT_EQ(id, QM_MODULE_PORT1);
    QMSetRegister(QM_REG_D0, 0x8000A);
    QMSetRegister(QM_REG_V1, 2);

    std::array<uint8_t, 512> damaged = saved;
    damaged[size / 2] ^= 1;
    EXPECT_FALSE(QMRestoreState(damaged.data(), size)) << "a damaged state is refused";
    EXPECT_FALSE(QMRestoreState(saved.data(), size - 1)) << "and a cut one";
    EXPECT_EQ(QMTranslateAddress(0x80123, &id), 0x123u);
    EXPECT_EQ(id, QM_MODULE_PORT1) << "nothing changed";

    ASSERT_TRUE(QMRestoreState(saved.data(), size));
    EXPECT_EQ(QMTranslateAddress(0x80123, &id), 0x123u);
    EXPECT_EQ(id, QM_MODULE_PORT0);
    EXPECT_EQ(QMTranslateAddress(0x40010, &id), 0x10u);
    EXPECT_EQ(id, QM_MODULE_PORT1);
    EXPECT_EQ(reg(QM_REG_D0), d0);
    EXPECT_EQ(reg(QM_REG_V1), 0u);
}

TEST_F(QuillmContract, ExecuteRoutineReturnsAtTheRoutinesReturn) {
    // GOSUB to a P=7 RTN, then P=5 RTN; the caller's loop elsewhere.
    loopOfFour();
    put(0x80200, "7 B 0 0  2 5  0 1");   // 80200 GOSUB 80210, 80204 P=5, 80206 RTN
    put(0x80210, "2 7 0 1");             // P=7, RTN
    QMSetRegister(QM_REG_PC, CodeAt + 2);
    uint32_t depth = reg(QM_REG_RSTK_INDEX);
    ASSERT_TRUE(QMExecuteRoutine(0x80200));
    EXPECT_EQ(pointer(), 5u) << "both returns ran, the routine's own last";
    EXPECT_EQ(reg(QM_REG_PC), CodeAt + 2) << "back where the caller was";
    EXPECT_EQ(reg(QM_REG_RSTK_INDEX), depth);

    // The firmware's object skipper measures a number object (10 nibbles),
    // here in port 1 brought to 0x80000 as the helper library does it.
    port1[0] = 1; port1[1] = 1; port1[2] = 9; port1[3] = 2; port1[4] = 0;   // 02911
    port1[5] = 7;
    std::array<uint8_t, 512> saved{};
    uint32_t size = QMSaveState(saved.data(), 512);
    QMMemoryReset();
    for (uint32_t value : {0x100u, 0xF0000u, 0x70000u, 0xF0000u, 0x70000u, 0x80000u, 0x80000u})
        QMMemoryConfig(value);
    QMSetRegister(QM_REG_D0, 0x80000);
    QMSetRegister(QM_REG_STATUS, 0x100);   // P = 0, as the firmware expects
    ASSERT_TRUE(QMExecuteRoutine(SkipObject));
    EXPECT_EQ(reg(QM_REG_D0), 0x8000Au);
    ASSERT_TRUE(QMRestoreState(saved.data(), size));

    put(0x80300, "6 F F F");   // GOTO itself: never returns
    EXPECT_FALSE(QMExecuteRoutine(0x80300));
}

TEST_F(QuillmContract, DebuggingCodeZeroFollowsTheInnerLoopsD0Plus5) {
    std::vector<int32_t> codes;
    std::vector<uint32_t> atZero;
    bool nibbles164 = true;
    events().onCode = [&](int32_t code) {
        codes.push_back(code);
        if (code != 0)
            return;
        uint32_t pc = reg(QM_REG_PC);
        atZero.push_back(pc);
        for (uint32_t i = 0; i < 3; ++i) {
            int32_t id = -1;
            uint32_t offset = QMTranslateAddress(pc - 3 + i, &id);
            nibbles164 = nibbles164 && id == QM_MODULE_ROM && (rom[offset] & 0xF) == "\1\6\4"[i];
        }
        if (atZero.size() == 3)
            QMStop();
    };
    // A runstream of number objects for the firmware's inner loop at 02000.
    put(0x82000, "1 1 9 2 0  7 0 0 0 0");
    for (uint32_t at = 0x81000; at < 0x81100; at += 5)
        put(at, "0 0 0 2 8");
    QMSetRegister(QM_REG_D0, 0x81000);
    QMSetRegister(QM_REG_D1, 0x90000);
    QMSetRegister(QM_REG_PC, 0x02000);
    QMSetDebuggingHackHandler(debuggingHandler);
    QMRun();
    ASSERT_TRUE(events().waitFor([] { return events().raised[0] >= 3; }));
    QMStop();
    EXPECT_EQ(reg(QM_REG_PC), InnerLoopNext) << "stopped from the handler at once";
    std::lock_guard<std::mutex> lock(events().mutex);
    EXPECT_TRUE(nibbles164);
    EXPECT_EQ(atZero, (std::vector<uint32_t>(3, InnerLoopNext)));
    for (size_t i = 0; i + 1 < codes.size(); ++i) {
        if (codes[i] == 0) {
            EXPECT_EQ(codes[i + 1], 1) << "code 1 right after code 0";
        }
    }
}

// A debugger reads the register block at every code 0 in one call: it gives
// what the single reads give, for a whole block and for a few indices.
TEST_F(QuillmContract, RegistersReadTogetherInAHandlerMatchTheSingleReads) {
    std::vector<int32_t> all(80), few = {QM_REG_PC, QM_REG_D0, QM_REG_RSTK_0 + 3};
    for (int32_t i = 0; i < 80; ++i)
        all[size_t(i)] = i;
    struct Reads {
        std::vector<uint32_t> single, together;
    } block, some;
    auto read = [](const std::vector<int32_t>& indices, Reads& r) {
        for (int32_t i : indices)
            r.single.push_back(reg(i));
        r.together.resize(indices.size());
        QMGetRegisters(indices.data(), r.together.data(), uint32_t(indices.size()));
    };
    events().onCode = [&](int32_t code) {
        if (code != 0 || !block.single.empty())
            return;
        read(all, block);
        read(few, some);
        QMStop();
    };
    put(0x82000, "1 1 9 2 0  7 0 0 0 0");
    for (uint32_t at = 0x81000; at < 0x81100; at += 5)
        put(at, "0 0 0 2 8");
    for (int32_t i = QM_REG_A_LO; i <= QM_REG_R4_HI; ++i)
        QMSetRegister(i, 0x01020304u * uint32_t(i));
    QMSetRegister(QM_REG_RSTK_INDEX, 5);
    QMSetRegister(QM_REG_RSTK_0 + 3, 0x12345);
    QMSetRegister(QM_REG_D0, 0x81000);
    QMSetRegister(QM_REG_D1, 0x90000);
    QMSetRegister(QM_REG_PC, 0x02000);
    QMSetDebuggingHackHandler(debuggingHandler);
    QMRun();
    ASSERT_TRUE(events().waitFor([] { return events().raised[0] >= 1; }));
    QMStop();
    std::lock_guard<std::mutex> lock(events().mutex);
    EXPECT_EQ(block.together, block.single);
    EXPECT_EQ(some.together, some.single);
    EXPECT_EQ(block.together[QM_REG_PC], InnerLoopNext);
}

TEST_F(QuillmContract, DebuggingCodeTwoFollowsAPushedReturnAddress) {
    // 80100 GOSUB 80110, 80104 GOTO 80100, 80110 RTN.
    put(CodeAt, "7 C 0 0  6 B F F");
    put(CodeAt + 0x10, "0 1");
    std::vector<uint32_t> at;
    events().onCode = [&](int32_t code) {
        EXPECT_EQ(code, 2);
        if (at.empty()) {
            int32_t level0 = QM_REG_RSTK_0 + int32_t(reg(QM_REG_RSTK_INDEX));
            at = {reg(QM_REG_PC), reg(level0)};
            QMStop();
        }
    };
    QMSetDebuggingHackHandler(debuggingHandler);
    startAt(CodeAt);
    ASSERT_TRUE(events().waitFor([] { return events().raised[2] >= 1; }));
    EXPECT_EQ(at, (std::vector<uint32_t>{CodeAt + 0x10, CodeAt + 4}));
}

// The debugger asks only for the codes it acts on: a code left out of the
// mask never reaches the handler, and setting a handler brings all back.
TEST_F(QuillmContract, DebuggingCodesOutsideTheMaskAreNotRaised) {
    // 80100 D0=D0+5, 80103 GOSUB 80110, 80107 GOTO 80100, 80110 RTN:
    // codes 0 and 1, then code 2, in every round.
    put(CodeAt, "1 6 4  7 9 0 0  6 8 F F");
    put(CodeAt + 0x10, "0 1");
    struct Case {
        const char* name;
        bool narrowed;   // QMSetDebuggingCodes(mask) after the handler is set
        uint32_t mask;
        std::set<int32_t> raised;
    };
    const Case cases[] = {
        {"never narrowed", false, 0, {0, 1, 2}},
        {"code 0 only", true, 1u << 0, {0}},
        {"code 2 only", true, 1u << 2, {2}},
        {"codes 0 and 1", true, 1u << 0 | 1u << 1, {0, 1}},
        {"every code", true, ~0u, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int32_t> codes;
        events().onCode = [&](int32_t code) {
            codes.push_back(code);
            if (codes.size() == 30)
                QMStop();
        };
        // A handler set anew raises every code, whatever an earlier mask said.
        QMSetDebuggingCodes(1u << 1);
        QMSetDebuggingHackHandler(debuggingHandler);
        if (c.narrowed)
            QMSetDebuggingCodes(c.mask);
        startAt(CodeAt);
        ASSERT_TRUE(events().waitFor([] {
            const auto& n = events().raised;
            return n[0] + n[1] + n[2] >= 30;
        }));
        QMStop();
        std::lock_guard<std::mutex> lock(events().mutex);
        EXPECT_EQ(std::set<int32_t>(codes.begin(), codes.end()), c.raised);
        events().onCode = nullptr;
        events().raised = {};
    }
}

// Code 0 comes once per KAL object: its handler keeps the emulator, so its
// own calls need no lock, and another thread's call waits until it returns.
TEST_F(QuillmContract, CodeZerosHandlerKeepsTheEmulatorUntilItReturns) {
    // 80100 D0=D0+5, 80103 GOTO 80100.
    put(CodeAt, "1 6 4  6 C F F");
    QMSetRegister(QM_REG_D1, 0x90000);
    std::atomic<bool> otherDone{false};
    std::thread other;
    bool handled = false, otherDoneInside = true;
    uint32_t d1Inside = 0, pcInside = 0;
    int32_t module = -1;
    events().onCode = [&](int32_t code) {
        if (code != 0 || handled)
            return;
        handled = true;
        other = std::thread([&] {
            QMSetRegister(QM_REG_D1, 0x12345);
            otherDone = true;
        });
        // Time enough for the other thread to get in, were it let in.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        otherDoneInside = otherDone;
        d1Inside = reg(QM_REG_D1);
        const int32_t ids[] = {QM_REG_PC};
        QMGetRegisters(ids, &pcInside, 1);
        QMTranslateAddress(CodeAt, &module);
        QMStop();
    };
    QMSetDebuggingHackHandler(debuggingHandler);
    startAt(CodeAt);
    ASSERT_TRUE(events().waitFor([] { return events().raised[0] >= 1; }));
    QMStop();
    other.join();
    EXPECT_TRUE(otherDone);
    EXPECT_EQ(reg(QM_REG_D1), 0x12345u);
    EXPECT_EQ(reg(QM_REG_PC), CodeAt + 3) << "stopped from the handler at once";
    std::lock_guard<std::mutex> lock(events().mutex);
    EXPECT_FALSE(otherDoneInside);
    EXPECT_EQ(d1Inside, 0x90000u);
    EXPECT_EQ(pcInside, CodeAt + 3);
    EXPECT_EQ(module, QM_MODULE_PORT0);
}

TEST_F(QuillmContract, BurstOfFramesAllHandedBackAndNoneReusedWhileOut) {
    // D1=FF000, A=A+1, DAT1=A, GOTO back: the display changes all the time.
    put(CodeAt, "1 F 0 0 0 F F  E 4  1 4 1  6 3 F F");
    QMSetDisplaySize(131, 64);
    QMSetDisplayHandler(displayHandler);
    startAt(CodeAt);
    // Nobody hands frames back: the pool runs dry and delivery pauses.
    ASSERT_TRUE(events().waitFor([] { return events().frames.size() >= 2; }));
    std::set<const uint8_t*> out;
    size_t seen = 0;
    auto takeNew = [&] {
        std::lock_guard<std::mutex> lock(events().mutex);
        for (; seen < events().frames.size(); ++seen) {
            EXPECT_TRUE(out.insert(events().frames[seen]).second) << "a frame came again while out";
        }
    };
    for (int round = 0; round < 5; ++round) {
        size_t before = seen;
        ASSERT_TRUE(events().waitFor([&] { return events().frames.size() > before; }));
        takeNew();
        // Hand back all but one, each once.
        std::vector<const uint8_t*> back(out.begin(), out.end());
        back.pop_back();
        for (const uint8_t* f : back) {
            QMDiscardFrame(f);
            out.erase(f);
        }
    }
    QMSetDisplayHandler(nullptr);
    QMStop();
    takeNew();
    EXPECT_GE(seen, 6u);
    // Contents: the calculator's 128 columns drawn, the rest light.
    const uint8_t* last = *out.begin();
    for (int y = 0; y < 64; ++y)
        for (int x = 128; x < 131; ++x)
            ASSERT_GT(last[y * 256 + x], 128) << x << "," << y;
    for (const uint8_t* f : out)
        QMDiscardFrame(f);
    QMDiscardFrame(last);   // a second hand-back is ignored
}

TEST_F(QuillmContract, AnnunciatorsAndWritesKeepTheirMarks) {
    port0Byte(0xFF800) = 0x5 | QM_BREAKPOINT_MARK;
    port0Byte(0xFF801) = 0x2;
    EXPECT_EQ(QMGetAnnunciators(), 0x25u);

    // D1=81000, DAT1=A (five nibbles) onto marked nibbles, then GOTO itself.
    put(CodeAt, "1 F 0 0 0 1 8  1 4 1  6 F F F");
    for (uint32_t a = 0x81000; a < 0x81005; ++a)
        port0Byte(a) = QM_BREAKPOINT_MARK | 0xF;
    QMSetRegister(QM_REG_A_LO, 0x54321);
    QMSetRegister(QM_REG_PC, CodeAt);
    QMStep();
    QMStep();
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(port0Byte(0x81000 + i), QM_BREAKPOINT_MARK | (i + 1)) << i;
}

TEST_F(QuillmContract, TheFirmwareSleepsUntilAKeyWakesIt) {
    constexpr uint32_t Asleep = 0x0497F;
    QMRun();
    ASSERT_TRUE(eventually([] { return reg(QM_REG_PC) == Asleep; })) << "booted and idle";
    uint32_t cycles = reg(QM_REG_CYCLES_LO);
    QMPressKey(0, 15);   // ON
    EXPECT_TRUE(eventually([&] { return reg(QM_REG_CYCLES_LO) != cycles; })) << "awake";
    QMReleaseKey(0, 15);
    EXPECT_TRUE(eventually([] { return reg(QM_REG_PC) == Asleep; })) << "and asleep again";
}

TEST_F(QuillmContract, KeysTypedWhileTheThreadGetsNoTimeAllArriveInOrder) {
    // The idle loop reads left shift (OUT line 7, IN bit 1) and P (1, 6) and
    // keeps the shift in a RAM flag; any other key (A at 5, 0) it looks past
    // and the flag goes. Each row types its keys, every press released at
    // once, while the emulator is stopped: as a thread starved on a loaded
    // machine, the firmware gets no time while any key is down.
    constexpr uint32_t Asleep = 0x0497F, ShiftFlag = 0x80833;
    struct Key {
        int32_t line, bit;
    };
    constexpr Key Shift{7, 1}, A{5, 0};
    struct Row {
        const char* what;
        std::vector<Key> keys;
        uint8_t shiftFlag;
    } rows[] = {
        {"shift", {Shift}, 1},
        {"shift then a key the firmware does not read", {Shift, A}, 0},
        {"and shift again: nothing stuck behind that key", {Shift}, 1},
        {"shift twice", {Shift, Shift}, 1},
    };
    QMRun();
    ASSERT_TRUE(eventually([] { return reg(QM_REG_PC) == Asleep; })) << "booted and idle";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        QMStop();
        port0Byte(ShiftFlag) = 0xF;   // neither 0 nor 1: only the firmware's write counts
        const uint32_t cycles = reg(QM_REG_CYCLES_LO);
        for (Key key : row.keys) {
            QMPressKey(key.line, key.bit);
            QMReleaseKey(key.line, key.bit);
        }
        EXPECT_TRUE(QMKeysWaiting()) << "unread while stopped";
        QMRun();
        // Asleep: just past SHUTDN, and the clock stands still (the wake
        // code begins at the same address).
        ASSERT_TRUE(eventually([&] {
            const uint32_t now = reg(QM_REG_CYCLES_LO);
            if (now == cycles || reg(QM_REG_PC) != Asleep)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return reg(QM_REG_CYCLES_LO) == now;
        })) << "woken and asleep again";
        EXPECT_EQ(port0Byte(ShiftFlag), row.shiftFlag);
        EXPECT_FALSE(QMKeysWaiting()) << "read, or let go when looked past";
    }
}

TEST_F(QuillmContract, SerialPortReportsItsNumberAndCarriesBytesBothWays) {
    QMSetSerialHandler(serialHandler);
    {
        std::lock_guard<std::mutex> lock(events().mutex);
        ASSERT_EQ(events().serial.size(), 1u) << "the port number at once";
        EXPECT_EQ(events().serial[0].first, QM_SERIAL_PORT);
    }
    int32_t port = int32_t(events().serial[0].second);
    EXPECT_FALSE(QMSerialSendByte(port + 1, 0x41));
    EXPECT_TRUE(QMSerialSendByte(port, 0x41));
    EXPECT_FALSE(QMSerialSendByte(port, 0x42)) << "the receiver is full";
    // Receive into C.B, send A.B, then GOTO itself.
    put(CodeAt, "8 0 8 1 1 C  8 0 8 1 1 B  6 F F F");
    QMSetRegister(QM_REG_A_LO, 0x99);
    startAt(CodeAt);
    ASSERT_TRUE(events().waitFor([] { return events().serial.size() >= 3; }));
    QMStop();
    EXPECT_EQ(reg(QM_REG_C_LO) & 0xFF, 0x41u);
    std::lock_guard<std::mutex> lock(events().mutex);
    EXPECT_EQ(events().serial[1], std::make_pair(int32_t(QM_SERIAL_READY), 0u)) << "the byte was taken";
    EXPECT_EQ(events().serial[2], std::make_pair(int32_t(QM_SERIAL_SENT), 0x99u));
}

TEST_F(QuillmContract, ConfigureTakesSpeedAndModelOnly) {
    struct Case { int32_t id; uint32_t value; QM_BOOL accepted; };
    for (Case c : {Case{QM_CONFIG_SPEED, 0, 0}, Case{QM_CONFIG_SPEED, 1216, 1},
                   Case{QM_CONFIG_SPEED, QM_SPEED_UNLIMITED, 1}, Case{QM_CONFIG_MODEL, 0, 1},
                   Case{QM_CONFIG_MODEL, 1, 1}, Case{QM_CONFIG_MODEL, 2, 0}, Case{3, 1, 0}})
        EXPECT_EQ(QMConfigure(c.id, c.value), c.accepted) << c.id << " " << c.value;
    // A slow emulator runs, and stops at once.
    loopOfFour();
    QMConfigure(QM_CONFIG_SPEED, 1216);
    startAt(CodeAt);
    EXPECT_TRUE(eventually([] { return reg(QM_REG_CYCLES_LO) > 4000; }));
    QMStop();
    uint32_t cycles = reg(QM_REG_CYCLES_LO);
    EXPECT_EQ(reg(QM_REG_CYCLES_LO), cycles);
}

TEST_F(QuillmContract, TranslatingWhileTheCpuRunsAndTheBanksChange) {
    loopOfFour();
    QMSetRegister(QM_REG_V1, 1);
    startAt(CodeAt);
    std::atomic<bool> done{false};
    std::thread banks([&] {
        for (uint32_t i = 0; !done.load(); ++i)
            QMSetRegister(QM_REG_V1, (i & 1) ? 7 : 1);   // bank 7 lies past the image
    });
    int wrong = 0;
    for (int i = 0; i < 20000; ++i) {
        int32_t id = -1;
        uint32_t offset = QMTranslateAddress(0x00123, &id);
        wrong += (id == QM_MODULE_ROM && offset == 0x40123) || (id == QM_MODULE_ROM_GAP && offset == 0x1C0123) ? 0 : 1;
    }
    done = true;
    banks.join();
    // Waited for, not sampled: on a loaded machine the loop above may end
    // before the emulator's thread is first scheduled.
    EXPECT_TRUE(eventually([] { return reg(QM_REG_CYCLES_LO) > 0; })) << "the CPU runs meanwhile";
    QMStop();
    EXPECT_EQ(wrong, 0) << "always one bank or the other";
}

TEST_F(QuillmContract, TranslateFollowsModulesBanksAndImages) {
    struct Case { uint32_t address; int32_t id; uint32_t offset; };
    auto check = [](std::initializer_list<Case> cases) {
        for (Case c : cases) {
            int32_t id = -1;
            uint32_t offset = QMTranslateAddress(c.address, &id);
            EXPECT_EQ(id, c.id) << std::hex << c.address;
            EXPECT_EQ(offset, c.offset) << std::hex << c.address;
        }
    };
    check({{0x00123, QM_MODULE_ROM, 0x00123}, {0x40010, QM_MODULE_PORT1, 0x10},
           {0x80000, QM_MODULE_PORT0, 0}, {0xFF000, QM_MODULE_PORT0, 0x7F000}});
    QMSetRegister(QM_REG_V1, 3);
    QMSetRegister(QM_REG_V2, 4);
    QMSetMemoryModule(QM_MODULE_PORT1, nullptr, 0);
    check({{0x00123, QM_MODULE_ROM, 0xC0123}, {0x40010, QM_MODULE_ROM_GAP, 0x100010}});
    QMSetMemoryModule(QM_MODULE_PORT1, port1.data(), 0x1234);   // not a mask: refused
    check({{0x40010, QM_MODULE_ROM_GAP, 0x100010}});
}

} // namespace
