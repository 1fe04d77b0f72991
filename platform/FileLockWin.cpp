// File locks on Windows: a byte-range lock (LockFileEx) is mandatory and would keep the rewrite
// itself from writing the file, so the rewrite in place goes unlocked here. A lock file of its
// own is locked so: nobody writes it, and it is opened without the share mode for deletion, so
// it cannot be removed or replaced while it is held. A shared folder's lock file is opened for
// writing too: an account the folder's access list lets only read it cannot hold it.
#include "platform/FileLock.h"

#include <windows.h>

namespace Platform {

FileItselfLock::FileItselfLock(const QString &path) { Q_UNUSED(path); }

FileItselfLock::~FileItselfLock() = default;

bool FileItselfLock::Locked(int timeoutMs)
{
    Q_UNUSED(timeoutMs);
    return true;
}

LockFile::LockFile(const QString &path, Kind kind) : path_(path), kind_(kind) {}

LockFile::~LockFile() { Unlock(); }

LockFile::Attempt LockFile::TryLock(QString *problem)
{
    if (IsLocked())
        return Attempt::Taken;
    const DWORD access = kind_ == Kind::SharedFolder ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
    HANDLE file =
        ::CreateFileW(reinterpret_cast<const wchar_t *>(path_.utf16()), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        if (::GetLastError() == ERROR_SHARING_VIOLATION)
            return Attempt::Busy;
        if (problem)
            *problem = QStringLiteral("system error %1").arg(::GetLastError());
        return Attempt::Failed;
    }
    OVERLAPPED at{};
    if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        ::CloseHandle(file);
        return Attempt::Busy;
    }
    handle_ = reinterpret_cast<intptr_t>(file);
    return Attempt::Taken;
}

bool LockFile::StillAtPath() const { return IsLocked(); }

void LockFile::Unlock(bool removeFile)
{
    Q_UNUSED(removeFile);  // an open file cannot be removed here; it stays
    if (!IsLocked())
        return;
    ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = -1;
}

QString LockFile::Holder() const { return QString(); }

}  // namespace Platform
