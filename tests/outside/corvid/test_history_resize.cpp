// The emulator sizes the history when the debugger hands it its buffer, which
// happens after the CPU has started: what ran before stays in the history.
#include "Machine.h"

#include <gtest/gtest.h>
#include <vector>

using corvid::History;

namespace {

std::vector<uint32_t> oldestFirst(const History& history) {
    std::vector<uint32_t> out(history.capacity());
    history.copyOldestFirst(out.data());
    return out;
}

History ranThrough(uint32_t count) {
    History history(8);
    for (uint32_t a = 1; a <= count; ++a)
        history.push(a);
    return history;
}

} // namespace

TEST(HistoryResize, KeepsTheNewestEntries) {
    struct Case {
        uint32_t executed;
        size_t capacity;
        std::vector<uint32_t> expected;
    };
    const Case cases[] = {
        {11, 8, {4, 5, 6, 7, 8, 9, 10, 11}},              // same size: unchanged
        {11, 3, {9, 10, 11}},                             // smaller: the newest
        {11, 10, {0, 0, 4, 5, 6, 7, 8, 9, 10, 11}},       // larger: zeros before
        {3, 5, {0, 0, 1, 2, 3}},                          // not yet full
        {0, 4, {0, 0, 0, 0}},                             // nothing ran
    };
    for (const Case& c : cases) {
        History history = ranThrough(c.executed);
        history.resize(c.capacity);
        EXPECT_EQ(oldestFirst(history), c.expected) << c.executed << " run, capacity " << c.capacity;
    }
}

TEST(HistoryResize, GoesOnAfterTheKeptEntries) {
    History history = ranThrough(11);
    history.resize(3);
    history.push(12);
    EXPECT_EQ(oldestFirst(history), (std::vector<uint32_t>{10, 11, 12}));
    history.resize(5);
    history.push(13);
    EXPECT_EQ(oldestFirst(history), (std::vector<uint32_t>{0, 10, 11, 12, 13}));
}
