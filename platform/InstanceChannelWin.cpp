// The hand-over channel on Windows: a named pipe, whose name is not a path.
#include "InstanceChannel.h"

namespace Platform {

bool FolderPrivateToUser(const QString &folder)
{
    Q_UNUSED(folder);
    return true;
}

QString LocalServerAddress(const QString &folder, const QString &serverName)
{
    Q_UNUSED(folder);
    return serverName;
}

}  // namespace Platform
