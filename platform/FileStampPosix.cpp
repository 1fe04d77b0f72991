// File stamps on POSIX systems: stat's nanosecond times, device and inode.
#include "platform/FileStamp.h"

#include <QFile>
#include <sys/stat.h>

namespace Platform {

std::optional<FileStamp> StampOf(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    FileStamp stamp;
    stamp.size = qint64(info.st_size);
    stamp.modified = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    stamp.changed = qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    stamp.device = quint64(info.st_dev);
    stamp.identity = quint64(info.st_ino);
    return stamp;
}

}  // namespace Platform
