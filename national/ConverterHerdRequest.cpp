#include "ConverterHerdRequest.h"

#include <array>
#include <utility>
#include <vector>

#include "Adis.h"
#include "OrvexError.h"
#include "modUtils.h"

namespace modNational {

namespace {

// Eight groups of three parallel lists of the animal-details event, taken position by position.
void AppendGroups(std::vector<int32_t> &dds, const std::array<std::array<int32_t, 8>, 3> &lists)
{
    for (size_t position = 0; position < 8; ++position)
        for (const auto &list : lists)
            dds.push_back(list[position]);
}

std::vector<int32_t> AnimalDetailsItems()
{
    std::vector<int32_t> dds{300348, 300001};
    AppendGroups(dds, {{{300370, 300371, 300372, 300373, 300366, 300367, 300368, 300369},
                        {300123, 300124, 300125, 300126, 300119, 300120, 300121, 300122},
                        {300142, 300145, 300148, 300151, 300130, 300133, 300136, 300139}}});
    dds.push_back(300127);
    AppendGroups(dds, {{{1023, 1026, 1029, 1032, 1011, 1014, 1017, 1020},
                        {1024, 1027, 1030, 1033, 1012, 1015, 1018, 1021},
                        {1025, 1028, 1031, 1034, 1013, 1016, 1019, 1022}}});
    return dds;
}

}  // namespace

void AddHerdRequest(clsAdisEvents &requests, const clsAdisDataDict &herdDict, int32_t eventNo,
                const std::vector<int32_t> &keyDDs, const std::vector<int32_t> &itemDDs)
{
    auto items = std::make_shared<clsAdisItems>();
    for (int32_t dd : itemDDs) {
        const auto item = herdDict.Items()->Item(modADIS::FormatKeyText(dd));
        if (!item)
            throw OrvexError(ErrorNumber::InvalidArgument,
                             QStringLiteral("DD number %1 is not an item of the herd data dictionary").arg(dd));
        items->Add(item);
    }
    std::shared_ptr<clsAdisKeyItems> keyItems;
    if (!keyDDs.empty()) {
        keyItems = std::make_shared<clsAdisKeyItems>();
        for (int32_t dd : keyDDs)
            keyItems->AddItem(dd);
    }
    requests.AddItem(eventNo, keyItems, 0, items);
}

Value EarliestRequestDate(const clsAdisDataFile &inFile)
{
    static const std::array<std::pair<int32_t, int32_t>, 8> ranges{{{55021, 900053},
                                                                   {55022, 900034},
                                                                   {55023, 50134},
                                                                   {55024, 50135},
                                                                   {55025, 900038},
                                                                   {55026, 50138},
                                                                   {55027, 50139},
                                                                   {55036, 900028}}};
    const Value zero(modUtils::ZeroDate());
    Value earliest = zero;
    for (const auto &[eventNo, ddNo] : ranges) {
        const auto search = inFile.GetSearchItem(eventNo, ddNo);
        if (!search || !search->LowValue().IsDateTime())
            continue;
        const Value &low = search->LowValue();
        // The first date after the zero date starts the search; later ones only move it back.
        if (earliest == zero ? CompareValues(low, zero) > 0 : CompareValues(low, earliest) < 0)
            earliest = low;
    }
    return earliest;
}

std::shared_ptr<clsAdisEvents> BuildConverterHerdRequests(const clsAdisDataDict &herdDict, const Value &earliestDate,
                                                          bool askAnimalDetails, const QDateTime &now)
{
    auto requests = std::make_shared<clsAdisEvents>();
    AddHerdRequest(*requests, herdDict, 0, {}, {308503, 308504, 308505});
    AddHerdRequest(*requests, herdDict, 1, {300348},
               {300348, 300001, 300033, 300035, 300036, 300339, 300340, 300342, 300343, 303923, 303924, 303926, 351135,
                351136, 351139, 351140, 351141, 351142, 351150});
    if (askAnimalDetails)
        AddHerdRequest(*requests, herdDict, 2, {300348}, AnimalDetailsItems());
    AddHerdRequest(*requests, herdDict, 303085, {355078, 355072, 355079, 355089},
               {300001, 355071, 355072, 355073, 355074, 355078, 355079, 355080, 355089});

    requests->Item(modADIS::FormatEventNo(303085))->SearchItems()->AddItem(355071, earliestDate, Value(now));
    return requests;
}

}  // namespace modNational
