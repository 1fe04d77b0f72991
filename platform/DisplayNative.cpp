// Displays on systems whose window system is always there (Windows, macOS): Qt's own platform.
#include "platform/Display.h"

namespace Platform {

bool DisplayNamed() { return true; }

QByteArray QtPlatformChoice() { return QByteArray(); }

}  // namespace Platform
