#pragma once
// The answer to the milking events: the lines a recordset fills an answer event with.
#include <memory>
#include <vector>

#include "national/MilkingSearch.h"

class MilkingLinesAhead;

// The recordsets that answer a request's milking events: one for each request event 055042 or
// 055043, in the order of the requests, selected by that request's own search ranges; none where
// its query failed (a request without an entry counts the same).
using MilkingRecordsets = std::vector<const MilkingRecordset *>;

namespace modNational {

// The converter's milking step: for each request event 055042 or 055043 of requestEvents, in
// order, replaces its answer in answerEvents (the data event under the request's own key, so that
// an event asked twice is answered twice) by one built from its recordset (none: no records) with
// the request's items as its definition items. One line per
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
//                            MilkingRecordsetsOfRequest(), milkingLinesAhead_.get());
void HandleSqlMilkingsRequest(const clsAdisEvents &requestEvents, const clsAdisDataDict &nationalDataDict,
                              clsAdisDataEvents &answerEvents, const MilkingRecordsets &recordsets,
                              MilkingLinesAhead *ahead = nullptr);

// The value of one DD number of a record in the answer to a milking event: null where the record
// holds NULL or the event has no value for the DD number.
Value MilkingAnswerValue(MilkingQuery query, int32_t ddNo, const MilkingRecord &record);

}  // namespace modNational

// One milking request event as the answer fills it.
struct MilkingEventPlan {
    int32_t eventNo;
    MilkingQuery kind;
    const MilkingRecordset *recordset;  // none: the query failed
    QString name;                       // the recordset's name in the program log
    std::shared_ptr<const clsAdisEvent> request;
    std::shared_ptr<clsAdisItems> items;  // the request's

    bool operator==(const MilkingEventPlan &other) const
    {
        return eventNo == other.eventNo && recordset == other.recordset && request == other.request
               && items == other.items;
    }
};

// The milking events of a request, in order, each with the recordset that answers it (the i-th
// milking request the i-th of recordsets).
std::vector<MilkingEventPlan> MilkingEventPlans(const clsAdisEvents &requestEvents,
                                                const MilkingRecordsets &recordsets);

// Whether a request event is one of the two milking events.
bool IsMilkingEvent(int32_t eventNo);

// The lines of one milking event, made record by record. It only reads the plan's items, its
// recordset and the dictionary.
std::shared_ptr<clsAdisDataLines> MakeMilkingLines(const MilkingEventPlan &plan,
                                                   const clsAdisDataDict &nationalDataDict);
