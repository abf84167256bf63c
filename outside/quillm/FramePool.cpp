/*
 * Lends out a fixed set of buffers with one atomic flag for each, so take and giveBack need no
 * lock and no frame is out twice.
 */
#include "FramePool.h"

namespace quillm {

FramePool::FramePool() {
    for (auto& b : buffers_)
        b.assign(size_t(Stride) * MaxHeight, PixelOff);
}

uint8_t* FramePool::take() {
    for (int i = 0; i < Count; ++i) {
        bool expected = false;
        // Acquire pairs with the release in giveBack, so the last user's accesses are over before
        // this one draws.
        if (out_[size_t(i)].compare_exchange_strong(expected, true, std::memory_order_acquire))
            return buffers_[size_t(i)].data();
    }
    return nullptr;
}

bool FramePool::giveBack(const uint8_t* frame) {
    for (int i = 0; i < Count; ++i) {
        if (buffers_[size_t(i)].data() != frame)
            continue;
        bool expected = true;
        return out_[size_t(i)].compare_exchange_strong(expected, false, std::memory_order_release);
    }
    return false;
}

int FramePool::outstanding() const {
    int n = 0;
    for (const auto& o : out_)
        n += o.load(std::memory_order_relaxed) ? 1 : 0;
    return n;
}

} // namespace quillm
