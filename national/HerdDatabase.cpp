/*
 * Opens the herd database and runs statements on it, over ODBC to SQL Server or on a SQLite file,
 * as the machine-wide settings choose. OpenHerdDatabase reads the settings and builds the
 * connection text. It hands that text to the replaceable opener, which registers a uniquely named
 * Qt connection; HerdDatabaseConnection then owns that connection and removes it on Close. The
 * shared modNational::HerdConnection is opened on first need by EnsureHerdConnection, used by
 * ExecuteSql and released by CloseHerdConnection. The two dialect classes supply the
 * engine-specific pieces that the base class's statement builders splice into common SQL, and
 * ReadHerdDateTime turns fetched date-times of either engine into seconds from the zero date.
 */
#include "national/HerdDatabase.h"

#include <QFileInfo>
#include <QSqlQuery>
#include <QStringList>
#include <atomic>
#include <sqlite3.h>

#include "adis/AdisDigits.h"
#include "common/UiServices.h"
#include "common/ZeroDate.h"
#include "common/modUtils.h"
#include "platform/OdbcDriver.h"

namespace {

// ReadSetting looks every value up under this one key.
const QString kSettingsKey = QStringLiteral("Software\\Kavrel\\Gardlo\\Database Settings");
const QString kLogin = QStringLiteral("sa");
// Passed to the ODBC driver as SQL_ATTR_LOGIN_TIMEOUT, so a server that does not answer fails the
// open after this many seconds.
constexpr int kLoginTimeoutSeconds = 30;
// SecondsFrom multiplies the whole days since the zero date by this.
constexpr qint64 kSecondsPerDay = 86400;

// ADO's numbers for a statement sent on a connection that is not open.
constexpr int kConnectionNotUsable = 3709;

// True only when the value exists and was read.
bool ReadSetting(QString &value, const QString &name)
{
    return modUtils::RegReadString(value, RegRoot::LocalMachine, kSettingsKey, name);
}

// An empty stored value counts as missing, so an "OdbcDriver" of "" still gets the platform
// default.
QString ReadSettingOr(const QString &name, const QString &fallback)
{
    QString value;
    return ReadSetting(value, name) && !value.isEmpty() ? value : fallback;
}

// FreeTDS reads a value in braces up to the first "}" that a ";" or the end follows, and takes
// "}}" as two characters; the other drivers read "}}" as one "}" and end at a single "}".
bool IsFreeTds(const QString &driver)
{
    // Matched case-insensitively anywhere in the text, so a driver library path containing
    // "tdsodbc" counts as well as a driver name.
    return driver.contains(QLatin1String("FreeTDS"), Qt::CaseInsensitive)
           || driver.contains(QLatin1String("tdsodbc"), Qt::CaseInsensitive);
}

// An ODBC attribute value in braces, so that ";", "=" or "}" inside it cannot end it or add an
// option, in the form the driver reads back to exactly the value. A value the driver cannot
// take whole is refused (error 5): a NUL, and for FreeTDS a "}" followed by ";".
QString QuoteOdbcValue(QString value, const QString &setting, bool freeTds)
{
    // Checked on the raw value before any doubling. Worked: other drivers turn "a}b" into
    // "{a}}b}"; FreeTDS gets "{a}b}" unchanged, and "a};b" is refused here with the setting's
    // name, not its value.
    const bool cannotTake = value.contains(QChar(0)) || (freeTds && value.contains(QLatin1String("};")));
    if (cannotTake)
        throw OrvexError(ErrorNumber::InvalidArgument,
                         QStringLiteral("The herd database setting \"%1\" holds characters the ODBC driver cannot "
                                        "take whole (%2); change the setting.")
                             .arg(setting, freeTds ? QStringLiteral("\"};\"") : QStringLiteral("a NUL character")));
    if (!freeTds)
        value.replace(QLatin1Char('}'), QLatin1String("}}"));
    return QLatin1Char('{') + value + QLatin1Char('}');
}

// Wraps without escaping; used only on text built from date and time fields.
QString Quoted(const QString &text) { return QLatin1Char('\'') + text + QLatin1Char('\''); }

// Registers the Qt connection under connectionName and opens it; on every failure the registration
// is removed again before throwing, so a retry can register the same name.
QSqlDatabase OpenWithQtSql(HerdEngine engine, const QString &connectionText, const QString &connectionName)
{
    QSqlError failure;
    {
        // The handle lives in an inner scope so it is destroyed before removeDatabase runs;
        // removing while a handle still exists makes Qt warn that the connection is still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(
            engine == HerdEngine::SQLite ? QStringLiteral("QSQLITE") : QStringLiteral("QODBC"), connectionName);
        if (engine == HerdEngine::SQLite) {
            // SQLite would create a missing file; an empty new database serves nobody.
            if (!QFileInfo(connectionText).isFile()) {
                // Drops the handle before removing the registration, for the same reason as the
                // scope.
                db = QSqlDatabase();
                QSqlDatabase::removeDatabase(connectionName);
                throw OrvexError(ErrorNumber::FileNotFound, QStringLiteral("File not found: ") + connectionText);
            }
        } else {
            // Only the ODBC path gets the login timeout.
            db.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1").arg(kLoginTimeoutSeconds));
        }
        db.setDatabaseName(connectionText);
        // On success the registration stays under connectionName for HerdDatabaseConnection to
        // look up.
        if (db.open())
            return db;
        // Copied out because the handle is destroyed before the error is thrown.
        failure = db.lastError();
    }
    QSqlDatabase::removeDatabase(connectionName);
    throw HerdDatabaseError(failure);
}

// A function-local static, so it is initialised on first use; SetHerdDatabaseOpener writes through
// this reference.
HerdDatabaseOpener &Opener()
{
    static HerdDatabaseOpener opener = OpenWithQtSql;
    return opener;
}

// The atomic counter gives each call a distinct name even across threads, e.g. the third call
// yields "orvex-herd-3".
QString NextConnectionName()
{
    static std::atomic<int> counter{0};
    return QStringLiteral("orvex-herd-%1").arg(++counter);
}

class SqlServerDialect final : public HerdSqlDialect {
public:
    HerdEngine Engine() const override { return HerdEngine::SqlServer; }

    // SQL Server reads 'yyyyMMdd HH:mm:ss' the same under any language or date-format setting;
    // milliseconds are dropped.
    QString DateTimeLiteral(const QDateTime &moment) const override
    {
        return Quoted(moment.date().toString(QStringLiteral("yyyyMMdd")) + QLatin1Char(' ')
                      + moment.time().toString(QStringLiteral("HH:mm:ss")));
    }

    QString DayText(const QString &column) const override
    {
        // Style 112 gives the day as yyyymmdd text, the form SevenDayAverage passes to the server
        // function.
        return QStringLiteral("CONVERT(CHAR(8), %1, 112)").arg(column);
    }

    QString LatestMilkingsOfEachDay(const HerdTimeRange &range) const override
    {
        // The time condition gets a trailing blank so "GROUP BY" is not glued to it; without one
        // the text after the table is just "GROUP BY". Example: a range with only a start gives
        // "FROM Milk_Data_Ex WHERE BeginTime >= '...' GROUP BY SysAnimalGUID, CONVERT(...)".
        const QString time = TimeCondition(QStringLiteral("BeginTime"), range);
        return QStringLiteral("(SELECT SysAnimalGUID, MAX(BeginTime) AS Latest FROM Milk_Data_Ex %1"
                              "GROUP BY SysAnimalGUID, %2)")
            .arg(time.isEmpty() ? QString() : QStringLiteral("WHERE ") + time + QLatin1Char(' '),
                 DayText(QStringLiteral("BeginTime")));
    }

    QString SevenDayAverage() const override
    {
        // The server function computes the average per row from the animal and the milking's day;
        // -7 is passed through unchanged.
        return QStringLiteral("dbo.rfnGetDailyAvgYieldOfNDays(ada.SysAnimalGUID, %1, -7)")
            .arg(DayText(QStringLiteral("mde.BeginTime")));
    }

    QString LastNonBlankCharacter(const QString &column) const override
    {
        // RTRIM first, so trailing blanks in the column are skipped.
        return QStringLiteral("RIGHT(RTRIM(%1), 1)").arg(column);
    }
};

class SqliteDialect final : public HerdSqlDialect {
public:
    HerdEngine Engine() const override { return HerdEngine::SQLite; }

    // Date-times are stored as text "YYYY-MM-DD HH:MM:SS", which sorts like the moments it names.
    QString DateTimeLiteral(const QDateTime &moment) const override
    {
        // The same text form as the stored values, so comparisons are plain text comparisons.
        return Quoted(moment.date().toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ')
                      + moment.time().toString(QStringLiteral("HH:mm:ss")));
    }

    QString DayText(const QString &column) const override { return QStringLiteral("substr(%1, 1, 10)").arg(column); }

    // Avg7Days as HerdSqlDialect::Milk7DaysAvgStatement defines it: the day totals of each animal
    // from six days before the first day to the end of the last day, averaged over a window of
    // the day and the six days before it, kept for the days with a milking within the range.
    // The day totals are grouped in the order of the herd database's index of each animal's
    // milkings by day, which holds every column read here, so no milking is looked up and nothing
    // is sorted for the grouping; "+BeginTime" keeps the planner off the time index, whose order
    // would need that sort.
    QString LatestMilkingsOfEachDay(const HerdTimeRange &range) const override
    {
        // Widens the window: the start moves back to midnight six days earlier and the end to the
        // last second of its day. Each in-range day then finds the totals of its six preceding
        // days and of its whole own day. Example: a start on day D at 10:00 becomes D-6 at
        // 00:00:00. DateTimeLiteral reads only the date and time fields, so the UTC spec shifts
        // nothing.
        HerdTimeRange days;
        if (range.start)
            days.start = QDateTime(range.start->date().addDays(-6), QTime(0, 0), Qt::UTC);
        if (range.end)
            days.end = QDateTime(range.end->date(), QTime(23, 59, 59), Qt::UTC);
        // The widened condition only limits the rows read; the exact range only decides Latest.
        const QString dayTime = TimeCondition(QStringLiteral("+BeginTime"), days);
        const QString time = TimeCondition(QStringLiteral("BeginTime"), range);
        // Latest is the MAX of a CASE that is NULL outside the exact range. Days read only to feed
        // a window get a NULL Latest and the outer WHERE drops them, while their Yield still
        // counts in later days' averages. RANGE over julianday(Day) counts calendar days, so a day
        // with no milkings adds nothing to the divisor.
        return QStringLiteral(
                   "(SELECT SysAnimalGUID, Latest, Avg7Days FROM (SELECT SysAnimalGUID, Latest, "
                   "AVG(Yield) OVER (PARTITION BY SysAnimalGUID ORDER BY julianday(Day) "
                   "RANGE BETWEEN 6 PRECEDING AND CURRENT ROW) AS Avg7Days FROM "
                   "(SELECT SysAnimalGUID, substr(BeginTime, 1, 10) AS Day, SUM(TotalYield) AS Yield, "
                   "MAX(%1) AS Latest FROM Milk_Data_Ex %2GROUP BY SysAnimalGUID, substr(BeginTime, 1, 10))) "
                   "WHERE Latest IS NOT NULL)")
            .arg(time.isEmpty() ? QStringLiteral("BeginTime")
                                : QStringLiteral("CASE WHEN ") + time + QStringLiteral(" THEN BeginTime END"),
                 dayTime.isEmpty() ? QString() : QStringLiteral("WHERE ") + dayTime + QLatin1Char(' '));
    }

    // The derived table already carries the average, so the column is read from it.
    QString SevenDayAverage() const override { return QStringLiteral("mde2.Avg7Days"); }

    // The derived table already holds each day's latest milking within the range, so its moment is
    // taken from there: joining the milkings again on that moment made SQLite walk every milking
    // of the animal for each day.
    QString Milk7DaysAvgStatement(const HerdTimeRange &range) const override
    {
        // Filtering on mde2.Latest applies the cull, time and animal-number conditions of the base
        // statement, since no mde alias exists here.
        return QStringLiteral("SELECT DISTINCT ada.AnimalGUID AS OfficialRegNo, ada.AnimalNumber AS AnimalNumber, "
                              "mde2.Latest AS BeginTime, %1 AS Avg7Days, "
                              "NULL AS MilkingUnitNumber, NULL AS SampleTubeRack, NULL AS SampleTube "
                              "FROM Animal_Data ada "
                              "INNER JOIN %2 mde2 ON mde2.SysAnimalGUID = ada.SysAnimalGUID "
                              "%3 ORDER BY AnimalNumber, BeginTime")
            .arg(SevenDayAverage(), LatestMilkingsOfEachDay(range), WhereClause(QStringLiteral("mde2.Latest"), range));
    }

    QString LastNonBlankCharacter(const QString &column) const override
    {
        // substr with -1 takes the last character.
        return QStringLiteral("substr(rtrim(%1), -1)").arg(column);
    }
};

}  // namespace

// ---- dialects --------------------------------------------------------------------------------

QString HerdSqlDialect::CullCondition(const HerdTimeRange &range) const
{
    // With an end, animals culled after it still count; without one, only animals never culled.
    if (range.end)
        return QStringLiteral("(ada.CullDate IS NULL OR ada.CullDate > %1)").arg(DateTimeLiteral(*range.end));
    return QStringLiteral("ada.CullDate IS NULL");
}

// Both bounds are inclusive; a range with neither side gives an empty string, which callers test
// before adding WHERE or AND.
QString HerdSqlDialect::TimeCondition(const QString &column, const HerdTimeRange &range) const
{
    QStringList parts;
    if (range.start)
        parts << column + QStringLiteral(" >= ") + DateTimeLiteral(*range.start);
    if (range.end)
        parts << column + QStringLiteral(" <= ") + DateTimeLiteral(*range.end);
    return parts.join(QStringLiteral(" AND "));
}

QString HerdSqlDialect::WhereClause(const QString &beginTimeColumn, const HerdTimeRange &range) const
{
    // Example with only an end e: "WHERE (ada.CullDate IS NULL OR ada.CullDate > e) AND
    // mde.BeginTime <= e AND ada.AnimalNumber > 0 ...".
    QString where = QStringLiteral("WHERE ") + CullCondition(range);
    const QString time = TimeCondition(beginTimeColumn, range);
    if (!time.isEmpty())
        where += QStringLiteral(" AND ") + time;
    // Both bounds are exclusive, keeping animal numbers 1 through 999998.
    return where + QStringLiteral(" AND ada.AnimalNumber > 0 AND ada.AnimalNumber < 999999");
}

QString HerdSqlDialect::HideLookupsStatement()
{
    // Gives every entry of the listed collections ItemOrder -1; ShowLookupsStatement sets the
    // matched entries back to 0.
    return QStringLiteral("UPDATE Text_Lookup SET ItemOrder = -1 WHERE CollectionID IN (6, 14, 73, 75, 78, 79)");
}

QString HerdSqlDialect::ShowLookupsStatement(const std::vector<LookupShowCondition> &conditions) const
{
    QStringList parts;
    for (const LookupShowCondition &condition : conditions) {
        // Skipped because an empty "IN ()" is not valid SQL.
        if (condition.codeList.isEmpty())
            continue;
        QString part = QStringLiteral("(CollectionID = ") + QString::number(condition.collectionId);
        // A null QChar adds no name condition. Example: collection 6, end '7', codes "'11', '12'"
        // gives "(CollectionID = 6 AND RIGHT(RTRIM(ItemName), 1) = '7' AND ItemCode IN ('11',
        // '12'))" on SQL Server.
        if (!condition.nameEnd.isNull())
            part += QStringLiteral(" AND ") + LastNonBlankCharacter(QStringLiteral("ItemName")) + QStringLiteral(" = '")
                    + condition.nameEnd + QLatin1Char('\'');
        parts << part + QStringLiteral(" AND ItemCode IN (") + condition.codeList + QStringLiteral("))");
    }
    // The empty result tells the caller there is nothing to run.
    if (parts.isEmpty())
        return QString();
    return QStringLiteral("UPDATE Text_Lookup SET ItemOrder = 0 WHERE ") + parts.join(QStringLiteral(" OR "));
}

QString HerdSqlDialect::DevicePropertiesTable()
{
    // Pivots each device object's property rows into one row. MAX picks the value of each name,
    // and a property a device lacks leaves its column NULL.
    return QStringLiteral("(SELECT pva.SysObjectGUID AS SysDeviceGUID, "
                          "MAX(CASE WHEN pde.PropertyName = 'MuNo' THEN pva.ValINT END) AS MuNo, "
                          "MAX(CASE WHEN pde.PropertyName = 'XRows' THEN pva.ValINT END) AS XRows, "
                          "MAX(CASE WHEN pde.PropertyName = 'YRows' THEN pva.ValINT END) AS YRows "
                          "FROM Property_Values pva "
                          "INNER JOIN Property_Definition pde ON pde.SysPropertyGUID = pva.SysPropertyGUID "
                          "WHERE pde.PropertyName IN ('MuNo', 'XRows', 'YRows') "
                          "GROUP BY pva.SysObjectGUID) dev");
}

QString HerdSqlDialect::SampleTubeRackColumn()
{
    // Tube 0 gives rack 0; otherwise tubes count from 1 in racks of XRows*YRows. Example: with 4
    // by 6 racks, tube 24 gives 23/24+1 = 1 and tube 25 gives 24/24+1 = 2. NULLIF turns a zero
    // rack size into NULL instead of dividing by zero.
    return QStringLiteral("CASE WHEN mde.SampleTube = 0 THEN 0 "
                          "ELSE (mde.SampleTube - 1) / NULLIF(dev.XRows * dev.YRows, 0) + 1 END");
}

QString HerdSqlDialect::Milk7DaysAvgStatement(const HerdTimeRange &range) const
{
    // The join on Latest = BeginTime keeps only each day's latest milking, and DISTINCT collapses
    // rows that match it more than once. The NULL columns give the result the column names that
    // the recordsets read.
    return QStringLiteral(
               "SELECT DISTINCT ada.AnimalGUID AS OfficialRegNo, ada.AnimalNumber AS AnimalNumber, "
               "mde.BeginTime AS BeginTime, %1 AS Avg7Days, "
               "NULL AS MilkingUnitNumber, NULL AS SampleTubeRack, NULL AS SampleTube "
               "FROM Animal_Data ada "
               "INNER JOIN Milk_Data_Ex mde ON ada.SysAnimalGUID = mde.SysAnimalGUID "
               "INNER JOIN %2 mde2 ON mde2.SysAnimalGUID = mde.SysAnimalGUID AND mde2.Latest = mde.BeginTime "
               "%3 ORDER BY AnimalNumber, BeginTime")
        .arg(SevenDayAverage(), LatestMilkingsOfEachDay(range), WhereClause(QStringLiteral("mde.BeginTime"), range));
}

QString HerdSqlDialect::MilkingSessionsStatement(const HerdTimeRange &range) const
{
    // The LEFT JOIN keeps milkings whose device has no property row, with NULL unit number and
    // rack. MilkingStatus is 1 when MilkStatus has any bit of 240 set, else 0.
    return QStringLiteral("SELECT ada.AnimalGUID AS OfficialRegNo, ada.AnimalNumber AS AnimalNumber, "
                          "mde.BeginTime AS BeginTime, mde.MilkDuration AS MilkDuration, mde.TotalYield AS TotalYield, "
                          "dev.MuNo AS MilkingUnitNumber, %1 AS SampleTubeRack, mde.SampleTube AS SampleTube, "
                          "CASE WHEN (mde.MilkStatus & 240) = 0 THEN 0 ELSE 1 END AS MilkingStatus "
                          "FROM Animal_Data ada "
                          "INNER JOIN Milk_Data_Ex mde ON ada.SysAnimalGUID = mde.SysAnimalGUID "
                          "LEFT JOIN %2 ON dev.SysDeviceGUID = mde.SysDeviceGUID "
                          "%3 ORDER BY mde.BeginTime, ada.AnimalNumber")
        .arg(SampleTubeRackColumn(), DevicePropertiesTable(), WhereClause(QStringLiteral("mde.BeginTime"), range));
}

const HerdSqlDialect &SqlDialect(HerdEngine engine)
{
    // Both instances are built once, on first call, and live for the process; any engine other
    // than SQLite gets the SQL Server one.
    static const SqlServerDialect sqlServer;
    static const SqliteDialect sqlite;
    if (engine == HerdEngine::SQLite)
        return sqlite;
    return sqlServer;
}

// ---- date-times ------------------------------------------------------------------------------

namespace {

qint64 SecondsFrom(const QDate &date, int secondsOfDay)
{
    // Example: one day after the zero date at 06:00 gives 1*86400 + 21600 = 108000.
    return (date.toJulianDay() - modUtils::kZeroDateJulianDay) * kSecondsPerDay + secondsOfDay;
}

std::optional<qint64> ParseStoredDateTime(QStringView text)
{
    // "YYYY-MM-DD" or "YYYY-MM-DD HH:MM:SS", optionally followed by fractional seconds.
    if (text.size() < 10 || text[4] != QLatin1Char('-') || text[7] != QLatin1Char('-'))
        return std::nullopt;
    using AdisDigits::LeadingDigits;
    // Fields are read by position; QDate rejects impossible dates such as month 13, which ends the
    // parse.
    const QDate date(LeadingDigits(text, 0, 4), LeadingDigits(text, 5, 2), LeadingDigits(text, 8, 2));
    if (!date.isValid())
        return std::nullopt;
    // Exactly ten characters is a date alone, taken as midnight.
    if (text.size() == 10)
        return SecondsFrom(date, 0);
    // A length from 11 to 18 fails here; from 19 on, anything after the seconds, a fraction for
    // instance, is ignored. A blank or a "T" may separate date and time.
    if (text.size() < 19 || (text[10] != QLatin1Char(' ') && text[10] != QLatin1Char('T'))
        || text[13] != QLatin1Char(':') || text[16] != QLatin1Char(':'))
        return std::nullopt;
    // Example: "07:08:09" gives 7*3600 + 8*60 + 9 = 25689 seconds into the day.
    const int h = LeadingDigits(text, 11, 2), m = LeadingDigits(text, 14, 2), s = LeadingDigits(text, 17, 2);
    // Any field out of range, a second of 60 included, gives nullopt.
    if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59)
        return std::nullopt;
    return SecondsFrom(date, h * 3600 + m * 60 + s);
}

}  // namespace

std::optional<qint64> ReadHerdDateTime(const QVariant &value)
{
    // NULL of any type gives nullopt before the type is looked at.
    if (value.isNull())
        return std::nullopt;
    switch (value.metaType().id()) {
    case QMetaType::QDateTime: {
        const QDateTime moment = value.toDateTime();
        // Date and time are taken as stored, with no time-zone conversion; the integer division
        // cuts off milliseconds.
        return SecondsFrom(moment.date(), moment.time().msecsSinceStartOfDay() / 1000);
    }
    case QMetaType::QDate:
        return SecondsFrom(value.toDate(), 0);
    default:
        // Every other type, text in particular, goes through its string form, so a number fails
        // the dash check and gives nullopt.
        return ParseStoredDateTime(value.toString());
    }
}

std::optional<qint64> ReadHerdDateTimeText(QStringView text) { return ParseStoredDateTime(text); }

// Paired with the destructor, which turns the wait pointer off when the scope ends, also by an
// exception.
HerdWaitCursor::HerdWaitCursor() { Ui().SetWaitCursor(true); }

HerdWaitCursor::~HerdWaitCursor() { Ui().SetWaitCursor(false); }

// ---- connection ------------------------------------------------------------------------------

HerdDatabaseConnection::HerdDatabaseConnection(const QString &connectionName) : connectionName_(connectionName) {}

HerdDatabaseConnection::~HerdDatabaseConnection() { Close(); }

// Looks the registered connection up by name without opening it.
QSqlDatabase HerdDatabaseConnection::Database() const { return QSqlDatabase::database(connectionName_, false); }

const HerdSqlDialect &HerdDatabaseConnection::Dialect() const
{
    // The engine is read back from the registered driver, so it matches how the connection was
    // opened; any driver other than QSQLITE counts as SQL Server.
    return SqlDialect(Database().driverName() == QLatin1String("QSQLITE") ? HerdEngine::SQLite : HerdEngine::SqlServer);
}

void HerdDatabaseConnection::Close()
{
    // An empty name marks a connection already closed, so Close and the destructor can both run.
    if (connectionName_.isEmpty())
        return;
    {
        // The handle is released before removeDatabase, as in OpenWithQtSql.
        QSqlDatabase db = Database();
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(connectionName_);
    connectionName_.clear();
}

OrvexError HerdDatabaseError(const QSqlError &error)
{
    bool numeric = false;
    // Example: a native code " 42 " gives 42; a non-numeric or empty code gives
    // ErrorNumber::Unexpected.
    int number = error.nativeErrorCode().trimmed().toInt(&numeric);
    if (!numeric)
        number = ErrorNumber::Unexpected;
    // The driver's own message is preferred; Qt's text is used only when it is empty.
    QString description = error.databaseText().trimmed();
    if (description.isEmpty())
        description = error.text().trimmed();
    return OrvexError(number, description);
}

namespace modNational {

// Null until EnsureHerdConnection opens it, and again after CloseHerdConnection or a failed open.
std::shared_ptr<HerdDatabaseConnection> HerdConnection;

void CloseHerdConnection()
{
    // Close removes the Qt connection even while other shared owners still hold the object; reset
    // then drops this reference.
    if (HerdConnection)
        HerdConnection->Close();
    HerdConnection.reset();
}

HerdDatabaseOpener SetHerdDatabaseOpener(HerdDatabaseOpener opener)
{
    // The previous opener is returned so a test can put it back.
    HerdDatabaseOpener previous = Opener();
    // An empty function falls back to OpenWithQtSql, so Opener() never holds an empty function.
    Opener() = opener ? std::move(opener) : HerdDatabaseOpener(OpenWithQtSql);
    return previous;
}

// Must run before SQLite is initialised; once SQLite is in use, sqlite3_config fails and this
// returns false.
bool ConfigureSqlite() { return sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK; }

HerdEngine ReadHerdEngine()
{
    QString engine;
    // Only the exact, case-sensitive text "SQLite" selects SQLite.
    if (ReadSetting(engine, QStringLiteral("Engine")) && engine == QLatin1String("SQLite"))
        return HerdEngine::SQLite;
    return HerdEngine::SqlServer;
}

QString HerdDatabaseFile()
{
    QString file;
    // Empty both for SQL Server and for a missing setting.
    if (ReadHerdEngine() != HerdEngine::SQLite || !ReadSetting(file, QStringLiteral("DatabaseName")))
        return QString();
    return file;
}

QString BuildConnectionString(const QString &password, const QString &passwordSetting)
{
    // Only the presence of "ProviderName" counts; without it, or without "DatabaseName", the
    // installation's defaults apply and the remaining values are not read.
    QString database = QStringLiteral("TESSAB");
    QString server = QStringLiteral(".");
    QString provider;
    QString name;
    // ServerName is read only in this branch, so without ProviderName and DatabaseName the server
    // stays "." even when ServerName is set.
    if (ReadSetting(provider, QStringLiteral("ProviderName")) && ReadSetting(name, QStringLiteral("DatabaseName"))) {
        database = name;
        QString instance;
        if (ReadSetting(instance, QStringLiteral("ServerName")))
            server = instance;
    }
    // The quoting form depends on this driver name, so it is read before any value is wrapped.
    const QString driver = ReadSettingOr(QStringLiteral("OdbcDriver"), Platform::DefaultOdbcDriver());
    const bool freeTds = IsFreeTds(driver);
    // Every value in braces in the driver's own form: nothing a setting holds can end it early or
    // add an option (a password that names another login included).
    return QStringLiteral("DRIVER=") + QuoteOdbcValue(driver, QStringLiteral("OdbcDriver"), freeTds)
           + QStringLiteral(";DATABASE=") + QuoteOdbcValue(database, QStringLiteral("DatabaseName"), freeTds)
           + QStringLiteral(";SERVER=") + QuoteOdbcValue(server, QStringLiteral("ServerName"), freeTds)
           + QStringLiteral(";UID=") + QuoteOdbcValue(kLogin, QStringLiteral("login"), freeTds)
           + QStringLiteral(";PWD=") + QuoteOdbcValue(password, passwordSetting, freeTds) + QLatin1Char(';');
}

std::shared_ptr<HerdDatabaseConnection> OpenHerdDatabase()
{
    // The wait pointer stays on for the whole open, the retry and the failure report included.
    HerdWaitCursor wait;
    try {
        // One name serves both attempts; a failed open removes its registration, so the retry can
        // register it again.
        const QString name = NextConnectionName();
        if (ReadHerdEngine() == HerdEngine::SQLite) {
            QString file;
            // The read result is not checked; a missing setting leaves the path empty, and the
            // QtSql opener then reports the file as not found.
            ReadSetting(file, QStringLiteral("DatabaseName"));
            Opener()(HerdEngine::SQLite, file, name);
            return std::make_shared<HerdDatabaseConnection>(name);
        }
        QString password;
        ReadSetting(password, QStringLiteral("Password"));
        try {
            // Any exception from building the text or opening sends control to the second
            // password; only the second attempt's failure reaches the report.
            Opener()(HerdEngine::SqlServer, BuildConnectionString(password, QStringLiteral("Password")), name);
        } catch (const std::exception &) {
            // The installation may have moved to its second password: retry silently with it.
            QString fallback;
            ReadSetting(fallback, QStringLiteral("FallbackPassword"));
            Opener()(HerdEngine::SqlServer, BuildConnectionString(fallback, QStringLiteral("FallbackPassword")), name);
        }
        return std::make_shared<HerdDatabaseConnection>(name);
    } catch (const std::exception &e) {
        // The failure is reported here and null is returned, so callers only test for null.
        modUtils::ReportFailure(ErrorReport(e));
        return nullptr;
    }
}

std::shared_ptr<HerdDatabaseConnection> EnsureHerdConnection()
{
    // A failed open leaves HerdConnection null, so the next call tries to open again.
    if (!HerdConnection)
        HerdConnection = OpenHerdDatabase();
    return HerdConnection;
}

OrvexError ConnectionNotUsableError()
{
    return OrvexError(kConnectionNotUsable, QStringLiteral("The connection cannot be used to perform this operation. "
                                                           "It is either closed or invalid in this context."));
}

bool ExecuteSql(const QString &sql)
{
    HerdWaitCursor wait;
    try {
        const auto connection = EnsureHerdConnection();
        // The statement is logged before the connection is checked, so it appears in the log even
        // when nothing runs.
        modUtils::WriteProgramLog(sql);
        // The open failure was already reported by OpenHerdDatabase; this raises the fixed
        // not-usable error for this operation.
        if (!connection)
            throw ConnectionNotUsableError();
        QSqlQuery query(connection->Database());
        // Result rows are never fetched; the query object discards them when it goes out of scope.
        if (!query.exec(sql))
            throw HerdDatabaseError(query.lastError());
        return true;
    } catch (const std::exception &e) {
        modUtils::ReportFailure(ErrorReport(e));
        return false;
    }
}

}  // namespace modNational
