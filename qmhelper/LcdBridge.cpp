#include "LcdBridge.h"

#include "QuillCalls.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <vector>

namespace qmh {
namespace {

using Clock = std::chrono::steady_clock;

int64_t NowNs() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }
constexpr int64_t kSecondNs = 1000000000;

struct PendingFrame {
    const uint8_t *frame = nullptr;
    int32_t offset = 0;
    int32_t stride = 0;
};

// The newest frame that arrived while the display lock was held, kept for
// the display thread instead of being lost: after the last frame of a
// calculator gone idle nothing else would redraw the LCD. A triple buffer
// without a lock: the emulator's thread (the only writer) fills its back
// slot and swaps it with the middle one; the lock holder swaps its front
// slot with the middle one when that holds a frame not yet taken.
class LateFrame {
public:
    // On the emulator's thread. Answers the older late frame it replaces, to
    // be handed back.
    const uint8_t *put(const PendingFrame &frame)
    {
        slots_[back_] = frame;
        const uint8_t previous = middle_.exchange(uint8_t(back_ | kFresh), std::memory_order_acq_rel);
        back_ = previous & kIndex;
        return (previous & kFresh) ? slots_[back_].frame : nullptr;
    }
    bool waiting() const { return middle_.load(std::memory_order_acquire) & kFresh; }
    // Holding the display lock: the late frame, or none.
    PendingFrame take()
    {
        if (!waiting())
            return {};
        front_ = middle_.exchange(front_, std::memory_order_acq_rel) & kIndex;
        return slots_[front_];
    }

private:
    static constexpr uint8_t kIndex = 3, kFresh = 4;
    PendingFrame slots_[3];
    std::atomic<uint8_t> middle_{1};
    uint8_t back_ = 0;  // the emulator's thread's
    uint8_t front_ = 2; // the lock holder's
};

// Heap-held: it must outlive every static of the process until the
// library's own teardown has joined the thread.
struct Display {
    std::mutex lock; // the display lock
    std::condition_variable frameOrQuit;
    bool quit = false;
    PendingFrame pending;
    LateFrame late;
    bool attached = false;
    DisplaySink sink = nullptr;
    void *context = nullptr;
    int32_t x = 0, y = 0, width = 131, height = 64, zoom = 4;
    std::vector<uint16_t> bitmap;
    std::thread thread;

    // Counters, written without the lock.
    std::atomic<uint32_t> delivered{0}, converted{0}, renderedRate{0}, displayedRate{0};
    std::atomic<int64_t> secondEnd{0};
};

std::atomic<Display *> gDisplay{nullptr};
std::atomic<int> gFrameCalls{0};

int BitmapStride(const Display &d) { return kLcdMaxWidth * d.zoom; }

// Holding the lock.
void HandBackPending(Display &d)
{
    if (d.pending.frame) {
        Quill().discardFrame(d.pending.frame);
        d.pending = {};
    }
}

// Holding the lock: a late frame, newer than the pending one, takes its place.
void TakeLate(Display &d)
{
    const PendingFrame late = d.late.take();
    if (!late.frame)
        return;
    HandBackPending(d);
    d.pending = late;
}

// Holding the lock.
void BlitLocked(Display &d)
{
    if (d.attached && d.sink && !d.bitmap.empty())
        d.sink(d.context, d.bitmap.data(), BitmapStride(d), d.zoom * std::min(d.width, kLcdMaxWidth),
               d.zoom * std::min(d.height, kLcdMaxHeight), d.x, d.y);
}

void ResetRates(Display &d)
{
    d.delivered = 0;
    d.converted = 0;
    d.renderedRate = 0;
    d.displayedRate = 0;
}

void DisplayThread(Display *d)
{
    std::unique_lock lock(d->lock);
    for (;;) {
        // A late frame's wake-up may come just before this wait: it is then
        // seen at the time-out at the latest.
        const bool woke = d->frameOrQuit.wait_for(lock, std::chrono::milliseconds(1000),
                                                  [&] { return d->quit || d->pending.frame || d->late.waiting(); });
        if (d->quit)
            break;
        if (!woke) { // an idle emulator shows no frames per second
            ResetRates(*d);
            continue;
        }
        TakeLate(*d);
        if (d->attached && !d->bitmap.empty()) {
            ++d->converted;
            ConvertFrame(d->pending.frame, d->pending.offset, d->pending.stride, d->width, d->height,
                         d->zoom, d->bitmap.data(), BitmapStride(*d));
        }
        HandBackPending(*d);
        BlitLocked(*d);
    }
}

} // namespace

void ConvertFrame(const uint8_t *frame, int32_t offset, int32_t stride, int width, int height, int zoom,
                  uint16_t *bitmap, int bitmapStride)
{
    width = std::min(width, kLcdMaxWidth);
    height = std::min(height, kLcdMaxHeight);
    for (int row = 0; row < height; ++row) {
        const uint8_t *src = frame + offset + static_cast<ptrdiff_t>(row) * stride;
        for (int col = 0; col < width; ++col) {
            const uint16_t value = LcdPixel(src[col]);
            for (int dy = 0; dy < zoom; ++dy) {
                uint16_t *dst = bitmap + static_cast<ptrdiff_t>(zoom * row + dy) * bitmapStride + zoom * col;
                std::fill(dst, dst + zoom, value);
            }
        }
    }
}

void DisplayFrameHandler(const uint8_t *frame, int32_t offset, int32_t stride)
{
    ++gFrameCalls;
    Display *d = gDisplay.load();
    if (!d) {
        Quill().discardFrame(frame);
        --gFrameCalls;
        return;
    }
    ++d->delivered;
    const int64_t now = NowNs();
    if (now >= d->secondEnd.load()) {
        d->renderedRate = d->delivered.exchange(0);
        d->displayedRate = d->converted.exchange(0);
        d->secondEnd = now + kSecondNs;
    }
    if (!d->lock.try_lock()) {
        // Busy: never wait. The frame waits for the display thread in place
        // of an older one that did, which goes back at once.
        if (const uint8_t *older = d->late.put({frame, offset, stride}))
            Quill().discardFrame(older);
        d->frameOrQuit.notify_one();
        --gFrameCalls;
        return;
    }
    // One frame pending at most, and none lost; a late one is older than this.
    if (const PendingFrame late = d->late.take(); late.frame)
        Quill().discardFrame(late.frame);
    HandBackPending(*d);
    d->pending = {frame, offset, stride};
    d->frameOrQuit.notify_one();
    d->lock.unlock();
    --gFrameCalls;
}

void DisplayInit()
{
    auto *d = new Display;
    d->thread = std::thread(&DisplayThread, d);
    pthread_setname_np(d->thread.native_handle(), "qmh-display"); // seen by name in tests and debuggers
    gDisplay = d;
}

void DisplayTerm()
{
    Display *d = gDisplay.load();
    if (!d)
        return;
    Quill().setDisplayHandler(nullptr);
    gDisplay = nullptr;
    while (gFrameCalls.load() != 0)
        std::this_thread::yield();
    {
        std::lock_guard guard(d->lock);
        d->quit = true;
        d->frameOrQuit.notify_one();
    }
    if (d->thread.joinable())
        d->thread.join();
    TakeLate(*d);
    HandBackPending(*d);
    delete d;
}

void SetDisplay(DisplaySink sink, void *context, int32_t x, int32_t y, int32_t width, int32_t height,
                int32_t zoom)
{
    Display *d = gDisplay.load();
    if (!d)
        return;
    Quill().setDisplayHandler(nullptr);
    {
        std::lock_guard guard(d->lock);
        TakeLate(*d);
        HandBackPending(*d);
        d->bitmap.clear();
        d->bitmap.shrink_to_fit();
        d->attached = false;
        d->sink = nullptr;
        d->context = nullptr;
        if (!sink || (zoom != 1 && zoom != 2 && zoom != 4))
            return;
        if (width == 0 || height == 0) {
            width = 131;
            height = 64;
        }
        if (width < 0 || height < 0)
            return;
        d->attached = true;
        d->sink = sink;
        d->context = context;
        d->x = x;
        d->y = y;
        d->width = width;
        d->height = height;
        d->zoom = zoom;
        d->bitmap.assign(static_cast<size_t>(kLcdMaxWidth * zoom) * kLcdMaxHeight * zoom, 0);
        ResetRates(*d);
        d->secondEnd = NowNs() + kSecondNs;
    }
    // Outside the lock: the emulator may deliver its first frame at once, and
    // an idle calculator sends no other until its display changes.
    Quill().setDisplaySize(width, height);
    Quill().setDisplayHandler(&DisplayFrameHandler);
}

void RefreshDisplay()
{
    Display *d = gDisplay.load();
    if (!d || !d->lock.try_lock())
        return;
    BlitLocked(*d);
    d->lock.unlock();
}

uint32_t RenderedFps()
{
    Display *d = gDisplay.load();
    return d ? d->renderedRate.load() : 0;
}

uint32_t DisplayedFps()
{
    Display *d = gDisplay.load();
    return d ? d->displayedRate.load() : 0;
}

} // namespace qmh
