// The machine-wide registry file on Windows: the program data folder shared by every user.
#include "platform/Registry.h"

#include <QDir>

namespace Platform {

QString MachineRegistryFile()
{
    return QDir(qEnvironmentVariable("ProgramData")).filePath(QStringLiteral("orvex/machine.reg"));
}

}  // namespace Platform
