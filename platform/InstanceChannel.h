#pragma once
// What the hand-over between two starts of the program needs of the system: a folder nobody else
// can plant a socket or a lock in, the address its local server listens on, and who is at the
// other end of a connection.
#include <QString>
#include <QtGlobal>

namespace Platform {

// What tells this user from others in names that must differ between users: the numeric user id
// (never a name from the environment), or the account name where there is no such id (Windows).
QString UserKey();

// Whether the folder is a folder (not a link to one), belongs to this user and no one else may
// enter it: mode 0700 exactly. Looked at without following a link. Where folders carry no such
// owner and mode bits (Windows), true.
bool FolderPrivateToUser(const QString &folder);

// The folder of the instance's lock and socket: the session's runtime folder when it is private
// to this user, else "orvex-link-" and UserKey() in the temporary folder, made when missing. The
// folder is made and looked at without following a link, and used only when it is private to
// this user; otherwise empty, and refused names the folder that was turned down.
QString InstanceFolder(QString *refused);

// The address a local server of the given name listens on: a socket file in the folder, or a
// name in the system's own namespace of pipes (Windows), where the folder plays no part.
QString LocalServerAddress(const QString &folder, const QString &serverName);

// Whether the address still leads to a server: the socket file is there (a cleaner of the
// temporary folder may have removed it). Always true for a pipe name.
bool LocalServerAddressPresent(const QString &address);

// Whether the process at the other end of the connected local socket runs as this user.
bool PeerIsSameUser(qintptr socketDescriptor);

}  // namespace Platform
