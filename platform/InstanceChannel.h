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

// The folder of the instance's lock and of the socket of the server of that name: "orvex-link-"
// and UserKey() in the temporary folder, made when missing, the same for every start of the user
// whatever its session (a start of cron or su has no XDG_RUNTIME_DIR, the window of a desktop
// session has one). Where the socket's address would not fit there (a long TMPDIR) or there is
// no temporary folder, the same folder in the system's own short one ("/tmp"). The folder is made
// and looked at without following a link, and used only when it is private to this user;
// otherwise empty, and refused names the folder that was turned down.
QString InstanceFolder(const QString &serverName, QString *refused);

// The address a local server of the given name listens on: a socket file in the folder, or a
// name in the system's own namespace of pipes (Windows), where the folder plays no part.
QString LocalServerAddress(const QString &folder, const QString &serverName);

// A socket listening at the address, for the local server to take over: bound under a name of
// its own beside the address and then renamed to it, so that it replaces in one step whatever an
// instance that ended left there, and a server that closes removes no file but that name of its
// own. -1 and error (why, in a few words) when it cannot be made; kListenByName where the local server listens by the
// name itself (a pipe name).
constexpr qintptr kListenByName = -2;
qintptr ListeningSocket(const QString &address, QString *error);

// What tells the socket file at the address from another one made there later (its device and
// inode, looked at without following a link); empty when there is none. The name itself for a
// pipe name, which no cleaner removes.
QByteArray SocketFileIdentity(const QString &address);

// Removes the socket file at the address while it is still the one of that identity: another
// instance's, made there since, stays. Nothing for a pipe name.
void RemoveOwnSocketFile(const QString &address, const QByteArray &identity);

// Whether the process at the other end of the connected local socket runs as this user.
bool PeerIsSameUser(qintptr socketDescriptor);

}  // namespace Platform
