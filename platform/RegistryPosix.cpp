// The machine-wide registry file on POSIX systems: the system-wide configuration folder.
#include "platform/Registry.h"

namespace Platform {

QString MachineRegistryFile() { return QStringLiteral("/etc/xdg/orvex/machine.reg"); }

}  // namespace Platform
