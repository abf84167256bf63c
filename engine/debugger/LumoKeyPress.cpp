#include "LumoKeyPress.h"

#include <QPointer>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

#include <memory>

namespace {

// Posts a copy of `done` to the context's thread. The copy is made on this
// thread and run there; Qt's posted-event queue orders the two with a lock
// that ThreadSanitizer cannot see (Qt is not instrumented), so under it the
// hand-over is announced both ways: what this thread did before posting
// happens before the copy runs, and the run happens before the copy is
// destroyed, which may be here (Qt drops the functor on whichever thread lets
// go of it last).
void postHandedOver(QObject* context, const std::function<void()>& done)
{
#if defined(__SANITIZE_THREAD__)
    std::shared_ptr<std::function<void()>> handOver(new std::function<void()>(done), [](std::function<void()>* f) {
        __tsan_acquire(f);
        delete f;
    });
    __tsan_release(handOver.get());
    QMetaObject::invokeMethod(context, [handOver] {
        __tsan_acquire(handOver.get());
        (*handOver)();
        __tsan_release(handOver.get());
    }, Qt::QueuedConnection);
#else
    QMetaObject::invokeMethod(context, done, Qt::QueuedConnection);
#endif
}

} // namespace

const TLumoKey LumoKeys[LumoKeyCount] = {
    {'A', 5, 0},  {'B', 5, 1},  {'C', 5, 2},  {'D', 5, 3},  {'E', 5, 4},  {'F', 5, 5},
    {'G', 5, 7},  {'H', 4, 7},  {'I', 3, 7},  {'J', 2, 7},  {'K', 1, 7},  {'L', 0, 7},
    {'M', 4, 6},  {'N', 3, 6},  {'O', 2, 6},  {'P', 1, 6},  {'Q', 4, 5},  {'R', 3, 5},
    {'S', 2, 5},  {'T', 1, 5},  {'U', 0, 5},  {'V', 4, 4},  {'W', 3, 4},  {'X', 2, 4},
    {'Y', 1, 4},  {'Z', 0, 4},  {'\t', 7, 3}, {'7', 3, 3},  {'8', 2, 3},  {'9', 1, 3},
    {'*', 0, 3},  {'\x10', 7, 2}, {'4', 3, 2}, {'5', 2, 2}, {'6', 1, 2},  {'-', 0, 2},
    {'\x13', 7, 1}, {'\x11', 7, 1} /* the evaluator's shift */, {'1', 3, 1}, {'2', 2, 1},  {'3', 1, 1},  {'+', 0, 1},  {'\x1B', 0, 0},
    {'0', 3, 0},  {'.', 2, 0},  {' ', 1, 0},  {'\r', 0, 0},
};

std::optional<TLumoKey> LumoKeyOf(char c)
{
    for (const TLumoKey& key : LumoKeys)
        if (key.Character == c)
            return key;
    return std::nullopt;
}

bool TSteadyKeyClock::Wait(std::chrono::milliseconds duration, std::stop_token stop)
{
    std::unique_lock lock(mutex_);
    // Wakes early only when stop is requested.
    wake_.wait_for(lock, stop, duration, [] { return false; });
    return !stop.stop_requested();
}

TLumoKeyPressThread::TLumoKeyPressThread(TSimulateKey simulateKey, std::shared_ptr<TKeyClock> clock,
                                         QObject* doneContext, TKeysWaiting keysWaiting)
    : simulateKey_(simulateKey),
      keysWaiting_(keysWaiting),
      clock_(clock ? std::move(clock) : std::make_shared<TSteadyKeyClock>()),
      doneContext_(doneContext),
      worker_([this](std::stop_token stop) { run(stop); })
{
}

TLumoKeyPressThread::~TLumoKeyPressThread()
{
    worker_.request_stop();
    if (worker_.joinable())
        worker_.join();
}

void TLumoKeyPressThread::Type(const QByteArray& text, std::function<void()> onDone)
{
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back({text, std::move(onDone)});
    }
    jobsReady_.notify_one();
}

void TLumoKeyPressThread::run(std::stop_token stop)
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            if (!jobsReady_.wait(lock, stop, [this] { return !jobs_.empty(); }))
                return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        if (!typeText(job, stop))
            return;
    }
}

std::chrono::milliseconds TLumoKeyPressThread::LongestTyping(const QByteArray& text)
{
    std::chrono::milliseconds keys{0};
    char previous = '\0';
    for (char c : text) {
        if (c == previous)
            keys += RepeatDelay;
        previous = c;
        if (LumoKeyOf(c))
            keys += PressDelay + ReleaseDelay;
    }
    return keys + ReadWaitLimit + DoneDelay;
}

bool TLumoKeyPressThread::typeText(const Job& job, std::stop_token stop)
{
    char previous = '\0';
    for (char c : job.text) {
        if (c == previous && !clock_->Wait(RepeatDelay, stop))
            return false;
        previous = c;
        const std::optional<TLumoKey> key = LumoKeyOf(c);
        if (!key)
            continue;  // no key for it
        const uint32_t mask = 1u << key->InBit;
        simulateKey_(1, key->OutLine, mask);
        if (!clock_->Wait(PressDelay, stop)) {
            simulateKey_(0, key->OutLine, mask);
            return false;
        }
        simulateKey_(0, key->OutLine, mask);
        if (!clock_->Wait(ReleaseDelay, stop))
            return false;
    }
    if (job.onDone) {
        // However little time the emulator's thread gets, the keys are read
        // before the done handler looks at what they did; a calculator that
        // reads none (busy with a program) gets the limit, then the handler
        // runs all the same and finds what was taken.
        for (auto waited = std::chrono::milliseconds{0};
             keysWaiting_ && keysWaiting_() && waited < ReadWaitLimit; waited += ReadPollDelay)
            if (!clock_->Wait(ReadPollDelay, stop))
                return false;
        if (!clock_->Wait(DoneDelay, stop))
            return false;
        // Queued, not waited for: the UI thread may be the one ending this worker.
        postHandedOver(doneContext_, job.onDone);
    }
    return true;
}
