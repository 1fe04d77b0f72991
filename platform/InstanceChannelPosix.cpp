// The hand-over channel on POSIX systems: a socket file in a folder of the user's own.
#include "platform/InstanceChannel.h"

#include <QDir>
#include <QFile>
#include <fcntl.h>
#include <sys/stat.h>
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
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && FolderPrivateToUser(runtime))
        return runtime;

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

bool LocalServerAddressPresent(const QString &address)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(address).constData(), &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace Platform
