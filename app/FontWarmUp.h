#pragma once
// Fontconfig's start on a thread of its own: reading the font configuration
// and its caches is much of what the first text costs, and needs no display,
// so it runs while the application connects to the display. It ends before
// the UI thread first touches a font: fontconfig's and Qt's font state are
// then used by one thread at a time, and the end of the thread orders the
// two (ThreadSanitizer sees that, not fontconfig's own atomics).

#include <thread>

class FontWarmUp {
public:
    // Starts reading the font configuration; call it before the application exists.
    FontWarmUp();
    // Waits for the reading to end; call it before the first font is used.
    ~FontWarmUp();

    FontWarmUp(const FontWarmUp&) = delete;
    FontWarmUp& operator=(const FontWarmUp&) = delete;

private:
    std::thread thread_;
};
