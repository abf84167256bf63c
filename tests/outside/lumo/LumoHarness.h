// Drives liblumo through its C functions on its real emulator thread and
// records the callbacks it makes.
#pragma once

#include "lumo.h"
#include "lumo_testing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lumo_test {

// Nibble text ("2 1 6 9 F F") into a ROM image at `offset`.
inline void put(std::vector<uint8_t>& image, uint32_t offset, const std::string& code) {
    for (char ch : code)
        if (ch != ' ')
            image.at(offset++) = uint8_t(std::stoi(std::string(1, ch), nullptr, 16));
}

struct Recorder {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> notifications;   // the kal argument of each
    int closes = 0;
    std::vector<std::thread::id> threads;
    std::function<void(int)> duringNotify;   // runs inside the callback

    void reset() {
        std::lock_guard<std::mutex> lock(mutex);
        notifications.clear();
        closes = 0;
        threads.clear();
        duringNotify = nullptr;
    }
    // Waits (bounded, so that a fault fails instead of hanging) until the
    // predicate holds.
    template <class Pred>
    bool waitFor(Pred pred) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), [&] { return pred(); });
    }
    bool waitForNotifications(size_t n) {
        return waitFor([&] { return notifications.size() >= n; });
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return notifications.size();
    }
};

inline Recorder& recorder() {
    static Recorder r;
    return r;
}

inline void notifyCallback(LUMO_BOOL kal) {
    std::function<void(int)> action;
    {
        std::lock_guard<std::mutex> lock(recorder().mutex);
        action = recorder().duringNotify;
    }
    if (action)
        action(kal);
    {
        std::lock_guard<std::mutex> lock(recorder().mutex);
        recorder().notifications.push_back(kal);
        recorder().threads.push_back(std::this_thread::get_id());
    }
    recorder().changed.notify_all();
}

inline void closeCallback() {
    {
        std::lock_guard<std::mutex> lock(recorder().mutex);
        ++recorder().closes;
        recorder().threads.push_back(std::this_thread::get_id());
    }
    recorder().changed.notify_all();
}

// Creates the emulator the way the debugger's back-end does.
inline bool createEmulator(const std::vector<uint8_t>& rom, bool halted, uint32_t* history) {
    recorder().reset();
    LumoTestSetHeadless(1);
    LumoTestUseRomImage(rom.data(), uint32_t(rom.size()));
    LumoTestSetStartHalted(halted ? 1 : 0);
    LUMO_BOOL ok = EmuCreate("");
    EmuCallBackClose(closeCallback);
    EmuCallBackDebugNotify(notifyCallback);
    EmuInitLastInstr(LUMO_HISTORY_SIZE, history);
    EmuEnableKalBreakpoint(1);
    return ok != 0;
}

} // namespace lumo_test
