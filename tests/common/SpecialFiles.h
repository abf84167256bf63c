#pragma once
// Names that are no regular files (a named pipe, links to character devices)
// and a bounded way to hand them to code that must refuse them.
//
// A reader that does not check what it opens blocks for ever in the open of
// a named pipe, and reads a device such as /dev/zero until the machine has no
// memory left. BoundedSpecialFileCall turns both into a plain test failure:
// after a timeout it opens the pipes for writing (so that a blocked open
// returns), and while the call runs the process may not grow by more than a
// bound (so that an endless read fails with bad_alloc).

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace specialfiles {

// A named pipe at path (nobody writes to it).
inline void makeFifo(const QString& path)
{
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0) << path.toStdString();
}

// A character device node of the test's own at path, with the numbers of the
// null device. Saves are tried on links to such a node, never to the
// system's /dev/null: a writer that replaces what a name leads to (the fault
// these tests catch) then destroys this node only. False when this user may
// not make device nodes.
inline bool makeOwnNullDevice(const QString& path)
{
    return ::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0666, makedev(1, 3)) == 0;
}

// A symbolic link at path to target.
inline void makeLink(const QString& target, const QString& path)
{
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()), 0)
        << path.toStdString();
}

// What path is now without following a link: 'l' a link, 'p' a pipe, 'c' a
// character device, 'f' a regular file, '-' missing.
inline char nodeKind(const QString& path)
{
    struct stat info{};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return '-';
    if (S_ISLNK(info.st_mode))
        return 'l';
    if (S_ISFIFO(info.st_mode))
        return 'p';
    if (S_ISCHR(info.st_mode))
        return 'c';
    return S_ISREG(info.st_mode) ? 'f' : '?';
}

struct CallOutcome {
    QString error;      // the message of the EStepwell-like failure, or of what else was thrown
    bool threw = false;
    qint64 elapsedMs = 0;
};

// Runs call on this thread. From timeoutMs on, the pipes are opened for
// writing and closed again and again until the call returns, which ends
// every blocked open. describe turns an
// exception into its message (the caller knows its exception type).
inline CallOutcome BoundedSpecialFileCall(const QStringList& fifos, const std::function<void()>& call,
                                          const std::function<QString(std::exception_ptr)>& describe,
                                          int timeoutMs = 10000)
{
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock guard(lock);
        if (finished.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return done; }))
            return;
        // Again and again: the call may open a pipe more than once.
        do {
            for (const QString& fifo : fifos) {
                const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0)
                    ::close(fd);
            }
        } while (!finished.wait_for(guard, std::chrono::milliseconds(10), [&] { return done; }));
    });
#if !defined(__SANITIZE_ADDRESS__)
    // An endless read fails within half a gigabyte more address space.
    rlimit saved{};
    ::getrlimit(RLIMIT_AS, &saved);
    long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    const bool capped = pages > 0;
    if (capped) {
        rlimit lowered = saved;
        lowered.rlim_cur = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + (rlim_t(512) << 20);
        ::setrlimit(RLIMIT_AS, &lowered);
    }
#endif
    CallOutcome outcome;
    QElapsedTimer timer;
    timer.start();
    try {
        call();
    } catch (...) {
        outcome.threw = true;
        outcome.error = describe(std::current_exception());
    }
    outcome.elapsedMs = timer.elapsed();
#if !defined(__SANITIZE_ADDRESS__)
    if (capped)
        ::setrlimit(RLIMIT_AS, &saved);
#endif
    {
        std::lock_guard guard(lock);
        done = true;
    }
    finished.notify_all();
    watchdog.join();
    return outcome;
}

} // namespace specialfiles
