// The thread an emulator's run loop lives on. The emulator asks the loop to
// end (its own quit flag and wake-ups); this joins the thread once, from
// whichever thread ends the emulator first, and never from the thread itself:
// a callback on it may end its own emulator, and the thread then runs out.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace corvid {

class LoopThread {
public:
    template <class Body>
    void start(Body body) {
        std::lock_guard<std::mutex> starting(joinMutex_);
        thread_ = std::thread([this, body = std::move(body)]() mutable {
            self_.store(std::this_thread::get_id());
            body();
        });
    }

    // Waits for the ended loop unless this is its thread or it was joined
    // already; then, still before any other caller returns, `joined`. The
    // loop's own call returns at once: another thread may be joining it.
    void join(const std::function<void()>& joined = {}) {
        if (self_.load() == std::this_thread::get_id())
            return;
        std::lock_guard<std::mutex> joining(joinMutex_);
        if (!thread_.joinable())
            return;
        thread_.join();
        if (joined)
            joined();
    }

private:
    std::thread thread_;
    std::mutex joinMutex_;
    std::atomic<std::thread::id> self_{};   // set by the thread itself
};

} // namespace corvid
