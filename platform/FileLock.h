#pragma once
// An exclusive lock on a file itself, for a file rewritten in place where no lock file can be
// made beside it. Other writers of the file take the same lock; where the platform has no such
// lock that leaves the file writable, the rewrite goes unlocked.
#include <QString>
#include <cstdint>

namespace Platform {

class FileItselfLock {
public:
    explicit FileItselfLock(const QString &path);
    ~FileItselfLock();  // releases the lock
    FileItselfLock(const FileItselfLock &) = delete;
    FileItselfLock &operator=(const FileItselfLock &) = delete;

    // Takes the lock, trying again for up to timeoutMs; false when the file cannot be opened or
    // the lock not be had in that time.
    bool Locked(int timeoutMs);

private:
    intptr_t handle_ = -1;
};

}  // namespace Platform
