// The LCD bridge: brightness to 5-5-5 grey, zoom, attachment, and every
// frame handed back exactly once however the frames arrive.
#include "FakeQuill.h"
#include "LcdBridge.h"
#include "QMHelper.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using fakequill::The;

namespace {

// What the host's window would paint: the last bitmap the sink received.
struct HostImage {
    std::mutex lock;
    std::condition_variable changed;
    int calls = 0;
    int32_t stride = 0, width = 0, height = 0, x = 0, y = 0;
    std::vector<uint16_t> pixels;
    // While set, the sink waits: the display stays busy.
    bool hold = false;
    bool inSink = false;

    static void Sink(void *context, const uint16_t *pixels, int32_t stride, int32_t width, int32_t height,
                     int32_t x, int32_t y)
    {
        auto *self = static_cast<HostImage *>(context);
        std::unique_lock guard(self->lock);
        self->pixels.assign(pixels, pixels + static_cast<size_t>(stride) * height);
        self->stride = stride;
        self->width = width;
        self->height = height;
        self->x = x;
        self->y = y;
        ++self->calls;
        self->inSink = true;
        self->changed.notify_all();
        self->changed.wait_for(guard, std::chrono::seconds(10), [&] { return !self->hold; });
        self->inSink = false;
    }

    bool waitCalls(int n)
    {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(10), [&] { return calls >= n; });
    }
    uint16_t at(int px, int py) const { return pixels[static_cast<size_t>(py) * stride + px]; }
};

bool WaitHandedBack(int total)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (The().totalHandedBack() < total) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class Display : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::lock_guard guard(The().lock);
        The().handedBack.clear();
    }
    // Detaching waits for a drawing in progress, so the host image outlives
    // every call of the sink.
    void TearDown() override { QHSetDisplay(nullptr, nullptr, 0, 0, 0, 0, 0); }
    HostImage host;
    static QMDisplayHandler Handler()
    {
        std::lock_guard guard(The().lock);
        return The().displayHandler;
    }
};

} // namespace

TEST(LcdConversion, BrightnessBecomesAFiveBitGrey)
{
    const std::pair<uint8_t, uint16_t> cases[] = {{0, 0}, {7, 0}, {8, 0x0421}, {128, 0x4210}, {255, 0x7FFF}};
    for (const auto &[byte, pixel] : cases)
        EXPECT_EQ(qmh::LcdPixel(byte), pixel) << int(byte);
}

TEST(LcdConversion, ZoomFillsBlocksAndWideFramesAreClipped)
{
    // A 3 x 2 frame behind an offset, rows 5 bytes apart.
    const uint8_t frame[] = {9, 9, 255, 8, 0, 9, 9, 9, 9, 128, 16, 9};
    std::vector<uint16_t> bitmap(288 * 128, 0xFFFF);
    qmh::ConvertFrame(frame, 2, 5, 3, 2, 2, bitmap.data(), 288);
    auto at = [&](int x, int y) { return bitmap[static_cast<size_t>(y) * 288 + x]; };
    const struct {
        int x, y;
        uint16_t value;
    } cases[] = {{0, 0, 0x7FFF}, {1, 0, 0x7FFF}, {0, 1, 0x7FFF}, {1, 1, 0x7FFF}, {2, 0, 0x0421},
                 {4, 1, 0},      {0, 2, 0x0421}, {3, 3, 0x0421}, {5, 3, 0x4210}, {6, 0, 0xFFFF}};
    for (const auto &c : cases)
        EXPECT_EQ(at(c.x, c.y), c.value) << c.x << "," << c.y;

    std::vector<uint8_t> wide(200 * 70, 255);
    std::vector<uint16_t> small(144 * 64, 0);
    qmh::ConvertFrame(wide.data(), 0, 200, 200, 70, 1, small.data(), 144); // writes nothing past 144 x 64
    EXPECT_EQ(small.back(), 0x7FFF);
}

TEST_F(Display, AFrameReachesTheHostSinkZoomed)
{
    QHSetDisplay(&HostImage::Sink, &host, 12, 34, 0, 0, 2);
    EXPECT_EQ(The().displayWidth, 131);
    EXPECT_EQ(The().displayHeight, 64);
    const QMDisplayHandler handler = Handler();
    ASSERT_NE(handler, nullptr);

    std::vector<uint8_t> frame(4 + 131 * 64, 0);
    frame[4 + 0] = 255;         // (0, 0)
    frame[4 + 131 * 1 + 2] = 7; // (2, 1)
    frame[4 + 131 * 63 + 130] = 128;
    handler(frame.data(), 4, 131);
    ASSERT_TRUE(host.waitCalls(1));
    ASSERT_TRUE(WaitHandedBack(1));
    EXPECT_EQ(The().handedBackCount(frame.data()), 1);

    std::lock_guard guard(host.lock);
    EXPECT_EQ(host.stride, 288);
    EXPECT_EQ(host.width, 262);
    EXPECT_EQ(host.height, 128);
    EXPECT_EQ(host.x, 12);
    EXPECT_EQ(host.y, 34);
    for (auto [px, py] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}})
        EXPECT_EQ(host.at(px, py), 0x7FFF);
    EXPECT_EQ(host.at(2, 0), 0);
    EXPECT_EQ(host.at(4, 2), 0);
    EXPECT_EQ(host.at(261, 127), 0x4210);
}

TEST_F(Display, RefreshRedrawsTheLastBitmap)
{
    QHRefreshDisplay(); // detached: nothing to draw
    QHSetDisplay(&HostImage::Sink, &host, 0, 0, 131, 64, 1);
    std::vector<uint8_t> frame(131 * 64, 255);
    Handler()(frame.data(), 0, 131);
    ASSERT_TRUE(host.waitCalls(1));
    // A refresh while the display thread still holds the lock is skipped:
    // ask again until one draws.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        QHRefreshDisplay();
        {
            std::lock_guard guard(host.lock);
            if (host.calls >= 2)
                break;
        }
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::lock_guard guard(host.lock);
    EXPECT_EQ(host.at(130, 63), 0x7FFF);
}

TEST_F(Display, BadZoomOrNoSinkLeavesItDetached)
{
    QHSetDisplay(&HostImage::Sink, &host, 0, 0, 131, 64, 2);
    EXPECT_NE(Handler(), nullptr);
    QHSetDisplay(&HostImage::Sink, &host, 0, 0, 131, 64, 3);
    EXPECT_EQ(Handler(), nullptr);
    QHSetDisplay(&HostImage::Sink, &host, 0, 0, 131, 64, 4);
    EXPECT_NE(Handler(), nullptr);
    QHSetDisplay(nullptr, nullptr, 0, 0, 131, 64, 4);
    EXPECT_EQ(Handler(), nullptr);
    // A frame that still comes (the emulator was already in its call) goes back.
    std::vector<uint8_t> frame(131 * 64);
    qmh::DisplayFrameHandler(frame.data(), 0, 131);
    ASSERT_TRUE(WaitHandedBack(1));
    std::lock_guard guard(host.lock);
    EXPECT_EQ(host.calls, 0);
}

TEST_F(Display, FramesThatComeWhileTheDisplayIsBusyAreNotWaitedForAndTheLastIsDrawn)
{
    // The last frame of a calculator gone idle may come while the display
    // thread draws the one before: no other frame follows to redraw the LCD.
    QHSetDisplay(&HostImage::Sink, &host, 0, 0, 131, 64, 1);
    const QMDisplayHandler handler = Handler();
    {
        std::lock_guard guard(host.lock);
        host.hold = true;
    }
    std::vector<uint8_t> first(131 * 64, 8), second(131 * 64, 255), last(131 * 64, 128);
    handler(first.data(), 0, 131);
    ASSERT_TRUE(host.waitCalls(1)); // the display thread now sits in the sink, lock held
    // The emulator's thread never waits: each call returns with the lock held.
    handler(second.data(), 0, 131);
    handler(last.data(), 0, 131);
    EXPECT_EQ(The().handedBackCount(second.data()), 1) << "an older frame waiting goes back at once";
    EXPECT_EQ(The().handedBackCount(last.data()), 0);
    QHRefreshDisplay();                                 // skipped, never waits
    {
        std::lock_guard guard(host.lock);
        EXPECT_EQ(host.calls, 1);
        host.hold = false;
        host.changed.notify_all();
    }
    ASSERT_TRUE(host.waitCalls(2)) << "the frame that came meanwhile was never drawn";
    ASSERT_TRUE(WaitHandedBack(3));
    for (const auto *frame : {&first, &second, &last})
        EXPECT_EQ(The().handedBackCount(frame->data()), 1);
    std::lock_guard guard(host.lock);
    EXPECT_EQ(host.at(0, 0), qmh::LcdPixel(128));
    EXPECT_EQ(host.calls, 2);
}

TEST_F(Display, ABurstOfFramesIsAllHandedBackOnce)
{
    QHSetDisplay(&HostImage::Sink, &host, 0, 0, 131, 64, 4);
    const QMDisplayHandler handler = Handler();
    constexpr int kFrames = 2000;
    std::vector<std::vector<uint8_t>> pool(kFrames, std::vector<uint8_t>(131 * 64, 100));
    std::thread emulator([&] {
        for (auto &frame : pool)
            handler(frame.data(), 0, 131);
    });
    emulator.join();
    ASSERT_TRUE(WaitHandedBack(kFrames));
    for (const auto &frame : pool)
        EXPECT_EQ(The().handedBackCount(frame.data()), 1);
    std::lock_guard guard(host.lock);
    EXPECT_GT(host.calls, 0);
}

TEST_F(Display, RatesCountTheLastSecondAndAnIdleEmulatorShowsNone)
{
    QHSetDisplay(&HostImage::Sink, &host, 0, 0, 131, 64, 1);
    const QMDisplayHandler handler = Handler();
    std::vector<uint8_t> frame(131 * 64, 50);
    // Frames keep coming until a full second has been counted.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    uint32_t rendered = 0, displayed = 0;
    while ((rendered == 0 || displayed == 0) && std::chrono::steady_clock::now() < deadline) {
        handler(frame.data(), 0, 131);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        rendered = QHGetRenderedFPS();
        displayed = QHGetDisplayedFPS();
    }
    EXPECT_GT(rendered, 0u);
    EXPECT_GT(displayed, 0u);
    // Then none: both rates fall to 0.
    while ((QHGetRenderedFPS() != 0 || QHGetDisplayedFPS() != 0) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(QHGetRenderedFPS(), 0u);
    EXPECT_EQ(QHGetDisplayedFPS(), 0u);
}
