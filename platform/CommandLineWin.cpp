// Command lines on Windows: a program gets one command-line text; options begin with "-" or "/".
#include "platform/CommandLine.h"

#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>  // GetCommandLineW

namespace Platform {

bool IsOptionMark(QChar c) { return c == QLatin1Char('-') || c == QLatin1Char('/'); }

std::optional<QString> WholeCommandLine() { return QString::fromWCharArray(GetCommandLineW()); }

}  // namespace Platform
