// Under ThreadSanitizer: a race between two accesses of our own code, one on
// a worker thread and one in a functor the UI thread's event loop runs. The
// suppression list must leave it reported (Qt's frames lie under the UI
// thread's access, as under every slot and event handler of ours).
#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

namespace {
int shared = 0;
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::atomic<bool> started{false};
    std::thread worker([&] {
        QMetaObject::invokeMethod(&app, [] {}, Qt::QueuedConnection);
        started = true;
        for (int i = 0; i < 50; ++i) {
            shared = i; // unguarded
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    QTimer::singleShot(0, &app, [&] {
        int sum = 0;
        for (int i = 0; i < 50; ++i) {
            sum += shared; // unguarded
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        app.exit(sum < 0 ? 1 : 0);
    });
    const int result = app.exec();
    worker.join();
    return result;
}
