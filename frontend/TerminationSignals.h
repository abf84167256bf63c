#pragma once
// SIGTERM, SIGINT and SIGHUP (logout, Ctrl+C in the terminal) close the main
// window as the user would, so that positions and settings are saved and the
// program ends in order. The signal handler only writes a byte to a pipe; the
// closing happens on the UI thread.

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
