/*
 * Builds the converter's request to the herd system from the national request file.
 * EarliestRequestDate scans the national request events for the low dates of their date ranges.
 * Its result is passed to BuildConverterHerdRequests as the start of the event log's search range.
 * BuildConverterHerdRequests adds each herd event through AddHerdRequest, which takes every item
 * from the herd data dictionary by DD number.
 */
#include "national/ConverterHerdRequest.h"

#include <array>
#include <iterator>
#include <utility>
#include <vector>

#include "adis/Adis.h"
#include "herdlink/HerdNumbers.h"
#include "national/NationalNumbers.h"
#include "common/OrvexError.h"
#include "common/modUtils.h"

namespace modNational {

namespace {

// Eight groups of three parallel lists of the animal-details event, taken position by position.
void AppendGroups(std::vector<int32_t> &dds, const int32_t (&lists)[3][8])
{
    // Order is position-major: position 0 of all three lists, then position 1, and so on, so each
    // call appends 24 DD numbers.
    for (size_t position = 0; position < 8; ++position)
        for (const auto &list : lists)
            dds.push_back(list[position]);
}

std::vector<int32_t> AnimalDetailsItems()
{
    // Identity and AnimalNo lead, then 24 items, the middle item and 24 more, giving 51 items in
    // all.
    std::vector<int32_t> dds{HerdDD::Identity, HerdDD::AnimalNo};
    AppendGroups(dds, HerdDD::AnimalDetailsFirstGroups);
    dds.push_back(HerdDD::AnimalDetailsMiddleItem);
    AppendGroups(dds, HerdDD::AnimalDetailsLastGroups);
    return dds;
}

}  // namespace

void AddHerdRequest(clsAdisEvents &requests, const clsAdisDataDict &herdDict, int32_t eventNo,
                    const std::vector<int32_t> &keyDDs, const std::vector<int32_t> &itemDDs)
{
    auto items = std::make_shared<clsAdisItems>();
    // Items keep the order of itemDDs; a missing DD throws before anything is added to requests,
    // so requests is left unchanged on failure.
    for (int32_t dd : itemDDs) {
        const auto item = herdDict.Items()->Item(modADIS::FormatKeyText(dd));
        if (!item)
            throw OrvexError(ErrorNumber::InvalidArgument,
                             QStringLiteral("DD number %1 is not an item of the herd data dictionary").arg(dd));
        items->Add(item);
    }
    std::shared_ptr<clsAdisKeyItems> keyItems;
    // With no key DDs keyItems stays null, as for the herd values event.
    if (!keyDDs.empty()) {
        keyItems = std::make_shared<clsAdisKeyItems>();
        for (int32_t dd : keyDDs)
            keyItems->AddItem(dd);
    }
    requests.AddItem(eventNo, keyItems, 0, items);
}

Value EarliestRequestDate(const clsAdisDataFile &inFile)
{
    using namespace NationalEvent;
    using namespace NationalDD;
    static const std::array<std::pair<int32_t, int32_t>, 8> ranges{{{AnimalBirth, BirthDate},
                                                                    {FromLogType1, FromLogType1Date},
                                                                    {FromLogType2, FromLogType2Date},
                                                                    {FromLogType4, FromLogType4Date},
                                                                    {Culling, CullingDate},
                                                                    {FromLogType5, FromLogType5Date},
                                                                    {FromLogType3, FromLogType3Date},
                                                                    {Calving, CalvingDate}}};
    // The zero date marks "nothing found yet" and is also the result when no request gives a
    // usable date.
    const Value zero(modUtils::ZeroDate());
    Value earliest = zero;
    for (const auto &[eventNo, ddNo] : ranges) {
        // Every request of the event: one asked twice reaches back as far as its earlier range.
        for (const auto &request : *inFile.RequestEvents()) {
            // Requests without search items cannot carry a date range and are skipped.
            if (request->EventNo() != eventNo || !request->HasSearchItems())
                continue;
            const auto search = request->SearchItems()->Item(modADIS::KeyOf(ddNo));
            // Only a low value that is a date counts; a range on that DD with another kind of low
            // value is ignored.
            if (!search || !search->LowValue().IsDateTime())
                continue;
            const Value &low = search->LowValue();
            // The first date after the zero date starts the search; later ones only move it back.
            if (earliest == zero ? CompareValues(low, zero) > 0 : CompareValues(low, earliest) < 0)
                earliest = low;
        }
    }
    return earliest;
}

std::shared_ptr<clsAdisEvents> BuildConverterHerdRequests(const clsAdisDataDict &herdDict, const Value &earliestDate,
                                                          bool askAnimalDetails, const QDateTime &now)
{
    auto requests = std::make_shared<clsAdisEvents>();
    using namespace HerdDD;
    // Herd values have no key, so the event goes in with null key items.
    AddHerdRequest(*requests, herdDict, HerdEvent::HerdValues, {},
                   std::vector<int32_t>(std::begin(HerdValueItems), std::end(HerdValueItems)));
    AddHerdRequest(*requests, herdDict, HerdEvent::AnimalList, {Identity},
                   {Identity, AnimalNo, BirthDate, CalvingDate, Lactation, FirstCalfNo, SecondCalfNo, FirstCalfSex,
                    SecondCalfSex, CalvingCount, DamIdentity, Sex, FirstCalvingEase, SecondCalvingEase, FirstCalfUse,
                    SecondCalfUse, ExamDate, ExamResult, Name});
    if (askAnimalDetails)
        AddHerdRequest(*requests, herdDict, HerdEvent::AnimalDetails, {Identity}, AnimalDetailsItems());
    AddHerdRequest(*requests, herdDict, HerdEvent::EventLog, {LogIdentity, LogType, LogRecordDate, LogRecordTime},
                   {AnimalNo, LogDate, LogType, LogCullCode, LogText, LogIdentity, LogRecordDate, LogSecondCullCode,
                    LogRecordTime});

    // Looks up the event log request added just above and limits it to LogDate from earliestDate
    // to now; with the zero date the range reaches back to the zero date.
    requests->Item(modADIS::FormatEventNo(HerdEvent::EventLog))
        ->SearchItems()
        ->AddItem(LogDate, earliestDate, Value(now));
    return requests;
}

}  // namespace modNational
