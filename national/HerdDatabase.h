#pragma once
// Access to the herd system's database: one shared connection, opened on first use from the herd
// system's installation settings, and single statements run on it.
//
// Production talks to Microsoft SQL Server through ODBC (Qt driver "QODBC"); the stand-in herd
// database is a SQLite file (Qt driver "QSQLITE"). Everything that differs between the two SQL
// dialects lives in one HerdSqlDialect implementation per dialect; callers build no SQL text with
// dialect-specific pieces of their own.
//
// Installation settings, machine-wide key "Software\Kavrel\Gardlo\Database Settings" (text values):
//   "Engine"            "SQLite" selects the SQLite stand-in; missing or anything else: SQL Server
//   "ProviderName"      only its presence counts (see BuildConnectionString)
//   "DatabaseName"      SQL Server: the catalog (default "TESSAB"); SQLite: the database file path
//   "ServerName"        SQL Server instance (default ".")
//   "OdbcDriver"        ODBC driver name (default "FreeTDS" on Linux, "SQL Server" on Windows)
//   "Password"          first password of the login "sa"
//   "FallbackPassword"  password tried silently when the first one is refused
// The two passwords are never written to a log, shown, or kept beyond the open.
#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "common/OrvexError.h"

enum class HerdEngine { SqlServer, SQLite };

// The start and end moments of a milking query; an unset side sets no limit.
struct HerdTimeRange {
    std::optional<QDateTime> start;
    std::optional<QDateTime> end;
};

// One condition of the statement that shows lookup entries again: the entries of a collection
// (only those whose name ends with the given character, when one is given) whose code is in the
// list. The list holds quoted whole numbers made by the program ("'11', '12', '8'"), never text
// from outside.
struct LookupShowCondition {
    int32_t collectionId = 0;
    QChar nameEnd;  // '6', '7', '8', or null for none
    QString codeList;
};

// The statements of one SQL dialect. The milking statements return the columns that the milking
// recordsets read, under these names: OfficialRegNo, AnimalNumber, BeginTime, Avg7Days,
// MilkingUnitNumber, SampleTubeRack, SampleTube (seven-day averages) and OfficialRegNo,
// AnimalNumber, BeginTime, MilkDuration, TotalYield, MilkingUnitNumber, SampleTubeRack, SampleTube,
// MilkingStatus (milkings). Date-time literals come from date values only, never from outside text.
class HerdSqlDialect {
public:
    virtual ~HerdSqlDialect() = default;
    virtual HerdEngine Engine() const = 0;

    // A date-time literal in the form the database compares with its date-time columns.
    virtual QString DateTimeLiteral(const QDateTime &moment) const = 0;

    // The last milking of each animal on each day within the range, with its seven-day average.
    //
    // Avg7Days is the animal's average daily yield over the seven calendar days that end with the
    // milking's day (that day and the six days before it): the day totals of TotalYield of the
    // animal's milkings on those days, summed and divided by the number of those days that have a
    // total (a day with at least one milking with a yield). On SQL Server the herd system's
    // function dbo.rfnGetDailyAvgYieldOfNDays(SysAnimalGUID, 'yyyymmdd', -7) computes it; the
    // SQLite stand-in computes the same in the statement.
    virtual QString Milk7DaysAvgStatement(const HerdTimeRange &range) const;

    // One row per milking within the range.
    QString MilkingSessionsStatement(const HerdTimeRange &range) const;

    // The last non-blank character of a text column (for the lookup initialisation's conditions
    // on Text_Lookup.ItemName).
    virtual QString LastNonBlankCharacter(const QString &column) const = 0;

    // Hides every entry of the six lookup collections that the national code tables feed.
    static QString HideLookupsStatement();
    // Shows again the entries of the conditions whose code list is not empty, joined by " OR ";
    // empty when every list is empty (there is then nothing to show).
    QString ShowLookupsStatement(const std::vector<LookupShowCondition> &conditions) const;

protected:
    // The calendar day of a date-time column as text.
    virtual QString DayText(const QString &column) const = 0;
    // The derived table of the last milking (Latest) of each animal (SysAnimalGUID) and day
    // within the range, and the expression of the Avg7Days column of the milking mde of animal ada.
    virtual QString LatestMilkingsOfEachDay(const HerdTimeRange &range) const = 0;
    virtual QString SevenDayAverage() const = 0;
    // "(ada.CullDate IS NULL OR ada.CullDate > end)" or "ada.CullDate IS NULL", then the time
    // condition on the given column, then the animal-number range, joined by AND.
    QString CullCondition(const HerdTimeRange &range) const;
    QString TimeCondition(const QString &column, const HerdTimeRange &range) const;  // empty: none
    QString WhereClause(const QString &beginTimeColumn, const HerdTimeRange &range) const;
    // Milking-unit number and sample-rack size of each device, as one derived table "dev" with the
    // columns SysDeviceGUID, MuNo, XRows, YRows.
    static QString DevicePropertiesTable();
    // SampleTubeRack: 0 for no tube, else the rack of the tube; NULL when the device lacks a rack
    // size or its rack size is 0.
    static QString SampleTubeRackColumn();
};

const HerdSqlDialect &SqlDialect(HerdEngine engine);

// A date-time column value as fetched (SQL Server: a date-time; SQLite: text
// "YYYY-MM-DD HH:MM:SS", or "YYYY-MM-DD") as wall-clock seconds counted from the zero date,
// 30 December 1899 00:00:00, with no time zone applied; nullopt for NULL or a text that is no
// date-time.
std::optional<qint64> ReadHerdDateTime(const QVariant &value);
// The same for a date-time stored as text.
std::optional<qint64> ReadHerdDateTimeText(QStringView text);

// Shows the wait pointer for the life of the scope and restores the default pointer at its end
// (also when the scope sits inside another herd-database operation).
class HerdWaitCursor {
public:
    HerdWaitCursor();
    ~HerdWaitCursor();
    HerdWaitCursor(const HerdWaitCursor &) = delete;
    HerdWaitCursor &operator=(const HerdWaitCursor &) = delete;
};

// An open connection to the herd database. Closing or destroying it removes the Qt connection.
class HerdDatabaseConnection {
public:
    explicit HerdDatabaseConnection(const QString &connectionName);
    ~HerdDatabaseConnection();
    HerdDatabaseConnection(const HerdDatabaseConnection &) = delete;
    HerdDatabaseConnection &operator=(const HerdDatabaseConnection &) = delete;

    QSqlDatabase Database() const;
    const HerdSqlDialect &Dialect() const;  // by the driver of the open connection
    void Close();

private:
    QString connectionName_;
};

// Opens one connection: the engine, the connection text (SQL Server: the ODBC connection string;
// SQLite: the database file) and the Qt connection name to register it under. Returns the open
// database or throws OrvexError when it cannot be opened (refused login, server unreachable,
// missing file). Tests replace it to script refusals.
using HerdDatabaseOpener =
    std::function<QSqlDatabase(HerdEngine engine, const QString &connectionText, const QString &connectionName)>;

// "error number, one blank, description" of a database failure, as an OrvexError: the native
// error number when the driver gives a numeric one.
OrvexError HerdDatabaseError(const QSqlError &error);

namespace modNational {

// The shared connection: none until the first operation that needs it opens it; its owners (the
// converter, the lookup initialisation) close and release it with CloseHerdConnection.
extern std::shared_ptr<HerdDatabaseConnection> HerdConnection;
void CloseHerdConnection();

// Replaces the opener (empty: the real QtSql one). Returns the one in use before.
HerdDatabaseOpener SetHerdDatabaseOpener(HerdDatabaseOpener opener);

// Process-wide SQLite settings, made once at start-up before SQLite is first used (by the programs
// and test programs that run the milking statements): SQLite's memory statistics, which every
// allocation of every connection updates under one process-wide lock, are switched off, so the
// two milking statements on their two threads do not take turns for that lock. Nothing here reads
// those statistics. True when SQLite took the settings (it refuses them once in use).
bool ConfigureSqlite();

// The installation's engine choice.
HerdEngine ReadHerdEngine();
// The herd database file of the SQLite stand-in ("DatabaseName"); empty for SQL Server, whose
// database is no file of ours.
QString HerdDatabaseFile();

// The ODBC connection string for SQL Server with the given password. Every value is quoted in
// braces in the form the driver reads back exactly (FreeTDS: as it stands; other drivers: a "}"
// doubled), so that a registry value cannot add options or name another login; a value the
// driver cannot take whole (FreeTDS: one holding "};") raises error 5 naming the setting
// (passwordSetting for the password), never the value. Never logged.
QString BuildConnectionString(const QString &password, const QString &passwordSetting = QStringLiteral("Password"));

// Opens a new connection (first password, then the fallback password without a message);
// none after a box and a program-log line with the failure.
std::shared_ptr<HerdDatabaseConnection> OpenHerdDatabase();

// HerdConnection, opened first when there is none; none after the open failure was reported.
std::shared_ptr<HerdDatabaseConnection> EnsureHerdConnection();

// The failure of an operation whose connection could not be opened (the open was reported).
OrvexError ConnectionNotUsableError();

// Runs one statement on HerdConnection (logged unchanged before it runs); any result rows are
// discarded. False after a box and a program-log line with the failure.
bool ExecuteSql(const QString &sql);

}  // namespace modNational
