// File locks on Windows: a byte-range lock (LockFileEx) is mandatory and would keep the rewrite
// itself from writing the file, so the rewrite in place goes unlocked here.
#include "platform/FileLock.h"

namespace Platform {

FileItselfLock::FileItselfLock(const QString &path) { Q_UNUSED(path); }

FileItselfLock::~FileItselfLock() = default;

bool FileItselfLock::Locked(int timeoutMs)
{
    Q_UNUSED(timeoutMs);
    return true;
}

}  // namespace Platform
