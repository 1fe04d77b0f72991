#pragma once
// Where the registry's two roots are kept when no folder is chosen by the environment.
#include <QString>

namespace Platform {

// The machine-wide registry file: readable by every user, writable by administrators.
QString MachineRegistryFile();

// The current user's registry file, in the user's configuration folder; empty where the user has
// no home folder to hold it (nothing is stored then).
QString UserRegistryFile();

}  // namespace Platform
