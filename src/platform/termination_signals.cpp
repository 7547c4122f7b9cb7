#include "platform/termination_signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

// The write end is touched by the signal handler, which may only make async-signal-safe calls.
int signalPipe[2] = {-1, -1};
// Whether the event loop has taken over; read by the signal handler.
volatile sig_atomic_t started = 0;
// The signal handed to the event loop and not yet taken by it (0: none).
volatile sig_atomic_t unanswered = 0;
// How long the event loop has to take a signal before the process ends by it anyway: a
// loop blocked inside the toolkit (on an X server that does not answer) never would.
constexpr unsigned watchdogSeconds = 3;

// The default action: the process ends, killed by this signal.
void endBy(int signal)
{
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

void onSignal(int signal)
{
    // Before the event loop runs, and for a second signal the loop has not taken the
    // first of, the process ends at once.
    if (!started || unanswered) {
        endBy(signal);
        return;
    }
    unanswered = signal;
    ::alarm(watchdogSeconds);
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[0], &byte, 1);
}

void onWatchdog(int)
{
    if (const int signal = unanswered)
        endBy(signal);
}

} // namespace

TerminationSignals::TerminationSignals(QObject *parent)
    : QObject(parent)
{
    started = 0;
    unanswered = 0;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
    struct sigaction watchdog = {};
    watchdog.sa_handler = onWatchdog;
    sigemptyset(&watchdog.sa_mask);
    watchdog.sa_flags = SA_RESTART;
    ::sigaction(SIGALRM, &watchdog, nullptr);
}

void TerminationSignals::watch()
{
    if (notifier_ || signalPipe[1] < 0)
        return;
    notifier_ = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, this);
    QObject::connect(notifier_, &QSocketNotifier::activated, this, [] {
        char byte = 0;
        [[maybe_unused]] const ssize_t read = ::read(signalPipe[1], &byte, 1);
        // Taken: the quit runs in order, however long it takes.
        ::alarm(0);
        unanswered = 0;
        QCoreApplication::quit();
    });
}

void TerminationSignals::setStarted()
{
    started = 1;
}

TerminationSignals::~TerminationSignals()
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
    ::alarm(0);
    ::sigaction(SIGALRM, &action, nullptr);
    delete notifier_;
    notifier_ = nullptr;
    for (int &fd : signalPipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

} // namespace platform
