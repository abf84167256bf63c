// The KAL step hook: memory watch, stop decision, profiler, flash-pointer
// tally, history, the two reports and GotoSymbol.

#include "test_debugger_fakes.h"

#include "Prompt.h"
#include "lrworking.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

QByteArray nibbles(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(static_cast<char>(v));
    return out;
}

TEST(KalWatch, FiresByValueMaskAndMode)
{
    struct Case {
        const char* what;
        QByteArray memory, value, mask;
        bool onEqual;
        bool fires;
    };
    const std::vector<Case> cases = {
        {"equal, stop on equal", nibbles({0, 0, 0}), nibbles({0, 0, 0}), nibbles({15, 15, 15}), true, true},
        {"equal, stop on change", nibbles({0, 0, 0}), nibbles({0, 0, 0}), nibbles({15, 15, 15}), false, false},
        {"differ, stop on change", nibbles({0, 1, 0}), nibbles({0, 0, 0}), nibbles({15, 15, 15}), false, true},
        {"differ, stop on equal", nibbles({0, 1, 0}), nibbles({0, 0, 0}), nibbles({15, 15, 15}), true, false},
        {"masked bits ignored", nibbles({0xA, 0x7}), nibbles({0x2, 0x7}), nibbles({0x3, 15}), true, true},
        {"value bit outside its mask never matches", nibbles({0xF}), nibbles({0x4}), nibbles({0x3}), true, false},
        {"short mask counts as F", nibbles({1, 2, 3}), nibbles({1, 2, 3}), nibbles({15}), true, true},
        {"short mask compares the rest", nibbles({1, 2, 4}), nibbles({1, 2, 3}), nibbles({15}), true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WatchFires(c.memory, c.value, c.mask, c.onEqual), c.fires) << c.what;
}

TEST(KalWatch, HitHaltsShowsOneBoxAndKeepsKalBreakpoints)
{
    RecordingPrompt prompt;
    ScopedPrompt scoped(prompt);
    DebuggerWithFake d;
    d.debugger.ToggleBreakpoint(0x81000, true);
    d.debugger.SetWatchAddress(0x80800);
    d.debugger.SetWatchValue(nibbles({0, 0, 0, 0, 0}));
    d.debugger.SetWatchMask(nibbles({15, 15, 15, 15, 15}));
    d.debugger.SetWatchStopOnEqual(true);
    d.backend->putWord(0x80800, 0x00010);

    EXPECT_FALSE(d.debugger.KalStepHook(*d.backend, 0x82000));  // memory differs: runs on
    d.backend->putWord(0x80800, 0);
    EXPECT_TRUE(d.debugger.KalStepHook(*d.backend, 0x82005));
    EXPECT_FALSE(d.debugger.KalFreeRun());
    EXPECT_EQ(d.debugger.KalBreakpoints(), std::vector<int32_t>{0x81000});
    EXPECT_TRUE(d.debugger.KalStepHook(*d.backend, 0x8200A));  // still armed
    pumpEvents();
    ASSERT_EQ(prompt.shown.size(), 1u);  // one box at a time
    EXPECT_EQ(prompt.shown[0].text, "memory change");
    EXPECT_EQ(d.kalWindow.stops, 2);
    EXPECT_EQ(d.asmWindow.stops, 0);
    EXPECT_TRUE(d.debugger.KalStepHook(*d.backend, 0x8200F));
    pumpEvents();
    EXPECT_EQ(prompt.shown.size(), 2u);
}

TEST(KalWatch, NoAddressOrNoValueWatchesNothing)
{
    for (int32_t address : {0, -1}) {
        DebuggerWithFake d;
        d.debugger.SetWatchAddress(address);
        d.debugger.SetWatchValue(nibbles({0}));
        d.debugger.SetWatchStopOnEqual(true);
        EXPECT_FALSE(d.debugger.KalStepHook(*d.backend, 0x82000));
    }
    DebuggerWithFake d;
    d.debugger.SetWatchAddress(0x80800);
    d.debugger.SetWatchStopOnEqual(true);
    EXPECT_FALSE(d.debugger.KalStepHook(*d.backend, 0x82000));
}

TEST(KalStop, DecisionOverFreeRunRunToAndBreakpoints)
{
    enum Mode { FreeRun, Halted, RunTo };
    struct Case {
        const char* what;
        Mode mode;
        int32_t kalBreakpoint;  // 0: none
        uint32_t address;
        bool stops;
    };
    const std::vector<Case> cases = {
        {"free run, no breakpoint", FreeRun, 0, 0x82000, false},
        {"free run, breakpoint at the raw address", FreeRun, 0x82000, 0x82000, true},
        {"free run, breakpoint at the tagged ROM address", FreeRun, 0x205000, 0x05000, true},
        {"free run, breakpoint elsewhere", FreeRun, 0x83000, 0x82000, false},
        {"halted: the next instruction stops", Halted, 0, 0x82000, true},
        {"run-to, not there yet", RunTo, 0, 0x82000, false},
        {"run-to, at the target", RunTo, 0, 0x82500, true},
        {"run-to ignores KAL breakpoints", RunTo, 0x82000, 0x82000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DebuggerWithFake d;
        d.backend->regs.V1 = 2;
        d.backend->regs.Cycles = 100;
        TCpuRegisterBlock block;
        d.debugger.GetRegisters(block);
        if (c.kalBreakpoint)
            d.debugger.ToggleBreakpoint(c.kalBreakpoint, true);
        if (c.mode != FreeRun)
            d.debugger.KalBreak();
        if (c.mode == RunTo) {
            d.debugger.SetKalStepOverTarget(0x82500);
            d.debugger.KalStepOver();
        } else {
            d.debugger.KalStep();
        }
        d.backend->regs.Cycles = 4100;
        EXPECT_EQ(d.debugger.KalStepHook(*d.backend, c.address), c.stops);
        pumpEvents();
        EXPECT_EQ(d.kalWindow.stops, c.stops ? 1 : 0);
        if (c.stops) {
            EXPECT_EQ(d.debugger.KalRunTo(), -1);
            EXPECT_EQ(d.debugger.LastRunCycles(), 4000u);
        }
        EXPECT_EQ(d.debugger.Registers().Cycles, 4100u);
    }
}

// The debugger knows when the emulator waits at a KAL stop, and times a run
// only when it began at a stop of the same emulator.
TEST(KalStop, TheHaltIsKnownAndARunIsTimedOnlyFromAStop)
{
    DebuggerWithFake d;
    TCpuRegisterBlock& emulator = d.backend->regs;
    emulator.Cycles = 100;
    // The first stop of the emulator: "Stp by Stp" while it runs.
    d.debugger.KalBreak();
    EXPECT_FALSE(d.debugger.AtKalStop());
    emulator.Cycles = 4000000;
    ASSERT_TRUE(d.debugger.KalStepHook(*d.backend, 0x82000));
    EXPECT_TRUE(d.debugger.AtKalStop());
    EXPECT_FALSE(d.debugger.LastRunFromStop());

    // A step from that stop: timed from it.
    d.debugger.KalStep();
    EXPECT_FALSE(d.debugger.AtKalStop());
    emulator.Cycles = 4000400;
    ASSERT_TRUE(d.debugger.KalStepHook(*d.backend, 0x82005));
    EXPECT_TRUE(d.debugger.LastRunFromStop());
    EXPECT_EQ(d.debugger.LastRunCycles(), 400u);

    // Stopped at machine level there is no KAL stop; a run from the machine
    // stop is timed from it.
    d.debugger.AsmStop();
    EXPECT_FALSE(d.debugger.AtKalStop());
    d.debugger.AsmRun();
    d.debugger.KalBreak();
    emulator.Cycles = 4001000;
    ASSERT_TRUE(d.debugger.KalStepHook(*d.backend, 0x8200A));
    EXPECT_TRUE(d.debugger.LastRunFromStop());
    EXPECT_EQ(d.debugger.LastRunCycles(), 600u);

    // Continue from the stop, then Step in while running: that run began at no stop.
    d.debugger.KalRun();
    EXPECT_FALSE(d.debugger.KalStepHook(*d.backend, 0x8200F));
    d.debugger.KalBreak();
    d.debugger.KalStep();
    ASSERT_TRUE(d.debugger.KalStepHook(*d.backend, 0x82014));
    EXPECT_FALSE(d.debugger.LastRunFromStop());

    // A new emulator has no stop behind it, whatever the old one had.
    d.debugger.KalStep();
    d.debugger.SetEmulator(0);
    EXPECT_FALSE(d.debugger.AtKalStop());
    d.debugger.SetEmulator(3);
    d.debugger.KalBreak();
    ASSERT_TRUE(d.debugger.KalStepHook(*d.backend, 0x82000));
    EXPECT_TRUE(d.debugger.AtKalStop());
    EXPECT_FALSE(d.debugger.LastRunFromStop());
}

TEST(KalStop, RegistersAreAWholeReadAfterFreeStepsAndAtTheHalt)
{
    DebuggerWithFake d;
    TCpuRegisterBlock& emulator = d.backend->regs;
    emulator.A = 0x123;
    emulator.PC = 0x1000;
    emulator.RSTK[0] = 0x2000;
    emulator.V1 = 2;
    emulator.Cycles = 100;
    TCpuRegisterBlock atResume;
    d.debugger.GetRegisters(atResume);
    d.debugger.KalRun();
    EXPECT_FALSE(d.debugger.KalStepHook(*d.backend, 0x82000));
    // The emulator ran on: a read now gives its registers as they are now.
    emulator.A = 0x456;
    emulator.PC = 0x1100;
    emulator.RSTK[0] = 0x2100;
    emulator.V1 = 4;
    emulator.Cycles = 200;
    EXPECT_EQ(d.debugger.Registers(), emulator);
    // So do the banks behind a logical address.
    EXPECT_FALSE(d.debugger.KalStepHook(*d.backend, 0x82005));
    emulator.V1 = 6;
    EXPECT_EQ(d.debugger.LogicalAddress(0x05000), LogicalAddressWithBanks(0x05000, 6, 0));
    EXPECT_EQ(d.debugger.Registers(), emulator);

    // A halt keeps the whole block of the step it halted at.
    d.debugger.KalBreak();
    emulator.A = 0x789;
    emulator.Cycles = 300;
    const TCpuRegisterBlock atHalt = emulator;
    EXPECT_TRUE(d.debugger.KalStepHook(*d.backend, 0x82005));
    emulator.A = 0xABC;
    EXPECT_EQ(d.debugger.Registers(), atHalt);
    EXPECT_EQ(d.debugger.LastRunCycles(), 300u - 100u);
}

TEST(KalStop, RegistersOfAnEmulatorThatWentMidRunAreTheLastFullReadMarkedOutdated)
{
    // Free KAL steps read only part of the block. When the emulator goes
    // before a whole read, the CPU's last state is lost: the block is the last
    // full read, marked outdated so that a window showing it can say so (not
    // the all-zero block, which reads as a CPU inside an interrupt at PC 0).
    // A block read whole at a halt is the CPU's last state, not outdated.
    struct Way {
        const char* what;
        std::function<void(DebuggerWithFake&)> end;
    };
    const std::vector<Way> ways = {
        {"another emulator chosen", [](DebuggerWithFake& d) { d.debugger.SetEmulator(0); }},
        {"the emulator ended by itself", [](DebuggerWithFake& d) { d.backend->Hooks.OnEnded(*d.backend); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        for (bool halted : {false, true}) {
            DebuggerWithFake d;
            TCpuRegisterBlock& emulator = d.backend->regs;
            emulator.A = 0x123;
            emulator.PC = 0x1000;
            emulator.V1 = 2;
            emulator.InInterrupt = 0;
            TCpuRegisterBlock fullRead;
            d.debugger.GetRegisters(fullRead);
            if (halted)
                d.debugger.KalBreak();
            else
                d.debugger.KalRun();
            emulator.A = 0x456;
            emulator.PC = 0x1100;
            emulator.V1 = 4;
            const TCpuRegisterBlock atStep = emulator;
            EXPECT_EQ(d.debugger.KalStepHook(*d.backend, 0x82000), halted);
            way.end(d);
            ASSERT_EQ(d.debugger.Backend(), nullptr);
            const TDebugger::TRegisterReading reading = d.debugger.ReadRegisters();
            EXPECT_EQ(reading.Block, halted ? atStep : fullRead) << "halted " << halted;
            EXPECT_EQ(reading.Outdated, !halted) << "halted " << halted;
            EXPECT_EQ(d.debugger.Registers(), reading.Block);
            // The banks of that read still name ROM addresses.
            EXPECT_EQ(d.debugger.LogicalAddress(0x05000), LogicalAddressWithBanks(0x05000, halted ? 4 : 2, 0));

            // A refresh without an emulator is the all-zero block, current again.
            TCpuRegisterBlock none;
            d.debugger.GetRegisters(none);
            EXPECT_EQ(none, TCpuRegisterBlock{});
            EXPECT_FALSE(d.debugger.ReadRegisters().Outdated);
        }
    }
}

TEST(KalProfiler, ScriptedDepthsAndCycles)
{
    TKalProfiler p;
    p.Start(1000);
    const int32_t X = 0x80010, Y = 0x80110, Z = 0x80210, W = 0x80310, V = 0x80410;
    p.Step(1, 1000, X);
    p.Step(2, 1100, Y);
    p.Step(1, 1300, 0);   // Y: 200
    p.Step(2, 1400, Y);
    p.Step(1, 1450, 0);   // Y: 50 more, 2 calls
    p.Step(4, 1500, Z);   // levels 2 and 3 are fillers
    p.Step(1, 1600, 0);   // Z: 100; the fillers never enter the table
    p.Step(2, 2000, W);
    p.Step(3, 2100, V);
    p.Step(2, 2400, 0);   // V: 300
    p.Step(1, 2500, 0);   // W: its own 200 only
    p.Step(100, 2600, Z); // too deep: nothing
    p.Step(1, 2700, 0);   // same depth: nothing
    EXPECT_EQ(p.Depth(), 1);
    const std::vector<std::tuple<int32_t, uint64_t, uint32_t>> expected = {
        {Y, 250, 2}, {Z, 100, 1}, {V, 300, 1}, {W, 200, 1}};
    ASSERT_EQ(p.Table().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(p.Table()[i].Address, std::get<0>(expected[i]));
        EXPECT_EQ(p.Table()[i].Cycles, std::get<1>(expected[i]));
        EXPECT_EQ(p.Table()[i].Calls, std::get<2>(expected[i]));
    }
}

TEST(KalProfiler, CyclesWrapAtTheLowHalf)
{
    TKalProfiler p;
    p.Start(0xFFFFFF00);
    p.Step(1, 0xFFFFFF00, 0x80010);
    p.Step(2, 0xFFFFFFF0, 0x80110);
    p.Step(1, 0x100000010ull, 0);
    ASSERT_EQ(p.Table().size(), 1u);
    EXPECT_EQ(p.Table()[0].Cycles, 0x20u);
}

TEST(KalProfiler, HookComputesDepthFromTempTop)
{
    DebuggerWithFake d;
    d.symbols.addresses["TEMPTOP"] = 0x80700;
    d.backend->putWord(0x80700, 0x90000);  // the return stack starts here
    d.backend->regs.D1 = 0xA0000;
    d.debugger.SetProfiling(true);
    auto step = [&](uint32_t b, uint32_t d0, uint64_t cycles) {
        d.backend->regs.B = 0xABC00000ull | b;  // only the low 20 bits count
        d.backend->regs.D0 = d0;
        d.backend->regs.Cycles = cycles;
        d.debugger.KalStepHook(*d.backend, d0 - 5);
    };
    step(0x90005, 0x81000, 10);
    step(0x9000A, 0x82000, 20);
    step(0x90005, 0x81005, 70);
    step(0xA0005, 0x81005, 80);  // at or above D1: nothing
    d.debugger.SetProfiling(false);
    const TKalProfiler p = d.debugger.Profiler();
    ASSERT_EQ(p.Table().size(), 1u);
    EXPECT_EQ(p.Table()[0].Address, 0x82000);
    EXPECT_EQ(p.Table()[0].Cycles, 50u);
    EXPECT_EQ(p.Cycles(), 80u - 0u);  // profiled from the switch-on (Cycles 0 then)
}

TEST(KalProfiler, NothingWithoutTempTop)
{
    DebuggerWithFake d;
    d.backend->regs.D1 = 0xA0000;
    d.debugger.SetProfiling(true);
    EXPECT_EQ(d.debugger.TempTopAddress(), -1);
    d.backend->regs.B = 5;
    d.debugger.KalStepHook(*d.backend, 0x81000);
    d.backend->regs.B = 10;
    d.debugger.KalStepHook(*d.backend, 0x81000);
    d.backend->regs.B = 5;
    d.debugger.KalStepHook(*d.backend, 0x81000);
    EXPECT_TRUE(d.debugger.Profiler().Table().empty());
}

TEST(KalReports, ProfileReportText)
{
    FakeSymbols symbols;
    symbols.names[0x80110 - 10] = "YNAME";
    TKalProfiler p;
    p.Start(1000);
    p.Step(1, 1000, 0x80010);
    p.Step(2, 1000, 0x80210);
    p.Step(1, 1100, 0);
    p.Step(2, 1100, 0x80110);
    p.Step(1, 1350, 0);
    p.Stop(5000);
    const QString text = p.Report([&](int32_t a) { return symbols.NameOfAddress(a); });
    EXPECT_EQ(text,
              "YNAME               0.0625ms       1\r\n"
              "080210              0.025ms        1\r\n"
              "\r\n\r\n0.0875ms\r\n1ms");

    TKalProfiler empty;
    empty.Start(0);
    empty.Stop(8000);
    EXPECT_EQ(empty.Report([](int32_t) { return QByteArray(); }), "\r\n\r\n0ms\r\n2ms");
}

TEST(KalReports, FlashReportText)
{
    FakeSymbols symbols;
    symbols.names[0x0004002] = "^FOO";       // a name of its own
    symbols.names[0x0003002] = "NOTFLASH";   // not a '^' name: named through its table
    symbols.names[0x80000 + 3 - 1] = "BAR";
    symbols.addresses["FlashList3"] = 0x80000;
    TFlashTally tally;
    for (uint32_t id : {0x0003002u, 0x0004002u, 0x0004002u, 0x0012345u, 0x0004002u, 0x0003002u})
        tally.Count(id);
    const QString text = tally.Report([&](int32_t a) { return symbols.NameOfAddress(a); },
                                      [&](int k) { return symbols.EvalAddress("FlashList" + QByteArray::number(k)); });
    EXPECT_EQ(text,
              "^FOO                3\r\n"
              "BAR                 2\r\n"
              "0012345             1\r\n");
}

TEST(KalFlash, TallyCountsAtFlashPSecAndStopsAtItsLimit)
{
    DebuggerWithFake d;
    d.symbols.addresses["FLASHPSEC"] = 0x80400;
    d.debugger.SetFlashTrace(true);
    EXPECT_EQ(d.debugger.FlashPSecAddress(), 0x80400);
    d.backend->regs.D1 = 0x85000;
    d.backend->putWord(0x85000, 0x86000);        // stack level 1 -> the flash pointer
    d.backend->putWord(0x86005, 0x1234567, 7);   // its body
    d.debugger.KalStepHook(*d.backend, 0x80405);
    d.debugger.KalStepHook(*d.backend, 0x80405);
    d.debugger.KalStepHook(*d.backend, 0x80400);  // not FLASHPSEC + 5
    auto records = d.debugger.FlashTally().Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Id, 0x1234567u);
    EXPECT_EQ(records[0].Count, 2u);

    TFlashTally tally;
    for (uint32_t id = 0; id < 2005; ++id)
        tally.Count(id);
    tally.Count(3);
    EXPECT_EQ(tally.Records().size(), 2001u);
    EXPECT_EQ(tally.Records()[3].Count, 2u);
}

TEST(KalFlash, BankTaggedFlashPSecMatchesThroughTheBanks)
{
    // Under the usual -V 1 load FLASHPSEC is a bank-tagged ROM name.
    DebuggerWithFake d;
    d.symbols.addresses["FLASHPSEC"] = 0x10534C;
    d.backend->regs.V1 = 1;
    d.backend->regs.V2 = 2;
    d.debugger.SetFlashTrace(true);
    d.backend->regs.D1 = 0x85000;
    d.backend->putWord(0x85000, 0x86000);
    d.backend->putWord(0x86005, 0x0ABCDEF, 7);
    d.debugger.KalStepHook(*d.backend, 0x05351);  // the CPU address of FLASHPSEC + 5
    auto records = d.debugger.FlashTally().Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Id, 0x0ABCDEFu);
}

TEST(KalFlash, FlashPSecFollowsSymbolLoads)
{
    DebuggerWithFake d;
    d.symbols.addresses["FLASHPSEC"] = 0x80400;
    d.debugger.SetFlashTrace(true);
    d.symbols.addresses["FLASHPSEC"] = 0x80900;
    emit symbolEvents().reloaded();
    EXPECT_EQ(d.debugger.FlashPSecAddress(), 0x80900);
}

TEST(KalHistory, AfterThreeAndThreeHundredSteps)
{
    DebuggerWithFake d;
    d.backend->regs.V1 = 1;
    TCpuRegisterBlock block;
    d.debugger.GetRegisters(block);
    d.debugger.KalStepHook(*d.backend, 0x81000);
    d.debugger.KalStepHook(*d.backend, 0x01000);  // ROM: kept in bank-tagged form
    d.debugger.KalStepHook(*d.backend, 0x81010);
    std::array<int32_t, 256> history;
    d.debugger.GetKalHistory(history);
    for (int i = 0; i < 253; ++i)
        ASSERT_EQ(history[static_cast<size_t>(i)], 0);
    EXPECT_EQ(history[253], 0x81000);
    EXPECT_EQ(history[254], 0x101000);
    EXPECT_EQ(history[255], 0x81010);

    for (int i = 3; i < 300; ++i)
        d.debugger.KalStepHook(*d.backend, 0x90000 + static_cast<uint32_t>(i));
    d.debugger.GetKalHistory(history);
    for (int j = 0; j < 256; ++j)
        ASSERT_EQ(history[static_cast<size_t>(j)], 0x90000 + 44 + j);
}

TEST(KalGotoSymbol, LookupOrder)
{
    struct Case {
        const char* what;
        std::vector<std::pair<QByteArray, int32_t>> symbols;
        int32_t shown;  // -1: nothing shown
    };
    const std::vector<Case> cases = {
        {"not a flash pointer", {{"FOO", 0x80000}, {"_fp_FOO", 0x80600}}, 0x80000},
        {"_fp_ first", {{"FOO", 0x80500}, {"_fp_FOO", 0x80600}, {"FOOj", 0x80700}, {"jFOO", 0x80800}}, 0x80600},
        {"then name + j", {{"FOO", 0x80500}, {"FOOj", 0x80700}, {"jFOO", 0x80800}}, 0x80700},
        {"then j + name", {{"FOO", 0x80500}, {"jFOO", 0x80800}}, 0x80800},
        {"none: stays", {{"FOO", 0x80500}}, 0x80500},
        {"bank-tagged, read in ROM", {{"FOO", 0x205000}, {"_fp_FOO", 0x80600}}, 0x80600},
        {"unknown name", {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DebuggerWithFake d;
        for (const auto& [name, address] : c.symbols)
            d.symbols.addresses[name] = address;
        d.backend->putWord(0x80500, 0x11111);
        d.backend->romWords[0x205000] = 0x11111;
        int32_t shown = -1;
        d.debugger.OnShowAddress = [&](TDebugger&, int32_t a) { shown = a; };
        d.debugger.GotoSymbol("FOO");
        EXPECT_EQ(shown, c.shown);
    }
}

} // namespace

namespace {

// A breakpoint set on a source line of a relocatable module follows the
// relocation base; one set by its address stays.
TEST(ObjectTaken, RelocatableBreakpointsFollowTheBase)
{
    DebuggerWithFake d;
    SetRelocationBase(0);
    int changes = 0;
    d.debugger.OnBreakpointsChanged = [&](TDebugger&) { ++changes; };
    ASSERT_EQ(d.debugger.ToggleBreakpoint(0x45, true, true, /*relocatable=*/true), 0);
    ASSERT_EQ(d.debugger.ToggleBreakpoint(0x1A, false, true, true), 1);
    ASSERT_EQ(d.debugger.ToggleBreakpoint(0x80100), 2);
    changes = 0;
    SetRelocationBase(0xC0000);
    d.debugger.UpdateBreakpoints();
    EXPECT_EQ(d.debugger.Breakpoint(0).Address, 0xC0045);
    EXPECT_EQ(d.debugger.Breakpoint(1).Address, 0xC001A);
    EXPECT_EQ(d.debugger.Breakpoint(2).Address, 0x80100);
    EXPECT_EQ(d.debugger.KalBreakpoints(), std::vector<int32_t>{0xC0045});
    EXPECT_EQ(d.backend->breakpointSets.back(), (std::vector<int32_t>{0xC001A, 0x80100}));
    EXPECT_EQ(changes, 1);  // the marks and the dialog follow
    // From there to another place, and nothing moves when the base stays.
    SetRelocationBase(0xC1000);
    d.debugger.UpdateBreakpoints();
    EXPECT_EQ(d.debugger.Breakpoint(0).Address, 0xC1045);
    changes = 0;
    d.debugger.UpdateBreakpoints();
    EXPECT_EQ(changes, 0);
    SetRelocationBase(0);
}

// tick.s of a relocatable program: line 10 at offset 3E, line 12 at 45.
struct SourceBreakpoints : ::testing::Test {
    DebuggerWithFake d;
    const TSourceLine line10{QStringLiteral("/p/tick.s"), 10, QStringLiteral("/p/tick.S")};
    const TSourceLine line12{QStringLiteral("/p/tick.s"), 12, QStringLiteral("/p/tick.S")};
    std::vector<QString> notes;

    void SetUp() override
    {
        SetRelocationBase(0);
        d.symbols.lines[line10.File] = {{10, 0x3E}, {12, 0x45}};
        d.debugger.OnBreakpointNote = [this](const QString& note) { notes.push_back(note); };
    }
    void TearDown() override { SetRelocationBase(0); }
    // The project's program found at base (0: at no known place).
    void programAt(int32_t base)
    {
        SetRelocationBase(base);
        d.debugger.UpdateBreakpoints();
    }
    // F5/F6 on a line, as the editor asks for it: the line's code at the base of now.
    int toggle(const TSourceLine& line, bool kal = false)
    {
        const std::optional<TLinePlace> place = d.symbols.PlaceOfLine(line);
        return d.debugger.ToggleLineBreakpoint(line, place->Address, kal, true);
    }
    std::vector<int32_t> inEmulator() const { return d.backend->breakpointSets.back(); }
};

// Closing the project (base 0), a build not taken yet or another project's
// program: a source breakpoint never reaches ROM (offset 3E) nor another
// program, and goes in again once its own program is found.
TEST_F(SourceBreakpoints, WaitWhileTheirProgramIsAtNoKnownPlace)
{
    programAt(0xC0000);
    ASSERT_EQ(toggle(line10), 0);
    ASSERT_EQ(toggle(line12, /*kal=*/true), 1);
    EXPECT_EQ(inEmulator(), std::vector<int32_t>{0xC003E});
    EXPECT_EQ(d.debugger.KalBreakpoints(), std::vector<int32_t>{0xC0045});

    programAt(0);  // the project closed
    EXPECT_TRUE(d.debugger.Breakpoint(0).Waiting());
    EXPECT_TRUE(inEmulator().empty());
    EXPECT_TRUE(d.debugger.KalBreakpoints().empty());
    // A ROM breakpoint at the waiting one's offset is another breakpoint.
    ASSERT_EQ(d.debugger.ToggleBreakpoint(0x3E), 2);
    EXPECT_EQ(inEmulator(), std::vector<int32_t>{0x3E});
    d.debugger.RemoveBreakpoint(0x3E);
    ASSERT_EQ(d.debugger.BreakpointCount(), 2);

    // Another project's build: its listings hold no tick.s, its program is elsewhere.
    d.symbols.lines.clear();
    d.debugger.PlaceSourceBreakpoints();
    programAt(0xD0000);
    EXPECT_TRUE(inEmulator().empty());
    EXPECT_TRUE(d.debugger.KalBreakpoints().empty());
    EXPECT_EQ(d.debugger.Breakpoint(0).Source, line10);

    // The project again: its listings, then its program found.
    programAt(0);
    d.symbols.lines[line10.File] = {{10, 0x3E}, {12, 0x45}};
    d.debugger.PlaceSourceBreakpoints();
    EXPECT_TRUE(inEmulator().empty());
    programAt(0xC0000);
    EXPECT_EQ(inEmulator(), std::vector<int32_t>{0xC003E});
    EXPECT_EQ(d.debugger.KalBreakpoints(), std::vector<int32_t>{0xC0045});
    EXPECT_TRUE(notes.empty());

    // Set while the object waits to be taken: in at the take, not before.
    d.debugger.ClearBreakpoints();
    programAt(0);
    ASSERT_EQ(toggle(line10), 0);
    EXPECT_TRUE(inEmulator().empty()) << "0000F-like offsets are ROM";
    programAt(0xC0000);
    EXPECT_EQ(inEmulator(), std::vector<int32_t>{0xC003E});

    // A rebuild's program awaited while the one it replaces stays at the base:
    // the new listings' offsets would land in the old code. They wait for the new one.
    d.debugger.SetProgramAwaited(true);
    d.debugger.UpdateBreakpoints();
    d.symbols.lines[line10.File] = {{10, 0x5E}, {12, 0x65}};
    d.debugger.PlaceSourceBreakpoints();
    ASSERT_EQ(toggle(line12, /*kal=*/true), 1);
    EXPECT_TRUE(d.debugger.Breakpoint(0).Waiting());
    EXPECT_TRUE(d.debugger.Breakpoint(1).Waiting());
    EXPECT_TRUE(inEmulator().empty());
    EXPECT_TRUE(d.debugger.KalBreakpoints().empty());
    d.debugger.SetProgramAwaited(false);  // found, at the same base
    d.debugger.UpdateBreakpoints();
    EXPECT_EQ(inEmulator(), std::vector<int32_t>{0xC005E});
    EXPECT_EQ(d.debugger.KalBreakpoints(), std::vector<int32_t>{0xC0065});
}

// After every symbol load a source breakpoint stands at its line's code;
// a line without code any more loses it, with a note; breakpoints typed by
// address keep theirs.
TEST_F(SourceBreakpoints, FollowTheirLineAcrossBuilds)
{
    programAt(0xC0000);
    ASSERT_EQ(toggle(line10), 0);
    ASSERT_EQ(toggle(line12, true), 1);
    ASSERT_EQ(d.debugger.ToggleBreakpoint(0xC0050), 2);
    int changes = 0;
    d.debugger.OnBreakpointsChanged = [&](TDebugger&) { ++changes; };

    // A file linked before tick.s grew: its lines moved by 0x20.
    d.symbols.lines[line10.File] = {{10, 0x5E}, {12, 0x65}};
    d.debugger.PlaceSourceBreakpoints();
    EXPECT_EQ(d.debugger.Breakpoint(0).Address, 0xC005E);
    EXPECT_EQ(d.debugger.Breakpoint(1).Address, 0xC0065);
    EXPECT_EQ(d.debugger.Breakpoint(2).Address, 0xC0050);
    EXPECT_EQ(inEmulator(), (std::vector<int32_t>{0xC005E, 0xC0050}));
    EXPECT_EQ(d.debugger.KalBreakpoints(), std::vector<int32_t>{0xC0065});
    EXPECT_EQ(changes, 1);
    changes = 0;
    d.debugger.PlaceSourceBreakpoints();
    EXPECT_EQ(changes, 0) << "nothing moved";

    // F5 on the line, at its new address, removes its breakpoint.
    EXPECT_EQ(toggle(line10), -1);
    ASSERT_EQ(d.debugger.BreakpointCount(), 2);
    EXPECT_EQ(toggle(line10), 2);
    d.debugger.DeleteBreakpoint(2);

    // Line 12 lost its code; line 10's code now starts where line 12's did.
    ASSERT_EQ(toggle(line10), 2);
    d.symbols.lines[line10.File] = {{10, 0x65}};
    d.debugger.PlaceSourceBreakpoints();
    ASSERT_EQ(d.debugger.BreakpointCount(), 2);
    EXPECT_EQ(d.debugger.Breakpoint(0).Address, 0xC0050);
    EXPECT_EQ(d.debugger.Breakpoint(1).Source, line10);
    EXPECT_EQ(d.debugger.Breakpoint(1).Address, 0xC0065);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0], "Breakpoint removed: line 12 of /p/tick.s has no code any more");
}

// A waiting breakpoint is toggled off on its own line (the hollow mark), and
// deleted from the dialog, though it has no address.
TEST_F(SourceBreakpoints, AWaitingOneGoesByItsLineOrItsRow)
{
    ASSERT_EQ(toggle(line10), 0);
    ASSERT_EQ(toggle(line12), 1);
    EXPECT_EQ(toggle(line10), -1);
    ASSERT_EQ(d.debugger.BreakpointCount(), 1);
    d.symbols.lines.clear();
    d.debugger.PlaceSourceBreakpoints();
    ASSERT_EQ(d.debugger.Breakpoint(0).Address, -1);
    d.debugger.RemoveBreakpoint(-1);
    ASSERT_EQ(d.debugger.BreakpointCount(), 1) << "no address reaches it";
    d.debugger.DeleteBreakpoint(0);
    EXPECT_EQ(d.debugger.BreakpointCount(), 0);
}

// Once the calculator has taken the object watched for, the first KAL step
// halts quietly, the handler runs on the UI thread and the run goes on; a
// breakpoint the handler places on that very step stops it there.
TEST(ObjectTaken, TheFirstKalStepAfterTheTakeWaitsForTheHandler)
{
    struct Case {
        const char* what;
        bool placeBreakpointHere;
    };
    for (const Case c : {Case{"nothing there", false}, Case{"a breakpoint placed there", true}}) {
        SCOPED_TRACE(c.what);
        DebuggerWithFake d;
        d.backend->objectWaiting = true;
        int taken = 0;
        d.debugger.WhenObjectTaken([&] {
            ++taken;
            if (c.placeBreakpointHere)
                d.debugger.ToggleBreakpoint(0xC0005, true);
        });
        EXPECT_FALSE(d.debugger.KalStepHook(*d.backend, 0x82000));  // still waiting: runs on
        pumpEvents();
        EXPECT_EQ(taken, 0);

        d.backend->objectWaiting = false;
        EXPECT_TRUE(d.debugger.KalStepHook(*d.backend, 0xC0005));
        EXPECT_FALSE(d.debugger.AtKalStop());
        EXPECT_EQ(d.backend->count("Run"), 0);
        pumpEvents();
        EXPECT_EQ(taken, 1);
        EXPECT_EQ(d.backend->count("Run"), c.placeBreakpointHere ? 0 : 1);
        EXPECT_EQ(d.debugger.AtKalStop(), c.placeBreakpointHere);
        EXPECT_EQ(d.kalWindow.stops, c.placeBreakpointHere ? 1 : 0);
        // Watched once: later steps run on.
        d.debugger.ClearBreakpoints();
        d.debugger.KalRun();
        EXPECT_FALSE(d.debugger.KalStepHook(*d.backend, 0xC000A));
        pumpEvents();
        EXPECT_EQ(taken, 1);
    }
}

// A watch of an emulator that went is dropped with it: a new emulator's
// steps never run its handler.
TEST(ObjectTaken, AnotherEmulatorDropsTheWatch)
{
    DebuggerWithFake d;
    d.backend->objectWaiting = true;
    int taken = 0;
    d.debugger.WhenObjectTaken([&] { ++taken; });
    d.debugger.SetEmulator(0);
    d.debugger.SetEmulator(3);
    EXPECT_FALSE(d.debugger.KalStepHook(*d.backend, 0xC0005));
    pumpEvents();
    EXPECT_EQ(taken, 0);
}

} // namespace
