// The milking queries run for real on a small SQLite herd, their time ranges and statements, the
// recordset filter, and the milking events built from the recordsets.
#include <QBuffer>
#include <QRegularExpression>
#include <cmath>

#include "tests/national/HerdDatabaseTestSupport.h"
#include "national/MilkingQueries.h"
#include "national/NationalDataDict.h"
#include "national/NationalNumbers.h"

using namespace modNational;

namespace {

// DD numbers outside the milking events: one the test's dictionary knows, one it does not.
constexpr int32_t kOtherKnownDD = 900001;
// kUnknownDD is left out of MilkingRequest's dictionary, while kOtherKnownDD is added to it.
constexpr int32_t kUnknownDD = 999991;

// Most milkings of the fixture herd fall on this day, and animals 30 and 40 are culled on either
// side of it.
const QDate kDay(2024, 3, 2);

// Search ranges of a request: (DD number, low, high).
std::shared_ptr<clsAdisSearchItems> Ranges(std::initializer_list<std::tuple<int32_t, Value, Value>> ranges)
{
    // Each tuple becomes one search item: a DD number with its low and high bound. A Null bound
    // leaves that side open.
    auto items = std::make_shared<clsAdisSearchItems>();
    for (const auto &[ddNo, low, high] : ranges)
        items->AddItem(ddNo, low, high);
    return items;
}

// The times are built in UTC, so the expected range ends compare without any local offset.
QDateTime At(const QDate &day, int h, int m = 0, int s = 0) { return QDateTime(day, QTime(h, m, s), Qt::UTC); }

// Devices: 1 with racks of 2 x 5 tubes, 2 without rack size, 3 with a rack size of 0, 9 without
// any property. Animals: 10 and 20 in the herd, 30 culled before the day, 40 culled after it,
// 0 and 999999 outside the animal-number range.
class MilkingQueriesTest : public HerdDatabaseFixture {
protected:
    void SetUp() override
    {
        // The base fixture is set up first, before the herd database is created.
        HerdDatabaseFixture::SetUp();
        // One milking of animal 20 is stored on the fixture's today, so queries without a range
        // find something.
        const QString today = kTestNow.date().toString(QStringLiteral("yyyy-MM-dd"));
        // Property_Values rows give device, property and value; the value of property 1 is the
        // milking unit number the results show (11, 12, 13). Animal_Data rows give the system key,
        // the official id, the animal number and the cull date.
        path = CreateSqliteHerd({
            "INSERT INTO Property_Values VALUES (1, 1, 11), (1, 2, 2), (1, 3, 5), (2, 1, 12), (3, 1, 13), "
            "(3, 2, 0), (3, 3, 5)",
            "INSERT INTO Animal_Data VALUES (1, 'SE-1', 10, NULL), (2, 'O''Brien-1', 20, NULL), "
            "(3, 'SE-3', 30, '2024-03-01 12:00:00'), (4, 'SE-4', 0, NULL), (5, 'SE-5', 999999, NULL), "
            "(6, 'SE-6', 40, '2024-03-05 00:00:00')",
            // SysAnimalGUID, SysDeviceGUID, BeginTime, MilkDuration, TotalYield, SampleTube, MilkStatus
            "INSERT INTO Milk_Data_Ex VALUES "
            "(1, 1, '2024-02-24 06:00:00', '1899-12-30 00:06:00', 100, 0, 15), "
            "(1, 1, '2024-02-25 06:00:00', '1899-12-30 00:05:00', 10, 1, 0), "
            "(1, 1, '2024-03-01 06:00:00', '1899-12-30 00:04:30', 12, 10, 0), "
            "(1, 1, '2024-03-01 18:00:00', '1899-12-30 00:07:00', 8, 11, 0), "
            "(1, 2, '2024-03-02 05:00:00', '1899-12-30 00:05:00', 9, 5, 0), "
            "(1, 3, '2024-03-02 17:00:00', '1899-12-30 00:08:00', 11, 5, 0), "
            "(1, 9, '2024-03-03 06:00:00', NULL, 50, 32767, 0), "
            "(2, 1, '2024-03-02 07:00:00', '1899-12-30 00:03:00', 5, 40000, 16), "
            "(2, 1, '"
                + today
                + " 04:00:00', '1899-12-30 00:03:00', 6, 0, 0), "
                  "(3, 1, '2024-03-02 06:00:00', '1899-12-30 00:05:00', 7, 0, 0), "
                  "(4, 1, '2024-03-02 06:00:00', '1899-12-30 00:05:00', 7, 0, 0), "
                  "(5, 1, '2024-03-02 06:00:00', '1899-12-30 00:05:00', 7, 0, 0), "
                  "(6, 1, '2024-03-02 08:00:00', '1899-12-30 00:05:00', 4, 0, 0)",
        });
    }

    // Every fetched record as "AnimalNumber BeginTime" in recordset order.
    static QStringList Rows(const MilkingRecordset &recordset)
    {
        // BeginTime counts seconds from 1899-12-30. It is split into whole days and seconds within
        // the day; for example, 86400 * d + 61200 gives day d at 17:00:00. A midnight time prints
        // as the date alone.
        QStringList rows;
        for (int32_t i = 0; i < recordset.RecordCount(); ++i) {
            const MilkingRecord &r = recordset.Record(i);
            rows << QStringLiteral("%1 %2")
                        .arg(*r.AnimalNumber)
                        .arg(Value::FromDateTime(QDate(1899, 12, 30).addDays(*r.BeginTime / 86400),
                                                 QTime(0, 0).addSecs(int(*r.BeginTime % 86400)))
                                 .ToText());
        }
        return rows;
    }

    // The path of the SQLite herd that SetUp created.
    QString path;
};

}  // namespace

TEST(MilkingTimeRange, StartAndEndFromDaysAndTimes)
{
    // A fixed today keeps the no-range cases independent of the clock.
    const QDate today(2025, 6, 1);
    struct Case {
        const char *name;
        MilkingQuery query;
        MilkingSearch search;
        std::optional<QDateTime> start, end;
    };
    // MilkingSearch holds the first day, last day, low time and high time. A missing low time
    // starts the day at 00:00:00, and a missing high time ends it at 23:59:59. A time without its
    // day is ignored: the "first day only" case drops its high time, and the "last day only" case
    // gives no start.
    const std::vector<Case> cases = {
        {"7-day average without range asks for today",
         MilkingQuery::Milk7DaysAvg,
         {},
         At(today, 0),
         At(today, 23, 59, 59)},
        {"milkings without range have no time limit", MilkingQuery::MilkingSessions, {}, std::nullopt, std::nullopt},
        {"one day", MilkingQuery::MilkingSessions, {kDay, kDay, {}, {}, {}}, At(kDay, 0), At(kDay, 23, 59, 59)},
        {"low and high times",
         MilkingQuery::Milk7DaysAvg,
         {kDay, kDay.addDays(3), QTime(6, 30), QTime(18, 15, 5), {}},
         At(kDay, 6, 30),
         At(kDay.addDays(3), 18, 15, 5)},
        {"low time only ends at the last second",
         MilkingQuery::MilkingSessions,
         {kDay, kDay, QTime(6, 30), {}, {}},
         At(kDay, 6, 30),
         At(kDay, 23, 59, 59)},
        {"first day only", MilkingQuery::Milk7DaysAvg, {kDay, {}, {}, QTime(5, 0), {}}, At(kDay, 0), std::nullopt},
        {"last day only",
         MilkingQuery::MilkingSessions,
         {{}, kDay, QTime(5, 0), {}, {}},
         std::nullopt,
         At(kDay, 23, 59, 59)},
    };
    for (const Case &c : cases) {
        // The range ends are compared as optionals, so a missing end must be nullopt, not a
        // default time.
        const HerdTimeRange range = MilkingTimeRange(c.query, c.search, today);
        EXPECT_EQ(range.start, c.start) << c.name;
        EXPECT_EQ(range.end, c.end) << c.name;
    }
}

TEST(MilkingStatements, SqlServerLiteralsAndConditions)
{
    const HerdSqlDialect &tsql = SqlDialect(HerdEngine::SqlServer);
    const HerdTimeRange range{At(kDay, 6, 30), At(kDay, 23, 59, 59)};
    // SQL Server literals use the yyyyMMdd hh:mm:ss form.
    const QString avg = tsql.Milk7DaysAvgStatement(range);
    EXPECT_TRUE(avg.contains(QStringLiteral("dbo.rfnGetDailyAvgYieldOfNDays(ada.SysAnimalGUID, "
                                            "CONVERT(CHAR(8), mde.BeginTime, 112), -7) AS Avg7Days")));
    EXPECT_TRUE(avg.contains(QStringLiteral("FROM Milk_Data_Ex WHERE BeginTime >= '20240302 06:30:00' AND "
                                            "BeginTime <= '20240302 23:59:59' GROUP BY")));
    // An animal counts when it is unculled or was culled after the range end. The animal numbers 0
    // and 999999 are excluded by strict bounds. The average query orders by animal and then time.
    EXPECT_TRUE(avg.contains(QStringLiteral(
        "WHERE (ada.CullDate IS NULL OR ada.CullDate > '20240302 23:59:59') AND mde.BeginTime >= '20240302 06:30:00' "
        "AND mde.BeginTime <= '20240302 23:59:59' AND ada.AnimalNumber > 0 AND ada.AnimalNumber < 999999 "
        "ORDER BY AnimalNumber, BeginTime")));

    // Without a range there is no time condition, and only unculled animals count. The sessions
    // order by time first.
    const QString all = tsql.MilkingSessionsStatement({});
    EXPECT_TRUE(all.contains(QStringLiteral("WHERE ada.CullDate IS NULL AND ada.AnimalNumber > 0 AND "
                                            "ada.AnimalNumber < 999999 ORDER BY mde.BeginTime, ada.AnimalNumber")));
    EXPECT_FALSE(all.contains(QStringLiteral("BeginTime >=")));
}

// Of animal 10's two milkings on the day (05:00 and 17:00), only the 17:00 one is kept.
TEST_F(MilkingQueriesTest, SevenDayAverageOfOneDayGivesTheLastMilkingOfEachAnimal)
{
    const auto ranges = Ranges({{NationalDD::MilkingDay, Value(kDay), Value(kDay)}});
    const auto recordset = QueryMilk7DaysAvg(*ranges);
    ASSERT_NE(recordset, nullptr);
    // Culled before the day (30) and numbers outside 1..999998 are left out; 40 was culled later.
    EXPECT_EQ(Rows(*recordset),
              (QStringList{"10 2024-03-02 17:00:00", "20 2024-03-02 07:00:00", "40 2024-03-02 08:00:00"}));
    // Animal 10: 10 kg on 25 Feb, 20 kg on 1 Mar, 20 kg on 2 Mar; the 24 Feb and 3 Mar milkings
    // lie outside the seven days: 50 kg over 3 milked days.
    EXPECT_NEAR(*recordset->Record(0).Avg7Days, 50.0 / 3, 1e-9);
    // Animal 20 has only the 5 kg milking of the day within its seven days; today's milking lies
    // later.
    EXPECT_NEAR(*recordset->Record(1).Avg7Days, 5.0, 1e-9);
    EXPECT_EQ(recordset->Record(0).OfficialRegNo, QStringLiteral("SE-1"));
    // A seven-day average carries no milking unit, rack or tube.
    EXPECT_FALSE(recordset->Record(0).MilkingUnitNumber || recordset->Record(0).SampleTubeRack
                 || recordset->Record(0).SampleTube);
    const QStringList log = LogLines();
    // The log holds the statement and then the record count.
    ASSERT_EQ(log.size(), 2);
    EXPECT_TRUE(log[0].contains(QStringLiteral("SELECT DISTINCT")));
    EXPECT_EQ(log[1], QStringLiteral("Returned 3 records"));
    EXPECT_TRUE(ui->boxes.empty());
    // No message box is shown, and the wait cursor is off again once the query returns.
    EXPECT_FALSE(ui->waitCursor);
}

TEST_F(MilkingQueriesTest, SevenDayAverageWithoutRangeAsksForToday)
{
    // Without a range the query covers today, on which only animal 20 was milked: 6 kg over one
    // day gives 6.0.
    const auto recordset = QueryMilk7DaysAvg(clsAdisSearchItems());
    ASSERT_NE(recordset, nullptr);
    ASSERT_EQ(recordset->RecordCount(), 1);
    EXPECT_EQ(*recordset->Record(0).AnimalNumber, 20);
    EXPECT_NEAR(*recordset->Record(0).Avg7Days, 6.0, 1e-9);
}

TEST_F(MilkingQueriesTest, MilkingsWithoutRangeAreEveryMilkingOfTheHerd)
{
    // Without a range only unculled animals count, so animals 30 and 40 are left out here as well
    // as 0 and 999999. That leaves 9 milkings, ordered by time and then animal.
    const auto recordset = QueryMilkingSessions(clsAdisSearchItems());
    ASSERT_NE(recordset, nullptr);
    const QString today = kTestNow.date().toString(QStringLiteral("yyyy-MM-dd"));
    EXPECT_EQ(Rows(*recordset),
              (QStringList{"10 2024-02-24 06:00:00", "10 2024-02-25 06:00:00", "10 2024-03-01 06:00:00",
                           "10 2024-03-01 18:00:00", "10 2024-03-02 05:00:00", "20 2024-03-02 07:00:00",
                           "10 2024-03-02 17:00:00", "10 2024-03-03 06:00:00", "20 " + today + " 04:00:00"}));

    // Rack of 10 tubes on device 1: tube 0 gives 0, tubes 1 and 10 rack 1, 11 rack 2, 40000 rack
    // 4000; devices 2, 3 and 9 have no usable rack size.
    struct Expected {
        int row;
        std::optional<qint32> muNo, rack, tube, status;
        std::optional<qint64> durationSeconds;
        double yield;
    };
    // Each row holds the row index, unit, rack, tube, status, duration in seconds and yield.
    // Status 16 reads as 1 and status 15 as 0, so only the bits from 4 up count, shifted down by
    // four.
    const std::vector<Expected> expected = {
        {0, 11, 0, 0, 0, 360, 100},  // status 0x0F: bits 4 to 7 clear
        {1, 11, 1, 1, 0, 300, 10},
        {2, 11, 1, 10, 0, 270, 12},
        {3, 11, 2, 11, 0, 420, 8},
        {4, 12, std::nullopt, 5, 0, 300, 9},
        {5, 11, 4000, 40000, 1, 180, 5},
        {6, 13, std::nullopt, 5, 0, 480, 11},
        {7, std::nullopt, std::nullopt, 32767, 0, std::nullopt, 50},
    };
    for (const Expected &e : expected) {
        const MilkingRecord &r = recordset->Record(e.row);
        EXPECT_EQ(r.MilkingUnitNumber, e.muNo) << e.row;
        EXPECT_EQ(r.SampleTubeRack, e.rack) << e.row;
        EXPECT_EQ(r.SampleTube, e.tube) << e.row;
        EXPECT_EQ(r.MilkingStatus, e.status) << e.row;
        // MilkDuration is stored as a time on 1899-12-30, so the remainder after whole days is its
        // length in seconds; for example, 00:06:00 gives 360.
        EXPECT_EQ(r.MilkDuration ? std::optional(*r.MilkDuration % 86400) : std::nullopt, e.durationSeconds) << e.row;
        EXPECT_DOUBLE_EQ(*r.TotalYield, e.yield) << e.row;
        EXPECT_FALSE(r.Avg7Days);
    }
    // The count line is logged last and counts every fetched record.
    EXPECT_EQ(LogLines().last(), QStringLiteral("Returned 9 records"));
}

// Values the herd holds in another form than its own: a date-time with "T" and fractions of a
// second, a date alone, a duration and a yield that are no value, an official number beyond ASCII.
TEST_F(MilkingQueriesTest, StoredFormsReadAsTheirValues)
{
    ASSERT_TRUE(ExecuteSql(QStringLiteral("INSERT INTO Animal_Data (SysAnimalGUID, AnimalGUID, AnimalNumber) "
                                          "VALUES (7, '\u00d6-7', 70)")));
    // BeginTime '2024-03-05' is a date with no time, and the first row's duration and yield hold
    // text that is not a value.
    ASSERT_TRUE(ExecuteSql(QStringLiteral("INSERT INTO Milk_Data_Ex (SysAnimalGUID, SysDeviceGUID, BeginTime, "
                                          "MilkDuration, TotalYield) VALUES "
                                          "(7, 1, '2024-03-04T06:30:00.250', '\u00e9', 'abc'), "
                                          "(7, 1, '2024-03-05', '1899-12-30 00:02:00', 3)")));
    const auto recordset = QueryMilkingSessions(*Ranges({{NationalDD::AnimalNo, Value(70), Value(70)}}));
    ASSERT_NE(recordset, nullptr);
    // The fraction of a second is dropped, and a date alone reads as midnight.
    EXPECT_EQ(Rows(*recordset), (QStringList{"70 2024-03-04 06:30:00", "70 2024-03-05"}));
    const MilkingRecord first = recordset->Record(0), second = recordset->Record(1);
    EXPECT_EQ(first.OfficialRegNo, QStringLiteral("\u00d6-7"));
    // Text that reads as no value becomes a missing value rather than a failure.
    EXPECT_FALSE(first.MilkDuration);
    EXPECT_FALSE(first.TotalYield);
    // 00:02:00 on 1899-12-30 reads as 120 seconds.
    EXPECT_EQ(second.MilkDuration, 120);
    EXPECT_EQ(second.TotalYield, 3.0);
}

TEST_F(MilkingQueriesTest, RangeFilterOnTypedValues)
{
    struct Case {
        const char *name;
        std::shared_ptr<clsAdisSearchItems> ranges;
        QStringList rows;
    };
    const QString today = kTestNow.date().toString(QStringLiteral("yyyy-MM-dd"));
    // Traced cases: a low tube of 40000 is capped at 32767, so the tubes 32767 and 40000 both meet
    // it. The bounds 9.5 and 10.5 both round to 10, which matches tube 10 only. A high duration of
    // 4:30 admits 270 s and two rows of 180 s, and drops the NULL row. The rack case drops device
    // 2, whose rack is NULL.
    const std::vector<Case> cases = {
        {"SampleTube above 32767 is capped",
         Ranges({{NationalDD::SampleTube, Value(40000), Value::Null()}}),
         {"20 2024-03-02 07:00:00", "10 2024-03-03 06:00:00"}},
        {"SampleTube rounded half to even",
         Ranges({{NationalDD::SampleTube, Value(9.5), Value(10.5)}}),
         {"10 2024-03-01 06:00:00"}},
        {"a quote in a padded text is matched literally",
         Ranges({{NationalDD::Identity, Value("O'Brien-1  "), Value("O'Brien-1")}}),
         {"20 2024-03-02 07:00:00", "20 " + today + " 04:00:00"}},
        {"duration by its time of day; NULL meets nothing",
         Ranges({{NationalDD::MilkDuration, Value::Null(), Value(QTime(0, 4, 30))}}),
         {"10 2024-03-01 06:00:00", "20 2024-03-02 07:00:00", "20 " + today + " 04:00:00"}},
        {"low before high over several columns",
         Ranges({{NationalDD::AnimalNo, Value(10), Value(10)},
                 {NationalDD::TotalYield, Value(9), Value(12)},
                 {NationalDD::MilkingStatus, Value(0), Value(0)}}),
         {"10 2024-02-25 06:00:00", "10 2024-03-01 06:00:00", "10 2024-03-02 05:00:00", "10 2024-03-02 17:00:00"}},
        {"a NULL rack meets no condition",
         Ranges({{NationalDD::SampleTubeRack, Value(0), Value::Null()},
                 {NationalDD::MilkingUnitNumber, Value(11), Value(12)}}),
         {"10 2024-02-24 06:00:00", "10 2024-02-25 06:00:00", "10 2024-03-01 06:00:00", "10 2024-03-01 18:00:00",
          "20 2024-03-02 07:00:00", "20 " + today + " 04:00:00"}},
        {"ranges the query does not know are ignored",
         Ranges({{NationalDD::SevenDayAverage, Value(1000), Value::Null()}, {kOtherKnownDD, Value(1), Value(1)}}),
         {}},  // filled below: everything
        {"no record meets the filter", Ranges({{NationalDD::AnimalNo, Value(11), Value(19)}}), {}},
    };
    for (const Case &c : cases) {
        const auto recordset = QueryMilkingSessions(*c.ranges);
        ASSERT_NE(recordset, nullptr) << c.name;
        // FetchedCount is 9 in every case because the ranges filter the fetched records and do not
        // change the statement.
        EXPECT_EQ(recordset->FetchedCount(), 9) << c.name;
        // The ignored-range case expects all 9 records, which its empty row list could not
        // express.
        if (QString(c.name).startsWith(QStringLiteral("ranges the query")))
            EXPECT_EQ(recordset->RecordCount(), 9);
        else
            EXPECT_EQ(Rows(*recordset), c.rows) << c.name;
    }
    // No range raised a message box.
    EXPECT_TRUE(ui->boxes.empty());
    // The request's values never reach the statement text.
    for (const QString &line : LogLines())
        EXPECT_FALSE(line.contains(QStringLiteral("Brien")) || line.contains(QStringLiteral("40000")));
}

TEST_F(MilkingQueriesTest, SevenDayAverageFiltersOnItsOwnColumns)
{
    // 900042 (TotalYield) is not a column of the seven-day averages; 050178 is.
    const auto ranges = Ranges({{NationalDD::MilkingDay, Value(kDay), Value(kDay)},
                                {NationalDD::TotalYield, Value(1000), Value::Null()},
                                {NationalDD::SevenDayAverage, Value(5), Value(6)}});
    // TotalYield is ignored here. The averages on the day are 50/3 for animal 10, 5 for animal 20
    // and 4 for animal 40, so only animal 20 lies between 5 and 6.
    const auto recordset = QueryMilk7DaysAvg(*ranges);
    ASSERT_NE(recordset, nullptr);
    EXPECT_EQ(Rows(*recordset), QStringList{"20 2024-03-02 07:00:00"});
}

TEST_F(MilkingQueriesTest, BoundsThatDoNotFitTheirColumnFailTheQuery)
{
    // Text that does not read as a number or as a date fails the query.
    for (const auto &ranges : {Ranges({{NationalDD::AnimalNo, Value("ab"), Value::Null()}}),
                               Ranges({{NationalDD::MilkingDay, Value("2024-03-02"), Value::Null()}})}) {
        // The boxes are cleared so that each range is checked for its own single box.
        ui->boxes.clear();
        EXPECT_EQ(QueryMilkingSessions(*ranges), nullptr);
        ASSERT_EQ(ui->boxes.size(), 1u);
        EXPECT_EQ(ui->boxes[0].text, QStringLiteral("13 Type mismatch"));
        // The error text also ends the log.
        EXPECT_EQ(LogLines().last(), QStringLiteral("13 Type mismatch"));
    }
    // The wait cursor is off again after a failed query as well.
    EXPECT_FALSE(ui->waitCursor);
}

TEST_F(MilkingQueriesTest, FailedStatementIsReported)
{
    // Dropping a table the statement joins makes SQLite reject the statement.
    ASSERT_TRUE(ExecuteSql(QStringLiteral("DROP TABLE Property_Values")));
    EXPECT_EQ(QueryMilkingSessions(clsAdisSearchItems()), nullptr);
    ASSERT_EQ(ui->boxes.size(), 1u);
    // The box carries SQLite's own error text.
    EXPECT_TRUE(ui->boxes[0].text.contains(QStringLiteral("no such table: Property_Values")));
    EXPECT_EQ(ui->boxes[0].icon, MsgIcon::Critical);
}

// The sessions statement run ahead on a connection of its own gives the rows and log lines of the
// ordinary run; its rows are taken only for the same statement on the same database, and what
// failed ahead is reported by the ordinary run.
TEST_F(MilkingQueriesTest, SessionsFetchedAheadServeOnlyTheirOwnStatementAndDatabase)
{
    const auto alone = QueryMilkingSessions(clsAdisSearchItems());
    ASSERT_NE(alone, nullptr);
    const QStringList logAlone = LogLines();
    // The connection is closed between the runs so that the run ahead starts from a fresh
    // connection.
    CloseHerdConnection();

    const auto ahead = StartMilkingSessions(clsAdisSearchItems());
    ASSERT_NE(ahead, nullptr);
    const auto taken = QueryMilkingSessions(clsAdisSearchItems(), ahead.get());
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(Rows(*taken), Rows(*alone));
    // The run whose rows were taken from the run ahead adds the same two lines, statement and
    // count, that ended the log of the run alone.
    EXPECT_EQ(LogLines().mid(logAlone.size()), logAlone.mid(logAlone.size() - 2));

    const auto otherRange = Ranges({{NationalDD::AnimalNo, Value(20), Value(20)}});
    const auto aheadForAll = StartMilkingSessions(clsAdisSearchItems());
    const auto ranged = QueryMilkingSessions(*otherRange, aheadForAll.get());
    ASSERT_NE(ranged, nullptr);
    // The result holds only animal 20's two milkings.
    EXPECT_EQ(ranged->RecordCount(), 2);

    const auto aheadOnFirstHerd = StartMilkingSessions(clsAdisSearchItems());
    // The herd is replaced after the run ahead was started on the first herd.
    CloseHerdConnection();
    CreateSqliteHerd({"INSERT INTO Animal_Data VALUES (1, 'SE-1', 10, NULL)",
                      "INSERT INTO Milk_Data_Ex VALUES (1, 1, '2024-03-02 06:00:00', NULL, 1, 0, 0)"});
    const auto secondHerd = QueryMilkingSessions(clsAdisSearchItems(), aheadOnFirstHerd.get());
    ASSERT_NE(secondHerd, nullptr);
    // Only the second herd's single milking is returned, not the rows fetched ahead.
    EXPECT_EQ(Rows(*secondHerd), QStringList{"10 2024-03-02 06:00:00"});

    ASSERT_TRUE(ExecuteSql(QStringLiteral("DROP TABLE Property_Values")));
    const auto aheadFailing = StartMilkingSessions(clsAdisSearchItems());
    // The failure fetched ahead comes back as a null result with one box.
    EXPECT_EQ(QueryMilkingSessions(clsAdisSearchItems(), aheadFailing.get()), nullptr);
    ASSERT_EQ(ui->boxes.size(), 1u);
    EXPECT_TRUE(ui->boxes[0].text.contains(QStringLiteral("no such table: Property_Values")));
}

// ---- the milking events ------------------------------------------------------------------------

namespace {

// A national dictionary that knows the DD numbers of the milking events and kOtherKnownDD, a
// request asking for all of them and for kUnknownDD, which the dictionary does not know.
struct MilkingRequest {
    // The list covers every DD number of the milking events plus the two outside ones. Each
    // request lists them in this order.
    std::vector<int32_t> ddNos = {NationalDD::MilkingStatus,
                                  NationalDD::SevenDayAverage,
                                  NationalDD::SampleTubeRack,
                                  NationalDD::SampleTube,
                                  NationalDD::TotalYield,
                                  NationalDD::MilkingDay,
                                  NationalDD::MilkingUnitNumber,
                                  NationalDD::AnimalNo,
                                  NationalDD::MilkingTime,
                                  NationalDD::MilkDuration,
                                  NationalDD::Identity,
                                  kOtherKnownDD,
                                  kUnknownDD};
    std::shared_ptr<clsAdisDataDict> dict = std::make_shared<clsAdisDataDict>();
    clsAdisEvents requests;
    clsAdisDataEvents answers;

    // Every DD number except kUnknownDD goes into the dictionary, and each requested event asks
    // for every DD number in the list.
    MilkingRequest(std::initializer_list<int32_t> eventNos)
    {
        for (int32_t ddNo : ddNos)
            if (ddNo != kUnknownDD)
                dict->AddItem(ddNo, 0, 8, 0);
        for (int32_t eventNo : eventNos) {
            auto items = std::make_shared<clsAdisItems>();
            for (int32_t ddNo : ddNos)
                items->AddItem(ddNo, 0, 8, 0);
            requests.AddItem(eventNo, nullptr, 0, items);
        }
    }

    // Looks up the answer event by its formatted number. Returns nullptr when
    // HandleSqlMilkingsRequest made no such event.
    std::shared_ptr<clsAdisDataLines> Lines(int32_t eventNo) const
    {
        const auto event = answers.Item(modADIS::FormatEventNo(eventNo));
        return event ? event->DataLines() : nullptr;
    }
};

Value ValueOf(const clsAdisDataLine &line, int32_t ddNo)
{
    // The items are keyed by the DD number as text.
    return line.ItemValues()->Item(QString::number(ddNo))->Value();
}

qint64 Moment(const QDate &day, int h, int m, int s)
{
    // Counts seconds from 1899-12-30, as Rows decodes them; for example, 00:07:30 on that day
    // gives 450.
    return (day.toJulianDay() - QDate(1899, 12, 30).toJulianDay()) * 86400 + h * 3600 + m * 60 + s;
}

}  // namespace

TEST_F(HerdDatabaseFixture, MilkingEventValuesPerDDNumber)
{
    MilkingRecord full;
    full.OfficialRegNo = QStringLiteral("SE-1");
    full.AnimalNumber = 10;
    full.BeginTime = Moment(kDay, 17, 5, 9);
    full.Avg7Days = 16.5;
    full.MilkDuration = Moment(QDate(1899, 12, 30), 0, 7, 30);
    full.TotalYield = 11.25;
    full.MilkingUnitNumber = 13;
    full.SampleTubeRack = 2;
    full.SampleTube = 11;
    full.MilkingStatus = 1;
    MilkingRecord zero = full;  // rack and tube 0: null in the milkings
    zero.SampleTubeRack = 0;
    zero.SampleTube = 0;
    // A default record has no value in any column.
    MilkingRecord nulls;  // every column NULL

    MilkingRecordset averages(MilkingQuery::Milk7DaysAvg);
    MilkingRecordset sessions(MilkingQuery::MilkingSessions);
    for (const MilkingRecord &r : {full, zero, nulls}) {
        averages.Append(r);
        sessions.Append(r);
    }
    // An empty filter lets every appended record through, which the log below counts as 3.
    averages.SetFilter({});
    sessions.SetFilter({});

    const Value N = Value::Null();
    struct Row {
        int32_t ddNo;
        Value avg, ses, avgZero, sesZero;
    };
    // Each row gives a DD number's value for the average and session lines of the full record, and
    // then for the zero record. Status and yield appear only in the sessions, and the average only
    // in the averages. Rack and tube 0 stay 0 in the averages but become Null in the sessions.
    const std::vector<Row> table = {
        {NationalDD::MilkingStatus, N, Value(1), N, Value(1)},
        {NationalDD::SevenDayAverage, Value(16.5), N, Value(16.5), N},
        {NationalDD::SampleTubeRack, Value(2), Value(2), Value(0), N},
        {NationalDD::SampleTube, Value(11), Value(11), Value(0), N},
        {NationalDD::TotalYield, N, Value(11.25), N, Value(11.25)},
        {NationalDD::MilkingDay, Value(kDay), Value(kDay), Value(kDay), Value(kDay)},
        {NationalDD::MilkingUnitNumber, Value(13), Value(13), Value(13), Value(13)},
        {NationalDD::AnimalNo, Value(10), Value(10), Value(10), Value(10)},
        {NationalDD::MilkingTime, Value(QTime(17, 5, 9)), Value(QTime(17, 5, 9)), Value(QTime(17, 5, 9)),
         Value(QTime(17, 5, 9))},
        {NationalDD::MilkDuration, N, Value(QTime(0, 7, 30)), N, Value(QTime(0, 7, 30))},
        {NationalDD::Identity, Value("SE-1"), Value("SE-1"), Value("SE-1"), Value("SE-1")},
        {kOtherKnownDD, N, N, N, N},                       // known to the dictionary, no value in these events
        {kUnknownDD, Value(), Value(), Value(), Value()},  // unknown to the dictionary: empty
    };

    MilkingRequest request({NationalEvent::MilkSevenDayAverage, NationalEvent::MilkingSessions});
    // The recordsets are passed in this order: averages, then sessions.
    HandleSqlMilkingsRequest(request.requests, *request.dict, request.answers, {&averages, &sessions});
    const auto avgLines = request.Lines(NationalEvent::MilkSevenDayAverage);
    const auto sesLines = request.Lines(NationalEvent::MilkingSessions);
    ASSERT_TRUE(avgLines && sesLines);
    // The full and zero records share their key: the first keeps the line.
    ASSERT_EQ(avgLines->Count(), 2);
    ASSERT_EQ(sesLines->Count(), 2);
    EXPECT_EQ(avgLines->Item(1)->CollectionKey, QStringLiteral("SE-1#2024-03-02 17:05:09"));
    // The record without values gets the key "Null#Null".
    EXPECT_EQ(avgLines->Item(2)->CollectionKey, QStringLiteral("Null#Null"));
    for (const Row &row : table) {
        EXPECT_EQ(ValueOf(*avgLines->Item(1), row.ddNo), row.avg) << row.ddNo;
        EXPECT_EQ(ValueOf(*sesLines->Item(1), row.ddNo), row.ses) << row.ddNo;
        // The record without values gives Null for every DD number the dictionary knows;
        // kUnknownDD stays an empty Value.
        EXPECT_EQ(ValueOf(*avgLines->Item(2), row.ddNo), row.ddNo == kUnknownDD ? Value() : N) << row.ddNo;
        EXPECT_EQ(ValueOf(*sesLines->Item(2), row.ddNo), row.ddNo == kUnknownDD ? Value() : N) << row.ddNo;
        // MilkingAnswerValue itself gives Null for kUnknownDD. The empty Value in the lines comes
        // from the dictionary not knowing that number.
        EXPECT_EQ(MilkingAnswerValue(MilkingQuery::Milk7DaysAvg, row.ddNo, zero),
                  row.ddNo == kUnknownDD ? N : row.avgZero)
            << row.ddNo;
        EXPECT_EQ(MilkingAnswerValue(MilkingQuery::MilkingSessions, row.ddNo, zero),
                  row.ddNo == kUnknownDD ? N : row.sesZero)
            << row.ddNo;
    }
    // Each answer line gets line type "V", status "N" and the event's own number.
    const auto line = sesLines->Item(1);
    EXPECT_EQ(line->LineType(), QStringLiteral("V"));
    EXPECT_EQ(line->Status(), QStringLiteral("N"));
    EXPECT_EQ(line->EventNo(), NationalEvent::MilkingSessions);
    // The request's items, in its order, are the event's definition items.
    EXPECT_EQ(request.answers.Item(QStringLiteral("055043"))->Items(),
              request.requests.Item(QStringLiteral("055043"))->Items());
    // A count is logged for each recordset, three records each, including the record dropped for
    // its repeated key.
    EXPECT_EQ(LogLines(), (QStringList{"HandleSqlMilkingsRequest", "rstMilk7DaysAvg.RecordCount 3",
                                       "rstMilkingSessionData.RecordCount 3"}));
}

// The answer lines in the widths the request gives, read back as the national dictionary types
// them; a line whose text gives fewer bytes than characters is written from its values as well.
TEST_F(HerdDatabaseFixture, MilkingLinesAreWrittenInTheRequestedWidths)
{
    auto dict = std::make_shared<clsAdisDataDict>();
    // The real newer dictionary gives the types that the written fields are read back as.
    ASSERT_TRUE(BuildNationalDataDict(*dict, QStringLiteral("SORVO22 ")));
    auto items = std::make_shared<clsAdisItems>();
    // Each entry gives a DD number, its length and its resolution. The yield has a resolution of
    // 1, so 11.25 is written as "112".
    const std::vector<std::array<int, 3>> widths = {
        {NationalDD::Identity, 16, 0},         {NationalDD::AnimalNo, 6, 0},       {NationalDD::MilkingDay, 8, 0},
        {NationalDD::MilkingTime, 6, 0},       {NationalDD::MilkDuration, 6, 0},   {NationalDD::TotalYield, 3, 1},
        {NationalDD::MilkingUnitNumber, 4, 0}, {NationalDD::SampleTubeRack, 6, 0}, {NationalDD::SampleTube, 15, 0},
        {NationalDD::MilkingStatus, 2, 0}};
    for (const auto &[ddNo, length, resolution] : widths)
        items->AddItem(ddNo, 0, int16_t(length), int16_t(resolution));
    auto requests = std::make_shared<clsAdisEvents>();
    requests->AddItem(NationalEvent::MilkingSessions, nullptr, 0, items);

    MilkingRecord plain;
    plain.OfficialRegNo = QStringLiteral("SE-1");
    plain.AnimalNumber = 10;
    plain.BeginTime = Moment(kDay, 17, 5, 9);
    plain.MilkDuration = Moment(QDate(1899, 12, 30), 0, 7, 30);
    plain.TotalYield = 11.25;
    plain.MilkingUnitNumber = 13;
    plain.SampleTubeRack = 2;
    plain.SampleTube = 11;
    plain.MilkingStatus = 1;
    // Only its yield differs, and its line is dropped, so just two value lines appear.
    MilkingRecord again = plain;  // the same key: the first record keeps its line
    again.TotalYield = 30;
    MilkingRecord wide = plain;  // one byte for the two characters of the cow
    wide.OfficialRegNo = QStringLiteral("SE-\U0001F404-7");
    MilkingRecordset sessions(MilkingQuery::MilkingSessions);
    for (const MilkingRecord &r : {plain, again, wide})
        sessions.Append(r);
    sessions.SetFilter({});

    // Made in place, made ahead on the worker, and made in place
    // when the lines made ahead were for another recordset.
    MilkingRecordset other(MilkingQuery::MilkingSessions);
    other.Append(again);
    other.SetFilter({});
    // The three variants must write the same lines.
    for (const MilkingRecordset *madeAheadFor : {static_cast<MilkingRecordset *>(nullptr), &sessions, &other}) {
        SCOPED_TRACE(madeAheadFor == nullptr ? "in place" : madeAheadFor == &sessions ? "ahead" : "ahead for another");
        // StartMilkingLines is called only for the two variants made ahead. When the lines were
        // made for another recordset, HandleSqlMilkingsRequest makes them in place.
        const auto ahead = madeAheadFor ? StartMilkingLines(*requests, dict, {madeAheadFor}) : nullptr;
        clsAdisDataFile answer;
        answer.SetDataDict(dict);
        HandleSqlMilkingsRequest(*requests, *dict, *answer.DataEvents(), {&sessions}, ahead.get());
        QBuffer file;
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The requests passed in give WriteData the widths of the fields.
        ASSERT_TRUE(answer.WriteData(file, requests));
        QStringList valueLines;
        // Only lines starting with "VN" hold values.
        for (const QString &line : QString::fromLatin1(file.data()).split(QStringLiteral("\r\n")))
            if (line.startsWith(QLatin1String("VN")))
                valueLines << line;
        // Each field is padded to its width: text on the left, numbers on the right. The cow
        // character is written as one "?" byte.
        EXPECT_EQ(valueLines,
                  (QStringList{"VN055043SE-1                1020240302170509000730112  13     2             11 1",
                               "VN055043SE-?-7             1020240302170509000730112  13     2             11 1"}));
        const auto lines = answer.DataEvents()->Item(QStringLiteral("055043"))->DataLines();
        // The first line's identity is read back from the text, padded to 16 characters.
        EXPECT_EQ(ValueOf(*lines->Item(1), NationalDD::Identity), Value("SE-1            "));
        EXPECT_EQ(ValueOf(*lines->Item(1), NationalDD::MilkingDay), Value(kDay));
        // The second line keeps the identity of its values, not the "?" text.
        EXPECT_EQ(ValueOf(*lines->Item(2), NationalDD::Identity), Value("SE-\U0001F404-7"));
    }
}

TEST_F(HerdDatabaseFixture, MilkingEventWithoutRecordsHasOneNullLine)
{
    // The only record has animal number 5 and the filter asks for 6, so the recordset is left
    // empty.
    MilkingRecordset filteredOut(MilkingQuery::MilkingSessions);
    MilkingRecord record;
    record.AnimalNumber = 5;
    filteredOut.Append(record);
    MilkingCondition condition;
    condition.column = MilkingColumn::AnimalNumber;
    condition.number = 6;
    filteredOut.SetFilter({condition});
    ASSERT_EQ(filteredOut.RecordCount(), 0);

    MilkingRequest request(
        {NationalEvent::MilkSevenDayAverage, NationalEvent::MilkingSessions, NationalEvent::AnimalBirth});
    // An answer the ISO application gave for 055042 is replaced; other events stay.
    request.answers.AddItem(NationalEvent::MilkSevenDayAverage, 0, nullptr, nullptr)
        ->DataLines()
        ->AddItem(QStringLiteral("old"), "V", "N", NationalEvent::MilkSevenDayAverage);
    request.answers.AddItem(NationalEvent::AnimalBirth);
    // The averages have no recordset at all, and the sessions' recordset is empty.
    HandleSqlMilkingsRequest(request.requests, *request.dict, request.answers, {nullptr, &filteredOut});

    for (int32_t eventNo : {NationalEvent::MilkSevenDayAverage, NationalEvent::MilkingSessions}) {
        const auto lines = request.Lines(eventNo);
        ASSERT_TRUE(lines);
        // Each milking event still gets exactly one line, keyed "Null".
        ASSERT_EQ(lines->Count(), 1);
        const auto line = lines->Item(1);
        EXPECT_EQ(line->CollectionKey, QStringLiteral("Null"));
        for (int32_t ddNo : request.ddNos)
            EXPECT_EQ(ValueOf(*line, ddNo), ddNo == kUnknownDD ? Value() : Value::Null()) << eventNo << " " << ddNo;
    }
    // The 055021 answer made before the call is still there.
    EXPECT_TRUE(request.answers.Exists(QStringLiteral("055021")));
    // No recordset: no record count in the log.
    EXPECT_EQ(LogLines(), (QStringList{"HandleSqlMilkingsRequest", "rstMilkingSessionData.RecordCount 0"}));
}

TEST_F(MilkingQueriesTest, QueriedMilkingsBecomeOneLinePerMilking)
{
    // The high time is open, so the range runs from 06:00 to the end of the day.
    const auto ranges = Ranges({{NationalDD::MilkingDay, Value(kDay), Value(kDay)},
                                {NationalDD::MilkingTime, Value(QTime(6, 0)), Value::Null()}});
    const auto sessions = QueryMilkingSessions(*ranges);
    ASSERT_NE(sessions, nullptr);
    MilkingRequest request({NationalEvent::MilkingSessions});
    HandleSqlMilkingsRequest(request.requests, *request.dict, request.answers, {sessions.get()});
    const auto lines = request.Lines(NationalEvent::MilkingSessions);
    ASSERT_TRUE(lines);
    QStringList keys;
    for (const auto &line : *lines)
        keys << line->CollectionKey;
    // From 06:00 on the day; the 05:00 milking and animals 30, 0 and 999999 are left out.
    EXPECT_EQ(keys,
              (QStringList{"O'Brien-1#2024-03-02 07:00:00", "SE-6#2024-03-02 08:00:00", "SE-1#2024-03-02 17:00:00"}));
    // Tube 40000 on device 1 gives rack 4000.
    EXPECT_EQ(ValueOf(*lines->Item(1), NationalDD::SampleTubeRack), Value(4000));
    // Device 3's rack size is 0, so SE-1's 17:00 milking has no rack.
    EXPECT_EQ(ValueOf(*lines->Item(3), NationalDD::SampleTubeRack), Value::Null());
}
