#pragma once
// What the hand-over between two starts of the program needs of the system: a folder nobody else
// can plant a socket or a lock in, and the address its local server listens on.
#include <QString>

namespace Platform {

// Whether the folder belongs to this user and no one else may read or write it. Where folders
// carry no such owner and mode bits (Windows), true.
bool FolderPrivateToUser(const QString &folder);

// The address a local server of the given name listens on: a socket file in the folder, or a
// name in the system's own namespace of pipes (Windows), where the folder plays no part.
QString LocalServerAddress(const QString &folder, const QString &serverName);

}  // namespace Platform
