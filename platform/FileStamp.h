#pragma once
// What tells one version of a file from the next without reading it.
#include <QString>
#include <QtGlobal>
#include <optional>

namespace Platform {

// Size, modification time and (where the platform has them) the file's identity and change time,
// so an atomic replace, which makes a new file, is seen even within the clock's resolution.
struct FileStamp {
    qint64 size = -1;
    qint64 modified = 0;  // finest resolution the platform gives
    qint64 changed = 0;
    quint64 device = 0;
    quint64 identity = 0;
    bool operator==(const FileStamp &) const = default;
};

// The stamp of a file; nothing when it is missing or not a file.
std::optional<FileStamp> StampOf(const QString &path);

}  // namespace Platform
