#include "national/MilkingAhead.h"

#include <sqlite3.h>

#include "national/MilkingQueries.h"
#include "national/MilkingRows.h"
#include "national/WorkAhead.h"

// Fetches on a worker thread, through a read-only connection of its own that only the worker uses
// until the work is taken or abandoned.
class MilkingSessionsAhead {
public:
    struct Inputs {
        QString sql;
        QString databaseFile;
        bool operator==(const Inputs &) const = default;
    };

    MilkingSessionsAhead(const QString &sql, const QString &file)
    {
        if (sqlite3_open_v2(file.toUtf8().constData(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr)
            != SQLITE_OK)
            return;
        // The database is known by the file SQLite opened; a connection without one is served by
        // nothing fetched ahead.
        const QString opened = MilkingRows::DatabaseFile(db_);
        if (opened.isEmpty())
            return;
        work_.emplace(
            Inputs{sql, opened},
            [db = db_, text = sql.toUtf8()] {
                auto recordset = std::make_shared<MilkingRecordset>(MilkingQuery::MilkingSessions);
                return MilkingRows::FetchSqliteStatement(db, text, *recordset) ? recordset : nullptr;
            },
            [db = db_] { sqlite3_interrupt(db); });
    }
    ~MilkingSessionsAhead()
    {
        work_.reset();  // the worker ends before its connection closes
        sqlite3_close(db_);
    }
    MilkingSessionsAhead(const MilkingSessionsAhead &) = delete;
    MilkingSessionsAhead &operator=(const MilkingSessionsAhead &) = delete;

    std::shared_ptr<MilkingRecordset> Take(const Inputs &inputs)
    {
        return work_ ? work_->Take(inputs).value_or(nullptr) : nullptr;
    }

private:
    sqlite3 *db_ = nullptr;
    std::optional<WorkAhead<Inputs, std::shared_ptr<MilkingRecordset>>> work_;
};

// Makes the lines on a worker thread, which reads the plans' items, their recordsets and the
// dictionary and writes only the lines it makes.
class MilkingLinesAhead {
public:
    using Lines = std::vector<std::shared_ptr<clsAdisDataLines>>;
    struct Inputs {
        std::vector<MilkingEventPlan> plans;
        const clsAdisDataDict *dictionary;
        bool operator==(const Inputs &) const = default;
    };

    MilkingLinesAhead(std::vector<MilkingEventPlan> plans, std::shared_ptr<const clsAdisDataDict> nationalDataDict)
            : dict_(std::move(nationalDataDict))
    {
        BuildIndexesForConcurrentReads(plans);
        work_.emplace(Inputs{plans, dict_.get()}, [plans, dict = dict_] {
            Lines lines;
            for (const MilkingEventPlan &plan : plans)
                lines.push_back(MakeMilkingLines(plan, *dict));
            return lines;
        });
    }
    MilkingLinesAhead(const MilkingLinesAhead &) = delete;
    MilkingLinesAhead &operator=(const MilkingLinesAhead &) = delete;

    std::optional<Lines> Take(const Inputs &inputs) { return work_->Take(inputs); }

private:
    // A keyed list builds its key index on the first lookup once it is long enough. The lists that
    // making a line looks up in, the dictionary's items and the request's, are read by the worker
    // and by the converter at the same time, so their indexes are built now, before the worker
    // starts, and every lookup from then on only reads.
    void BuildIndexesForConcurrentReads(const std::vector<MilkingEventPlan> &plans) const
    {
        dict_->Items()->BuildIndexForConcurrentReads();
        for (const MilkingEventPlan &plan : plans)
            plan.items->BuildIndexForConcurrentReads();
    }

    std::shared_ptr<const clsAdisDataDict> dict_;
    std::optional<WorkAhead<Inputs, Lines>> work_;
};

namespace modNational {

std::shared_ptr<MilkingSessionsAhead> StartMilkingSessions(const clsAdisSearchItems &searchItems)
{
    const QString file = HerdDatabaseFile();
    if (file.isEmpty())
        return nullptr;
    try {
        const MilkingSearch search = ReadMilkingSearch(MilkingQuery::MilkingSessions, searchItems);
        return std::make_shared<MilkingSessionsAhead>(
            MilkingStatement(MilkingQuery::MilkingSessions, SqlDialect(HerdEngine::SQLite), search), file);
    } catch (const std::exception &) {
        return nullptr;  // the ordinary run reports it
    }
}

std::shared_ptr<MilkingLinesAhead> StartMilkingLines(const clsAdisEvents &requestEvents,
                                                     std::shared_ptr<const clsAdisDataDict> nationalDataDict,
                                                     const MilkingRecordsets &recordsets)
{
    if (!nationalDataDict)
        return nullptr;
    try {
        return std::make_shared<MilkingLinesAhead>(MilkingEventPlans(requestEvents, recordsets),
                                                   std::move(nationalDataDict));
    } catch (const std::exception &) {
        return nullptr;  // made again in place, where what fails is reported as before
    }
}

}  // namespace modNational

std::shared_ptr<MilkingRecordset> TakeMilkingSessions(MilkingSessionsAhead *ahead, const QString &sql,
                                                      const QString &databaseFile)
{
    return ahead ? ahead->Take({sql, databaseFile}) : nullptr;
}

std::optional<std::vector<std::shared_ptr<clsAdisDataLines>>>
TakeMilkingLines(MilkingLinesAhead *ahead, const std::vector<MilkingEventPlan> &plans,
                 const clsAdisDataDict &nationalDataDict)
{
    if (!ahead)
        return std::nullopt;
    return ahead->Take({plans, &nationalDataDict});
}
