// File locks on POSIX systems: an advisory flock on a descriptor of the file.
#include "platform/FileLock.h"

#include <QFile>
#include <QThread>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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

namespace {

bool SameFile(const struct stat &a, const struct stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The lock file, made when missing (readable by all who may see the folder: a lock file holds
// nothing, and every account that shares the folder takes its lock), opened for writing where
// that is allowed and else for reading, never through a link, never a device or a pipe.
int OpenLockFile(const QByteArray &path, QString &problem)
{
    constexpr int kFlags = O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    int fd = -1;
    // A holder that lets go removes its file: one found existing may be gone by the time it is
    // opened, and is then made anew.
    for (int tries = 0; tries < 5; ++tries) {
        fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | kFlags, 0644);
        if (fd >= 0) {
            ::fchmod(fd, 0644);  // whatever the umask took
            break;
        }
        if (errno != EEXIST)
            break;
        fd = ::open(path.constData(), O_RDWR | kFlags);
        if (fd < 0 && (errno == EACCES || errno == EROFS))
            fd = ::open(path.constData(), O_RDONLY | kFlags);
        if (fd >= 0 || errno != ENOENT)
            break;
    }
    if (fd < 0) {
        problem = errno == ELOOP ? QStringLiteral("it is a link") : QString::fromLocal8Bit(std::strerror(errno));
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        problem = QStringLiteral("it is not a plain file");
        return -1;
    }
    return fd;
}

QString UserName(uid_t uid)
{
    struct passwd entry {};
    struct passwd *found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
        return QString::fromLocal8Bit(found->pw_name);
    return QString::number(uid);
}

}  // namespace

LockFile::LockFile(const QString &path) : path_(path) {}

LockFile::~LockFile() { Unlock(); }

LockFile::Attempt LockFile::TryLock(QString *problem)
{
    if (IsLocked())
        return Attempt::Taken;
    const QByteArray path = QFile::encodeName(path_);
    // A file removed or replaced between the open and the lock is opened anew; a path that keeps
    // changing counts as busy for this try.
    for (int tries = 0; tries < 5; ++tries) {
        QString why;
        const int fd = OpenLockFile(path, why);
        if (fd < 0) {
            if (problem)
                *problem = why;
            return Attempt::Failed;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK || error == EINTR)
                return Attempt::Busy;
            if (problem)
                *problem = QString::fromLocal8Bit(std::strerror(error));
            return Attempt::Failed;
        }
        struct stat held {};
        struct stat named {};
        if (::fstat(fd, &held) == 0 && ::lstat(path.constData(), &named) == 0 && SameFile(held, named)) {
            handle_ = fd;
            return Attempt::Taken;
        }
        ::close(fd);
    }
    return Attempt::Busy;
}

bool LockFile::StillAtPath() const
{
    if (!IsLocked())
        return false;
    struct stat held {};
    struct stat named {};
    return ::fstat(int(handle_), &held) == 0 && ::lstat(QFile::encodeName(path_).constData(), &named) == 0
           && SameFile(held, named);
}

void LockFile::Unlock(bool removeFile)
{
    if (!IsLocked())
        return;
    // Removed while the lock is held: whoever waits on this file sees at its lock that the path
    // no longer names it.
    if (removeFile && StillAtPath())
        ::unlink(QFile::encodeName(path_).constData());
    ::close(int(handle_));
    handle_ = -1;
}

QString LockFile::Holder() const
{
    // Linux lists every lock in /proc/locks: "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF",
    // with the holder's process and the file's device (hexadecimal major:minor) and inode. Lines
    // with "->" are processes waiting for a lock. Elsewhere the file is missing: nothing is said.
    struct stat st {};
    if (::lstat(QFile::encodeName(path_).constData(), &st) != 0)
        return QString();
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray file = QByteArray::number(major(st.st_dev), 16).rightJustified(2, '0') + ':'
                            + QByteArray::number(minor(st.st_dev), 16).rightJustified(2, '0') + ':'
                            + QByteArray::number(quint64(st.st_ino));
    const QList<QByteArray> lines = locks.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 6 || fields.at(1) != "FLOCK" || fields.at(5).toLower() != file)
            continue;
        const QByteArray pid = fields.at(4);
        QString who = QStringLiteral("process %1").arg(QString::fromLatin1(pid));
        QFile comm(QStringLiteral("/proc/%1/comm").arg(QString::fromLatin1(pid)));
        if (comm.open(QIODevice::ReadOnly))
            who += QStringLiteral(" (%1)").arg(QString::fromLocal8Bit(comm.readAll().trimmed()));
        struct stat process {};
        if (::stat(QByteArray("/proc/" + pid).constData(), &process) == 0)
            who += QStringLiteral(" of user %1").arg(UserName(process.st_uid));
        return who;
    }
    return QString();
}

}  // namespace Platform
