// Child processes on POSIX systems: termination signals end the waited-for children first.
#include "platform/ChildProcess.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

constexpr int Signals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int MaxChildren = 8;  // waits nest only through relayed requests; a few suffice

// What the handler reads and writes: plain values only, as a signal handler may touch.
volatile sig_atomic_t childPids[MaxChildren] = {};
volatile sig_atomic_t requestedSignal = 0;
int guards = 0;
struct sigaction previous[std::size(Signals)];
// The innermost guard: the one whose wait the request ends.
Platform::ChildProcessEnd::Guard *innermost[MaxChildren] = {};
// The handler wakes the event loop through this pipe. A wait checks between its steps, but a
// dialog or box opened inside the wait runs an event loop of its own that no check reaches: the
// request is taken up there too, whichever loop runs.
int wakePipe[2] = {-1, -1};
QSocketNotifier *wakeNotifier = nullptr;

void OnTerminationRequest(int signal)
{
    requestedSignal = signal;
    for (int i = 0; i < MaxChildren; ++i) {
        if (childPids[i] > 0)
            ::kill(pid_t(childPids[i]), SIGTERM);  // async-signal-safe; the wait does the rest
    }
    if (wakePipe[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(wakePipe[1], &byte, 1);
    }
}

void EndInnermostWait()
{
    for (int i = MaxChildren - 1; i >= 0; --i)
        if (innermost[i]) {
            innermost[i]->EndIfAsked();
            return;
        }
}

// Set up once, on the thread of the first wait (the user-interface thread).
void WatchWakePipe()
{
    if (wakeNotifier || !QCoreApplication::instance())
        return;
    if (::pipe(wakePipe) != 0) {
        wakePipe[0] = wakePipe[1] = -1;
        return;
    }
    for (const int fd : wakePipe) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    wakeNotifier = new QSocketNotifier(wakePipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(wakeNotifier, &QSocketNotifier::activated, [] {
        char bytes[16];
        while (::read(wakePipe[0], bytes, sizeof bytes) > 0) {
        }
        EndInnermostWait();
    });
}

void InstallHandlers()
{
    struct sigaction action {};
    action.sa_handler = OnTerminationRequest;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(Signals); ++i)
        ::sigaction(Signals[i], &action, &previous[i]);
}

void RestoreHandlers()
{
    for (size_t i = 0; i < std::size(Signals); ++i)
        ::sigaction(Signals[i], &previous[i], nullptr);
}

}  // namespace

namespace Platform {

void SetStartOptions(QProcess &process, int16_t showWindow, int32_t creationFlags)
{
    // A POSIX process has no show-window value and no creation flags.
    Q_UNUSED(process);
    Q_UNUSED(showWindow);
    Q_UNUSED(creationFlags);
}

namespace ChildProcessEnd {

Guard::Guard(QProcess &process) : process_(process)
{
    if (guards++ == 0) {
        requestedSignal = 0;
        WatchWakePipe();
        InstallHandlers();
    }
    for (int i = 0; i < MaxChildren; ++i) {
        if (childPids[i] == 0) {
            childPids[i] = sig_atomic_t(process.processId());
            innermost[i] = this;
            slot_ = i;
            break;
        }
    }
}

Guard::~Guard()
{
    if (slot_ >= 0) {
        childPids[slot_] = 0;
        innermost[slot_] = nullptr;
    }
    if (--guards == 0)
        RestoreHandlers();
}

void Guard::EndIfAsked()
{
    const int signal = requestedSignal;
    if (signal == 0)
        return;
    // The handler has asked the children to end; give them a moment, then force it.
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        if (!process_.waitForFinished(5000))
            process_.kill();
        process_.waitForFinished(5000);
    }
    for (int i = 0; i < MaxChildren; ++i) {
        if (childPids[i] > 0 && i != slot_)
            ::kill(pid_t(childPids[i]), SIGKILL);
    }
    // End as the request would have ended us.
    RestoreHandlers();
    ::signal(signal, SIG_DFL);
    ::raise(signal);
    ::_exit(128 + signal);
}

}  // namespace ChildProcessEnd
}  // namespace Platform
