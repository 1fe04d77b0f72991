// File locks on POSIX systems: an advisory flock on a descriptor of the file.
#include "platform/FileLock.h"

#include <QFile>
#include <QThread>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace Platform {

FileItselfLock::FileItselfLock(const QString &path)
        : handle_(::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC))
{
}

FileItselfLock::~FileItselfLock()
{
    if (handle_ >= 0)
        ::close(int(handle_));  // also releases the lock
}

bool FileItselfLock::Locked(int timeoutMs)
{
    if (handle_ < 0)
        return false;
    for (int waited = 0;; waited += 10) {
        if (::flock(int(handle_), LOCK_EX | LOCK_NB) == 0)
            return true;
        if (waited >= timeoutMs)
            return false;
        QThread::msleep(10);
    }
}

}  // namespace Platform
