// File names on POSIX systems: no executable suffix, letter case counts.
#include "platform/FileNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <climits>
#include <unistd.h>

namespace Platform {

QString ProgramFileName(const QString &baseName) { return baseName; }

Qt::CaseSensitivity PathCaseSensitivity() { return Qt::CaseSensitive; }

QString EveryFilePattern()
{
    // "*.*" would match only names with a dot here; every file is meant.
    return QStringLiteral("*");
}

bool NameTooLong(const QString &path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    if (QFile::encodeName(absolute).size() >= PATH_MAX)
        return true;
    // The limit of a name is the file system's: asked of the nearest folder that exists.
    QString folder = QFileInfo(absolute).absolutePath();
    while (!QFileInfo(folder).isDir() && folder != QDir::rootPath())
        folder = QFileInfo(folder).absolutePath();
    long nameMax = pathconf(QFile::encodeName(folder).constData(), _PC_NAME_MAX);
    if (nameMax <= 0)
        nameMax = NAME_MAX;
    for (const QString &name : absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        if (QFile::encodeName(name).size() > nameMax)
            return true;
    return false;
}

}  // namespace Platform
