/*
 * Builds the statement of a milking query from its request's search ranges, runs it on the herd
 * connection and sets the filter of the remaining ranges on the rows it returns. RunMilkingQuery
 * holds the shared path: read the search, check the connection, build and log the statement, take
 * the recordset made ahead or fetch it here, log the fetched count, then filter. Any
 * std::exception on the way is reported and gives a null recordset, so callers test for none
 * instead of catching.
 */
#include "national/MilkingQueries.h"

#include "common/Clock.h"
#include "national/MilkingRows.h"
#include "common/modUtils.h"

QString MilkingStatement(MilkingQuery kind, const HerdSqlDialect &dialect, const MilkingSearch &search)
{
    // The clock's today only matters when the seven-day averages are asked without any day.
    const HerdTimeRange range = MilkingTimeRange(kind, search, Clock::Now().date());
    return kind == MilkingQuery::Milk7DaysAvg ? dialect.Milk7DaysAvgStatement(range)
                                              : dialect.MilkingSessionsStatement(range);
}

namespace {

std::shared_ptr<MilkingRecordset> RunMilkingQuery(MilkingQuery kind, const clsAdisSearchItems &searchItems,
                                                  MilkingSessionsAhead *ahead = nullptr)
{
    HerdWaitCursor wait;
    try {
        const auto connection = modNational::EnsureHerdConnection();
        // The search is read before the connection is checked, so a bound of the wrong type is
        // reported even when there is no usable connection.
        const MilkingSearch search = ReadMilkingSearch(kind, searchItems);
        if (!connection)
            throw modNational::ConnectionNotUsableError();
        const QString sql = MilkingStatement(kind, connection->Dialect(), search);
        modUtils::WriteProgramLog(sql);
        auto recordset = TakeMilkingSessions(
            ahead, sql, MilkingRows::DatabaseFile(MilkingRows::SqliteHandle(connection->Database())));
        // Nothing taken from ahead (a null result) means the statement is fetched here on the
        // connection.
        if (!recordset) {
            recordset = std::make_shared<MilkingRecordset>(kind);
            MilkingRows::FetchStatement(connection->Database(), sql, *recordset);
        }
        // Logged before SetFilter, so the count is every fetched row, not just the ones the filter
        // keeps.
        modUtils::WriteProgramLog(QStringLiteral("Returned %1 records").arg(recordset->FetchedCount()));
        recordset->SetFilter(search.filter);
        return recordset;
    } catch (const std::exception &e) {
        modUtils::ReportFailure(ErrorReport(e));
        return nullptr;
    }
}

}  // namespace

namespace modNational {

std::shared_ptr<MilkingRecordset> QueryMilk7DaysAvg(const clsAdisSearchItems &searchItems)
{
    return RunMilkingQuery(MilkingQuery::Milk7DaysAvg, searchItems);
}

std::shared_ptr<MilkingRecordset> QueryMilkingSessions(const clsAdisSearchItems &searchItems,
                                                       MilkingSessionsAhead *ahead)
{
    return RunMilkingQuery(MilkingQuery::MilkingSessions, searchItems, ahead);
}

}  // namespace modNational
