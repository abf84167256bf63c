#pragma once
// An event filter that counts the stop events reaching a window; install it
// on the window to wait for a stop (the window handles each right after).

#include "UDebugger.h"

#include <QEvent>
#include <QObject>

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
