/*
 * Keeps one moment in a function-local static. Now returns it while it is valid, and the system
 * clock otherwise. Fix sets or clears the moment.
 */
#include "common/Clock.h"

#include <cstdio>

namespace Clock {

namespace {

QDateTime &FixedMoment()
{
    static QDateTime moment;
    return moment;
}

}  // namespace

QDateTime Now()
{
    const QDateTime &fixed = FixedMoment();
    return fixed.isValid() ? fixed : QDateTime::currentDateTime();
}

// The moment is stored in local time, so Now returns local time whether the clock is fixed or not.
void Fix(const QDateTime &moment) { FixedMoment() = moment.isValid() ? moment.toLocalTime() : QDateTime(); }

bool FixFromEnvironment()
{
    if (qEnvironmentVariableIsEmpty(FixedTimeVariable))
        return true;
    const QString text = qEnvironmentVariable(FixedTimeVariable);
    const QDateTime moment = QDateTime::fromString(text, Qt::ISODate);
    if (!moment.isValid()) {
        std::fprintf(stderr, "%s: not an ISO 8601 date and time: %s\n", FixedTimeVariable, qPrintable(text));
        return false;
    }
    Fix(moment);
    return true;
}

}  // namespace Clock
