// The hand-over channel on POSIX systems: a socket file in a folder of the user's own.
#include "InstanceChannel.h"

#include <QFileInfo>
#include <unistd.h>

namespace Platform {

bool FolderPrivateToUser(const QString &folder)
{
    const QFileInfo info(folder);
    return info.ownerId() == ::getuid()
           && !(info.permissions()
                & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther));
}

QString LocalServerAddress(const QString &folder, const QString &serverName)
{
    return folder + QStringLiteral("/") + serverName;
}

}  // namespace Platform
