// Other POSIX systems have no parent-death signal: only the termination guard ends a child.
#include "platform/ChildProcess.h"

namespace Platform::ChildProcessEnd {

void EndWithParent(QProcess &process) { Q_UNUSED(process); }

}  // namespace Platform::ChildProcessEnd
