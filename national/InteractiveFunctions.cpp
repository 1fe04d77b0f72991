#include "InteractiveFunctions.h"

namespace modNational {

bool CheckHerdAnimalIds(QObject *)
{
    return false;
}

bool CheckOfficialIds(const clsAdisDataLines &, int32_t)
{
    return false;
}

bool InitializeHerdLookups()
{
    return false;
}

bool SendAdisFileToHerd(const QString &)
{
    return false;
}

bool AddAnimalsFromNationalFile(const QString &)
{
    return false;
}

}  // namespace modNational
