// The contract the debugger's back-end relies on, through the C functions,
// with the emulator on its own thread.
#include "LumoHarness.h"
#include "lumo_debug.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <unistd.h>
#include <utility>

using namespace lumo_test;

namespace {

// Tests the debugger-facing C functions of the emulator against a small ROM whose loops have known
// addresses and P values, so a PC or P value shows how far execution got. A fixture test creates
// the emulator, halted at a chosen address or running, sends it requests, and waits on the shared
// recorder for the callbacks made on the emulator thread. State is checked after a notification or
// after bounded polling, because requests are carried out on that other thread. A test's callback
// action runs before its notification is recorded, so a recorded notification means the action has
// finished. The last test creates and destroys emulators itself to cover failed starts and saved
// RAM.
constexpr uint32_t Bank = 0x40000;

// The ROM image every test runs:
//   00000  P=1  P=2  P=3  GOTO 00000         (a loop of four)
//   0000F  ST=1.3  RTI                        (the key interrupt handler)
//   00100  D0=D0+5  P=4  P=5  GOTO 00100      (an inner loop)
//   00200  GOVLNG 40010
//   00300  INTON  SHUTDN  P=9  GOTO itself
//   00400  hard break  P=10  GOTO itself
//   bank 2, offset 10: P=7  GOTO back to the P=7
std::vector<uint8_t> testRom() {
    // One byte holds one nibble, so four banks of 0x40000 make 0x100000 entries. Places not
    // written below stay zero.
    std::vector<uint8_t> rom(4 * Bank, 0);
    // Numbers are stored low nibble first. The GOTO at 00006 holds 9 F F, which is FF9 or -7,
    // counted from the displacement's own address 00007, so it lands on 00000.
    put(rom, 0x00000, "2 1 2 2 2 3 6 9 F F");
    put(rom, 0x0000F, "8 5 3 0 F");
    // The constant in D0=D0+5 is stored less one, hence the 4. The instructions start at 00100,
    // 00103, 00105 and 00107, addresses that the KAL tests rely on.
    put(rom, 0x00100, "1 6 4 2 4 2 5 6 8 F F");
    put(rom, 0x00200, "8 D 0 1 0 0 4");
    put(rom, 0x00300, "8 0 8 0 8 0 7 2 9 6 F F F");
    // The hard break is six nibbles long, so P=10 starts at 00406, where its test expects the
    // halt.
    put(rom, 0x00400, "8 0 8 1 3 0 2 A 6 F F F");
    // The GOTO at offset 12 is relative (FFD is -3, from 13 back to 10), so this loop works at
    // whichever address the bank is mapped.
    put(rom, 2 * Bank + 0x10, "2 7 6 D F F");
    return rom;
}

uint32_t pc() { return EmuGetRegister(LUMO_REG_PC); }
// P sits in the lowest bits of the status register, so masking is enough and no shift is needed.
uint32_t pointer() { return EmuGetRegister(LUMO_REG_STATUS) & LUMO_STATUS_P_MASK; }

// Polls a condition of the emulator (bounded).
template <class Pred>
bool eventually(Pred pred) {
    // 20000 sleeps of 1 ms give at least 20 seconds, in line with the recorder's own limit. The
    // predicate runs on the test thread while the emulator may be running, so it should only read
    // state.
    for (int i = 0; i < 20000; ++i) {
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

class LumoContract : public ::testing::Test {
protected:
    // The emulator is given a pointer to this array in start() and fills it for EmuGetLastInstr,
    // so it must outlive the emulator. As a fixture member it does, because TearDown destroys the
    // emulator first.
    std::array<uint32_t, LUMO_HISTORY_SIZE> history{};

    // The address is used only for a halted start; a running start ignores it, since the emulator
    // would already be executing when PC was written.
    void start(bool halted, uint32_t at = 0) {
        ASSERT_TRUE(createEmulator(testRom(), halted, history.data()));
        if (halted)
            EmuSetRegister(LUMO_REG_PC, at);
    }
    // Some tests call this, or EmuDestroy, themselves, and the framework then calls it once more,
    // so it has to work with no emulator left. The start-halted switch is set apart from any one
    // emulator and is put back so that a later test does not inherit it.
    void TearDown() override {
        EmuDestroy();
        LumoTestSetStartHalted(0);
    }
    // Whatever the emulator does next, it has halted and said so.
    void stopAndWait() {
        // The count is taken before the stop is requested. Taken afterwards, it could already
        // include this stop's notification, and the wait would be for one that never comes.
        size_t before = recorder().count();
        EmuStop();
        ASSERT_TRUE(recorder().waitForNotifications(before + 1));
    }
};

TEST_F(LumoContract, StopFromAnotherThreadHaltsAndNotifiesOnTheEmulatorThread) {
    start(false);
    // Waiting for a large count proves the emulator is really running freely before the stop is
    // sent.
    ASSERT_TRUE(eventually([] { return LumoTestInstructionCount() > 100000; }));
    std::thread::id stopper;
    std::thread t([&] {
        stopper = std::this_thread::get_id();
        EmuStop();
    });
    t.join();
    ASSERT_TRUE(recorder().waitForNotifications(1));
    EXPECT_EQ(recorder().notifications[0], 0);
    EXPECT_NE(recorder().threads[0], std::this_thread::get_id());
    EXPECT_NE(recorder().threads[0], stopper);
    EXPECT_FALSE(LumoTestIsRunning());
    // The loop's instructions start at 0, 2, 4 and 6, so a halt between instructions leaves PC at
    // one of these.
    EXPECT_LE(pc(), 6u);
    uint64_t executed = LumoTestInstructionCount();
    // The instruction count is read before this second stop, so equal counts afterwards show that
    // the stop notified without executing anything.
    stopAndWait();   // a stop while halted notifies again
    EXPECT_EQ(recorder().notifications.size(), 2u);
    EXPECT_EQ(LumoTestInstructionCount(), executed) << "it stayed halted";
}

TEST_F(LumoContract, StepOutsideTheCallbackRunsOneInstructionAndNotifies) {
    start(true, 0);
    EmuStep();
    ASSERT_TRUE(recorder().waitForNotifications(1));
    EXPECT_EQ(recorder().notifications[0], 0);
    EXPECT_EQ(pc(), 2u);
    EXPECT_EQ(pointer(), 1u);
    EmuStep();
    ASSERT_TRUE(recorder().waitForNotifications(2));
    EXPECT_EQ(pc(), 4u);
    // The history array is refreshed by this call, with the newest entry last. After two steps,
    // entry 254 is the first instruction (0) and entry 255 the second (2); PC is already at 4.
    EmuGetLastInstr(nullptr);
    EXPECT_EQ(history[254], 0u);
    EXPECT_EQ(history[255], 2u);
}

TEST_F(LumoContract, StepWhileRunningHaltsAndNotifies) {
    start(false);
    ASSERT_TRUE(eventually([] { return LumoTestInstructionCount() > 1000; }));
    EmuStep();
    ASSERT_TRUE(recorder().waitForNotifications(1));
    EXPECT_EQ(recorder().notifications[0], 0);
    EXPECT_FALSE(LumoTestIsRunning());
}

TEST_F(LumoContract, StepsAskedForRightAfterAStopAreAllCarriedOut) {
    // While the emulator thread is still busy with a stop (inside its
    // notification), another thread asks for a stop and then two steps, as a
    // debugger's Stop and Step in a row: the stop and each step are carried
    // out, in order, and notify.
    start(true, 0);
    bool asked = false;
    {
        // The callback copies the action under this same mutex, so it must be held while the
        // action is replaced. The copy then runs without the lock.
        std::lock_guard<std::mutex> lock(recorder().mutex);
        recorder().duringNotify = [&](int) {
            // Only the first notification sends the requests. Without this guard, each later
            // notification would add another stop and two steps, and the count would never settle.
            if (std::exchange(asked, true))
                return;
            // Joining inside the callback keeps the emulator thread in its notification until all
            // three requests have been made. It must be a separate thread, because a step called
            // on the emulator thread inside the callback runs at once without notifying.
            std::thread([] {
                EmuStop();
                EmuStep();
                EmuStep();
            }).join();
        };
    }
    stopAndWait();
    ASSERT_TRUE(recorder().waitForNotifications(4)) << "the first stop, the second, two steps";
    EXPECT_EQ(pc(), 4u) << "two instructions of the loop from 00000";
    EXPECT_EQ(pointer(), 2u);
    EXPECT_FALSE(LumoTestIsRunning());
    std::lock_guard<std::mutex> lock(recorder().mutex);
    // The action refers to the local flag, and the emulator lives on until TearDown, so the action
    // is removed before the flag goes out of scope.
    recorder().duringNotify = nullptr;
}

TEST_F(LumoContract, RunAndStopAskedForRightAfterEachOtherTakeEffectInThatOrder) {
    // While the emulator thread is inside a stop's notification, another
    // thread asks for a run and a stop in either order (the debugger's Stop
    // then Run, or Run then Stop): each stop notifies once, and the last
    // request decides whether the emulator runs afterwards. Inside the
    // notification of the second stop, LumoRunWaiting tells whether a run
    // waits behind it.
    struct Case {
        const char* what;
        bool stopFirst;
        bool runs;
    } cases[] = {{"stop, then run", true, true}, {"run, then stop", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start(true, 0);
        int seen = 0;
        std::vector<int> runWaiting;
        {
            std::lock_guard<std::mutex> lock(recorder().mutex);
            recorder().duringNotify = [&](int) {
                // Recorded before the guard below, so both stops leave a value: the first sees no
                // run waiting, the second sees one only if the run was requested after it.
                runWaiting.push_back(LumoRunWaiting());
                if (seen++ > 0)
                    return;
                std::thread([&] {
                    if (c.stopFirst) {
                        EmuStop();
                        EmuRun();
                    } else {
                        EmuRun();
                        EmuStop();
                    }
                }).join();
            };
        }
        stopAndWait();
        ASSERT_TRUE(recorder().waitForNotifications(2)) << "the first stop, the second";
        // Both cases reach two notifications, so the difference shows only afterwards: the last
        // request either sets the loop running or leaves the emulator halted.
        if (c.runs)
            EXPECT_TRUE(eventually([] { return LumoTestInstructionCount() > 1000 && LumoTestIsRunning(); }));
        else
            EXPECT_FALSE(LumoTestIsRunning());
        {
            // Cleared before the final stop, so that this stop adds no third entry to the list
            // compared below.
            std::lock_guard<std::mutex> lock(recorder().mutex);
            recorder().duringNotify = nullptr;
        }
        stopAndWait();   // halted again: nothing else comes
        // Two stops from the exchange plus the final one make three. A run adds none, and a stop
        // notified twice would raise the count.
        EXPECT_EQ(recorder().count(), 3u) << "one notification for each stop";
        EXPECT_EQ(runWaiting, std::vector<int>({0, c.runs})) << "seen inside the first and the second stop";
        // Each case needs a fresh emulator; the next start() also clears the recorder, so the
        // counts begin at zero again.
        TearDown();
    }
}

TEST_F(LumoContract, StepInsideTheCallbackRunsAtOnceWithoutNotifying) {
    start(true, 0);
    std::vector<uint32_t> seen;
    std::atomic<bool> first{true};
    recorder().duringNotify = [&](int) {
        // The exchange returns true just once, so the later stop does no stepping and PC stays at
        // 6.
        if (!first.exchange(false))
            return;
        for (int i = 0; i < 3; ++i) {
            EmuStep();
            seen.push_back(pc());
        }
    };
    EmuStop();
    ASSERT_TRUE(recorder().waitForNotifications(1));
    // A second stop is sent so that any notification wrongly caused by the three steps would have
    // been recorded ahead of it and push the count above two.
    stopAndWait();
    EXPECT_EQ(seen, (std::vector<uint32_t>{2, 4, 6}));
    EXPECT_EQ(recorder().count(), 2u) << "only the two stops notified";
    EXPECT_EQ(pc(), 6u);
}

TEST_F(LumoContract, RunInsideTheCallbackResumesWhenItReturns) {
    start(true, 0);
    std::atomic<bool> first{true};
    recorder().duringNotify = [&](int) {
        if (first.exchange(false)) {
            EmuRun();
            // A run requested here only takes effect later, unlike a step, which is carried out
            // before the call returns.
            EXPECT_FALSE(LumoTestIsRunning()) << "not before the callback returns";
        }
    };
    EmuStop();
    ASSERT_TRUE(recorder().waitForNotifications(1));
    EXPECT_TRUE(eventually([] { return LumoTestInstructionCount() > 1000; }));
    stopAndWait();
}

TEST_F(LumoContract, RunToABreakpointAndResumeOnIt) {
    start(true, 0);
    EmuSetBreakpoint(0x00004, LUMO_BREAK_CPU);
    EmuRun();
    ASSERT_TRUE(recorder().waitForNotifications(1));
    EXPECT_EQ(recorder().notifications[0], 0);
    EXPECT_EQ(pc(), 4u);
    EXPECT_EQ(pointer(), 2u) << "the instruction at the breakpoint has not run";
    EmuRun();   // resuming on the breakpoint runs it and goes once round
    ASSERT_TRUE(recorder().waitForNotifications(2));
    EXPECT_EQ(pc(), 4u);
    // Between the two halts the loop ran 4, 6, 0 and 2, which are the last four entries. The
    // leading 4 proves that resuming executed the instruction under the breakpoint instead of
    // halting on it again.
    EmuGetLastInstr(nullptr);
    EXPECT_EQ(history[252], 4u);
    EXPECT_EQ(history[253], 6u);
    EXPECT_EQ(history[254], 0u);
    EXPECT_EQ(history[255], 2u);
    EmuClearBreakpoint(0x00004, LUMO_BREAK_CPU);
    EmuClearBreakpoint(0x00004, LUMO_BREAK_CPU);   // harmless
    EmuRun();
    EXPECT_TRUE(eventually([] { return LumoTestInstructionCount() > 1000; }));
    stopAndWait();
}

TEST_F(LumoContract, RomBreakpointsFollowTheBankThroughV1AndV2) {
    start(true, 0x00200);
    // V2 selects the bank seen from 40000 up. A ROM breakpoint is a place in the image, here 2 *
    // 40000 + 10 = 80010, and with bank 2 mapped there it is met at PC 40010.
    EmuSetRegister(LUMO_REG_V2, 2);
    EmuSetBreakpoint(2 * Bank + 0x10, LUMO_BREAK_ROM);
    EmuRun();
    ASSERT_TRUE(recorder().waitForNotifications(1));
    EXPECT_EQ(pc(), 0x40010u);
    // Bank 2 now moves to the low window through V1 and leaves the upper one. The breakpoint is
    // unchanged, yet it is met at PC 00010 after the one GOTO at 00012.
    EmuSetRegister(LUMO_REG_V1, 2);
    EmuSetRegister(LUMO_REG_V2, 1);
    EmuSetRegister(LUMO_REG_PC, 0x00012);   // the GOTO back to the P=7
    EmuRun();
    ASSERT_TRUE(recorder().waitForNotifications(2));
    EXPECT_EQ(pc(), 0x00010u);
    uint32_t size = 0;
    const uint8_t* rom = EmuGetRom(&size);
    ASSERT_EQ(size, 4 * Bank);
    EXPECT_EQ(rom[2 * Bank + 0x10], 2);
    EXPECT_EQ(rom[2 * Bank + 0x11], 7);
}

TEST_F(LumoContract, HardBreakHaltsAfterItselfLikeABreakpoint) {
    start(true, 0x00400);
    EmuRun();
    ASSERT_TRUE(recorder().waitForNotifications(1));
    EXPECT_EQ(recorder().notifications[0], 0);
    // PC is already past the six-nibble break, so the next run goes on to P=10 and does not meet
    // the break again.
    EXPECT_EQ(pc(), 0x00406u);
    EmuRun();
    EXPECT_TRUE(eventually([] { return pointer() == 10; }));
    stopAndWait();
}

TEST_F(LumoContract, KalNotificationHasTheD0AdvanceAtHistoryEntry253) {
    start(true, 0x00100);
    EmuSetRegister(LUMO_REG_D0, 0x81000);
    std::vector<uint32_t> entries;
    std::vector<uint8_t> nibbles;
    uint32_t d0 = 0;
    recorder().duringNotify = [&](int kal) {
        // Keeps the readings of the first KAL notification; the second run further down notifies
        // again and must not overwrite them.
        if (!kal || !entries.empty())
            return;
        uint32_t n = 0;
        EmuGetLastInstr(&n);
        entries.assign(history.begin(), history.end());
        for (uint32_t i = 0; i < 3; ++i) {
            uint8_t x = 0;
            // The entry is masked to a 20-bit address before it is used to read memory. The three
            // nibbles there, 1 6 4, identify the instruction as D0=D0+5.
            EmuGetMem((history[253] & 0xFFFFF) + i, &x);
            nibbles.push_back(x);
        }
        d0 = EmuGetRegister(LUMO_REG_D0);
    };
    EmuRun();
    ASSERT_TRUE(recorder().waitForNotifications(1));
    EXPECT_EQ(recorder().notifications[0], 1);
    ASSERT_EQ(entries.size(), 256u);
    // The halt comes two instructions after the D0 advance, so entry 255 is P=5, entry 254 is P=4
    // and entry 253 is D0=D0+5 at 00100.
    EXPECT_EQ(entries[253], 0x00100u);
    EXPECT_EQ(nibbles, (std::vector<uint8_t>{1, 6, 4}));
    EXPECT_EQ(d0, 0x81005u);
    EXPECT_FALSE(LumoTestIsRunning()) << "halted until told to run";
    EmuRun();
    ASSERT_TRUE(recorder().waitForNotifications(2));
    EXPECT_EQ(recorder().notifications[1], 1);
    // One more round of the loop adds another 5: 81000, 81005, 8100A.
    EXPECT_EQ(EmuGetRegister(LUMO_REG_D0), 0x8100Au);
}

// The KAL halt lands on the instruction two after D0=D0+5 before any
// breakpoint there was looked at: a run from it (as a debugger resumes at
// every KAL notification) stops at that breakpoint, CPU or ROM alike.
TEST_F(LumoContract, ARunFromAKalHaltStopsAtTheBreakpointItHaltedOn) {
    for (const uint32_t kind : {LUMO_BREAK_CPU, LUMO_BREAK_ROM}) {
        SCOPED_TRACE(kind);
        start(true, 0x00100);
        EmuSetBreakpoint(0x00107, kind);   // the GOTO after P=4 P=5
        recorder().duringNotify = [](int kal) {
            // Resumes only from the KAL halt. The breakpoint's notification carries 0, so the
            // emulator stays there for the checks below.
            if (kal)
                EmuRun();
        };
        EmuRun();
        ASSERT_TRUE(recorder().waitForNotifications(2));
        EXPECT_EQ(recorder().notifications[0], 1);
        EXPECT_EQ(recorder().notifications[1], 0) << "the breakpoint, not the next KAL halt";
        EXPECT_EQ(pc(), 0x00107u);
        EXPECT_EQ(pointer(), 5u);
        TearDown();
    }
}

// What a debugger reads at every KAL notification, read in one call each:
// the same as the single reads give.
TEST_F(LumoContract, OneCallReadsGiveWhatSingleReadsGiveAtAKalNotification) {
    start(true, 0x00100);
    // Each register gets a different value (id 4 becomes 04080C10), so a block read that swapped
    // or shifted registers would show.
    for (int id = 4; id <= 21; ++id)
        EmuSetRegister(id, 0x01020304u * uint32_t(id));
    EmuSetRegister(LUMO_REG_D0, 0x81000);
    EmuSetRegister(LUMO_REG_D1, 0x8F000);
    EmuSetRegister(LUMO_REG_STATUS, 0xA5A50000u | LUMO_STATUS_CARRY | LUMO_STATUS_HST_SB | 5);
    EmuSetRegister(LUMO_REG_V2, 3);
    EmuSetRegister(LUMO_REG_RSTK_PTR, 6);
    for (int i = 0; i < 8; ++i)
        EmuSetRegister(LUMO_REG_RSTK_0 + i, 0x80000u + uint32_t(i) * 0x111u);
    EmuSetRegister(LUMO_REG_CYCLES_HI, 7);
    std::vector<int32_t> ids(80);
    for (int id = 0; id < 80; ++id)
        ids[size_t(id)] = id;
    struct Reads {
        std::vector<uint32_t> registers, history;
        std::vector<uint8_t> memory;
    } single, together;
    recorder().duringNotify = [&](int kal) {
        // The halted emulator thread makes both sets of reads within one callback, so no
        // instruction runs between them and any difference comes from the reads themselves.
        if (!kal || !single.registers.empty())
            return;
        for (int32_t id : ids)
            single.registers.push_back(EmuGetRegister(id));
        together.registers.resize(ids.size());
        LumoGetRegisters(ids.data(), together.registers.data(), uint32_t(ids.size()));
        uint32_t n = 0;
        EmuGetLastInstr(&n);
        single.history.assign(history.begin(), history.end());
        for (uint32_t i = 0; i <= LUMO_HISTORY_SIZE; ++i)   // one past the end reads 0
            together.history.push_back(LumoGetLastInstrEntry(i));
        // Matches the extra entry read at index 256, which must give 0.
        single.history.push_back(0);
        // The block starts four nibbles before the D0 instruction, so index 4 is address 00100 and
        // holds its first nibble, 1.
        for (uint32_t i = 0; i < 16; ++i) {
            uint8_t x = 0;
            EmuGetMem(0x000FC + i, &x);
            single.memory.push_back(x);
        }
        together.memory.resize(16);
        LumoGetMemBlock(0x000FC, together.memory.data(), 16);
    };
    EmuRun();
    ASSERT_TRUE(recorder().waitForNotifications(1));
    EXPECT_EQ(together.registers, single.registers);
    EXPECT_EQ(together.history, single.history);
    EXPECT_EQ(together.history[253], 0x00100u);
    EXPECT_EQ(together.memory, single.memory);
    EXPECT_EQ(together.memory[4], 1) << "the D0=D0+5 at 00100";
}

TEST_F(LumoContract, ClosingTheWindowCallsCloseOnceAndNothingAfterIt) {
    start(false);
    LumoTestCloseWindow();
    ASSERT_TRUE(recorder().waitFor([] { return recorder().closes == 1; }));
    // No notification has been recorded, so the first thread entry belongs to the close callback.
    EXPECT_NE(recorder().threads[0], std::this_thread::get_id());
    EmuSetBreakpoint(0x00002, LUMO_BREAK_CPU);
    EmuStop();
    EmuStep();
    EmuRun();
    LumoTestCloseWindow();
    // The callback counts are checked only after this join; checked earlier, a late callback could
    // be missed.
    EmuDestroy();   // joins the emulator thread: anything pending has come by now
    EXPECT_EQ(recorder().closes, 1);
    EXPECT_EQ(recorder().count(), 0u);
}

TEST_F(LumoContract, ReadingAndWritingBackEveryRegisterChangesNothing) {
    start(true, 0x00004);
    for (int id = 4; id <= 21; ++id)
        EmuSetRegister(id, 0x01020304u * uint32_t(id));
    EmuSetRegister(LUMO_REG_D0, 0x81234);
    EmuSetRegister(LUMO_REG_D1, 0xFEDCB);
    EmuSetRegister(LUMO_REG_V2, 3);
    // P=5, HST=SB, carry, in an interrupt (bit 10 clear), interrupts on, ST 0xA5A5
    EmuSetRegister(LUMO_REG_STATUS, 0xA5A50000u | LUMO_STATUS_CARRY | LUMO_STATUS_INT_ENABLE |
                                        LUMO_STATUS_HST_SB | 5);
    EmuSetRegister(LUMO_REG_RSTK_PTR, 6);
    for (int i = 0; i < 8; ++i)
        EmuSetRegister(LUMO_REG_RSTK_0 + i, 0xC0000000u + uint32_t(i) * 0x11111u);
    EmuSetRegister(LUMO_REG_CYCLES_HI, 7);

    std::vector<uint32_t> before;
    // Ids 0 to 79 are all captured while the emulator is halted, so any later change must come
    // from the writes.
    for (int id = 0; id < 80; ++id)
        before.push_back(EmuGetRegister(id));

    // The back-end's read of a register block ...
    std::array<uint64_t, 9> wide{};
    // Ids 4 to 21 form nine 64-bit values, with the low half at the even id and the high half at
    // the next odd one.
    for (int i = 0; i < 9; ++i)
        wide[size_t(i)] = EmuGetRegister(4 + 2 * i) | (uint64_t(EmuGetRegister(5 + 2 * i)) << 32);
    uint32_t d0 = EmuGetRegister(1), d1 = EmuGetRegister(2), pcValue = EmuGetRegister(0);
    uint32_t status = EmuGetRegister(28);
    bool carry = status & 0x200, inInterrupt = !(status & 0x400), decimal = status & 0x100;
    uint32_t v1 = EmuGetRegister(31), v2 = EmuGetRegister(32);
    std::array<uint32_t, 8> rstk{};
    uint32_t r = EmuGetRegister(63);
    // The stack is read starting from its pointer and wraps at eight: with a pointer of 6 the
    // order is slots 6, 7, 0 up to 5.
    for (uint32_t l = 0; l < 8; ++l)
        rstk[l] = EmuGetRegister(int(64 + ((r + l) & 7)));

    // ... written back in its order.
    for (int i = 0; i < 9; ++i)
        EmuSetRegister(4 + 2 * i, uint32_t(wide[size_t(i)]));
    for (int i = 0; i < 9; ++i)
        EmuSetRegister(5 + 2 * i, uint32_t(wide[size_t(i)] >> 32));
    EmuSetRegister(1, d0);
    EmuSetRegister(2, d1);
    EmuSetRegister(0, pcValue);
    EmuSetRegister(31, v1);
    EmuSetRegister(32, v2);
    // The status is rebuilt from its separate parts. Bit 10 is stored inverted, set when not in an
    // interrupt, and bit 11 is taken from the register as it stands now.
    uint32_t newStatus = (status & 0xFFFF0000u) | (status & 0xF0) | (status & 0xF) | (carry ? 0x200 : 0) |
                         (inInterrupt ? 0 : 0x400) | (decimal ? 0x100 : 0) | (EmuGetRegister(28) & 0x800);
    EmuSetRegister(28, newStatus);
    // The pointer has not been written in between, so each value returns to the slot it was read
    // from.
    for (uint32_t l = 0; l < 8; ++l)
        EmuSetRegister(int(64 + ((EmuGetRegister(63) + l) & 7)), rstk[l]);

    for (int id = 0; id < 80; ++id)
        EXPECT_EQ(EmuGetRegister(id), before[size_t(id)]) << "register " << id;
    EXPECT_EQ(before[28] & LUMO_STATUS_NOT_IN_INTERRUPT, 0u);
    EXPECT_EQ(before[64 + 3], 0xC0033333u) << "slots keep 32 bits";
}

TEST_F(LumoContract, KeysWakeShutdnAndRaiseTheKeyInterrupt) {
    start(true, 0x00300);
    EmuRun();
    ASSERT_TRUE(eventually([] { return LumoTestIsAsleep() != 0; }));
    // The SHUTDN at 00304 is three nibbles long, so PC already points at the P=9 that runs after
    // waking.
    EXPECT_EQ(pc(), 0x00307u);
    EmuSimulateKey(1, 5, 1 << 0);   // the A key
    EmuSimulateKey(0, 5, 1 << 0);
    // P=9 lies directly after SHUTDN, so reaching it shows that the key woke the processor and
    // that execution came back to the main code.
    ASSERT_TRUE(eventually([] { return pointer() == 9; }));
    stopAndWait();
    uint32_t status = EmuGetRegister(LUMO_REG_STATUS);
    // The ST bits occupy the status register from bit 16 up, so the handler's ST=1.3 appears as
    // bit 19.
    EXPECT_TRUE(status & (1u << (16 + 3))) << "the interrupt handler ran";
    EXPECT_TRUE(status & LUMO_STATUS_NOT_IN_INTERRUPT) << "and returned with RTI";
}

TEST_F(LumoContract, MemoryObjectsAndRom) {
    start(true, 0);
    EmuSetMem(0x80010, 0xA);
    EmuSetMem(0x80011, 0x5);
    EmuSetMem(0x00050, 0x9);   // ROM: ignored
    uint8_t n = 0xFF;
    EmuGetMem(0x80010, &n);
    EXPECT_EQ(n, 0xA);
    EmuGetMem(0x80011, &n);
    EXPECT_EQ(n, 0x5);
    EmuGetMem(0x00050, &n);
    EXPECT_EQ(n, 0x0);

    auto path = std::filesystem::temp_directory_path() / ("lumo-object-" + std::to_string(::getpid()));
    {
        std::ofstream out(path, std::ios::binary);
        // After the eight-character header come two bytes, each holding its low nibble first: 21
        // and 43 become 1, 2, 3, 4.
        out << "VXVX28-C" << '\x21' << '\x43';
    }
    EXPECT_TRUE(EmuLoadObject(path.c_str()));
    std::vector<uint8_t> inbox;
    for (uint32_t a = 0xE0000; a < 0xE0009; ++a) {
        EmuGetMem(a, &n);
        inbox.push_back(n);
    }
    // The first five nibbles are the length, low nibble first, here 4; the four data nibbles
    // follow. The file's header is not part of what is stored.
    EXPECT_EQ(inbox, (std::vector<uint8_t>{4, 0, 0, 0, 0, 1, 2, 3, 4}));
    std::filesystem::remove(path);
    EXPECT_FALSE(EmuLoadObject(path.c_str())) << "a missing file";
}

// This test does not use the fixture, so no TearDown cleans up after it, and each successful
// EmuCreate needs its own EmuDestroy.
TEST(LumoCreate, AnswersFalseWhenItCannotStart) {
    std::vector<uint8_t> rom = testRom();
    LumoTestSetHeadless(1);
    LumoTestUseRomImage(rom.data(), uint32_t(rom.size()));
    auto path = std::filesystem::temp_directory_path() / ("lumo-ram-" + std::to_string(::getpid()));
    {
        std::ofstream out(path, std::ios::binary);
        out << "not a RAM file";
    }
    // The file exists but its contents are not valid RAM, so creation is refused.
    EXPECT_FALSE(EmuCreate(path.c_str()));
    std::filesystem::remove(path);
    // There but unreadable (here a folder): refused, never replaced by fresh RAM.
    std::filesystem::create_directory(path);
    EXPECT_FALSE(EmuCreate(path.c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(path));
    std::filesystem::remove(path);
    std::vector<uint8_t> badRom(16, 0x3);
    badRom[7] = 0x10;   // not a nibble
    LumoTestUseRomImage(badRom.data(), uint32_t(badRom.size()));
    EXPECT_FALSE(EmuCreate(""));
    LumoTestUseRomImage(rom.data(), uint32_t(rom.size()));
    // The path was removed above, so this is the missing-file case, which succeeds where the
    // invalid file and the folder failed.
    EXPECT_TRUE(EmuCreate(path.c_str())) << "a RAM file that does not exist yet starts fresh";
    EmuSetMem(0x80123, 0xC);
    EmuDestroy();
    ASSERT_TRUE(std::filesystem::exists(path)) << "RAM is saved when the emulator ends";
    EXPECT_EQ(std::filesystem::file_size(path), 0x80000u);
    EXPECT_TRUE(EmuCreate(path.c_str()));
    uint8_t kept = 0;
    // The value written before the first emulator was destroyed comes back in a second one, which
    // shows that the RAM file is loaded as well as saved.
    EmuGetMem(0x80123, &kept);
    EXPECT_EQ(kept, 0xC);
    EmuDestroy();
    std::filesystem::remove(path);
    // Calls without an emulator are harmless.
    EmuRun();
    EmuStop();
    EXPECT_EQ(EmuGetRegister(LUMO_REG_PC), 0u);
    // Starts at 1 so that the 0 checked below must have been written by EmuGetRom.
    uint32_t size = 1;
    EXPECT_EQ(EmuGetRom(&size), nullptr);
    EXPECT_EQ(size, 0u);
}

} // namespace
