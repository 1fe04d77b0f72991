// Windows ships its own SQL Server driver.
#include "platform/OdbcDriver.h"

namespace Platform {

QString DefaultOdbcDriver() { return QStringLiteral("SQL Server"); }

}  // namespace Platform
