// A child started by us gets the parent-death signal (Linux), so it ends when we end, even by a
// kill that no handler sees.
#include "platform/ChildProcess.h"

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace Platform::ChildProcessEnd {

void EndWithParent(QProcess &process)
{
    const pid_t parent = ::getpid();
    process.setChildProcessModifier([parent] {
        // Runs in the child before the program is loaded.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)  // the parent ended before the line above took effect
            ::_exit(127);
    });
}

}  // namespace Platform::ChildProcessEnd
