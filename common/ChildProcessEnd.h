#pragma once
// A child process that the program waits for ends with the program: the herd system's ISO
// application holds the herd database, and one left running after us would keep it locked.
#include <QProcess>

namespace ChildProcessEnd {

// Sets up a process before it starts so that the system ends it when this process ends, however
// this process ends (Linux: the parent-death signal; elsewhere nothing more than the guard below).
void EndWithParent(QProcess &process);

// While it lives, a termination request to this process (SIGTERM, SIGINT, SIGHUP) first ends the
// child (terminate, then kill after a grace time) and then ends this process as the signal would
// have. Guards nest: every child being waited for is ended.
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
