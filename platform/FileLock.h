#pragma once
// Exclusive locks of the operating system: on a file itself, for a file rewritten in place where
// no lock file can be made beside it, and on a lock file of its own, which keeps two processes
// apart whoever runs them.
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

// An exclusive lock on a lock file, held by the object until Unlock or its end; the system lets
// go of it when the process ends, however it ends, so no lock is ever left stale. The file is
// made when missing and opened without following a link; only a plain file serves. Whether the
// lock is held is asked of the file at the path each time it is taken: a lock file that was
// removed or replaced meanwhile is opened anew, so two holders never hold two different files.
//
// A lock file of a folder that several accounts share (Kind::SharedFolder) is held only by an
// account that may write that folder: its file is opened for writing only, and gives no access
// to anybody who may not write the folder (made with the folder's owner, where the system allows,
// its group, and the folder's write access for them); a file that gives more (as one of an
// earlier version did) or that this account cannot open is replaced, once no account that may
// write the folder holds it. Anyone who may write the folder may also remove the file: where the
// system lists its locks, the lock is then not had while such an account still holds it on the
// file that was removed, and the holder sees at StillAtPath that it lost its file.
class LockFile {
public:
    enum class Kind { Private, SharedFolder };
    explicit LockFile(const QString &path, Kind kind = Kind::Private);
    ~LockFile();  // releases the lock (the file stays)
    LockFile(const LockFile &) = delete;
    LockFile &operator=(const LockFile &) = delete;

    enum class Attempt {
        Taken,   // held by this object now
        Busy,    // another holder has it
        Failed,  // the file cannot be made, opened or locked; problem says why
    };
    // One try, without waiting. Taken at once when this object holds the lock already.
    Attempt TryLock(QString *problem = nullptr);
    bool IsLocked() const { return handle_ != -1; }
    // Whether the path still names the file this object holds its lock on: false when the lock
    // is not held or the file was removed or replaced since.
    bool StillAtPath() const;
    // Releases the lock; with removeFile, the file goes too where it is still the one locked
    // (whoever opened it meanwhile sees that when it takes the lock, and opens the path anew).
    void Unlock(bool removeFile = false);
    const QString &path() const { return path_; }
    // Who holds the lock on the file at the path, for a message ("process 1234 (OrvexLink) of user
    // 1000"); empty where the system does not tell.
    QString Holder() const;

private:
    QString path_;
    Kind kind_;
    intptr_t handle_ = -1;
    // The file whose holder keeps this lock from being had (dev, inode), for Holder(); none when
    // it is the file at the path.
    uint64_t busyDevice_ = 0, busyInode_ = 0;
};

}  // namespace Platform
