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

QString InstanceFolder(QString *refused)
{
    // The name is predictable: another account may have put a folder or a link there first.
    // mkdir never follows a link; a folder it made is set to 0700 through a handle opened
    // without following one, since the umask may have taken bits the check below requires.
    const QString folder = QDir::tempPath() + QStringLiteral("/orvex-link-") + UserKey();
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
            *error = QStringLiteral("The name %1 is too long for a local socket.").arg(address);
        return -1;
    }
    std::memcpy(at.sun_path, own.constData(), size_t(own.size()) + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    auto fail = [&](const char *what) {
        if (error)
            *error = QStringLiteral("%1 %2: %3")
                         .arg(QLatin1String(what), address, QString::fromLocal8Bit(std::strerror(errno)));
        if (fd >= 0)
            ::close(fd);
        ::unlink(own.constData());
        return qintptr(-1);
    };
    if (fd < 0)
        return fail("No local socket for");
    ::unlink(own.constData());  // left by an earlier process of the same number
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&at), sizeof at) != 0 || ::listen(fd, 50) != 0)
        return fail("Cannot listen at");
    if (::rename(own.constData(), final.constData()) != 0)
        return fail("Cannot listen at");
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
