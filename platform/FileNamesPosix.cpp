// File names on POSIX systems: no executable suffix, letter case counts.
#include "platform/FileNames.h"

namespace Platform {

QString ProgramFileName(const QString &baseName) { return baseName; }

Qt::CaseSensitivity PathCaseSensitivity() { return Qt::CaseSensitive; }

QString EveryFilePattern()
{
    // "*.*" would match only names with a dot here; every file is meant.
    return QStringLiteral("*");
}

}  // namespace Platform
