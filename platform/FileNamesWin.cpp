// File names on Windows: programs end in ".exe", letter case does not count.
#include "platform/FileNames.h"

#include <QDir>
#include <QFileInfo>

namespace Platform {

QString ProgramFileName(const QString &baseName) { return baseName + QStringLiteral(".exe"); }

Qt::CaseSensitivity PathCaseSensitivity() { return Qt::CaseInsensitive; }

QString EveryFilePattern() { return QStringLiteral("*.*"); }

bool NameTooLong(const QString &path)
{
    // NTFS takes 255 characters a name; a path of the wide-character calls at most 32,767.
    const QString absolute = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    if (absolute.size() >= 32767)
        return true;
    for (const QString &name : absolute.split(QLatin1Char('\\'), Qt::SkipEmptyParts))
        if (name.size() > 255)
            return true;
    return false;
}

}  // namespace Platform
