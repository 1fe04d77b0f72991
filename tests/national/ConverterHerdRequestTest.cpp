// The converter's request to the herd system: the earliest date of the national request's ranges
// and how the event-log request carries it.
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <vector>

#include "tests/national/ConverterTestSupport.h"
#include "national/NationalNumbers.h"
#include "common/TextFile.h"

using namespace convertertest;
using namespace modNational;

namespace {

// One requested range: the event it belongs to, the data item it searches on, and the low bound of
// that search.
struct Range {
    int32_t eventNo, ddNo;
    Value low;
    int16_t again = 0;  // the event asked once more: the sub-index of that request
};

// Builds a national request file with one request event per event number and sub-index, and one
// search item per range. Several ranges of the same event and sub-index end up in a single
// request.
clsAdisDataFile RequestWith(const std::vector<Range> &ranges)
{
    clsAdisDataFile file;
    for (const Range &r : ranges) {
        // The key is the formatted event number, plus "#n" when the range is a repeat request.
        // This lookup has to match the key AddItem stores, or a second range would add a duplicate
        // request.
        auto request = file.RequestEvents()->Item(modADIS::FormatEventNo(r.eventNo)
                                                  + (r.again ? QStringLiteral("#%1").arg(r.again) : QString()));
        if (!request)
            request = file.RequestEvents()->AddItem(r.eventNo, nullptr, r.again);
        // Every high bound is 2021-12-31, so only the low bound can move the earliest date.
        request->SearchItems()->AddItem(r.ddNo, r.low, Value(QDate(2021, 12, 31)));
    }
    return file;
}

}  // namespace

TEST(ConverterHerdRequest, EarliestDateOfTheListedRanges)
{
    // The result when no listed range gives a usable date. A range starting before this date
    // (1890-01-01 in one case) is likewise ignored.
    const Value zero(QDate(1899, 12, 30));
    struct Case {
        const char *what;
        std::vector<Range> ranges;
        Value expected;
    };
    const std::vector<Case> cases{
        {"no range", {}, zero},
        {"a range the list does not name",
         {{NationalEvent::AnimalBirth, NationalDD::MilkingDay, Value(QDate(2021, 1, 1))}},
         zero},
        {"the earlier of two",
         {{NationalEvent::FromLogType1, NationalDD::FromLogType1Date, Value(QDate(2021, 3, 1))},
          {NationalEvent::Calving, NationalDD::CalvingDate, Value(QDate(2021, 2, 15))}},
         Value(QDate(2021, 2, 15))},
        {"a later one does not move it",
         {{NationalEvent::AnimalBirth, NationalDD::BirthDate, Value(QDate(2021, 2, 15))},
          {NationalEvent::FromLogType3, NationalDD::FromLogType3Date, Value(QDate(2021, 3, 1))}},
         Value(QDate(2021, 2, 15))},
        {"a date before the zero date starts nothing",
         {{NationalEvent::AnimalBirth, NationalDD::BirthDate, Value(QDate(1890, 1, 1))},
          {NationalEvent::FromLogType2, NationalDD::FromLogType2Date, Value(QDate(2021, 3, 1))}},
         Value(QDate(2021, 3, 1))},
        {"a null low value is never taken",
         {{NationalEvent::FromLogType4, NationalDD::FromLogType4Date, Value::Null()},
          {NationalEvent::Culling, NationalDD::CullingDate, Value(QDate(2021, 4, 1))},
          {NationalEvent::FromLogType5, NationalDD::FromLogType5Date, Value::Null()}},
         Value(QDate(2021, 4, 1))},
        {"an event asked twice reaches back as far as its earlier request",
         {{NationalEvent::FromLogType2, NationalDD::FromLogType2Date, Value(QDate(2021, 3, 1))},
          {NationalEvent::FromLogType2, NationalDD::FromLogType2Date, Value(QDate(2020, 1, 1)), 1}},
         Value(QDate(2020, 1, 1))},
    };
    // Each case builds a fresh request, and c.what names the case that failed.
    for (const Case &c : cases)
        EXPECT_EQ(EarliestRequestDate(RequestWith(c.ranges)), c.expected) << c.what;
}

TEST(ConverterHerdRequest, EventLogFromTheZeroDateToToday)
{
    const auto dict = HerdDict();
    // An empty request has no ranges, so the start date passed here is the zero date. kTestNow
    // stands in for today.
    const auto requests = BuildConverterHerdRequests(*dict, EarliestRequestDate(clsAdisDataFile()), false, kTestNow);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("~isoin.dat"));
    ASSERT_TRUE(modADIS::WriteRequestFile(*requests, path, *dict, dict->Version(), dict->NationalVersion(),
                                          dict->ManufacturerVersion()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The request file is written in Windows-1252 with CRLF line ends, so it is decoded and split
    // the same way.
    const QStringList lines = TextFile::DecodeWindows1252(file.readAll()).split(QStringLiteral("\r\n"));
    // The event-log request line starts at the zero date, written as 18991230, followed by its end
    // date.
    EXPECT_TRUE(lines.contains(QStringLiteral("SN303085003550710801899123020261216")));
}
