// The registry files on Windows: the program data folder shared by every user, and the user's
// own application data.
#include "platform/Registry.h"

#include <QDir>
#include <QStandardPaths>

namespace Platform {

QString MachineRegistryFile()
{
    return QDir(qEnvironmentVariable("ProgramData")).filePath(QStringLiteral("orvex/machine.reg"));
}

QString UserRegistryFile()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("orvex/user.reg"));
}

}  // namespace Platform
