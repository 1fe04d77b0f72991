#pragma once
// The two national milking events answered straight from the herd database: 055042 (the last
// milking of each animal and day with its seven-day average yield) and 055043 (one line per
// milking). In parts: MilkingSearch.h (what a request asks, the filter and the recordset),
// MilkingRows.h (reading a statement's rows), this file (the statements), MilkingAnswer.h (the
// answer lines) and MilkingAhead.h (the work done ahead on worker threads).
#include <QDate>
#include <QString>
#include <memory>

#include "national/HerdDatabase.h"
#include "national/MilkingAhead.h"
#include "national/MilkingAnswer.h"
#include "national/MilkingSearch.h"

namespace modNational {

// The seven-day averages (055042) and the milkings (055043) of the request's ranges, on
// HerdConnection (opened when there is none). Each logs its statement and "Returned N records"
// (the count before the filter). None after a box and a program-log line with the failure.
std::shared_ptr<MilkingRecordset> QueryMilk7DaysAvg(const clsAdisSearchItems &searchItems);
std::shared_ptr<MilkingRecordset> QueryMilkingSessions(const clsAdisSearchItems &searchItems,
                                                       MilkingSessionsAhead *ahead = nullptr);

}  // namespace modNational

// The statement of a milking query on a connection of the given dialect, for the search of its
// request on the clock's today.
QString MilkingStatement(MilkingQuery kind, const HerdSqlDialect &dialect, const MilkingSearch &search);
