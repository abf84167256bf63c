#pragma once
// SIGTERM, SIGINT and SIGHUP (logout, Ctrl+C in the terminal) end the program
// within seconds, whatever is open. The signal handler only writes a byte to a
// pipe; what the program does then (onTerminate) happens on the UI thread. Should
// the UI thread not get there (stuck in a long call), the process ends anyway
// a few seconds after the signal.

#include <QObject>
#include <functional>

class QSocketNotifier;

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    // onTerminate runs on the UI thread once a signal arrives.
    explicit TerminationSignals(std::function<void()> onTerminate, QObject* parent = nullptr);
    ~TerminationSignals() override;

private:
    std::function<void()> onTerminate_;
    QSocketNotifier* notifier_ = nullptr;
};
