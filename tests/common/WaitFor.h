#pragma once
// Pumps the UI thread's events until a condition holds, for tests that wait on
// an emulator thread. Bounded, so a fault fails the test instead of hanging it.

#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>
#include <thread>

namespace testwait {

template <class Pred>
bool waitFor(Pred pred, int timeoutMs = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

} // namespace testwait
