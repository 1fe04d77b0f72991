// Child processes on POSIX systems: termination signals end the waited-for children first.
#include "ChildProcess.h"

#include <csignal>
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

void OnTerminationRequest(int signal)
{
    requestedSignal = signal;
    for (int i = 0; i < MaxChildren; ++i) {
        if (childPids[i] > 0)
            ::kill(pid_t(childPids[i]), SIGTERM);  // async-signal-safe; the wait does the rest
    }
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
        InstallHandlers();
    }
    for (int i = 0; i < MaxChildren; ++i) {
        if (childPids[i] == 0) {
            childPids[i] = sig_atomic_t(process.processId());
            slot_ = i;
            break;
        }
    }
}

Guard::~Guard()
{
    if (slot_ >= 0)
        childPids[slot_] = 0;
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
