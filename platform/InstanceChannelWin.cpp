// The hand-over channel on Windows: a named pipe, whose name is not a path. The pipe is made with
// an access list that admits only the user who made it (the server's user-access option); the
// folder's owner bits have nothing to add there. The peer of a pipe is not looked at here.
#include "platform/InstanceChannel.h"

#include <QDir>

namespace Platform {

QString UserKey() { return qEnvironmentVariable("USERNAME"); }

bool FolderPrivateToUser(const QString &folder)
{
    Q_UNUSED(folder);
    return true;
}

QString InstanceFolder(const QString &serverName, QString *refused)
{
    Q_UNUSED(serverName);
    Q_UNUSED(refused);
    // The temporary folder lies in the user's own profile.
    const QString folder = QDir::tempPath() + QStringLiteral("/orvex-link-") + UserKey();
    QDir().mkpath(folder);
    return folder;
}

QString LocalServerAddress(const QString &folder, const QString &serverName)
{
    Q_UNUSED(folder);
    return serverName;
}

qintptr ListeningSocket(const QString &address, QString *error)
{
    Q_UNUSED(address);
    Q_UNUSED(error);
    return kListenByName;
}

QByteArray SocketFileIdentity(const QString &address) { return address.toUtf8(); }

void RemoveOwnSocketFile(const QString &address, const QByteArray &identity)
{
    Q_UNUSED(address);
    Q_UNUSED(identity);
}

bool PeerIsSameUser(qintptr socketDescriptor)
{
    Q_UNUSED(socketDescriptor);
    return true;
}

}  // namespace Platform
