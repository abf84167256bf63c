// Under ThreadSanitizer: races between two accesses of our own code, one on
// a worker thread and one inside a functor Qt runs for us. The suppression
// list must leave each reported (Qt's frames lie under our access, as under
// every slot and event handler of ours):
// 1. a functor the UI thread's event loop runs, started by a timer;
// 2. a functor run at once on a worker thread through
//    invokeMethod(..., Qt::DirectConnection).
// The cases run one after the other, so the reports come in this order; each
// races on a variable of its own (ThreadSanitizer reports an address once).
#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <thread>

namespace {

constexpr int Rounds = 50;

// The two sides of a race, each unguarded and long enough to overlap.
void writeRounds(int& shared)
{
    for (int i = 0; i < Rounds; ++i) {
        shared = i;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

int sumRounds(const int& shared)
{
    int sum = 0;
    for (int i = 0; i < Rounds; ++i) {
        sum += shared;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return sum;
}

int sharedWithEventLoop = 0;
int sharedWithDirectCall = 0;

// Case 1: the worker writes while the event loop runs a timer's functor that reads.
int raceWithEventLoop(QCoreApplication& app)
{
    std::thread worker([&] {
        // A hand-over of Qt's own on the way, as the debugger's threads make.
        QMetaObject::invokeMethod(&app, [] {}, Qt::QueuedConnection);
        writeRounds(sharedWithEventLoop);
    });
    QTimer::singleShot(0, &app, [&] { app.exit(sumRounds(sharedWithEventLoop) < 0 ? 1 : 0); });
    const int result = app.exec();
    worker.join();
    return result;
}

// Case 2: the worker runs a functor at once that writes while this thread reads.
int raceWithDirectCall()
{
    QObject context;
    std::thread worker([&] {
        QMetaObject::invokeMethod(&context, [] { writeRounds(sharedWithDirectCall); }, Qt::DirectConnection);
    });
    const int sum = sumRounds(sharedWithDirectCall);
    worker.join();
    return sum < 0 ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int first = raceWithEventLoop(app);
    const int second = raceWithDirectCall();
    return first + second;
}
