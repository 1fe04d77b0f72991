#pragma once
// The milking work done ahead, each on a worker thread of its own (WorkAhead): the sessions
// statement, run while the seven-day averages run, and the answer lines, made while the converter
// exchanges with the herd system. The step that needs the work takes it when its inputs are the
// same, and does it in place otherwise.
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "national/MilkingAnswer.h"
#include "national/MilkingSearch.h"

class MilkingSessionsAhead;
class MilkingLinesAhead;

namespace modNational {

// The milking sessions statement started ahead, on a SQLite connection of its own, so that it runs
// while the seven-day averages run: the two statements are most of a year's conversion. None
// when the herd database is no SQLite file or the request's search cannot be read. Its rows serve
// QueryMilkingSessions when that one's statement and database are the same; anything that failed
// ahead is left to that ordinary run, which reports it as it would.
std::shared_ptr<MilkingSessionsAhead> StartMilkingSessions(const clsAdisSearchItems &searchItems);

// The lines HandleSqlMilkingsRequest places, made ahead on a worker thread while the converter
// exchanges with the herd system: a year of milkings is most of a conversion's own work. The
// worker reads the request, the dictionary and the recordsets, which must stay unchanged until
// HandleSqlMilkingsRequest takes the lines; lines made for other events or recordsets, or whose
// making failed, are not taken but made there, where a failure shows as it did.
std::shared_ptr<MilkingLinesAhead> StartMilkingLines(const clsAdisEvents &requestEvents,
                                                     std::shared_ptr<const clsAdisDataDict> nationalDataDict,
                                                     const MilkingRecordsets &recordsets);

}  // namespace modNational

// The rows fetched ahead, once, when they are those of `sql` on the SQLite database file
// `databaseFile`; none otherwise (also without `ahead`).
std::shared_ptr<MilkingRecordset> TakeMilkingSessions(MilkingSessionsAhead *ahead, const QString &sql,
                                                      const QString &databaseFile);

// The lines made ahead, one per plan, when they were made for these plans and this dictionary and
// all were made; none otherwise (also without `ahead`).
std::optional<std::vector<std::shared_ptr<clsAdisDataLines>>>
TakeMilkingLines(MilkingLinesAhead *ahead, const std::vector<MilkingEventPlan> &plans,
                 const clsAdisDataDict &nationalDataDict);
