#include "FontWarmUp.h"

#include <QFontDatabase>
#include <QStringList>
#include <fontconfig/fontconfig.h>

FontWarmUp::FontWarmUp() : thread_([this] { run(); }) {}

FontWarmUp::~FontWarmUp()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        abandoned_ = !applicationReady_;
    }
    ready_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void FontWarmUp::applicationReady()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        applicationReady_ = true;
    }
    ready_.notify_all();
}

void FontWarmUp::run()
{
    // Fontconfig's own start is thread-safe and needs no application.
    FcInit();
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [this] { return applicationReady_ || abandoned_; });
    if (abandoned_)
        return;
    lock.unlock();
    // Qt's font list, under the font database's own lock.
    QFontDatabase::families();
}
