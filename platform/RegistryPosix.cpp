// The registry files on POSIX systems: the system-wide configuration folder, and the user's.
#include "platform/Registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace Platform {

QString MachineRegistryFile() { return QStringLiteral("/etc/xdg/orvex/machine.reg"); }

namespace {
// The home folder the user database names for this user; empty where it names none that exists.
QString HomeOfUserDatabase()
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size_t(size > 0 ? size : 16384));
    passwd entry{};
    passwd *found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir)
        return QString();
    const QString home = QFile::decodeName(found->pw_dir);
    return QDir::isAbsolutePath(home) && QFileInfo(home).isDir() ? home : QString();
}
}  // namespace

QString UserRegistryFile()
{
    // XDG_CONFIG_HOME where it names a folder, else ".config" in the home folder: the one HOME
    // names, or, where it is unset (a job started with a bare environment), the user database's.
    // Never the root of the file system for want of a home.
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (QDir::isAbsolutePath(config))
        return QDir(config).filePath(QStringLiteral("orvex/user.reg"));
    QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty())
        home = HomeOfUserDatabase();
    if (home.isEmpty())
        return QString();
    return QDir(home).filePath(QStringLiteral(".config/orvex/user.reg"));
}

}  // namespace Platform
