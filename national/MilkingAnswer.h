#pragma once
// The answer to the milking events: the lines a recordset fills an answer event with.
#include <memory>
#include <vector>

#include "national/MilkingSearch.h"

class MilkingLinesAhead;

namespace modNational {

// The converter's milking step: for each request event 055042 or 055043 of requestEvents, in
// order, replaces the data event of that number in answerEvents by one built from the matching
// recordset (none: no records) with the request's items as its definition items. One line per
// record keyed by OfficialRegNo "#" BeginTime (a second record with the same key keeps the first
// line), or a single line keyed "Null" without records. Values by DD number from the record; null
// for an item the national dictionary knows but the event has no value for; empty for an item the
// dictionary does not know. Each line is kept as the bytes the writer writes for it (see
// clsAdisDataLines::AddLineBytes): a year of milkings is hundreds of thousands of lines, which
// are only written after this step.
//
// The lines may have been made ahead (see StartMilkingLines); `ahead` gives them when they were
// made for these very events, recordsets and dictionary. The converter calls it as
//   HandleSqlMilkingsRequest(*objInFile->RequestEvents(), NationalDict(), *objOutFile->DataEvents(),
//                            milk7DaysAvg_.get(), milkingSessions_.get(), milkingLinesAhead_.get());
void HandleSqlMilkingsRequest(const clsAdisEvents &requestEvents, const clsAdisDataDict &nationalDataDict,
                              clsAdisDataEvents &answerEvents, const MilkingRecordset *milk7DaysAvg,
                              const MilkingRecordset *milkingSessions, MilkingLinesAhead *ahead = nullptr);

// The value of one DD number of a record in the answer to a milking event: null where the record
// holds NULL or the event has no value for the DD number.
Value MilkingAnswerValue(MilkingQuery query, int32_t ddNo, const MilkingRecord &record);

}  // namespace modNational

// One milking event of the request as the answer fills it.
struct MilkingEventPlan {
    int32_t eventNo;
    MilkingQuery kind;
    const MilkingRecordset *recordset;  // none: the query failed
    QString name;                       // the recordset's name in the program log
    std::shared_ptr<clsAdisItems> items;

    bool operator==(const MilkingEventPlan &other) const
    {
        return eventNo == other.eventNo && recordset == other.recordset && items == other.items;
    }
};

// The milking events of a request, in order, each with the recordset that answers it.
std::vector<MilkingEventPlan> MilkingEventPlans(const clsAdisEvents &requestEvents,
                                                const MilkingRecordset *milk7DaysAvg,
                                                const MilkingRecordset *milkingSessions);

// The lines of one milking event, made record by record. It only reads the plan's items, its
// recordset and the dictionary.
std::shared_ptr<clsAdisDataLines> MakeMilkingLines(const MilkingEventPlan &plan,
                                                   const clsAdisDataDict &nationalDataDict);
