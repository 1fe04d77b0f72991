// File names on Windows: programs end in ".exe", letter case does not count.
#include "platform/FileNames.h"

namespace Platform {

QString ProgramFileName(const QString &baseName) { return baseName + QStringLiteral(".exe"); }

Qt::CaseSensitivity PathCaseSensitivity() { return Qt::CaseInsensitive; }

QString EveryFilePattern() { return QStringLiteral("*.*"); }

}  // namespace Platform
