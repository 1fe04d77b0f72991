// Wall time and peak memory of the milking queries and the building of the milking events, on a
// SQLite herd database of 1,000 animals with 365 days of three milkings a day (1,095,000 rows).
//
//   milking-bench [--dir=FOLDER] [--keep] [--case=TEXT]
//       generates the herd database (deterministic), then runs each case in a fresh child process
//       and prints a table: fetched and filtered records, lines built, query time, event-building
//       time, total time and the child's peak resident size (getrusage ru_maxrss). --case runs
//       only the cases whose name contains TEXT; an existing database in FOLDER is reused.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "adis/Adis.h"
#include "herdsim/HerdSimDatabase.h"
#include "national/MilkingQueries.h"
#include "national/NationalDataDict.h"
#include "common/RegistryStore.h"
#include "common/SeededRandom.h"
#include "common/modCommon.h"

namespace {

// The 365 days from kFirstDay run through 2024-12-30 and not 2024-12-31, because 2024 is a leap
// year: addDays(364) lands on December 30.
constexpr int kAnimals = 1000;
constexpr int kDays = 365;
constexpr int kMilkingsPerDay = 3;
const QDate kFirstDay(2024, 1, 1);
const QDate kLastDay = kFirstDay.addDays(kDays - 1);

// Returns false after it has printed the statement and the driver's error, so callers can chain
// steps as ok = ok && Exec(...) and stop at the first failure.
bool Exec(QSqlQuery &query, const QString &sql)
{
    if (query.exec(sql))
        return true;
    std::fprintf(stderr, "%s: %s\n", qPrintable(sql), qPrintable(query.lastError().text()));
    return false;
}

// The time of day is `seconds` after midnight, and the date stays `day`. For example, 43200 gives
// noon. The largest value the generator passes is 21*3600 + 1000*7 + 59 = 82659 s (22:57:39), so
// it never reaches the next day.
QString Stamp(const QDate &day, int seconds)
{
    return HerdSim::DateTimeText(QDateTime(day, QTime(0, 0).addSecs(seconds)));
}

// The stand-in herd database's own schema; the indexes are built once the rows are in.
bool GenerateHerd(const QString &path)
{
    const QString connection = QStringLiteral("generate");
    bool ok = true;
    {
        // db and every query on it live in this inner block, so all of them are destroyed before
        // CloseDatabase removes the "generate" connection after the block.
        QSqlDatabase db;
        QString error;
        if (!HerdSim::OpenDatabase(path, connection, db, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return false;
        }
        QSqlQuery q(db);
        // Turning off the journal and disk syncing speeds up the bulk load of more than a million
        // rows.
        for (const char *sql : {"PRAGMA journal_mode = OFF", "PRAGMA synchronous = OFF"})
            ok = ok && Exec(q, QString::fromLatin1(sql));
        ok = ok && HerdSim::CreateSchema(db, &error, false);
        const QString properties =
            QStringLiteral("INSERT INTO Property_Definition VALUES (1, 'MuNo'), (2, 'XRows'), (3, 'YRows')");
        ok = ok && Exec(q, properties);
        // Eight milking units with racks of 10 x 6 tubes.
        for (int device = 1; ok && device <= 8; ++device)
            ok = Exec(
                q,
                QStringLiteral("INSERT INTO Property_Values VALUES (%1, 1, %1), (%1, 2, 10), (%1, 3, 6)").arg(device));
        // One transaction spans every animal and milking insert; it is committed only after the
        // last row is in.
        ok = ok && db.transaction();
        // A fixed seed makes the generated herd the same on every run: the same cull dates, start
        // times, durations, yields and statuses.
        SeededRandom random(20240101);
        QSqlQuery animal(db);
        animal.prepare(QStringLiteral("INSERT INTO Animal_Data (SysAnimalGUID, AnimalGUID, AnimalNumber, CullDate) "
                                      "VALUES (?, ?, ?, ?)"));
        // a serves as SysAnimalGUID and as AnimalNumber. The AnimalGUID pads it to four digits, so
        // a = 7 gives "SE-123456-0007".
        for (int a = 1; ok && a <= kAnimals; ++a) {
            // One animal in twenty was culled during the year.
            const bool culled = a % 20 == 0;
            animal.addBindValue(a);
            animal.addBindValue(QStringLiteral("SE-123456-%1").arg(a, 4, 10, QLatin1Char('0')));
            animal.addBindValue(a);
            // Every twentieth animal gets a cull date, which makes 50 animals. The date is a day
            // drawn from the year at noon (43200 s). All other animals get NULL through an empty
            // QVariant.
            animal.addBindValue(culled ? QVariant(Stamp(kFirstDay.addDays(random.Below(kDays)), 43200)) : QVariant());
            ok = animal.exec();
        }
        QSqlQuery milking(db);
        milking.prepare(
            QStringLiteral("INSERT INTO Milk_Data_Ex (SysAnimalGUID, SysDeviceGUID, BeginTime, "
                           "MilkDuration, TotalYield, SampleTube, MilkStatus) VALUES (?, ?, ?, ?, ?, ?, ?)"));
        for (int d = 0; ok && d < kDays; ++d) {
            const QDate day = kFirstDay.addDays(d);
            const bool testDay = day.day() == 15;  // monthly milk recording fills sample tubes
            for (int m = 0; ok && m < kMilkingsPerDay; ++m) {
                for (int a = 1; ok && a <= kAnimals; ++a) {
                    // Milking m starts at 5:00, 13:00 or 21:00, plus 7 s per animal number and a
                    // random offset. For example, a = 1000 and m = 2 gives 75600 + 7000 + up to 59
                    // s.
                    const int seconds = (5 + 8 * m) * 3600 + a * 7 + int(random.Below(60));
                    milking.addBindValue(a);
                    // Animals are spread over the eight devices, so a = 8 goes to device 1 and a =
                    // 1 to device 2.
                    milking.addBindValue(1 + a % 8);
                    milking.addBindValue(Stamp(day, seconds));
                    milking.addBindValue(HerdSim::DurationText(random.Range(4, 9) * 60 + random.Range(0, 59)));
                    milking.addBindValue(5.0 + random.Below(1000) / 100.0);
                    // On a test day, a*3 + m runs from 3 to 3002. The modulo maps 3000, 3001 and
                    // 3002 to 0, 1 and 2, so each of the 3000 milkings of that day gets its own
                    // tube from 1 to 3000. For example, a = 999 and m = 2 gives tube 3000.
                    milking.addBindValue(testDay ? 1 + (a * kMilkingsPerDay + m) % 3000 : 0);
                    milking.addBindValue(random.Below(50) == 0 ? 0x10 : 0);
                    ok = milking.exec();
                }
            }
        }
        ok = ok && db.commit();
        // Indexes are built on the filled tables after the commit, not kept up during the inserts.
        // ANALYZE gives the query planner statistics on the full data.
        ok = ok && HerdSim::CreateIndexes(db, &error) && Exec(q, QStringLiteral("ANALYZE"));
        // CreateSchema and CreateIndexes report through error, while Exec has already printed its
        // own failures.
        if (!error.isEmpty())
            std::fprintf(stderr, "%s\n", qPrintable(error));
    }
    HerdSim::CloseDatabase(connection);
    return ok;
}

// name serves both as the --case filter and as the table row. eventNo chooses which query RunCase
// calls. ranges is a factory, so each child builds its own search items.
struct Case {
    const char *name;
    int32_t eventNo;
    std::function<std::shared_ptr<clsAdisSearchItems>()> ranges;
};

// Each tuple (number, low, high) becomes one search item. Equal low and high bounds, as in the
// "one day" case, select a single value.
std::shared_ptr<clsAdisSearchItems> Ranges(std::initializer_list<std::tuple<int32_t, Value, Value>> ranges)
{
    auto items = std::make_shared<clsAdisSearchItems>();
    for (const auto &[ddNo, low, high] : ranges)
        items->AddItem(ddNo, low, high);
    return items;
}

// Holds only plain numbers and a flag, so the child can write it as raw bytes into the pipe and
// the parent can read it back. Both processes are the same binary after the fork.
struct Result {
    long long fetched = 0, filtered = 0, lines = 0;
    double queryMs = 0, buildMs = 0;
    bool ok = false;
};

// Runs one case in this process: the query, then the event building as the converter does it.
Result RunCase(const Case &c)
{
    // ok stays false on every early return, so the child's function reports failure.
    Result r;
    auto dict = std::make_shared<clsAdisDataDict>();
    if (!modNational::BuildNationalDataDict(*dict, modNational::kNationalEdition))
        return r;
    clsAdisEvents requests;
    const auto definition = dict->Events()->Item(modADIS::FormatEventNo(c.eventNo));
    const auto request = requests.AddItem(c.eventNo, nullptr, 0, definition->Items());
    request->SetSearchItems(c.ranges());

    QElapsedTimer timer;
    timer.start();
    // Event 55042 goes to QueryMilk7DaysAvg and every other event to QueryMilkingSessions. Only
    // this call is timed as the query.
    const auto recordset = c.eventNo == 55042 ? modNational::QueryMilk7DaysAvg(*request->SearchItems())
                                              : modNational::QueryMilkingSessions(*request->SearchItems());
    // Nanoseconds divided by 1e6 give milliseconds with fractions.
    r.queryMs = double(timer.nsecsElapsed()) / 1e6;
    if (!recordset)
        return r;
    r.fetched = recordset->FetchedCount();
    r.filtered = recordset->RecordCount();

    timer.restart();
    clsAdisDataEvents answers;
    // The already fetched recordset is handed over, so the build time excludes the query.
    modNational::HandleSqlMilkingsRequest(requests, *dict, answers, {recordset.get()});
    r.buildMs = double(timer.nsecsElapsed()) / 1e6;
    // The lines are counted in the answer event with the same formatted number as the request.
    r.lines = answers.Item(modADIS::FormatEventNo(c.eventNo))->DataLines()->Count();
    modNational::CloseHerdConnection();
    r.ok = true;
    return r;
}

// Runs fn in a child process; returns its exit status and peak resident size in MB.
bool InChild(const std::function<bool(int fd)> &fn, int &readFd, double &peakMb)
{
    // The pipe is made before the fork, so both processes share it. A Result of a few dozen bytes
    // fits the pipe buffer, so the child's write does not block while the parent sits in wait4.
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return false;
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        const bool ok = fn(pipeFds[1]);
        close(pipeFds[1]);
        // _exit leaves at once, without running atexit handlers or the destructors of the state
        // the child copied from the parent.
        _exit(ok ? 0 : 1);
    }
    // The parent closes its write end. If the child dies without writing, the later read then
    // returns 0 instead of blocking.
    close(pipeFds[1]);
    readFd = pipeFds[0];
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    // On Linux ru_maxrss is in kilobytes, so 524288 becomes 512 MB. wait4 reports the usage of
    // this child alone.
    peakMb = double(usage.ru_maxrss) / 1024.0;
    // A child killed by a signal or exiting non-zero counts as a failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char **argv)
{
    modNational::ConfigureSqlite();
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each line as it comes, and none twice after a fork
    QString folder;
    bool keep = false;
    QString only;
    // Unknown arguments are ignored, and a later --dir or --case overrides an earlier one.
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--dir=", 6) == 0)
            folder = QString::fromLocal8Bit(argv[i] + 6);
        else if (std::strcmp(argv[i], "--keep") == 0)
            keep = true;
        else if (std::strncmp(argv[i], "--case=", 7) == 0)
            only = QString::fromLocal8Bit(argv[i] + 7);
    }
    QTemporaryDir temporary;
    // The temporary folder is always made. With --keep it and a database generated in it stay
    // after the run.
    temporary.setAutoRemove(!keep);
    if (folder.isEmpty())
        folder = temporary.path();
    QDir().mkpath(folder);
    const QString dbPath = QDir(folder).filePath(QStringLiteral("milking-bench.db"));

    // The stand-in chosen through a registry of the bench's own; no program log.
    SetRegistry(std::make_shared<FileRegistryStore>(QDir(folder).filePath(QStringLiteral("machine.reg")),
                                                    QDir(folder).filePath(QStringLiteral("user.reg"))));
    // The engine and database name are written to the bench's registry files before any fork, so
    // every child finds the SQLite database at dbPath.
    const QString key = QString::fromLatin1(HerdSim::DatabaseSettingsKey);
    Registry().SetValue(RegRoot::LocalMachine, key, QString::fromLatin1(HerdSim::EngineValue),
                        RegStringValue(QString::fromLatin1(HerdSim::SqliteEngine)));
    Registry().SetValue(RegRoot::LocalMachine, key, QString::fromLatin1(HerdSim::DatabaseNameValue),
                        RegStringValue(dbPath));
    modCommon::SetAppFolder(folder);

    int fd = -1;
    double peakMb = 0;
    // The database is generated only when its file is missing; an existing one is reused as it is.
    // Generation runs in a child, which keeps its memory out of the parent.
    if (!QFile::exists(dbPath)) {
        QElapsedTimer timer;
        timer.start();
        if (!InChild([&](int) { return GenerateHerd(dbPath); }, fd, peakMb)) {
            std::fprintf(stderr, "generating the herd database failed\n");
            return 1;
        }
        // The generation child writes nothing to the pipe; its read end is only closed.
        close(fd);
        // 1000 animals × 365 days × 3 milkings gives 1,095,000 rows.
        std::printf("generated %s: %d animals, %d milkings in %.1f s\n", qPrintable(dbPath), kAnimals,
                    kAnimals * kDays * kMilkingsPerDay, double(timer.elapsed()) / 1000);
    }

    const std::vector<Case> cases = {
        {"055042 one day", 55042,
         [] {
             return Ranges({{900054, Value(kLastDay), Value(kLastDay)}});
         }},
        {"055042 whole year", 55042,
         [] {
             return Ranges({{900054, Value(kFirstDay), Value(kLastDay)}});
         }},
        {"055043 one week", 55043,
         [] {
             return Ranges({{900054, Value(kLastDay.addDays(-6)), Value(kLastDay)}});
         }},
        {"055043 no range (all)", 55043, [] { return std::make_shared<clsAdisSearchItems>(); }},
        {"055043 all, filtered", 55043,
         [] {
             return Ranges({{900070, Value(1), Value(100)}, {900025, Value(1), Value(40000)}});
         }},
    };
    std::printf("%-24s %9s %9s %9s %9s %9s %9s %9s\n", "case", "fetched", "filtered", "lines", "query s", "build s",
                "total s", "peak MB");
    bool allOk = true;
    // Each case runs in a fresh child, so its peak memory counts only that case and nothing it
    // loads or caches carries over to the next case.
    for (const Case &c : cases) {
        if (!only.isEmpty() && !QString::fromLatin1(c.name).contains(only))
            continue;
        const bool ok = InChild(
            [&](int out) {
                const Result r = RunCase(c);
                // The child succeeds only when it has written the whole Result and RunCase set ok.
                return write(out, &r, sizeof r) == ssize_t(sizeof r) && r.ok;
            },
            fd, peakMb);
        Result r;
        // The read comes after the child has exited. A short read marks a child that died before
        // writing.
        const bool got = read(fd, &r, sizeof r) == ssize_t(sizeof r);
        close(fd);
        if (!ok || !got) {
            std::printf("%-24s failed\n", c.name);
            allOk = false;
            continue;
        }
        // Milliseconds are divided by 1000 for the seconds columns. peakMb is the peak of this
        // case's child.
        std::printf("%-24s %9lld %9lld %9lld %9.2f %9.2f %9.2f %9.0f\n", c.name, r.fetched, r.filtered, r.lines,
                    r.queryMs / 1000, r.buildMs / 1000, (r.queryMs + r.buildMs) / 1000, peakMb);
    }
    // The exit code is 1 when any case failed.
    return allOk ? 0 : 1;
}
