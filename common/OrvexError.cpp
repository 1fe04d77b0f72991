#include "OrvexError.h"

#include <new>

QString ErrorReport(const std::exception &e)
{
    if (const auto *error = dynamic_cast<const OrvexError *>(&e))
        return error->report();
    if (dynamic_cast<const std::bad_alloc *>(&e))
        return QString::number(ErrorNumber::OutOfMemory) + QStringLiteral(" Out of memory");
    return QString::number(ErrorNumber::Unexpected) + QLatin1Char(' ') + QString::fromLocal8Bit(e.what());
}
