#include "BusyGuard.h"

#include <QSet>
#include <mutex>

namespace {

// Guards are taken on the UI thread in practice; the lock keeps a worker's
// question "is a load running?" safe too.
std::mutex runningMutex;
QSet<QString> runningOperations;

} // namespace

BusyGuard::BusyGuard(const QString& operation) : operation_(operation)
{
    std::lock_guard lock(runningMutex);
    if (!runningOperations.contains(operation_)) {
        runningOperations.insert(operation_);
        acquired_ = true;
    }
}

BusyGuard::~BusyGuard()
{
    if (!acquired_)
        return;
    std::lock_guard lock(runningMutex);
    runningOperations.remove(operation_);
}

bool BusyGuard::isBusy(const QString& operation)
{
    std::lock_guard lock(runningMutex);
    return runningOperations.contains(operation);
}

bool BusyGuard::anyBusy()
{
    std::lock_guard lock(runningMutex);
    return !runningOperations.isEmpty();
}
