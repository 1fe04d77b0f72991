#pragma once
// The rows of the two national milking events answered from the herd database, 055042 (the last
// milking of each animal and day with its seven-day average yield) and 055043 (one line per
// milking), and what a request asks of them. The statements fetch their rows with a time
// condition built from date values; every other range of the request is applied afterwards to the
// fetched rows on typed values, so no value of a request ever becomes part of SQL text.
#include <QDate>
#include <QString>
#include <QTime>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "adis/Adis.h"
#include "adis/AdisArena.h"
#include "national/HerdDatabase.h"

enum class MilkingQuery { Milk7DaysAvg, MilkingSessions };

// One row of a milking query; nullopt (a null QString for the text) stands for NULL. Date-times
// are wall-clock seconds from the zero date (see ReadHerdDateTime).
struct MilkingRecord {
    QString OfficialRegNo;
    std::optional<qint32> AnimalNumber;
    std::optional<qint64> BeginTime;
    std::optional<double> Avg7Days;           // seven-day averages only
    std::optional<qint64> MilkDuration;       // milkings only: its time of day is the duration
    std::optional<double> TotalYield;         // milkings only
    std::optional<qint32> MilkingUnitNumber;  // NULL in the seven-day averages
    std::optional<qint32> SampleTubeRack;     // NULL in the seven-day averages
    std::optional<qint32> SampleTube;         // NULL in the seven-day averages
    std::optional<qint32> MilkingStatus;      // milkings only
};

// The columns a request range can filter on.
enum class MilkingColumn {
    OfficialRegNo,
    AnimalNumber,
    Avg7Days,
    MilkDuration,
    TotalYield,
    MilkingUnitNumber,
    SampleTubeRack,
    SampleTube,
    MilkingStatus
};

// One condition of the recordset filter: the column is at least (or at most) the bound. A NULL
// column meets no condition. Numbers compare numerically, MilkDuration by its time of day, and
// OfficialRegNo by character code, letter case counting and trailing blanks ignored on both sides
// (ADIS text fields come padded with blanks).
struct MilkingCondition {
    MilkingColumn column = MilkingColumn::AnimalNumber;
    bool atLeast = true;
    double number = 0;   // numeric columns
    qint64 seconds = 0;  // MilkDuration: seconds of the day
    QString text;        // OfficialRegNo, without trailing blanks
    bool Met(const MilkingRecord &record) const;
};

// What a query takes from the search ranges of its request event.
struct MilkingSearch {
    std::optional<QDate> firstDay;  // NationalDD::MilkingDay, low
    std::optional<QDate> lastDay;   // NationalDD::MilkingDay, high
    std::optional<QTime> lowTime;   // NationalDD::MilkingTime, low
    std::optional<QTime> highTime;  // NationalDD::MilkingTime, high
    std::vector<MilkingCondition> filter;
};

// Walks the search ranges once: the days and times of the date range, and one condition per
// non-null bound of a DD number the query filters on (low before high, in the order of the
// ranges). Ranges of other DD numbers are ignored. A SampleTube (900025) bound above 32767 becomes
// 32767, any other is rounded to a whole number. A bound that does not fit its column (a text for
// a number, a number for a day) raises a type mismatch (13); an empty bound counts as 0, the empty
// text or midnight, and an empty day or time counts as not given.
MilkingSearch ReadMilkingSearch(MilkingQuery query, const clsAdisSearchItems &searchItems);

// Start and end of the query: start = first day plus the low time (else 00:00:00), end = last day
// plus the high time (else 23:59:59); a day not given leaves its side open. The seven-day averages
// ask for today when neither day is given.
HerdTimeRange MilkingTimeRange(MilkingQuery query, const MilkingSearch &search, const QDate &today);

// The fetched rows of one query with the filter set on them. A year of a large herd is millions
// of rows, so each is kept as a small fixed record (the official number as an index into one
// table of the texts, since an animal's rows share it) in blocks that never move as rows come in,
// taken from an arena (huge pages: the first touch of fresh memory costs more than filling it).
class MilkingRecordset {
public:
    explicit MilkingRecordset(MilkingQuery query) : query_(query) {}

    MilkingQuery Query() const { return query_; }
    void Append(const MilkingRecord &record);
    // The same with the official number given as its UTF-8 bytes (nullopt for NULL) instead of
    // the record's own, as a fetch reads it from the database.
    void Append(const MilkingRecord &record, std::optional<std::string_view> officialRegNo);
    qsizetype FetchedCount() const { return count_; }

    // Keeps the records that meet every condition (an empty filter keeps all).
    void SetFilter(const std::vector<MilkingCondition> &filter);
    // The records that meet the filter (all of them while none is set), in fetch order.
    int32_t RecordCount() const { return filtered_ ? int32_t(visible_.size()) : int32_t(count_); }
    MilkingRecord Record(int32_t index) const { return Fetched(filtered_ ? visible_[size_t(index)] : size_t(index)); }

private:
    // One record: the numbers inline, a bit per column for NULL.
    struct Row {
        qint64 beginTime, milkDuration;
        double avg7Days, totalYield;
        qint32 officialRegNo;  // index in officialNumbers_, -1 for NULL
        qint32 animalNumber, milkingUnitNumber, sampleTubeRack, sampleTube, milkingStatus;
        uint16_t nulls;
    };
    static constexpr size_t kBlockRows = 8192;
    // Where a numeric column sits in a record and in a row.
    template <class T>
    struct NumberColumn {
        std::optional<T> MilkingRecord::*record;
        T Row::*row;
    };
    // Calls f(column, its NULL bit) for each numeric column.
    template <class F>
    static void ForEachNumberColumn(F &&f);
    MilkingRecord Fetched(size_t index) const;
    qint32 OfficialNumberIndex(std::string_view officialRegNo);
    struct BytesHash {
        using is_transparent = void;
        size_t operator()(std::string_view bytes) const { return std::hash<std::string_view>()(bytes); }
    };

    MilkingQuery query_;
    AdisArena rowMemory_;
    std::vector<Row *> blocks_;
    qsizetype count_ = 0;
    std::vector<QString> officialNumbers_;
    // The numbers' indexes by their UTF-8 bytes; the last one found is tried first, since the rows
    // of one animal often come one after the other.
    std::unordered_map<std::string, qint32, BytesHash, std::equal_to<>> officialNumberIndex_;
    const std::pair<const std::string, qint32> *lastOfficialNumber_ = nullptr;
    bool filtered_ = false;          // without a filter every fetched record is visible
    std::vector<uint32_t> visible_;  // with one, the fetched indexes of those that meet it
};

// A herd date-time as seconds from the zero date (see ReadHerdDateTime): its time of day, its day
// and its time.
namespace MilkingMoment {
qint64 SecondsOfDay(qint64 secondsFromZeroDate);
QDate DayOf(qint64 secondsFromZeroDate);
QTime TimeOf(qint64 secondsFromZeroDate);
}  // namespace MilkingMoment
