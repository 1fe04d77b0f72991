// Outside Windows SQL Server is reached through FreeTDS.
#include "platform/OdbcDriver.h"

namespace Platform {

QString DefaultOdbcDriver() { return QStringLiteral("FreeTDS"); }

}  // namespace Platform
