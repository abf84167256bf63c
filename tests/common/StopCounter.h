#pragma once
// Counting the debugger's stop events in tests: StopCounter watches a real
// window's events; StopReceiver stands in for a window that follows stops.
//
// A window also posts itself plain events of the stop's type to refresh (the
// CPU window's Update): those are no stop, and counting them would let a wait
// for the next stop end before the emulator has halted.

#include "UDebugger.h"

#include <QEvent>
#include <QObject>
#include <QThread>

// True for a stop the debugger posted; false for a window's own refresh.
inline bool IsDebuggerStop(const QEvent* event)
{
    return event->type() == DebuggerStopEvent && dynamic_cast<const TDebuggerStopEvent*>(event) != nullptr;
}

class StopCounter : public QObject {
public:
    int stops = 0;
    int refreshes = 0;  // the window's own refresh events
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (IsDebuggerStop(event))
            ++stops;
        else if (event->type() == DebuggerStopEvent)
            ++refreshes;
        return false;
    }
};

// A stand-in for a window that follows stops (TDebugger::FollowStops): takes
// the stop events posted to it.
class StopReceiver : public QObject {
public:
    int stops = 0;
    int overflowStops = 0;  // stops whose event carried the return-stack overflow
    bool onOwnThread = true;
    bool event(QEvent* e) override
    {
        if (IsDebuggerStop(e)) {
            ++stops;
            overflowStops += StopReportsRstkOverflow(e) ? 1 : 0;
            onOwnThread = onOwnThread && QThread::currentThread() == thread();
            return true;
        }
        return QObject::event(e);
    }
};
