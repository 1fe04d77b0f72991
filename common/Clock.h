#pragma once
// The program's one "now". Every date and time the program writes (ADIS headers, link logs, the
// program log, the converter's search dates, the milking range that ends today) is read here, so a
// test fixes the time and compares what was written exactly instead of masking it.
#include <QDateTime>

namespace Clock {

// The current local date and time: the system clock, or the moment the clock was fixed at.
QDateTime Now();

// Stops the clock at a moment (taken as local time); an invalid moment restarts the system clock.
void Fix(const QDateTime &moment);

// The variable through which a test fixes the clock of a program it starts.
inline constexpr const char *FixedTimeVariable = "ORVEX_FIXED_TIME";

// Fixes the clock at the ISO 8601 date and time in ORVEX_FIXED_TIME, when it is set and not
// empty; called once at a program's start. A value that is no date and time is reported on standard error and
// leaves the system clock running. False only in that case.
bool FixFromEnvironment();

}  // namespace Clock
