#pragma once
// Counting the debugger's stop events in tests: StopCounter watches a real
// window's events; StopReceiver stands in for a window handle.

#include "UDebugger.h"

#include <QEvent>
#include <QObject>
#include <QThread>

class StopCounter : public QObject {
public:
    int stops = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == DebuggerStopEvent)
            ++stops;
        return false;
    }
};

// A stand-in for the CPU or KAL window: takes the stop events posted to it.
class StopReceiver : public QObject {
public:
    int stops = 0;
    int overflowStops = 0;  // stops whose event carried the return-stack overflow
    bool onOwnThread = true;
    bool event(QEvent* e) override
    {
        if (e->type() == DebuggerStopEvent) {
            ++stops;
            overflowStops += StopReportsRstkOverflow(e) ? 1 : 0;
            onOwnThread = onOwnThread && QThread::currentThread() == thread();
            return true;
        }
        return QObject::event(e);
    }
};
