/*
 * Turns a termination signal into a callback from the Qt event loop: the handler writes to a pipe,
 * and a socket notifier on the read end drains it and calls onTerminate_. The pipe is file-wide
 * because a plain signal handler receives no object.
 */
#include "TerminationSignals.h"

#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};
const int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
// How long the UI thread has to end the program before the alarm's default action does.
constexpr unsigned kGraceSeconds = 5;

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    ::alarm(kGraceSeconds);
}

} // namespace

TerminationSignals::TerminationSignals(std::function<void()> onTerminate, QObject* parent)
    : QObject(parent), onTerminate_(std::move(onTerminate))
{
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return; // without the pipe the signals keep their default action
    notifier_ = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        char bytes[16];
        // The pipe is non-blocking, so this ends once it is empty; several waiting signals give
        // one call.
        while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {
        }
        if (onTerminate_)
            onTerminate_();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : kSignals)
        ::sigaction(signal, &action, nullptr);
    ::signal(SIGALRM, SIG_DFL);
}

TerminationSignals::~TerminationSignals()
{
    if (!notifier_)
        return;
    // Handlers go before the pipe closes, otherwise onSignal could write to a closed or reused
    // descriptor.
    for (int signal : kSignals)
        ::signal(signal, SIG_DFL);
    ::alarm(0);
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
}
