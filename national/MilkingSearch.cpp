/*
 * Turns a milking request's search ranges into a MilkingSearch: day and time bounds that
 * MilkingTimeRange makes into the statement's time range, and MilkingConditions that SetFilter
 * later tests on each fetched record through Met. Also stores a MilkingRecordset compactly: fixed
 * rows in blocks taken from an arena, NULLs as bits of a mask per row, and official numbers kept
 * once in a table and referred to by index. ForEachNumberColumn pairs each record field with its
 * row field and NULL bit, so that Append and Fetched agree. MilkingMoment splits seconds from the
 * zero date into day and time of day.
 */
#include "national/MilkingSearch.h"

#include <algorithm>
#include <tuple>

#include "national/NationalNumbers.h"
#include "common/ZeroDate.h"

namespace {

constexpr qint64 kSecondsPerDay = 86400;
constexpr double kSampleTubeCap = 32767;

[[noreturn]] void ThrowTypeMismatch() { throw OrvexError::Standard(ErrorNumber::TypeMismatch); }

// The column a DD number filters in the query, if any.
std::optional<MilkingColumn> FilterColumn(MilkingQuery query, int32_t ddNo)
{
    // Some DD numbers filter only one of the two queries: MilkingStatus, TotalYield and
    // MilkDuration only the milkings, SevenDayAverage only the averages. The others filter both,
    // and an unlisted number gives none, so its range is ignored.
    const bool sessions = query == MilkingQuery::MilkingSessions;
    switch (ddNo) {
    case NationalDD::MilkingStatus:
        return sessions ? std::optional(MilkingColumn::MilkingStatus) : std::nullopt;
    case NationalDD::SevenDayAverage:
        return sessions ? std::nullopt : std::optional(MilkingColumn::Avg7Days);
    case NationalDD::SampleTubeRack:
        return MilkingColumn::SampleTubeRack;
    case NationalDD::SampleTube:
        return MilkingColumn::SampleTube;
    case NationalDD::TotalYield:
        return sessions ? std::optional(MilkingColumn::TotalYield) : std::nullopt;
    case NationalDD::MilkingUnitNumber:
        return MilkingColumn::MilkingUnitNumber;
    case NationalDD::AnimalNo:
        return MilkingColumn::AnimalNumber;
    case NationalDD::MilkDuration:
        return sessions ? std::optional(MilkingColumn::MilkDuration) : std::nullopt;
    case NationalDD::Identity:
        return MilkingColumn::OfficialRegNo;
    default:
        return std::nullopt;
    }
}

QStringView WithoutTrailingBlanks(QStringView text)
{
    // Only spaces are trimmed, not tabs or other blanks.
    qsizetype n = text.size();
    while (n > 0 && text[n - 1] == QLatin1Char(' '))
        --n;
    return text.left(n);
}
// A day or time bound of the date range; empty and null give none.
std::optional<QDate> DayBound(const Value &bound)
{
    if (bound.IsNull() || bound.IsEmpty())
        return std::nullopt;
    if (!bound.IsDateTime())
        ThrowTypeMismatch();
    return bound.DatePart();
}

std::optional<QTime> TimeBound(const Value &bound)
{
    // Null and empty both mean no bound; anything that is not a date-time raises a type mismatch.
    if (bound.IsNull() || bound.IsEmpty())
        return std::nullopt;
    if (!bound.IsDateTime())
        ThrowTypeMismatch();
    return bound.TimePart();
}

MilkingCondition MakeCondition(MilkingColumn column, bool atLeast, const Value &bound)
{
    MilkingCondition condition;
    condition.column = column;
    condition.atLeast = atLeast;
    // Each column kind takes its bound differently: OfficialRegNo as trimmed text, MilkDuration as
    // the seconds of a date-time's time of day, the others as numbers. An empty bound leaves the
    // default 0 or empty text.
    switch (column) {
    case MilkingColumn::OfficialRegNo:
        condition.text = WithoutTrailingBlanks(bound.ToText()).toString();
        break;
    case MilkingColumn::MilkDuration:
        if (bound.IsDateTime())
            condition.seconds = bound.TimePart().msecsSinceStartOfDay() / 1000;
        else if (!bound.IsEmpty())
            ThrowTypeMismatch();
        break;
    default: {
        double number = 0;
        if (bound.IsNumber()) {
            number = bound.Number();
        } else if (bound.IsText()) {
            // Text is accepted only when it parses as a number; "12" gives 12, and "x" raises a
            // type mismatch.
            const auto parsed = modADIS::NumericValue(bound.Text());
            if (!parsed)
                ThrowTypeMismatch();
            number = *parsed;
        } else if (!bound.IsEmpty()) {
            ThrowTypeMismatch();
        }
        if (column == MilkingColumn::SampleTube)
            number = number > kSampleTubeCap ? kSampleTubeCap : modADIS::RoundHalfEven(number, 0);
        condition.number = number;
        break;
    }
    }
    return condition;
}

template <class T>
bool Compare(const std::optional<T> &value, bool atLeast, double bound)
{
    // A NULL column meets neither a low nor a high bound.
    if (!value)
        return false;
    return atLeast ? double(*value) >= bound : double(*value) <= bound;
}

}  // namespace

namespace MilkingMoment {

qint64 SecondsOfDay(qint64 secondsFromZeroDate)
{
    // C++ % keeps the sign of the dividend, so a moment before the zero date gives a negative
    // remainder; adding a day wraps it, as in -1 giving 86399.
    const qint64 s = secondsFromZeroDate % kSecondsPerDay;
    return s < 0 ? s + kSecondsPerDay : s;
}

QDate DayOf(qint64 secondsFromZeroDate)
{
    // Subtracting the seconds of the day first makes the division exact and rounds toward earlier
    // days: -1 gives (-1 - 86399) / 86400 = -1, the day before the zero date.
    return QDate::fromJulianDay((secondsFromZeroDate - SecondsOfDay(secondsFromZeroDate)) / kSecondsPerDay
                                + modUtils::kZeroDateJulianDay);
}

QTime TimeOf(qint64 secondsFromZeroDate)
{
    // At most 86399 * 1000 milliseconds, which fits an int.
    return QTime::fromMSecsSinceStartOfDay(int(SecondsOfDay(secondsFromZeroDate) * 1000));
}

}  // namespace MilkingMoment

bool MilkingCondition::Met(const MilkingRecord &record) const
{
    switch (column) {
    case MilkingColumn::OfficialRegNo: {
        if (record.OfficialRegNo.isNull())
            return false;
        // The record's number is trimmed here, and the condition's text was trimmed when it was
        // made; the comparison is by UTF-16 code, so letter case counts.
        const int order = WithoutTrailingBlanks(record.OfficialRegNo).compare(QStringView(text));
        return atLeast ? order >= 0 : order <= 0;
    }
    case MilkingColumn::MilkDuration:
        if (!record.MilkDuration)
            return false;
        // Only the time of day counts, so a duration stored with a day part compares by its time
        // alone.
        return atLeast ? MilkingMoment::SecondsOfDay(*record.MilkDuration) >= seconds
                       : MilkingMoment::SecondsOfDay(*record.MilkDuration) <= seconds;
    case MilkingColumn::AnimalNumber:
        return Compare(record.AnimalNumber, atLeast, number);
    case MilkingColumn::Avg7Days:
        return Compare(record.Avg7Days, atLeast, number);
    case MilkingColumn::TotalYield:
        return Compare(record.TotalYield, atLeast, number);
    case MilkingColumn::MilkingUnitNumber:
        return Compare(record.MilkingUnitNumber, atLeast, number);
    case MilkingColumn::SampleTubeRack:
        return Compare(record.SampleTubeRack, atLeast, number);
    case MilkingColumn::SampleTube:
        return Compare(record.SampleTube, atLeast, number);
    case MilkingColumn::MilkingStatus:
        return Compare(record.MilkingStatus, atLeast, number);
    }
    // Reached only by a value outside the enum.
    return false;
}

MilkingSearch ReadMilkingSearch(MilkingQuery query, const clsAdisSearchItems &searchItems)
{
    MilkingSearch search;
    // A second range of the day or time DD numbers replaces the first; conditions of other DD
    // numbers add up instead.
    for (const auto &item : searchItems) {
        const Value &low = item->LowValue();
        const Value &high = item->HighValue();
        if (item->DDNo() == NationalDD::MilkingDay) {
            search.firstDay = DayBound(low);
            search.lastDay = DayBound(high);
        } else if (item->DDNo() == NationalDD::MilkingTime) {
            search.lowTime = TimeBound(low);
            search.highTime = TimeBound(high);
        } else if (const auto column = FilterColumn(query, item->DDNo())) {
            // Only a null bound adds no condition; an empty one adds a condition at 0, the empty
            // text or midnight, unlike an empty day or time.
            if (!low.IsNull())
                search.filter.push_back(MakeCondition(*column, true, low));
            if (!high.IsNull())
                search.filter.push_back(MakeCondition(*column, false, high));
        }
    }
    return search;
}

HerdTimeRange MilkingTimeRange(MilkingQuery query, const MilkingSearch &search, const QDate &today)
{
    std::optional<QDate> first = search.firstDay;
    std::optional<QDate> last = search.lastDay;
    // With no day given the averages ask for today, from 00:00:00 to 23:59:59, narrowed by any
    // times given; the milkings stay open on both sides.
    if (query == MilkingQuery::Milk7DaysAvg && !first && !last)
        first = last = today;
    // Wall-clock moments: UTC keeps every time of day as given, also across a change of daylight time.
    HerdTimeRange range;
    if (first)
        range.start = QDateTime(*first, search.lowTime.value_or(QTime(0, 0)), Qt::UTC);
    if (last)
        range.end = QDateTime(*last, search.highTime.value_or(QTime(23, 59, 59)), Qt::UTC);
    return range;
}

template <class F>
void MilkingRecordset::ForEachNumberColumn(F &&f)
{
    // The tuple order fixes the NULL bits: AnimalNumber 1, BeginTime 2, and so on up to
    // MilkingStatus 256, so the nine columns fit the 16-bit mask.
    const auto columns =
        std::make_tuple(NumberColumn<qint32>{&MilkingRecord::AnimalNumber, &Row::animalNumber},
                        NumberColumn<qint64>{&MilkingRecord::BeginTime, &Row::beginTime},
                        NumberColumn<double>{&MilkingRecord::Avg7Days, &Row::avg7Days},
                        NumberColumn<qint64>{&MilkingRecord::MilkDuration, &Row::milkDuration},
                        NumberColumn<double>{&MilkingRecord::TotalYield, &Row::totalYield},
                        NumberColumn<qint32>{&MilkingRecord::MilkingUnitNumber, &Row::milkingUnitNumber},
                        NumberColumn<qint32>{&MilkingRecord::SampleTubeRack, &Row::sampleTubeRack},
                        NumberColumn<qint32>{&MilkingRecord::SampleTube, &Row::sampleTube},
                        NumberColumn<qint32>{&MilkingRecord::MilkingStatus, &Row::milkingStatus});
    std::apply(
        [&](const auto &...column) {
            uint16_t nullBit = 1;
            ((f(column, nullBit), nullBit = uint16_t(nullBit << 1)), ...);
        },
        columns);
}

void MilkingRecordset::Append(const MilkingRecord &record)
{
    // A null QString is NULL and stored as -1; an empty but non-null one is kept as an empty
    // number.
    if (record.OfficialRegNo.isNull()) {
        Append(record, std::nullopt);
        return;
    }
    const QByteArray officialRegNo = record.OfficialRegNo.toUtf8();
    Append(record, std::string_view(officialRegNo.constData(), size_t(officialRegNo.size())));
}

qint32 MilkingRecordset::OfficialNumberIndex(std::string_view officialRegNo)
{
    // The cached pointer stays valid because an unordered_map never moves its elements, even when
    // it rehashes.
    if (lastOfficialNumber_ && lastOfficialNumber_->first == officialRegNo)
        return lastOfficialNumber_->second;
    // The transparent hash and equal_to<> let find take the string_view without building a
    // std::string.
    auto known = officialNumberIndex_.find(officialRegNo);
    if (known == officialNumberIndex_.end()) {
        // A new number gets the next index, the current size of officialNumbers_, so the map and
        // the table stay in step.
        known = officialNumberIndex_.emplace(std::string(officialRegNo), qint32(officialNumbers_.size())).first;
        officialNumbers_.push_back(QString::fromUtf8(officialRegNo.data(), qsizetype(officialRegNo.size())));
    }
    lastOfficialNumber_ = &*known;
    return known->second;
}

void MilkingRecordset::Append(const MilkingRecord &record, std::optional<std::string_view> officialRegNo)
{
    // A new block is taken when every block is full: at count 8192 with one block a second one
    // comes, and row 8192 goes to block 1, slot 0.
    if (size_t(count_) == blocks_.size() * kBlockRows)
        blocks_.push_back(static_cast<Row *>(rowMemory_.Allocate(kBlockRows * sizeof(Row), alignof(Row))));
    Row &row = blocks_.back()[size_t(count_) % kBlockRows];
    // Arena memory is not zeroed, so the mask and every field are written for each new row.
    row.nulls = 0;
    row.officialRegNo = officialRegNo ? OfficialNumberIndex(*officialRegNo) : -1;
    ForEachNumberColumn([&](const auto &column, uint16_t nullBit) {
        const auto &value = record.*column.record;
        // A NULL is stored as 0 with its bit set; Fetched leaves the optional empty whenever the
        // bit is set.
        row.*column.row = value.value_or(0);
        if (!value)
            row.nulls |= nullBit;
    });
    ++count_;
}

MilkingRecord MilkingRecordset::Fetched(size_t index) const
{
    const Row &row = blocks_[index / kBlockRows][index % kBlockRows];
    MilkingRecord record;
    // -1 leaves the text a null QString, which Met treats as NULL.
    if (row.officialRegNo >= 0)
        record.OfficialRegNo = officialNumbers_[size_t(row.officialRegNo)];
    ForEachNumberColumn([&](const auto &column, uint16_t nullBit) {
        if (!(row.nulls & nullBit))
            record.*column.record = row.*column.row;
    });
    return record;
}

void MilkingRecordset::SetFilter(const std::vector<MilkingCondition> &filter)
{
    // A new filter replaces the old one and is tested on every fetched row, not only the rows the
    // previous filter kept.
    visible_.clear();
    filtered_ = !filter.empty();
    if (!filtered_) {
        visible_.shrink_to_fit();
        return;
    }
    for (size_t i = 0; i < size_t(count_); ++i) {
        const MilkingRecord record = Fetched(i);
        // Every condition must hold, so a low and a high bound on one column together keep the
        // rows inside that range.
        if (std::all_of(filter.begin(), filter.end(), [&](const MilkingCondition &c) { return c.Met(record); }))
            visible_.push_back(uint32_t(i));
    }
    visible_.shrink_to_fit();
}
