#include "national/MilkingAnswer.h"

#include <algorithm>

#include "national/MilkingAhead.h"
#include "national/NationalNumbers.h"
#include "common/modUtils.h"

namespace {

using MilkingMoment::DayOf;
using MilkingMoment::TimeOf;

Value Number(const std::optional<qint32> &n) { return n ? Value(int(*n)) : Value::Null(); }

Value Number(const std::optional<double> &x) { return x ? Value(*x) : Value::Null(); }

Value Positive(const std::optional<qint32> &n) { return n && *n > 0 ? Value(int(*n)) : Value::Null(); }

Value DatePartOf(const std::optional<qint64> &moment) { return moment ? Value(DayOf(*moment)) : Value::Null(); }

Value TimePartOf(const std::optional<qint64> &moment) { return moment ? Value(TimeOf(*moment)) : Value::Null(); }

Value OfficialRegNoOf(const MilkingRecord &record)
{
    return record.OfficialRegNo.isNull() ? Value::Null() : Value(record.OfficialRegNo);
}

// The key texts of the official number and the beginning, joined by '#', into `key`.
void SetLineKey(QString &key, const MilkingRecord &record)
{
    key.resize(0);
    if (record.OfficialRegNo.isNull())
        Value::Null().AppendKeyText(key);
    else
        key += record.OfficialRegNo;
    key += QLatin1Char('#');
    const Value beginTime =
        record.BeginTime ? Value::FromDateTime(DayOf(*record.BeginTime), TimeOf(*record.BeginTime)) : Value::Null();
    beginTime.AppendKeyText(key);
}

// One item of the request event as the answer fills it.
struct AnswerColumn {
    int32_t ddNo;
    int16_t length;
    int16_t resolution;
    bool known;  // the national dictionary defines the DD number
};

Value AnswerValue(const AnswerColumn &column, MilkingQuery kind, const MilkingRecord *record)
{
    if (!column.known)
        return Value::Empty();
    return record ? modNational::MilkingAnswerValue(kind, column.ddNo, *record) : Value::Null();
}

// The lines of one milking event, each made straight in the form the writer writes it: "VN", the
// event number and every value in the width of its request item, so the answer is written by
// copying the bytes and no line holds objects of its own.
class AnswerLineWriter {
public:
    AnswerLineWriter(int32_t eventNo, const clsAdisItems &items, const clsAdisDataDict &nationalDataDict)
            : eventNo_(eventNo),
              items_(items),
              dictItems_(*nationalDataDict.Items())
    {
        dLine_ = QStringLiteral("DN");
        modADIS::AppendEventNo(dLine_, eventNo);
        qsizetype width = 8;
        for (const auto &item : items) {
            const int32_t ddNo = item->DDNo();
            columns_.push_back(
                {ddNo, item->Length(), item->Resolution(), dictItems_.Exists(modADIS::FormatKeyText(ddNo))});
            modADIS::AppendItemDef(dLine_, ddNo, item->Length(), item->Resolution());
            width += std::max<int16_t>(item->Length(), 0);
        }
        buffer_.resize(size_t(width) + 16);
    }

    // A line under the key of the record (or "Null" without one) unless the key is held: the
    // first record of a key keeps its line.
    void Add(clsAdisDataLines &lines, MilkingQuery kind, const MilkingRecord *record)
    {
        if (record)
            SetLineKey(key_, *record);
        else
            key_ = QStringLiteral("Null");
        modADIS::ValueBytes out{buffer_.data()};
        modADIS::AppendText(out, u"VN");
        modADIS::AppendEventNo(out, eventNo_);
        for (const AnswerColumn &column : columns_)
            modADIS::AppendAdisValue(out, AnswerValue(column, kind, record), column.length, column.resolution);
        // Kept as its bytes when the writer writes them back as they stand; a line it would write
        // otherwise (a character outside the basic plane shortens a text, a date in a time's width)
        // keeps its values, so the answer is the same either way.
        if (lines.AddLineBytes(key_, dLine_, dictItems_, items_, eventNo_, buffer_.data(),
                               uint32_t(out.end - buffer_.data()))
            || lines.Exists(key_))
            return;
        std::vector<int32_t> ddNos;
        std::vector<Value> values;
        for (const AnswerColumn &column : columns_) {
            ddNos.push_back(column.ddNo);
            values.push_back(AnswerValue(column, kind, record));
        }
        lines.AddItem(key_, QStringLiteral("V"), QStringLiteral("N"), eventNo_,
                      std::make_shared<clsAdisItemValues>(
                          std::make_shared<const clsAdisItemValues::Fields>(std::move(ddNos)), std::move(values)));
    }

private:
    int32_t eventNo_;
    const clsAdisItems &items_;
    const clsAdisItems &dictItems_;  // types the values read back from a line's bytes
    QString dLine_;
    std::vector<AnswerColumn> columns_;
    std::vector<char> buffer_;
    QString key_;
};

}  // namespace

bool IsMilkingEvent(int32_t eventNo)
{
    return eventNo == NationalEvent::MilkSevenDayAverage || eventNo == NationalEvent::MilkingSessions;
}

std::vector<MilkingEventPlan> MilkingEventPlans(const clsAdisEvents &requestEvents, const MilkingRecordsets &recordsets)
{
    std::vector<MilkingEventPlan> plans;
    for (const auto &request : requestEvents) {
        const int32_t eventNo = request->EventNo();
        if (!IsMilkingEvent(eventNo))
            continue;
        const MilkingRecordset *recordset = plans.size() < recordsets.size() ? recordsets[plans.size()] : nullptr;
        if (eventNo == NationalEvent::MilkSevenDayAverage)
            plans.push_back({eventNo, MilkingQuery::Milk7DaysAvg, recordset, QStringLiteral("rstMilk7DaysAvg"), request,
                             request->Items()});
        else
            plans.push_back({eventNo, MilkingQuery::MilkingSessions, recordset, QStringLiteral("rstMilkingSessionData"),
                             request, request->Items()});
    }
    return plans;
}

std::shared_ptr<clsAdisDataLines> MakeMilkingLines(const MilkingEventPlan &plan,
                                                   const clsAdisDataDict &nationalDataDict)
{
    AnswerLineWriter writer(plan.eventNo, *plan.items, nationalDataDict);
    auto lines = std::make_shared<clsAdisDataLines>();
    const int32_t count = plan.recordset ? plan.recordset->RecordCount() : 0;
    if (count == 0) {
        writer.Add(*lines, plan.kind, nullptr);
        return lines;
    }
    lines->Reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        const MilkingRecord record = plan.recordset->Record(i);
        writer.Add(*lines, plan.kind, &record);
    }
    return lines;
}

namespace modNational {

Value MilkingAnswerValue(MilkingQuery query, int32_t ddNo, const MilkingRecord &record)
{
    const bool sessions = query == MilkingQuery::MilkingSessions;
    switch (ddNo) {
    case NationalDD::MilkingStatus:
        return sessions ? Number(record.MilkingStatus) : Value::Null();
    case NationalDD::SevenDayAverage:
        return sessions ? Value::Null() : Number(record.Avg7Days);
    case NationalDD::SampleTubeRack:
        return sessions ? Positive(record.SampleTubeRack) : Number(record.SampleTubeRack);
    case NationalDD::SampleTube:
        return sessions ? Positive(record.SampleTube) : Number(record.SampleTube);
    case NationalDD::TotalYield:
        return sessions ? Number(record.TotalYield) : Value::Null();
    case NationalDD::MilkingDay:
        return DatePartOf(record.BeginTime);
    case NationalDD::MilkingUnitNumber:
        return Number(record.MilkingUnitNumber);
    case NationalDD::AnimalNo:
        return Number(record.AnimalNumber);
    case NationalDD::MilkingTime:
        return TimePartOf(record.BeginTime);
    case NationalDD::MilkDuration:
        return sessions ? TimePartOf(record.MilkDuration) : Value::Null();
    case NationalDD::Identity:
        return OfficialRegNoOf(record);
    default:
        return Value::Null();
    }
}

void HandleSqlMilkingsRequest(const clsAdisEvents &requestEvents, const clsAdisDataDict &nationalDataDict,
                              clsAdisDataEvents &answerEvents, const MilkingRecordsets &recordsets,
                              MilkingLinesAhead *ahead)
{
    modUtils::WriteProgramLog(QStringLiteral("HandleSqlMilkingsRequest"));
    const std::vector<MilkingEventPlan> plans = MilkingEventPlans(requestEvents, recordsets);
    const std::vector<std::shared_ptr<clsAdisDataLines>> made =
        TakeMilkingLines(ahead, plans, nationalDataDict).value_or(std::vector<std::shared_ptr<clsAdisDataLines>>());
    for (size_t i = 0; i < plans.size(); ++i) {
        const MilkingEventPlan &plan = plans[i];
        answerEvents.RemoveAnswerTo(*plan.request);
        if (plan.recordset)
            modUtils::WriteProgramLog(plan.name + QStringLiteral(".RecordCount ")
                                      + QString::number(plan.recordset->RecordCount()));
        answerEvents.AddAnswerTo(*plan.request, plan.items,
                                 i < made.size() ? made[i] : MakeMilkingLines(plan, nationalDataDict));
    }
}

}  // namespace modNational
