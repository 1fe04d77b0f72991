#pragma once
// Where the registry's machine-wide root is kept when no folder is chosen by the environment.
#include <QString>

namespace Platform {

// The machine-wide registry file: readable by every user, writable by administrators.
QString MachineRegistryFile();

}  // namespace Platform
