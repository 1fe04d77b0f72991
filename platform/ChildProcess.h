#pragma once
// Starting a child process the program waits for, and ending it with the program: the herd
// system's ISO application holds the herd database, and one left running after us would keep it
// locked.
#include <QProcess>
#include <cstdint>

namespace Platform {

// Applies the show-window value and the creation flags of a start where the system takes them
// (Windows); elsewhere a process has neither, and nothing is set.
void SetStartOptions(QProcess &process, int16_t showWindow, int32_t creationFlags);

namespace ChildProcessEnd {

// Sets up a process before it starts so that the system ends it when this process ends, however
// this process ends (Linux: the parent-death signal; elsewhere nothing more than the guard below).
void EndWithParent(QProcess &process);

// While it lives, a termination request to this process (SIGTERM, SIGINT, SIGHUP) first ends the
// child (terminate, then kill after a grace time) and then ends this process as the signal would
// have. Guards nest: every child being waited for is ended. Where the system has no such signals
// (Windows), a guard does nothing.
class Guard {
public:
    explicit Guard(QProcess &process);
    ~Guard();
    Guard(const Guard &) = delete;
    Guard &operator=(const Guard &) = delete;

    // Called between the checks of a wait: ends the child and this process when a termination
    // request has come. Returns only when none has.
    void EndIfAsked();

private:
    QProcess &process_;
    int slot_ = -1;
};

}  // namespace ChildProcessEnd
}  // namespace Platform
