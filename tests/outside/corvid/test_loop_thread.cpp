// An emulator's loop thread ends once: the first end from another thread
// joins it and runs the step after the join; an end on the thread itself
// (a callback ending its own emulator) neither waits for itself nor runs it.

#include "LoopThread.h"

#include <gtest/gtest.h>

#include <atomic>

TEST(LoopThread, JoinsOnceAndNeverFromItself)
{
    corvid::LoopThread loop;
    std::atomic<int> joined{0};
    std::atomic<bool> bodyEnded{false};
    loop.start([&] {
        loop.join([&] { ++joined; });  // on the thread itself: returns at once
        bodyEnded = true;
    });
    loop.join([&] { ++joined; });
    EXPECT_TRUE(bodyEnded);
    loop.join([&] { ++joined; });      // already joined
    EXPECT_EQ(joined, 1);
}
