// The hand-over channel on POSIX systems: a socket file in a folder of the user's own.
#include "platform/InstanceChannel.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace Platform {

QString UserKey() { return QString::number(::geteuid()); }

bool FolderPrivateToUser(const QString &folder)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(folder).constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 07777) == 0700;
}

namespace {

// The server binds beside its address under ".new-" and its process id first, so the address
// leaves room for the longest process id: every start of the user then agrees on the folder,
// whatever its own id.
constexpr size_t kOwnNameRoom = sizeof ".new-" - 1 + 10;

bool SocketAddressFits(const QString &address)
{
    return size_t(QFile::encodeName(address).size()) + kOwnNameRoom < sizeof(sockaddr_un::sun_path);
}

QString UserFolderIn(const QString &temporaryFolder)
{
    return temporaryFolder + QStringLiteral("/orvex-link-") + UserKey();
}

}  // namespace

QString InstanceFolder(const QString &serverName, QString *refused)
{
    // A socket's address holds about a hundred bytes: a long temporary folder (nested CI folders,
    // a per-user one, a test's own) leaves no room for the socket's name in it, and one that does
    // not exist gives no folder at all. The system's own temporary folder, whose name is short,
    // serves then; the folder there is made and checked just the same.
    QString temporary = QDir::tempPath();
    if (temporary.isEmpty() || !SocketAddressFits(LocalServerAddress(UserFolderIn(temporary), serverName)))
        temporary = QStringLiteral("/tmp");
    // The name is predictable: another account may have put a folder or a link there first.
    // mkdir never follows a link; a folder it made is set to 0700 through a handle opened
    // without following one, since the umask may have taken bits the check below requires.
    const QString folder = UserFolderIn(temporary);
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) == 0) {
        const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            struct stat st {};
            if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid())
                ::fchmod(fd, 0700);
            ::close(fd);
        }
    }
    if (FolderPrivateToUser(folder))
        return folder;
    if (refused)
        *refused = folder;
    return QString();
}

QString LocalServerAddress(const QString &folder, const QString &serverName)
{
    return folder + QStringLiteral("/") + serverName;
}

qintptr ListeningSocket(const QString &address, QString *error)
{
    const QByteArray final = QFile::encodeName(address);
    const QByteArray own = final + ".new-" + QByteArray::number(qint64(::getpid()));
    struct sockaddr_un at {};
    at.sun_family = AF_UNIX;
    if (size_t(own.size()) >= sizeof at.sun_path) {
        if (error)
            *error = QStringLiteral("the address is too long for a local socket (%1 bytes at most)")
                         .arg(sizeof at.sun_path - 1);
        return -1;
    }
    std::memcpy(at.sun_path, own.constData(), size_t(own.size()) + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    auto fail = [&](const char *what) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
        if (fd >= 0)
            ::close(fd);
        ::unlink(own.constData());
        return qintptr(-1);
    };
    if (fd < 0)
        return fail("no local socket can be made");
    ::unlink(own.constData());  // left by an earlier process of the same number
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&at), sizeof at) != 0 || ::listen(fd, 50) != 0)
        return fail("the socket cannot listen");
    if (::rename(own.constData(), final.constData()) != 0)
        return fail("the socket cannot take its name");
    return fd;
}

QByteArray SocketFileIdentity(const QString &address)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(address).constData(), &st) != 0 || !S_ISSOCK(st.st_mode))
        return QByteArray();
    return QByteArray::number(quint64(st.st_dev)) + ':' + QByteArray::number(quint64(st.st_ino));
}

void RemoveOwnSocketFile(const QString &address, const QByteArray &identity)
{
    if (!identity.isEmpty() && SocketFileIdentity(address) == identity)
        ::unlink(QFile::encodeName(address).constData());
}

}  // namespace Platform
