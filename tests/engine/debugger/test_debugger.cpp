// TDebugger over a fake back-end: breakpoints, addresses, run control, the
// stop hook, the choice of emulator and the state events.

#include "test_debugger_fakes.h"

#include "Errors.h"
#include "Prompt.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

// With no back-end, ToggleBreakpoint answers -1 and stores nothing, and the memory reads answer 0.
// KalBreak is still accepted and leaves KalFreeRun false with no run-to target. Breakpoint(0)
// throws because the list is empty.
TEST(DebuggerBreakpoints, WithoutEmulatorNothingIsRecordedAndReadsGiveZero)
{
    DebuggerWithFake d(false);
    EXPECT_EQ(d.debugger.ToggleBreakpoint(0x80000), -1);
    EXPECT_EQ(d.debugger.BreakpointCount(), 0);
    EXPECT_EQ(d.debugger.ReadAddress(0x80000), 0);
    EXPECT_EQ(d.debugger.Read64(0x80000), 0);
    EXPECT_EQ(d.debugger.ReadRomAddress(0x100000), 0);
    EXPECT_EQ(d.debugger.EmulatorKind(), 0);
    TCpuRegisterBlock block;
    // PC gets a value first, so that the comparison below proves GetRegisters resets the caller's
    // block instead of leaving it untouched.
    block.PC = 5;
    d.debugger.GetRegisters(block);
    EXPECT_EQ(block, TCpuRegisterBlock{});
    d.debugger.KalBreak();
    EXPECT_FALSE(d.debugger.KalFreeRun());
    EXPECT_EQ(d.debugger.KalRunTo(), -1);
    bool done = false;
    d.debugger.TypeKeys("A", [&] { done = true; });
    EXPECT_FALSE(done);
    EXPECT_THROW(d.debugger.Breakpoint(0), EStepwell);
}

// The limit is checked before adding and lets 1001 entries in: the loop fills indices 0 to 999,
// 0x90000 still gets index 1000, and only the next new address throws.
TEST(DebuggerBreakpoints, LimitOnlyRefusesAdding)
{
    DebuggerWithFake d;
    int changes = 0;
    d.debugger.OnBreakpointsChanged = [&](TDebugger&) { ++changes; };
    for (int i = 0; i < 1000; ++i)
        d.debugger.ToggleBreakpoint(0x80000 + i);
    EXPECT_EQ(d.debugger.ToggleBreakpoint(0x90000), 1000);  // the 1001st
    EXPECT_EQ(d.debugger.BreakpointCount(), 1001);
    // Each change of the list hands the back-end one more set, so an unchanged number of sets
    // after the exception shows that the refused address got no further than the check.
    size_t sets = d.backend->breakpointSets.size();
    try {
        d.debugger.ToggleBreakpoint(0x90001);
        FAIL() << "no exception";
    } catch (const EStepwell& e) {
        EXPECT_EQ(e.message(), "Too many Break Points");
    }
    EXPECT_EQ(d.debugger.BreakpointCount(), 1001);
    EXPECT_EQ(d.backend->breakpointSets.size(), sets);  // the emulator unchanged
    // A toggle of an existing breakpoint still removes it at the limit.
    changes = 0;
    // 0x80005 is one of the addresses the loop added, so this call takes the removal path, which
    // answers -1 and must not run into the limit check. The count drops from 1001 to 1000 with a
    // single change event.
    EXPECT_EQ(d.debugger.ToggleBreakpoint(0x80005), -1);
    EXPECT_EQ(d.debugger.BreakpointCount(), 1000);
    EXPECT_EQ(changes, 1);
}

// A toggle finds an existing breakpoint by its address alone. The KAL breakpoint at 0x80100 is
// removed by a toggle that asks for a machine one; matching the kind too would leave two entries
// on one address.
TEST(DebuggerBreakpoints, ToggleRemovesWhateverKindSitsThere)
{
    DebuggerWithFake d;
    int changes = 0;
    d.debugger.OnBreakpointsChanged = [&](TDebugger&) { ++changes; };
    EXPECT_EQ(d.debugger.ToggleBreakpoint(0x80100, true), 0);
    EXPECT_EQ(d.debugger.ToggleBreakpoint(0x80200, false, false), 1);
    changes = 0;
    EXPECT_EQ(d.debugger.ToggleBreakpoint(0x80100, false), -1);
    EXPECT_EQ(changes, 1);
    ASSERT_EQ(d.debugger.BreakpointCount(), 1);
    // The removal closes the gap, so the entry that had index 1 now has index 0. Indices kept from
    // before a removal are therefore stale.
    EXPECT_EQ(d.debugger.Breakpoint(0), (TBreakPoint{false, 0x80200, false}));
    // RemoveBreakpoint of an unknown address does nothing at all.
    changes = 0;
    d.debugger.RemoveBreakpoint(0x12345);
    EXPECT_EQ(changes, 0);
}

// An active machine breakpoint goes to the back-end and an active KAL one to the debugger's own
// table, never both. A KAL breakpoint on a word equal to DoColProlog moves 5 nibbles on, past that
// word: 0x81000 becomes 0x81005. Inactive entries and the address -1 reach neither list.
TEST(DebuggerBreakpoints, UpdateHandsActiveBreakpointsToTableAndBackend)
{
    struct Case {
        const char* what;
        TBreakPoint bp;
        std::vector<int32_t> kal;
        std::vector<int32_t> machine;
    };
    const std::vector<Case> cases = {
        {"machine", {true, 0x80100, false}, {}, {0x80100}},
        {"ROM machine", {true, 0x312345, false}, {}, {0x312345}},
        {"KAL on a secondary in RAM", {true, 0x81000, true}, {0x81005}, {}},
        {"KAL on a secondary in ROM", {true, 0x205000, true}, {0x205005}, {}},
        {"KAL not on a secondary", {true, 0x82000, true}, {0x82000}, {}},
        {"KAL at exactly 0x100000", {true, 0x100000, true}, {0x100000}, {}},
        {"inactive KAL", {false, 0x81000, true}, {}, {}},
        {"inactive machine", {false, 0x80100, false}, {}, {}},
        {"did not evaluate", {true, -1, false}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DebuggerWithFake d;
        d.backend->putWord(0x81000, TDebugger::DoColProlog);
        d.backend->putWord(0x00000, TDebugger::DoColProlog);  // 0x100000 would read here
        d.backend->romWords[0x205000] = TDebugger::DoColProlog;
        // The prolog lies both here and at RAM address 0, so whichever way 0x100000 were read, the
        // address would move to 0x100005. Expecting it unmoved pins the boundary: the exact value
        // 0x100000 gets no prolog adjustment.
        d.backend->romWords[0x100000] = TDebugger::DoColProlog;
        d.debugger.ToggleBreakpoint(c.bp.Address, c.bp.Kal, c.bp.Active);
        EXPECT_EQ(d.debugger.KalBreakpoints(), c.kal);
        // Even the cases with nothing for the back-end expect a set here, an empty one, because
        // every toggle that changes the list sends the whole set again.
        EXPECT_EQ(d.backend->breakpointSets.back(), c.machine);
    }
}

// Clearing must send an empty set. If the update were skipped for an empty list, the emulator
// would go on stopping at 0x80100.
TEST(DebuggerBreakpoints, EmptyListStillClearsTheEmulator)
{
    DebuggerWithFake d;
    d.debugger.ToggleBreakpoint(0x80100);
    d.debugger.ClearBreakpoints();
    EXPECT_EQ(d.backend->breakpointSets.back(), std::vector<int32_t>{});
    EXPECT_TRUE(d.debugger.KalBreakpoints().empty());
}

// With V1 = 2 and V2 = 3, addresses below 0x40000 map into 0x200000 and the next 0x40000 into
// 0x300000: 0x45000 is offset 0x5000 in the second window, giving 0x305000. 0x80000 stays as it
// is, and 0x2C5000 loses its 0xC0000 bits to become 0x205000.
TEST(DebuggerAddresses, LogicalAddress)
{
    DebuggerWithFake d;
    d.backend->regs.V1 = 2;
    d.backend->regs.V2 = 3;
    TCpuRegisterBlock block;
    // Brings V1 and V2 from the back-end into the debugger's register copy before any address is
    // mapped.
    d.debugger.GetRegisters(block);
    const std::vector<std::pair<int32_t, int32_t>> cases = {
        {0x3FFFF, 0x23FFFF}, {0x45000, 0x305000}, {0x80000, 0x80000}, {0x2C5000, 0x205000}, {0, 0x200000},
    };
    for (auto [in, out] : cases)
        EXPECT_EQ(d.debugger.LogicalAddress(in), out) << std::hex << in;
    int32_t shown = 0;
    d.debugger.OnShowAddress = [&](TDebugger&, int32_t a) { shown = a; };
    // ShowAddress maps the address before it calls the handler, so a listener receives 0x305000
    // and must not map it a second time.
    d.debugger.ShowAddress(0x45000);
    EXPECT_EQ(shown, 0x305000);
}

// Memory is addressed in nibbles, the lowest first. Read64 therefore takes its low half from
// 0x80020 and its high half 8 nibbles later, at 0x80028. WriteMemory stores one nibble for each
// byte of the array, and 0x180030 wraps to 0x80030.
TEST(DebuggerMemory, ReadsAndWritesThroughTheBackend)
{
    DebuggerWithFake d;
    d.backend->putWord(0x80010, 0x54321);
    d.backend->putWord(0x80020, 0xFEDCBA98, 8);
    d.backend->putWord(0x80028, 0x76543210, 8);
    EXPECT_EQ(d.debugger.ReadAddress(0x80010), 0x54321);
    EXPECT_EQ(static_cast<uint64_t>(d.debugger.Read64(0x80020)), 0x76543210FEDCBA98ull);
    d.debugger.WriteMemory(0x180030, QByteArray("\x01\x02", 2));  // masked to 20 bits
    EXPECT_EQ(d.backend->memory[0x80030], 1);
    EXPECT_EQ(d.backend->memory[0x80031], 2);
}

// The nibbles at PC decide between a plain step and a run to a later address. With PC at 0x80100,
// a 7 runs to PC + 4, 8 E to PC + 6 and 8 F to PC + 7; other opcodes, such as 8 0, are just
// stepped.
TEST(DebuggerRunControl, AsmStepOverByOpcode)
{
    struct Case {
        uint8_t n0, n1;
        uint32_t runTo;  // 0: a plain step
    };
    const std::vector<Case> cases = {
        {7, 0x3, 0x80104}, {8, 0xE, 0x80106}, {8, 0xF, 0x80107}, {8, 0x0, 0}, {6, 0x0, 0},
    };
    for (const Case& c : cases) {
        DebuggerWithFake d;
        d.backend->stopped = true;
        d.backend->regs.PC = 0x80100;
        d.backend->memory[0x80100] = c.n0;
        d.backend->memory[0x80101] = c.n1;
        TCpuRegisterBlock block;
        d.debugger.GetRegisters(block);
        d.debugger.AsmStepOver();
        if (c.runTo) {
            EXPECT_EQ(d.backend->runTos, std::vector<uint32_t>{c.runTo});
        } else {
            EXPECT_TRUE(d.backend->runTos.empty());
            EXPECT_EQ(d.backend->count("Step"), 1);
        }
    }
}

// Step and StepOver choose by state: a stopped machine gets a machine step, a KAL halt is resumed
// with Run, and a KAL program already running, freely or towards a target, is left alone.
TEST(DebuggerRunControl, StepAndStepOverDispatch)
{
    struct Case {
        const char* what;
        bool stopped;
        bool freeRun;
        int32_t runTo;
        const char* stepCall;      // F7
        const char* stepOverCall;  // F8 (at an 8 0 opcode)
    };
    const std::vector<Case> cases = {
        {"machine stop", true, true, -1, "Step", "Step"},
        {"KAL halt", false, false, -1, "Run", "Run"},
        {"KAL free run", false, true, -1, "", ""},
        {"KAL run-to pending", false, false, 0x80200, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool over : {false, true}) {
            DebuggerWithFake d;
            d.backend->stopped = c.stopped;
            // PC is 0 in this test, so the opcode is read from address 0. It must be one that
            // AsmStepOver merely steps, or the machine-stop case would give a run-to instead of a
            // Step.
            d.backend->memory[0] = 8;
            if (!c.freeRun)
                d.debugger.KalBreak();
            if (c.runTo != -1) {
                // KalStepOver is the way to get a pending target, but it also makes the back-end
                // run. Clearing the calls afterwards leaves only what the command under test does.
                d.debugger.SetKalStepOverTarget(c.runTo);
                d.debugger.KalStepOver();
                d.backend->calls.clear();
            }
            over ? d.debugger.StepOver() : d.debugger.Step();
            const std::string expected = over ? c.stepOverCall : c.stepCall;
            EXPECT_EQ(d.backend->calls, expected.empty() ? std::vector<std::string>{}
                                                         : std::vector<std::string>{expected});
        }
    }
}

// The Asm commands need a stopped machine and the Kal commands one that is not stopped; out of
// their state they return without calling the back-end. AsmStop has no such condition and is
// passed on even when the machine is already stopped.
TEST(DebuggerRunControl, CommandsActOnlyInTheirState)
{
    DebuggerWithFake d;
    d.backend->stopped = false;
    d.debugger.AsmRun();
    d.debugger.AsmStep();
    d.debugger.AsmStepOver();
    EXPECT_TRUE(d.backend->calls.empty());
    d.backend->stopped = true;
    d.debugger.KalRun();
    d.debugger.KalStep();
    d.debugger.KalStepOver();
    EXPECT_TRUE(d.backend->calls.empty());
    d.debugger.AsmStop();
    EXPECT_EQ(d.backend->calls, std::vector<std::string>{"Stop"});
}

// Each resume stores the cycle count from the debugger's register copy. A step-over target of 0
// means none and becomes -1 in KalRunTo, yet the back-end is still set running.
TEST(DebuggerRunControl, KalCommandsSetTargetAndCycleMark)
{
    DebuggerWithFake d;
    d.backend->regs.Cycles = 1234;
    TCpuRegisterBlock block;
    d.debugger.GetRegisters(block);
    d.debugger.KalBreak();
    d.debugger.SetKalStepOverTarget(0);
    d.debugger.KalStepOver();  // no target: halts at the next KAL instruction
    EXPECT_EQ(d.debugger.KalRunTo(), -1);
    EXPECT_EQ(d.debugger.CyclesAtResume(), 1234u);
    EXPECT_EQ(d.backend->count("Run"), 1);
    d.debugger.SetKalStepOverTarget(0x80500);
    d.debugger.KalStepOver();
    EXPECT_EQ(d.debugger.KalRunTo(), 0x80500);
    d.backend->regs.Cycles = 5000;
    // The copy must be refreshed before KalRun, as the mark is taken from it. KalRun also replaces
    // the pending target 0x80500 with a free run, although Step does nothing while a target is
    // pending.
    d.debugger.GetRegisters(block);
    d.debugger.KalRun();
    EXPECT_TRUE(d.debugger.KalFreeRun());
    EXPECT_EQ(d.debugger.KalRunTo(), -1);
    EXPECT_EQ(d.debugger.CyclesAtResume(), 5000u);  // run time counts from the Continue
}

// The hook refuses a stop only inside an interrupt, and only when there is no return stack
// overflow, no interrupt debugging and no mustStop. A refused stop posts nothing, but the register
// copy is refreshed all the same.
TEST(DebuggerStopHook, TruthTableAndWhatItPosts)
{
    struct Case {
        bool rstkOverflow, debugInterrupts;
        uint8_t inInterrupt;
        bool mustStop;
        bool answer;
    };
    const std::vector<Case> cases = {
        {false, false, 0, false, true},  {false, false, 1, false, false}, {false, true, 1, false, true},
        {true, false, 1, false, true},   {false, false, 1, true, true},   {true, true, 0, false, true},
    };
    for (const Case& c : cases) {
        DebuggerWithFake d;
        d.debugger.SetRstkOverflow(c.rstkOverflow);
        d.debugger.SetDebugInterrupts(c.debugInterrupts);
        d.backend->regs.InInterrupt = c.inInterrupt;
        d.backend->regs.PC = 0x81234;
        EXPECT_EQ(d.debugger.StopHook(*d.backend, c.mustStop), c.answer);
        EXPECT_EQ(d.debugger.Registers().PC, 0x81234u);  // refreshed either way
        pumpEvents();
        EXPECT_EQ(d.asmWindow.stops, c.answer ? 1 : 0);
        EXPECT_EQ(d.asmWindow.overflowStops, c.answer && c.rstkOverflow ? 1 : 0);
        EXPECT_EQ(d.kalWindow.stops, 0);
    }
}

// StopHook moves the overflow flag into the event it posts and clears it. If the window read the
// flag from the debugger instead, it would see it already cleared, or blame the wrong stop.
TEST(DebuggerStopHook, OverflowTravelsWithItsOwnStopOnly)
{
    DebuggerWithFake d;
    d.debugger.SetRstkOverflow(true);
    d.debugger.StopHook(*d.backend);
    d.debugger.StopHook(*d.backend);  // a later stop, before the window has looked
    EXPECT_FALSE(d.debugger.RstkOverflow());
    pumpEvents();
    EXPECT_EQ(d.asmWindow.stops, 2);
    EXPECT_EQ(d.asmWindow.overflowStops, 1);
}

TEST(DebuggerStopHook, PostFromAnotherThreadArrivesOnTheReceiversThread)
{
    DebuggerWithFake d;
    std::thread emulator([&] { d.debugger.StopHook(*d.backend); });
    // Joining first makes sure the hook has finished, so a count of 0 shows the stop is waiting in
    // the event queue and not merely that the thread was slow.
    emulator.join();
    EXPECT_EQ(d.asmWindow.stops, 0);  // posted, never sent
    pumpEvents();
    EXPECT_EQ(d.asmWindow.stops, 1);
    EXPECT_TRUE(d.asmWindow.onOwnThread);
}

// Any receiver can follow stops beside the CPU and KAL windows: each gets one
// event for each stop of the kinds it follows, and none of the other kind.
TEST(DebuggerStopFollowers, EveryFollowerOfAKindGetsEachStopOnce)
{
    using Kind = TDebugger::StopKind;
    DebuggerWithFake d;
    StopReceiver machineOnly, kalOnly, both;
    d.debugger.FollowStops(Kind::Machine, &machineOnly);
    d.debugger.FollowStops(Kind::Machine, &machineOnly);  // once is enough
    d.debugger.FollowStops(Kind::Kal, &kalOnly);
    d.debugger.FollowStops(Kind::Machine, &both);
    d.debugger.FollowStops(Kind::Kal, &both);
    // Followers are listed in the order they joined, after the fixture's own window, and the
    // second FollowStops for machineOnly adds no entry.
    EXPECT_EQ(d.debugger.StopFollowers(Kind::Machine),
              (std::vector<QObject*>{&d.asmWindow, &machineOnly, &both}));
    EXPECT_EQ(d.debugger.StopFollowers(Kind::Kal), (std::vector<QObject*>{&d.kalWindow, &kalOnly, &both}));

    // One machine stop with overflow, then one KAL stop. The follower of both kinds thus ends with
    // 2 stops but only 1 overflow, since the flag does not carry over to the KAL stop.
    d.debugger.SetRstkOverflow(true);
    ASSERT_TRUE(d.debugger.StopHook(*d.backend));
    d.debugger.KalBreak();
    d.debugger.KalStep();
    ASSERT_TRUE(d.debugger.KalStepHook(*d.backend, 0x82000));
    pumpEvents();
    struct Expected {
        const char* who;
        const StopReceiver& receiver;
        int stops, overflowStops;
    };
    const std::vector<Expected> expected = {
        {"CPU window", d.asmWindow, 1, 1}, {"KAL window", d.kalWindow, 1, 0},
        {"machine follower", machineOnly, 1, 1}, {"KAL follower", kalOnly, 1, 0},
        {"follower of both", both, 2, 1},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.who);
        EXPECT_EQ(e.receiver.stops, e.stops);
        EXPECT_EQ(e.receiver.overflowStops, e.overflowStops);
    }

    // Unfollowing one kind leaves the other.
    d.debugger.UnfollowStops(Kind::Machine, &both);
    d.debugger.StopHook(*d.backend);
    d.debugger.KalStep();
    d.debugger.KalStepHook(*d.backend, 0x82005);
    pumpEvents();
    // Another stop of each kind has been made: machineOnly goes from 1 to 2, while both goes from
    // 2 to 3 instead of 4.
    EXPECT_EQ(machineOnly.stops, 2);
    EXPECT_EQ(both.stops, 3) << "the KAL stop only";
}

// A window that goes away drops out of the list, also while a stop it
// follows is on its way to it; the others still get theirs.
TEST(DebuggerStopFollowers, AReceiverThatIsDestroyedDropsOut)
{
    using Kind = TDebugger::StopKind;
    DebuggerWithFake d;
    auto gone = std::make_unique<StopReceiver>();
    d.debugger.FollowStops(Kind::Machine, gone.get());
    // A stop from another thread stays queued until events are pumped, which leaves time to
    // destroy the receiver in between.
    std::thread emulator([&] { d.debugger.StopHook(*d.backend); });
    emulator.join();
    gone.reset();  // after the stop was posted, before it reaches the list
    pumpEvents();
    EXPECT_EQ(d.asmWindow.stops, 1);
    EXPECT_EQ(d.debugger.StopFollowers(Kind::Machine), std::vector<QObject*>{&d.asmWindow});

    // A new receiver, wherever it lies (most likely where the old one was),
    // follows only when it asks.
    auto newcomer = std::make_unique<StopReceiver>();
    d.debugger.StopHook(*d.backend);
    pumpEvents();
    EXPECT_EQ(newcomer->stops, 0);
    EXPECT_EQ(d.debugger.StopFollowers(Kind::Machine), std::vector<QObject*>{&d.asmWindow});
}

TEST(DebuggerEmulator, SetEmulatorAndStateChange)
{
    DebuggerWithFake d(false);
    std::vector<std::string> events;
    // Setting a state handler calls the outgoing one a last time and then the new one at once.
    // Hence two "first 0" entries, one for each call of SetOnStateChange, before "second 0".
    d.debugger.SetOnStateChange([&](TDebugger& s) { events.push_back("first " + std::to_string(s.EmulatorKind())); });
    d.debugger.SetOnStateChange([&](TDebugger& s) { events.push_back("second " + std::to_string(s.EmulatorKind())); });
    EXPECT_EQ(events, (std::vector<std::string>{"first 0", "first 0", "second 0"}));
    events.clear();

    d.debugger.SetEmulator(3);
    EXPECT_EQ(d.debugger.EmulatorKind(), 3);
    EXPECT_TRUE(d.debugger.KalFreeRun());
    EXPECT_EQ(d.debugger.KalRunTo(), -1);
    EXPECT_EQ(events, std::vector<std::string>{"second 3"});

    d.debugger.ToggleBreakpoint(0x80100);
    events.clear();
    d.debugger.SetEmulator(3);  // the same kind: nothing
    EXPECT_EQ(d.debugger.BreakpointCount(), 1);
    EXPECT_TRUE(events.empty());

    // Kind 2 creates nothing until its factory is registered.
    d.debugger.SetEmulator(2);
    // Leaving kind 3 clears the breakpoints even though kind 2 could not be created. The kind then
    // reads 0, not 2, so choosing 2 again after its factory is registered is not taken for the
    // same choice.
    EXPECT_EQ(d.debugger.BreakpointCount(), 0);
    EXPECT_EQ(d.debugger.EmulatorKind(), 0);
    EXPECT_EQ(events, (std::vector<std::string>{"second 0", "second 0"}));  // close hook, then the choice

    d.debugger.SetEmulator(1);  // no back-end of that kind
    EXPECT_EQ(d.debugger.EmulatorKind(), 0);

    d.debugger.SetBackendFactory(2, [](const QString&, TLDebHooks hooks) {
        return std::unique_ptr<TLDeb>(std::make_unique<FakeBackend>(std::move(hooks), 2));
    });
    d.debugger.SetEmulator(2);
    EXPECT_EQ(d.debugger.EmulatorKind(), 2);
}

TEST(DebuggerEmulator, BackendEndingByItselfKeepsBreakpoints)
{
    DebuggerWithFake d;
    d.debugger.ToggleBreakpoint(0x80100);
    int states = 0;
    // Setting the handler calls it right away with the running emulator's kind, so counting only
    // kind 0 leaves that first call out.
    d.debugger.SetOnStateChange([&](TDebugger& s) {
        if (s.EmulatorKind() == 0)
            ++states;
    });
    // The back-end reports its own end, as when the user closes the emulator. The debugger drops
    // it but keeps the breakpoints; new ones are refused with -1 because there is no emulator.
    d.backend->Hooks.OnEnded(*d.backend);
    EXPECT_EQ(d.debugger.Backend(), nullptr);
    EXPECT_EQ(states, 1);
    EXPECT_EQ(d.debugger.BreakpointCount(), 1);
    EXPECT_EQ(d.debugger.ToggleBreakpoint(0x80200), -1);
    // The next choice clears them, even one that creates nothing.
    d.debugger.SetEmulator(1);
    EXPECT_EQ(d.debugger.BreakpointCount(), 0);
    EXPECT_EQ(d.debugger.EmulatorKind(), 0);
}

// SetBreakpoint writes an edited copy back to its index, and UpdateBreakpoints then sends the
// result on. No prolog lies at 0x80100, so the KAL address is not moved. Index 1 throws, as valid
// indices end at count - 1.
TEST(DebuggerBreakpoints, DialogEditsThenUpdates)
{
    DebuggerWithFake d;
    d.debugger.ToggleBreakpoint(0x80100);
    TBreakPoint bp = d.debugger.Breakpoint(0);
    bp.Active = false;
    d.debugger.SetBreakpoint(0, bp);
    d.debugger.UpdateBreakpoints();
    EXPECT_EQ(d.backend->breakpointSets.back(), std::vector<int32_t>{});
    bp.Active = true;
    bp.Kal = true;
    d.debugger.SetBreakpoint(0, bp);
    d.debugger.UpdateBreakpoints();
    EXPECT_EQ(d.debugger.KalBreakpoints(), std::vector<int32_t>{0x80100});
    EXPECT_THROW(d.debugger.SetBreakpoint(1, bp), EStepwell);
}

TEST(DebuggerEmulator, CloseHookFromAnotherThreadReportsOnTheUiThread)
{
    DebuggerWithFake d;
    QThread* seenOn = nullptr;
    d.debugger.SetOnStateChange([&](TDebugger&) { seenOn = QThread::currentThread(); });
    // Setting the handler has already called it on this thread, so the record must be wiped or the
    // checks below would see that call.
    seenOn = nullptr;
    FakeBackend stranger({}, 3);
    std::thread other([&] { d.debugger.CloseHook(stranger); });
    other.join();
    EXPECT_EQ(seenOn, nullptr);
    pumpEvents();
    EXPECT_EQ(seenOn, QThread::currentThread());
}

TEST(DebuggerEmulator, DelegatesToTheBackend)
{
    DebuggerWithFake d;
    d.debugger.LoadObject("x.VX");
    bool done = false;
    // The fake calls done at once unless holdTyping is set, which is why no events need pumping
    // here.
    d.debugger.TypeKeys("A", [&] { done = true; });
    EXPECT_TRUE(done);
    TInstructionHistory history{};
    d.debugger.GetInstructionHistory(history);
    EXPECT_EQ(history[255], 7);
    TCpuRegisterBlock block;
    block.A = 0x1234;
    d.debugger.SetRegisters(block);
    EXPECT_EQ(d.backend->regs.A, 0x1234u);
    // SetRegisters updates the debugger's copy as well as the back-end, so Registers() is right
    // without another GetRegisters.
    EXPECT_EQ(d.debugger.Registers().A, 0x1234u);
    EXPECT_EQ(d.backend->count("LoadObject"), 1);
}

// A build waits for its typing to end: an emulator that goes first must
// say so, once, and a done handler it left behind must not run after it.
TEST(DebuggerEmulator, TypingCutShortByTheEmulatorGoingIsAbandonedOnce)
{
    DebuggerWithFake d;
    int done = 0, abandoned = 0;
    const auto type = [&] { d.debugger.TypeKeys("A", [&] { ++done; }, [&] { ++abandoned; }); };

    d.backend->holdTyping = true;
    type();
    // The handlers are copied out because the fake that holds them goes away with the emulator.
    const std::vector<std::function<void()>> left = d.backend->heldDone;
    d.debugger.SetEmulator(0);
    EXPECT_EQ(abandoned, 0);  // told later, not inside the close
    pumpEvents();
    EXPECT_EQ(abandoned, 1);
    // A late call of the old done handler must have no effect: this typing was already reported as
    // abandoned, and a waiting build may get only one outcome.
    left.front()();
    EXPECT_EQ(done, 0);

    // No emulator at all: abandoned as well.
    type();
    pumpEvents();
    EXPECT_EQ(abandoned, 2);

    // The old emulator's end leaves typing on the next one alone.
    d.debugger.SetEmulator(3);
    d.backend->holdTyping = true;
    type();
    // Keeps the old back-end alive for CloseHook while d.backend moves on to the next one.
    std::unique_ptr<FakeBackend> closing(d.backend);
    d.debugger.CloseHook(*closing);     // nothing of this one's typing read yet...
    d.debugger.SetEmulator(3);          // ...and the next one starts before anything ran
    d.backend->holdTyping = true;
    type();
    pumpEvents();
    // Only the closed emulator's typing is added, from 2 to 3. The report was still queued when
    // the new typing began, so it must be tied to the old one and not to whatever is pending when
    // it runs.
    EXPECT_EQ(abandoned, 3);
    d.backend->heldDone.front()();
    EXPECT_EQ(done, 1);
    EXPECT_EQ(abandoned, 3);
}

TEST(DebuggerEmulator, TheReturnStackCheckReachesTheBackend)
{
    DebuggerWithFake d(false);
    d.debugger.SetStackCheck(true);   // no back-end yet: kept for the next
    d.debugger.SetEmulator(3);
    ASSERT_NE(d.backend, nullptr);
    // The kept setting is handed over once when the back-end is created; after that each
    // SetStackCheck is passed on directly.
    EXPECT_EQ(d.backend->stackChecks, std::vector<bool>{true});
    d.debugger.SetStackCheck(false);
    EXPECT_EQ(d.backend->stackChecks, (std::vector<bool>{true, false}));
    EXPECT_FALSE(d.debugger.StackCheck());
}

// The debugger registers itself as the current address reader, so expressions can use registers
// and memory. registerValue answers from the copy that GetRegisters fills, and readAddress fetches
// five nibbles, here 0xABCDE.
TEST(DebuggerEmulator, IsTheEvaluatorsReader)
{
    DebuggerWithFake d;
    ASSERT_EQ(CurrentAddressReader(), &d.debugger);
    d.backend->regs.D1 = 0x80123;
    d.backend->putWord(0x80123, 0xABCDE);
    TCpuRegisterBlock block;
    d.debugger.GetRegisters(block);
    EXPECT_EQ(d.debugger.registerValue(AddressRegister::D1), 0x80123u);
    EXPECT_EQ(d.debugger.readAddress(0x80123), 0xABCDEu);
}

} // namespace
