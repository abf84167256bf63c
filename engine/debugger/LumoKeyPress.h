#pragma once
// Typing text on the first emulator's keyboard: one worker thread per
// back-end presses and releases matrix keys with fixed delays and then hands
// the caller's done handler to the UI thread. The delays go through an
// injected clock, so tests see the timing without waiting for it.

#include "lumo.h"

#include <QByteArray>
#include <QObject>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

// The characters the first back-end can type, in keyboard-table order, with
// the matrix position of each (out line, in bit).
struct TLumoKey {
    char Character;
    uint32_t OutLine;
    uint32_t InBit;
};
inline constexpr int LumoKeyCount = 47;
extern const TLumoKey LumoKeys[LumoKeyCount];
// The key of a character (first match); none for a character without one.
std::optional<TLumoKey> LumoKeyOf(char c);

// Waits between key presses.
class TKeyClock {
public:
    virtual ~TKeyClock() = default;
    // Waits for duration; returns false, early, once stop is requested.
    virtual bool Wait(std::chrono::milliseconds duration, std::stop_token stop) = 0;
};

// Real time.
class TSteadyKeyClock : public TKeyClock {
public:
    bool Wait(std::chrono::milliseconds duration, std::stop_token stop) override;

private:
    std::mutex mutex_;
    std::condition_variable_any wake_;
};

class TLumoKeyPressThread {
public:
    static constexpr std::chrono::milliseconds RepeatDelay{250};
    static constexpr std::chrono::milliseconds PressDelay{100};
    static constexpr std::chrono::milliseconds ReleaseDelay{50};
    static constexpr std::chrono::milliseconds DoneDelay{600};
    // How often a done handler that waits for the firmware to read the keys looks again.
    static constexpr std::chrono::milliseconds ReadPollDelay{20};
    // How long it waits at most: a calculator busy with a program reads no
    // key, and the handler must still run to tell so.
    static constexpr std::chrono::milliseconds ReadWaitLimit{5000};

    using TSimulateKey = void (*)(LUMO_BOOL press, uint32_t outLine, uint32_t inMask);
    using TKeysWaiting = LUMO_BOOL (*)(void);

    // doneContext: a UI-thread object; done handlers are queued to it and are
    // dropped when it is gone. keysWaiting (may be nullptr): whether the
    // emulator still holds typed keys for the firmware; a done handler (it
    // may look at what the keys made the calculator do) waits until it holds
    // none, then the done delay.
    TLumoKeyPressThread(TSimulateKey simulateKey, std::shared_ptr<TKeyClock> clock, QObject* doneContext,
                        TKeysWaiting keysWaiting = nullptr);
    // Cuts the typing short and joins the worker.
    ~TLumoKeyPressThread();
    TLumoKeyPressThread(const TLumoKeyPressThread&) = delete;
    TLumoKeyPressThread& operator=(const TLumoKeyPressThread&) = delete;

    // Queues a text; texts are typed one after the other.
    void Type(const QByteArray& text, std::function<void()> onDone);
    // The longest the typing of text takes until its done handler is handed
    // over: the keys, the wait for the firmware to read them and the done delay.
    static std::chrono::milliseconds LongestTyping(const QByteArray& text);

private:
    struct Job {
        QByteArray text;
        std::function<void()> onDone;
    };
    void run(std::stop_token stop);
    bool typeText(const Job& job, std::stop_token stop);

    TSimulateKey simulateKey_;
    TKeysWaiting keysWaiting_;
    std::shared_ptr<TKeyClock> clock_;
    QObject* doneContext_;
    std::mutex mutex_;
    std::condition_variable_any jobsReady_;
    std::deque<Job> jobs_;
    std::jthread worker_;  // last: starts after everything it uses
};
