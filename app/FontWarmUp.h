#pragma once
// The font system's start on a thread of its own: reading the font
// configuration and listing the fonts is most of what the first text costs,
// and none of it needs the display, so it runs while the application connects
// to the display and builds the main window. The first text measured on the
// UI thread waits for it (the font database has a lock of its own).

#include <condition_variable>
#include <mutex>
#include <thread>

class FontWarmUp {
public:
    // Starts reading the font configuration; call it before the application exists.
    FontWarmUp();
    // Waits for the thread; call it while the application still exists.
    ~FontWarmUp();

    // The application exists: the thread goes on to list the fonts.
    void applicationReady();

    FontWarmUp(const FontWarmUp&) = delete;
    FontWarmUp& operator=(const FontWarmUp&) = delete;

private:
    void run();

    std::mutex mutex_;
    std::condition_variable ready_;
    bool applicationReady_ = false;
    bool abandoned_ = false;
    std::thread thread_;
};
