// File locks on POSIX systems: an advisory flock on a descriptor of the file; the lock file of a
// shared folder also carries a mark (an OFD read lock) that tells its holders apart in /proc/locks.
#include "platform/FileLock.h"

#include <QFile>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>
#include <fcntl.h>
#include <grp.h>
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

constexpr int kOpenFlags = O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;

QString LockFileErrorText(int error)
{
    return error == ELOOP ? QStringLiteral("it is a link") : QString::fromLocal8Bit(std::strerror(error));
}

// A private lock file, made when missing (readable by all who may see the folder: a lock file
// holds nothing), opened for writing where that is allowed and else for reading, never through a
// link, never a device or a pipe.
int OpenLockFile(const QByteArray &path, QString &problem)
{
    int fd = -1;
    // A holder that lets go removes its file: one found existing may be gone by the time it is
    // opened, and is then made anew.
    for (int tries = 0; tries < 5; ++tries) {
        fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | kOpenFlags, 0644);
        if (fd >= 0) {
            ::fchmod(fd, 0644);  // whatever the umask took
            break;
        }
        if (errno != EEXIST)
            break;
        fd = ::open(path.constData(), O_RDWR | kOpenFlags);
        if (fd < 0 && (errno == EACCES || errno == EROFS))
            fd = ::open(path.constData(), O_RDONLY | kOpenFlags);
        if (fd >= 0 || errno != ENOENT)
            break;
    }
    if (fd < 0) {
        problem = LockFileErrorText(errno);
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

// A file as /proc/locks names it: the device (hexadecimal major:minor) and the inode.
QByteArray LockListKey(dev_t device, ino_t inode)
{
    return QByteArray::number(major(device), 16).rightJustified(2, '0') + ':'
           + QByteArray::number(minor(device), 16).rightJustified(2, '0') + ':' + QByteArray::number(quint64(inode));
}

// One lock the system lists: "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF". Processes that
// wait for a lock ("1: -> FLOCK ...") are no holders and are left out. An OFD lock has no
// process (-1).
struct ListedLock {
    QByteArray type;  // FLOCK, POSIX, OFDLCK, ...
    QByteArray pid;
    QByteArray file;  // as LockListKey
    QByteArray start;
};

// Every lock held on this system; empty where the system does not list them (no /proc/locks).
std::vector<ListedLock> ListedLocks()
{
    std::vector<ListedLock> held;
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return held;
    const QList<QByteArray> lines = locks.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 8 || fields.at(1) == "->")
            continue;
        held.push_back({fields.at(1), fields.at(4), fields.at(5).toLower(), fields.at(6)});
    }
    return held;
}

// An account as the system checks its access to a file: its user and its groups.
struct Account {
    uid_t uid = 0;
    std::vector<gid_t> groups;
};

// Whether the account may make and remove files in the folder, by the folder's owner, group and
// mode (as the system decides where no access list adds to them).
bool MayWrite(const Account &account, const struct stat &folder)
{
    if (account.uid == 0)
        return true;
    mode_t needed = S_IWOTH | S_IXOTH;
    if (account.uid == folder.st_uid)
        needed = S_IWUSR | S_IXUSR;
    else if (std::find(account.groups.begin(), account.groups.end(), folder.st_gid) != account.groups.end())
        needed = S_IWGRP | S_IXGRP;
    return (folder.st_mode & needed) == needed;
}

// The account a process checks its file access with (its file-system user and groups), from
// /proc/<pid>/status; none where it cannot be read.
std::optional<Account> ProcessAccount(const QByteArray &pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(QString::fromLatin1(pid)));
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    Account account;
    bool uidRead = false;
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // "Uid: real effective saved file-system", the same for "Gid:"; "Groups: 4 24 ...".
        if (fields.size() == 5 && fields.at(0) == "Uid:") {
            account.uid = uid_t(fields.at(4).toULong(&uidRead));
        } else if (fields.size() == 5 && fields.at(0) == "Gid:") {
            account.groups.push_back(gid_t(fields.at(4).toULong()));
        } else if (fields.at(0) == "Groups:") {
            for (qsizetype i = 1; i < fields.size(); ++i)
                if (!fields.at(i).isEmpty())
                    account.groups.push_back(gid_t(fields.at(i).toULong()));
        }
    }
    if (!uidRead)
        return std::nullopt;
    return account;
}

// A user's account from the user database: its primary group and every group it is a member of.
std::optional<Account> UserAccount(uid_t uid)
{
    struct passwd entry {};
    struct passwd *found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) != 0 || !found)
        return std::nullopt;
    int count = 64;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    while (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0)
        groups.resize(size_t(count = std::max(count, int(groups.size()) * 2)));
    groups.resize(size_t(count));
    return Account{uid, std::move(groups)};
}

// Whether the listed lock's holder may write the folder; a holder whose account cannot be read
// (its process hidden) counts as one that may, so that no holder is ever overlooked.
bool HolderMayWrite(const ListedLock &lock, const struct stat &folder)
{
    const std::optional<Account> account = ProcessAccount(lock.pid);
    return !account || MayWrite(*account, folder);
}

// The access a lock file of a shared folder gives: to its owner, to the folder's group where the
// folder lets its group write and the file has that group, to everybody where the folder lets
// everybody write; never to anyone else.
mode_t SharedMode(const struct stat &folder, gid_t fileGroup)
{
    mode_t mode = S_IRUSR | S_IWUSR;
    if ((folder.st_mode & S_IWGRP) && fileGroup == folder.st_gid)
        mode |= S_IRGRP | S_IWGRP;
    if (folder.st_mode & S_IWOTH)
        mode |= S_IROTH | S_IWOTH;
    return mode;
}

// Gives a new lock file of a shared folder the folder's owner (only root may, and only for an
// owner who may write the folder) and group (an owner may where it is a member of the group),
// and the access that follows from them.
void FitToFolder(int fd, const struct stat &folder)
{
    if (::geteuid() == 0 && (folder.st_mode & S_IWUSR))
        (void)::fchown(fd, folder.st_uid, folder.st_gid);
    else
        (void)::fchown(fd, uid_t(-1), folder.st_gid);
    struct stat st {};
    if (::fstat(fd, &st) == 0)
        ::fchmod(fd, SharedMode(folder, st.st_gid));
}

// Whether a lock file of a shared folder gives no access beyond that of the accounts that may
// write the folder: its owner is one of them, and its mode gives no more than SharedMode.
bool FitsFolder(const struct stat &file, const struct stat &folder)
{
    if ((file.st_mode & 07777 & ~SharedMode(folder, file.st_gid)) != 0)
        return false;
    if (file.st_uid == 0 || file.st_uid == ::geteuid())
        return true;
    const std::optional<Account> owner = UserAccount(file.st_uid);
    return owner && MayWrite(*owner, folder);
}

// Where a lock of a shared folder's lock file is listed as such: a read lock of one byte at an
// offset that is the folder's inode, held beside the lock itself. It marks the holder's file as
// this folder's lock file also once the file is removed, when nothing else could tell.
off_t MarkOffset(const struct stat &folder) { return off_t(quint64(folder.st_ino) & 0x3fffffffffffffffULL) + 1; }

void PutMark(int fd, const struct stat &folder)
{
#ifdef F_OFD_SETLK
    struct flock mark {};
    mark.l_type = F_RDLCK;
    mark.l_whence = SEEK_SET;
    mark.l_start = MarkOffset(folder);
    mark.l_len = 1;
    (void)::fcntl(fd, F_OFD_SETLK, &mark);  // without it only the mark is missing
#else
    Q_UNUSED(fd);
    Q_UNUSED(folder);
#endif
}

// A holder that may write the folder and still holds the lock on another file of the folder's
// lock file (one that was removed or replaced, with the mark), found in the system's list of
// locks; its file as LockListKey, or empty.
QByteArray EarlierHolder(const struct stat &held, const struct stat &folder)
{
    const std::vector<ListedLock> locks = ListedLocks();
    const QByteArray device = LockListKey(held.st_dev, 0).chopped(1);
    const QByteArray own = LockListKey(held.st_dev, held.st_ino);
    const QByteArray mark = QByteArray::number(qint64(MarkOffset(folder)));
    for (const ListedLock &marked : locks) {
        if (marked.type != "OFDLCK" || marked.start != mark || marked.file == own || !marked.file.startsWith(device))
            continue;
        for (const ListedLock &lock : locks)
            if (lock.type == "FLOCK" && lock.file == marked.file && HolderMayWrite(lock, folder))
                return lock.file;
    }
    return QByteArray();
}

// Whether an account that may write the folder holds a lock on the file (a process that lists
// none, as an OFD lock, is not one of ours).
bool WriterHolds(const struct stat &file, const struct stat &folder)
{
    const QByteArray key = LockListKey(file.st_dev, file.st_ino);
    for (const ListedLock &lock : ListedLocks())
        if (lock.file == key && lock.pid != "-1" && HolderMayWrite(lock, folder))
            return true;
    return false;
}

// Puts a new lock file in place of one that does not fit the folder, in one step.
bool ReplaceLockFile(const QByteArray &path, const struct stat &folder, QString &problem)
{
    QByteArray temporary = path + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        problem = LockFileErrorText(errno);
        return false;
    }
    FitToFolder(fd, folder);
    const bool renamed = ::rename(temporary.constData(), path.constData()) == 0;
    if (!renamed) {
        problem = LockFileErrorText(errno);
        ::unlink(temporary.constData());
    }
    ::close(fd);
    return renamed;
}

enum class Opening { Opened, Busy, Failed };

// The lock file of a shared folder, opened for reading and writing, made when missing; one that
// does not fit the folder, or that this account cannot open, is replaced unless an account that
// may write the folder holds it (Busy; busy names its file).
Opening OpenSharedLockFile(const QByteArray &path, const struct stat &folder, int &fd, QString &problem,
                           struct stat &busy)
{
    for (int tries = 0; tries < 5; ++tries) {
        fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | kOpenFlags, 0600);
        if (fd >= 0) {
            FitToFolder(fd, folder);
            return Opening::Opened;
        }
        if (errno != EEXIST) {
            problem = LockFileErrorText(errno);
            return Opening::Failed;
        }
        struct stat file {};
        fd = ::open(path.constData(), O_RDWR | kOpenFlags);
        if (fd >= 0) {
            if (::fstat(fd, &file) != 0 || !S_ISREG(file.st_mode)) {
                ::close(fd);
                problem = QStringLiteral("it is not a plain file");
                return Opening::Failed;
            }
            if (FitsFolder(file, folder))
                return Opening::Opened;
            ::close(fd);
        } else if (errno == ENOENT) {
            continue;
        } else if (errno != EACCES || ::lstat(path.constData(), &file) != 0 || !S_ISREG(file.st_mode)) {
            problem = errno == EACCES ? QStringLiteral("it is not a plain file") : LockFileErrorText(errno);
            return Opening::Failed;
        }
        // A lock file others could lock without being able to write the folder, or one made
        // for other accounts only: nobody holds it who may write the folder, or it is waited for.
        if (WriterHolds(file, folder)) {
            busy = file;
            return Opening::Busy;
        }
        if (!ReplaceLockFile(path, folder, problem))
            return Opening::Failed;
    }
    return Opening::Busy;
}

}  // namespace

LockFile::LockFile(const QString &path, Kind kind) : path_(path), kind_(kind) {}

LockFile::~LockFile() { Unlock(); }

LockFile::Attempt LockFile::TryLock(QString *problem)
{
    if (IsLocked())
        return Attempt::Taken;
    busyDevice_ = busyInode_ = 0;
    const QByteArray path = QFile::encodeName(path_);
    const bool shared = kind_ == Kind::SharedFolder;
    struct stat folder {};
    if (shared) {
        const qsizetype slash = path.lastIndexOf('/');
        const QByteArray folderPath = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
        // Only an account that may write the folder holds its lock.
        if (::stat(folderPath.constData(), &folder) != 0
            || ::faccessat(AT_FDCWD, folderPath.constData(), W_OK | X_OK, AT_EACCESS) != 0) {
            if (problem)
                *problem = errno == EACCES ? QStringLiteral("this account may not write its folder")
                                           : LockFileErrorText(errno);
            return Attempt::Failed;
        }
    }
    // A file removed or replaced between the open and the lock is opened anew; a path that keeps
    // changing counts as busy for this try.
    for (int tries = 0; tries < 5; ++tries) {
        QString why;
        int fd = -1;
        if (shared) {
            struct stat busy {};
            switch (OpenSharedLockFile(path, folder, fd, why, busy)) {
            case Opening::Opened:
                break;
            case Opening::Busy:
                busyDevice_ = quint64(busy.st_dev);
                busyInode_ = quint64(busy.st_ino);
                return Attempt::Busy;
            case Opening::Failed:
                fd = -1;
                break;
            }
        } else {
            fd = OpenLockFile(path, why);
        }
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
        if (::fstat(fd, &held) != 0 || ::lstat(path.constData(), &named) != 0 || !SameFile(held, named)) {
            ::close(fd);
            continue;
        }
        if (shared) {
            PutMark(fd, folder);
            // The file at the path is locked, but whoever still holds a file of that name that
            // was removed may still use what the lock guards: this lock waits for it.
            const QByteArray earlier = EarlierHolder(held, folder);
            if (!earlier.isEmpty()) {
                ::close(fd);
                const QList<QByteArray> parts = earlier.split(':');
                busyDevice_ = quint64(makedev(parts.value(0).toUInt(nullptr, 16), parts.value(1).toUInt(nullptr, 16)));
                busyInode_ = parts.value(2).toULongLong();
                return Attempt::Busy;
            }
        }
        handle_ = fd;
        return Attempt::Taken;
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
    // Linux lists every lock in /proc/locks, with the holder's process and the file's device and
    // inode; elsewhere nothing is said. The file is the one whose holder kept the lock from being
    // had, else the one at the path.
    QByteArray file;
    if (busyInode_ != 0) {
        file = LockListKey(dev_t(busyDevice_), ino_t(busyInode_));
    } else {
        struct stat st {};
        if (::lstat(QFile::encodeName(path_).constData(), &st) != 0)
            return QString();
        file = LockListKey(st.st_dev, st.st_ino);
    }
    for (const ListedLock &lock : ListedLocks()) {
        if ((lock.type != "FLOCK" && lock.type != "POSIX") || lock.file != file)
            continue;
        const QByteArray &pid = lock.pid;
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
