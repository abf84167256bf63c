#pragma once
// Marks a long operation (a build, a tool run, a symbol load, a scan) as
// running for the lifetime of a scope. Long operations process pending events
// to stay responsive, so a second click could start the same operation again
// inside the first; a guard for an operation that already runs is refused:
//
//     BusyGuard busy(QStringLiteral("symbol load"));
//     if (!busy.acquired())
//         return;            // one is already running
//
// Only the guard that acquired the name releases it.

#include <QString>

class BusyGuard {
public:
    explicit BusyGuard(const QString& operation);
    ~BusyGuard();
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;

    // False when the operation was already running: the caller must not proceed.
    bool acquired() const { return acquired_; }
    const QString& operation() const { return operation_; }

    static bool isBusy(const QString& operation);
    // True while any guarded operation runs.
    static bool anyBusy();

private:
    QString operation_;
    bool acquired_ = false;
};
