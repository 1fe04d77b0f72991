// File stamps on Windows: size and the times Qt reads, in milliseconds.
#include "platform/FileStamp.h"

#include <QDateTime>
#include <QFileInfo>

namespace Platform {

std::optional<FileStamp> StampOf(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return std::nullopt;
    FileStamp stamp;
    stamp.size = info.size();
    stamp.modified = info.fileTime(QFileDevice::FileModificationTime).toMSecsSinceEpoch();
    stamp.changed = info.fileTime(QFileDevice::FileMetadataChangeTime).toMSecsSinceEpoch();
    return stamp;
}

}  // namespace Platform
