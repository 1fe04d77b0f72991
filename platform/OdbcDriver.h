#pragma once
// The ODBC driver that reaches Microsoft SQL Server when the settings name none.
#include <QString>

namespace Platform {

QString DefaultOdbcDriver();

}  // namespace Platform
