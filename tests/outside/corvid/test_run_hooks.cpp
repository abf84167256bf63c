// The run loop with an emulator's own hooks (marks in its memory's bytes,
// its log, debugging events) against stepping one instruction at a time with
// those checks made around every step, as the second emulator did before it
// ran on the core's loop.
#include "RunHooks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <tuple>
#include <vector>

using namespace corvid;

namespace {

constexpr uint8_t Mark = 0x10;

enum class Kind { Mark, HardBreak, Kal, Push };
struct Event {
    Kind kind;
    uint32_t pc;       // PC when the hook was called
    uint64_t cycles;   // the cycle counter then, which places the call in the run
    bool operator==(const Event& o) const { return std::tie(kind, pc, cycles) == std::tie(o.kind, o.pc, o.cycles); }
};
void PrintTo(const Event& e, std::ostream* os) {
    *os << "{" << "MHKP"[int(e.kind)] << " pc " << std::hex << e.pc << std::dec << " cycles " << e.cycles << "}";
}

// Memory of its own, one byte per nibble with a mark bit, as the second
// emulator maps its images; some pages unmapped, the lower half read-only.
struct Board {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(1u << 20);
    std::vector<const uint8_t*> marks = std::vector<const uint8_t*>(Bus::PageCount);
    Bus bus;
    Io io;
    ServiceTable services;
    Cpu cpu{bus, io, services};
    History log{64};

    explicit Board(const std::vector<uint8_t>& image) {
        bytes = image;
        for (uint32_t page = 0; page < Bus::PageCount; ++page) {
            uint8_t* at = bytes.data() + page * Bus::PageNibbles;
            const bool mapped = page % 37 != 5;
            bus.mapPage(page, mapped ? at : nullptr, mapped && page >= Bus::PageCount / 2 ? at : nullptr);
            marks[page] = mapped ? at : nullptr;
        }
    }
    bool marked(uint32_t pc) const {
        const uint8_t* page = marks[pc / Bus::PageNibbles];
        return page && (page[pc % Bus::PageNibbles] & Mark);
    }
};

struct Recorder final : RunHooks {
    Cpu& cpu;
    std::vector<Event>& events;
    int& calls;
    Recorder(Cpu& cpu, std::vector<Event>& events, int& calls, const uint8_t* const* pages)
        : cpu(cpu), events(events), calls(calls) {
        markPages = pages;
        markBit = Mark;
        marksOn = true;
    }
    // Every third call ends the run.
    bool record(Kind kind) {
        events.push_back({kind, cpu.state.pc, cpu.state.cycles});
        return ++calls % 3 == 0;
    }
    bool atMark() override { return record(Kind::Mark); }
    bool afterHardBreak() override { return record(Kind::HardBreak); }
    bool afterKalAdvance() override { return record(Kind::Kal); }
    bool afterPush() override { return record(Kind::Push); }
};

TEST(RunHooks, MarksAndDebuggingEventsArriveAtTheInstructionsSteppingFindsThemAt) {
    std::mt19937 random(4242);
    std::vector<uint8_t> image(1u << 20);
    for (auto& n : image)
        n = uint8_t((random() & 0xF) | (random() % 24 == 0 ? Mark : 0));
    // D0=D0+5 and the break instruction, rare in garbage, planted.
    auto plant = [&](const std::vector<uint8_t>& code, int count) {
        for (int i = 0; i < count; ++i)
            for (uint32_t at = random() & AddressMask, k = 0; k < code.size(); ++k)
                image[(at + k) & AddressMask] = code[k];
    };
    plant({1, 6, 4}, 20000);
    plant({8, 0, 8, 1, 3, 0}, 4000);
    int seen[4] = {};
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        const bool debugging = round % 2 == 0;
        Board run(image), step(image);
        const uint32_t pc = round % 3 == 0 ? (random() & 0xFFF) | 0xFF0 : random() & AddressMask;
        const bool enabled = random() & 1;
        const uint32_t line = random() % 8, key = 1u << (random() % 8);
        for (Board* b : {&run, &step}) {
            b->cpu.state.pc = pc;
            b->cpu.state.interruptsEnabled = enabled;
            if (b->io.setKey(line, key, true))
                b->cpu.wake();
        }

        // The loop, in runs of random length; a run ended at a mark resumes
        // over it, as the emulator does.
        std::vector<Event> ran;
        int calls = 0;
        uint64_t executed = 0;
        const std::atomic<bool> attention{false};
        bool resumeOverMark = false;
        // The last run must not end at a mark: stepping would not reach it.
        while (executed < 3000 || resumeOverMark) {
            Recorder hooks(run.cpu, ran, calls, run.marks.data());
            const RunResult r =
                runWithHooks(run.cpu, run.log, hooks, debugging, 1 + random() % 89, resumeOverMark, attention);
            executed += r.executed;
            resumeOverMark = r.reason == StopReason::Breakpoint;
            if (r.reason == StopReason::Asleep)
                break;
        }

        // One instruction at a time with every check around it.
        std::vector<Event> stepped;
        for (uint64_t i = 0; i < executed; ++i) {
            Cpu& c = step.cpu;
            if (c.interruptPending())
                c.takeInterrupt();
            ASSERT_FALSE(c.asleep);
            auto note = [&](Kind kind) { stepped.push_back({kind, c.state.pc, c.state.cycles}); };
            if (step.marked(c.state.pc))
                note(Kind::Mark);
            step.log.push(c.state.pc);
            const uint32_t top = c.state.rstk.top;
            const uint32_t events = c.step();
            if (events & EventHardBreak)
                note(Kind::HardBreak);
            if (events & EventSleep)
                continue;
            if (debugging && (events & EventKalAdvance))
                note(Kind::Kal);
            if (debugging && c.state.rstk.top == ((top - 1) & (ReturnStackDepth - 1)))
                note(Kind::Push);
        }
        // The marked instruction a run resumed over got one call, not two.
        const auto differ = std::mismatch(ran.begin(), ran.end(), stepped.begin(), stepped.end());
        ASSERT_EQ(ran, stepped) << "first difference at " << (differ.first - ran.begin());
        for (const Event& e : stepped)
            ++seen[size_t(e.kind)];
        ASSERT_EQ(run.cpu.state, step.cpu.state);
        ASSERT_EQ(run.cpu.asleep, step.cpu.asleep);
        ASSERT_TRUE(run.bytes == step.bytes);
        std::vector<uint32_t> a(run.log.capacity()), b(step.log.capacity());
        run.log.copyOldestFirst(a.data());
        step.log.copyOldestFirst(b.data());
        ASSERT_EQ(a, b);
    }
    for (int n : seen)
        EXPECT_GT(n, 10) << "marks, hard breaks, KAL advances and pushes all came up";
}

} // namespace
