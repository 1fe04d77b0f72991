// Command lines on POSIX systems: the arguments arrive one by one; options begin with "-" only,
// since "/" begins a path.
#include "platform/CommandLine.h"

namespace Platform {

bool IsOptionMark(QChar c) { return c == QLatin1Char('-'); }

std::optional<QString> WholeCommandLine() { return std::nullopt; }

}  // namespace Platform
