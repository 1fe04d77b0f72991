#include "MilkingQueries.h"

#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTime>
#include <algorithm>
#include <cstring>
#include <deque>
#include <limits>
#include <sqlite3.h>
#include <thread>
#include <tuple>

#include "Clock.h"
#include "NationalNumbers.h"
#include "modUtils.h"

namespace {

constexpr qint64 kSecondsPerDay = 86400;
constexpr qint64 kZeroDateJulianDay = 2415019;  // 30 December 1899
constexpr double kSampleTubeCap = 32767;

[[noreturn]] void ThrowTypeMismatch()
{
    throw OrvexError::Standard(ErrorNumber::TypeMismatch);
}

// The column a DD number filters in the query, if any.
std::optional<MilkingColumn> FilterColumn(MilkingQuery query, int32_t ddNo)
{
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
    qsizetype n = text.size();
    while (n > 0 && text[n - 1] == QLatin1Char(' '))
        --n;
    return text.left(n);
}

qint64 SecondsOfDay(qint64 secondsFromZeroDate)
{
    const qint64 s = secondsFromZeroDate % kSecondsPerDay;
    return s < 0 ? s + kSecondsPerDay : s;
}

QDate DayOf(qint64 secondsFromZeroDate)
{
    return QDate::fromJulianDay((secondsFromZeroDate - SecondsOfDay(secondsFromZeroDate)) / kSecondsPerDay +
                                kZeroDateJulianDay);
}

QTime TimeOf(qint64 secondsFromZeroDate)
{
    return QTime::fromMSecsSinceStartOfDay(int(SecondsOfDay(secondsFromZeroDate) * 1000));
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
    if (!value)
        return false;
    return atLeast ? double(*value) >= bound : double(*value) <= bound;
}

// ---- fetching ----------------------------------------------------------------------------------

std::optional<qint32> IntColumn(const QVariant &value)
{
    if (value.isNull())
        return std::nullopt;
    bool ok = false;
    const qint32 n = value.toInt(&ok);
    return ok ? std::optional(n) : std::nullopt;
}

std::optional<double> RealColumn(const QVariant &value)
{
    if (value.isNull())
        return std::nullopt;
    bool ok = false;
    const double x = value.toDouble(&ok);
    return ok ? std::optional(x) : std::nullopt;
}

// A text column as UTF-8 bytes, kept in `buffer` (valid until it changes).
std::optional<std::string_view> TextColumn(const QVariant &value, QByteArray &buffer)
{
    if (value.isNull())
        return std::nullopt;
    buffer = value.toString().toUtf8();
    return std::string_view(buffer.constData(), size_t(buffer.size()));
}

// The rows of a statement as the Qt driver gives them, every column a QVariant.
class QtRows {
public:
    explicit QtRows(QSqlQuery &query) : query_(query), record_(query.record()) {}

    int Column(const char *name) const { return record_.indexOf(QLatin1String(name)); }
    bool Next() { return query_.next(); }
    void Finish() const
    {
        if (query_.lastError().isValid())
            throw HerdDatabaseError(query_.lastError());
    }
    std::optional<qint32> Int(int at) const { return IntColumn(Value(at)); }
    std::optional<double> Real(int at) const { return RealColumn(Value(at)); }
    std::optional<qint64> DateTime(int at) const { return ReadHerdDateTime(Value(at)); }
    // UTF-8 bytes valid until the next call.
    std::optional<std::string_view> Text(int at) { return TextColumn(Value(at), text_); }

private:
    QVariant Value(int at) const { return at < 0 ? QVariant() : query_.value(at); }

    QSqlQuery &query_;
    QSqlRecord record_;
    QByteArray text_;
};

// The rows of a statement straight from SQLite. A year of milkings is close to a million rows, and
// the Qt driver makes a QVariant of every column of every one (a QString of every text and
// date-time); here numbers are read as numbers and texts as the bytes SQLite holds. A column of an
// unexpected type is read as the Qt driver gives it, so both read the same values.
class SqliteRows {
public:
    explicit SqliteRows(sqlite3_stmt *statement) : statement_(statement) {}
    ~SqliteRows() { sqlite3_finalize(statement_); }
    SqliteRows(const SqliteRows &) = delete;
    SqliteRows &operator=(const SqliteRows &) = delete;

    int Column(const char *name) const
    {
        const int count = sqlite3_column_count(statement_);
        for (int i = 0; i < count; ++i) {
            if (sqlite3_stricmp(sqlite3_column_name(statement_, i), name) == 0)
                return i;
        }
        return -1;
    }
    bool Next()
    {
        const int result = sqlite3_step(statement_);
        if (result == SQLITE_ROW)
            return true;
        if (result != SQLITE_DONE)
            throw HerdDatabaseError(QSqlError(QStringLiteral("Unable to fetch row"),
                                              QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(statement_))),
                                              QSqlError::ConnectionError, QString::number(result)));
        return false;
    }
    void Finish() const {}
    std::optional<qint32> Int(int at) const
    {
        if (Type(at) == SQLITE_INTEGER) {
            const qint64 n = sqlite3_column_int64(statement_, at);
            if (n >= std::numeric_limits<qint32>::min() && n <= std::numeric_limits<qint32>::max())
                return qint32(n);
        }
        return IntColumn(Value(at));
    }
    std::optional<double> Real(int at) const
    {
        const int type = Type(at);
        if (type == SQLITE_FLOAT || type == SQLITE_INTEGER)
            return type == SQLITE_FLOAT ? sqlite3_column_double(statement_, at) : double(sqlite3_column_int64(statement_, at));
        return RealColumn(Value(at));
    }
    std::optional<qint64> DateTime(int at) const
    {
        if (Type(at) == SQLITE_TEXT) {
            // A stored date-time is a short ASCII text; read without making a QString.
            const auto *bytes = sqlite3_column_text(statement_, at);
            const int size = sqlite3_column_bytes(statement_, at);
            char16_t text[32];
            bool ascii = size <= int(std::size(text));
            for (int i = 0; ascii && i < size; ++i) {
                ascii = bytes[i] < 0x80;
                text[i] = char16_t(bytes[i]);
            }
            if (ascii)
                return ReadHerdDateTimeText(QStringView(text, size));
        }
        return ReadHerdDateTime(Value(at));
    }
    std::optional<std::string_view> Text(int at)
    {
        if (Type(at) == SQLITE_TEXT) {
            const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(statement_, at));
            return std::string_view(bytes, size_t(sqlite3_column_bytes(statement_, at)));
        }
        return TextColumn(Value(at), text_);
    }

private:
    int Type(int at) const { return at < 0 ? SQLITE_NULL : sqlite3_column_type(statement_, at); }
    // The column as the Qt driver makes it.
    QVariant Value(int at) const
    {
        switch (Type(at)) {
        case SQLITE_NULL:
            return QVariant();
        case SQLITE_INTEGER:
            return QVariant(qint64(sqlite3_column_int64(statement_, at)));
        case SQLITE_FLOAT:
            return QVariant(sqlite3_column_double(statement_, at));
        case SQLITE_BLOB:
            return QVariant(QByteArray(static_cast<const char *>(sqlite3_column_blob(statement_, at)),
                                       sqlite3_column_bytes(statement_, at)));
        default:
            return QVariant(QString(reinterpret_cast<const QChar *>(sqlite3_column_text16(statement_, at)),
                                    sqlite3_column_bytes16(statement_, at) / qsizetype(sizeof(QChar))));
        }
    }

    sqlite3_stmt *statement_;
    QByteArray text_;
};

template <class Rows>
void FetchRecords(Rows &rows, MilkingRecordset &recordset)
{
    const int officialRegNo = rows.Column("OfficialRegNo"), animalNumber = rows.Column("AnimalNumber"),
              beginTime = rows.Column("BeginTime"), avg7Days = rows.Column("Avg7Days"),
              milkDuration = rows.Column("MilkDuration"), totalYield = rows.Column("TotalYield"),
              milkingUnitNumber = rows.Column("MilkingUnitNumber"), sampleTubeRack = rows.Column("SampleTubeRack"),
              sampleTube = rows.Column("SampleTube"), milkingStatus = rows.Column("MilkingStatus");
    MilkingRecord record;
    while (rows.Next()) {
        record.AnimalNumber = rows.Int(animalNumber);
        record.BeginTime = rows.DateTime(beginTime);
        record.Avg7Days = rows.Real(avg7Days);
        record.MilkDuration = rows.DateTime(milkDuration);
        record.TotalYield = rows.Real(totalYield);
        record.MilkingUnitNumber = rows.Int(milkingUnitNumber);
        record.SampleTubeRack = rows.Int(sampleTubeRack);
        record.SampleTube = rows.Int(sampleTube);
        record.MilkingStatus = rows.Int(milkingStatus);
        recordset.Append(record, rows.Text(officialRegNo));
    }
    rows.Finish();
}

// The connection's SQLite handle when the database is SQLite, else none.
sqlite3 *SqliteHandle(const QSqlDatabase &database)
{
    const QVariant handle = database.driver() ? database.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.constData());
}

// Runs the statement on a SQLite connection and fetches its rows into the recordset; false when
// SQLite refuses the statement.
bool FetchSqliteStatement(sqlite3 *handle, const QByteArray &sql, MilkingRecordset &recordset)
{
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(handle, sql.constData(), int(sql.size()), &statement, nullptr) != SQLITE_OK || !statement) {
        sqlite3_finalize(statement);
        return false;
    }
    SqliteRows rows(statement);
    FetchRecords(rows, recordset);
    return true;
}

// Runs the statement and fetches its rows into the recordset.
void FetchStatement(const QSqlDatabase &database, const QString &sql, MilkingRecordset &recordset)
{
    // A statement SQLite refuses goes through the Qt driver, which reports the failure.
    if (sqlite3 *handle = SqliteHandle(database); handle && FetchSqliteStatement(handle, sql.toUtf8(), recordset))
        return;
    QSqlQuery query(database);
    query.setForwardOnly(true);
    query.setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
    if (!query.exec(sql))
        throw HerdDatabaseError(query.lastError());
    QtRows rows(query);
    FetchRecords(rows, recordset);
}

// The statement of a milking query on a connection of the given dialect.
QString MilkingStatement(MilkingQuery kind, const HerdSqlDialect &dialect, const MilkingSearch &search)
{
    const HerdTimeRange range = MilkingTimeRange(kind, search, Clock::Now().date());
    return kind == MilkingQuery::Milk7DaysAvg ? dialect.Milk7DaysAvgStatement(range)
                                              : dialect.MilkingSessionsStatement(range);
}

bool SameDatabaseFile(sqlite3 *a, sqlite3 *b)
{
    const char *fileA = a ? sqlite3_db_filename(a, "main") : nullptr;
    const char *fileB = b ? sqlite3_db_filename(b, "main") : nullptr;
    return fileA && fileB && *fileA && std::strcmp(fileA, fileB) == 0;
}

// SQLite counts every allocation in process-wide statistics under one lock, which two statements
// on two threads then take turns for; nothing here reads those statistics. It can only be switched
// off before SQLite is first used.
[[maybe_unused]] const bool kSqliteWithoutMemoryStatistics = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;

}  // namespace

// Fetches on a worker thread, through a read-only connection that only the worker uses until it
// is joined.
class MilkingSessionsAhead {
public:
    MilkingSessionsAhead(QString sql, const QString &file)
        : sql_(std::move(sql)), recordset_(std::make_shared<MilkingRecordset>(MilkingQuery::MilkingSessions))
    {
        if (sqlite3_open_v2(file.toUtf8().constData(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) !=
            SQLITE_OK)
            return;
        worker_ = std::thread([this, text = sql_.toUtf8()] { Fetch(text); });
    }
    ~MilkingSessionsAhead()
    {
        if (worker_.joinable()) {
            sqlite3_interrupt(db_);
            worker_.join();
        }
        sqlite3_close(db_);
    }
    MilkingSessionsAhead(const MilkingSessionsAhead &) = delete;
    MilkingSessionsAhead &operator=(const MilkingSessionsAhead &) = delete;

    // The rows, once, when they are those of `sql` on the database of `connection`.
    std::shared_ptr<MilkingRecordset> Take(const QString &sql, sqlite3 *connection)
    {
        if (worker_.joinable())
            worker_.join();
        if (!fetched_ || sql != sql_ || !SameDatabaseFile(connection, db_))
            return nullptr;
        fetched_ = false;
        return std::move(recordset_);
    }

private:
    void Fetch(const QByteArray &text) noexcept
    {
        try {
            fetched_ = FetchSqliteStatement(db_, text, *recordset_);
        } catch (...) {
            // Left to the ordinary run, which reports what fails.
        }
    }

    const QString sql_;
    std::shared_ptr<MilkingRecordset> recordset_;
    sqlite3 *db_ = nullptr;
    bool fetched_ = false;
    std::thread worker_;
};

namespace {

std::shared_ptr<MilkingRecordset> RunMilkingQuery(MilkingQuery kind, const clsAdisSearchItems &searchItems,
                                                  MilkingSessionsAhead *ahead = nullptr)
{
    HerdWaitCursor wait;
    try {
        const auto connection = modNational::EnsureHerdConnection();
        const MilkingSearch search = ReadMilkingSearch(kind, searchItems);
        if (!connection)
            throw modNational::ConnectionNotUsableError();
        const QString sql = MilkingStatement(kind, connection->Dialect(), search);
        modUtils::WriteProgramLog(sql);
        auto recordset = ahead ? ahead->Take(sql, SqliteHandle(connection->Database())) : nullptr;
        if (!recordset) {
            recordset = std::make_shared<MilkingRecordset>(kind);
            FetchStatement(connection->Database(), sql, *recordset);
        }
        modUtils::WriteProgramLog(QStringLiteral("Returned %1 records").arg(recordset->FetchedCount()));
        recordset->SetFilter(search.filter);
        return recordset;
    } catch (const std::exception &e) {
        modUtils::ReportFailure(ErrorReport(e));
        return nullptr;
    }
}

// ---- answer events ---------------------------------------------------------------------------

Value Number(const std::optional<qint32> &n)
{
    return n ? Value(int(*n)) : Value::Null();
}

Value Number(const std::optional<double> &x)
{
    return x ? Value(*x) : Value::Null();
}

Value Positive(const std::optional<qint32> &n)
{
    return n && *n > 0 ? Value(int(*n)) : Value::Null();
}

Value DatePartOf(const std::optional<qint64> &moment)
{
    return moment ? Value(DayOf(*moment)) : Value::Null();
}

Value TimePartOf(const std::optional<qint64> &moment)
{
    return moment ? Value(TimeOf(*moment)) : Value::Null();
}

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
    bool known;   // the national dictionary defines the DD number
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
        : eventNo_(eventNo), items_(items), dictItems_(*nationalDataDict.Items())
    {
        dLine_ = QStringLiteral("DN");
        modADIS::AppendEventNo(dLine_, eventNo);
        qsizetype width = 8;
        for (const auto &item : items) {
            const int32_t ddNo = item->DDNo();
            columns_.push_back({ddNo, item->Length(), item->Resolution(), dictItems_.Exists(modADIS::FormatKeyText(ddNo))});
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
    const clsAdisItems &dictItems_;   // types the values read back from a line's bytes
    QString dLine_;
    std::vector<AnswerColumn> columns_;
    std::vector<char> buffer_;
    QString key_;
};

// One milking event of the request as the answer fills it.
struct MilkingEventPlan {
    int32_t eventNo;
    MilkingQuery kind;
    const MilkingRecordset *recordset;   // none: the query failed
    QString name;                        // the recordset's name in the program log
    std::shared_ptr<clsAdisItems> items;

    bool operator==(const MilkingEventPlan &other) const
    {
        return eventNo == other.eventNo && recordset == other.recordset && items == other.items;
    }
};

std::vector<MilkingEventPlan> MilkingEventPlans(const clsAdisEvents &requestEvents,
                                                const MilkingRecordset *milk7DaysAvg,
                                                const MilkingRecordset *milkingSessions)
{
    std::vector<MilkingEventPlan> plans;
    for (const auto &request : requestEvents) {
        const int32_t eventNo = request->EventNo();
        if (eventNo == NationalEvent::MilkSevenDayAverage)
            plans.push_back({eventNo, MilkingQuery::Milk7DaysAvg, milk7DaysAvg, QStringLiteral("rstMilk7DaysAvg"),
                             request->Items()});
        else if (eventNo == NationalEvent::MilkingSessions)
            plans.push_back({eventNo, MilkingQuery::MilkingSessions, milkingSessions,
                             QStringLiteral("rstMilkingSessionData"), request->Items()});
    }
    return plans;
}

// The lines of one milking event, made record by record.
class MilkingEventLines {
public:
    MilkingEventLines(const MilkingEventPlan &plan, const clsAdisDataDict &nationalDataDict)
        : plan_(plan), writer_(plan.eventNo, *plan.items, nationalDataDict),
          lines_(std::make_shared<clsAdisDataLines>()), count_(plan.recordset ? plan.recordset->RecordCount() : 0)
    {
        if (count_ > 0)
            lines_->Reserve(size_t(count_));
        else
            writer_.Add(*lines_, plan.kind, nullptr);
    }

    // Makes the lines of the records before `end` that have none yet.
    void MakeUntil(int32_t end)
    {
        for (end = std::min(end, count_); next_ < end; ++next_) {
            const MilkingRecord record = plan_.recordset->Record(next_);
            writer_.Add(*lines_, plan_.kind, &record);
        }
    }
    const std::shared_ptr<clsAdisDataLines> &Lines() const { return lines_; }

private:
    MilkingEventPlan plan_;
    AnswerLineWriter writer_;
    std::shared_ptr<clsAdisDataLines> lines_;
    int32_t count_;
    int32_t next_ = 0;
};

std::shared_ptr<clsAdisDataLines> MakeMilkingLines(const MilkingEventPlan &plan, const clsAdisDataDict &nationalDataDict)
{
    MilkingEventLines lines(plan, nationalDataDict);
    lines.MakeUntil(std::numeric_limits<int32_t>::max());
    return lines.Lines();
}

}  // namespace

// Makes the lines on a worker thread. The first line of each event is made before the worker
// starts, so every index of the dictionary and the request that making a line reads is built
// then; the worker reads them and writes only its own lines.
class MilkingLinesAhead {
public:
    MilkingLinesAhead(std::vector<MilkingEventPlan> plans, std::shared_ptr<const clsAdisDataDict> nationalDataDict)
        : plans_(std::move(plans)), dict_(std::move(nationalDataDict))
    {
        // A lookup builds its list's index the first time; built here, the worker's and the
        // converter's lookups only read it.
        dict_->Items()->Exists(QString());
        for (const MilkingEventPlan &plan : plans_) {
            plan.items->Exists(QString());
            events_.emplace_back(plan, *dict_);
            events_.back().MakeUntil(1);
        }
        worker_ = std::thread([this] {
            try {
                for (MilkingEventLines &event : events_)
                    event.MakeUntil(std::numeric_limits<int32_t>::max());
            } catch (...) {
                failed_ = true;
            }
        });
    }
    ~MilkingLinesAhead()
    {
        if (worker_.joinable())
            worker_.join();
    }
    MilkingLinesAhead(const MilkingLinesAhead &) = delete;
    MilkingLinesAhead &operator=(const MilkingLinesAhead &) = delete;

    // The lines of each plan, when they are those of `plans` and were all made; none else (they
    // are then made in place, where what fails fails as it did).
    std::vector<std::shared_ptr<clsAdisDataLines>> Take(const std::vector<MilkingEventPlan> &plans,
                                                        const clsAdisDataDict &nationalDataDict)
    {
        if (worker_.joinable())
            worker_.join();
        if (failed_ || plans != plans_ || &nationalDataDict != dict_.get())
            return {};
        std::vector<std::shared_ptr<clsAdisDataLines>> lines;
        for (const MilkingEventLines &event : events_)
            lines.push_back(event.Lines());
        events_.clear();
        plans_.clear();
        return lines;
    }

private:
    std::vector<MilkingEventPlan> plans_;
    std::shared_ptr<const clsAdisDataDict> dict_;
    std::deque<MilkingEventLines> events_;
    bool failed_ = false;
    std::thread worker_;
};

// ---- search ranges and filter ------------------------------------------------------------------

bool MilkingCondition::Met(const MilkingRecord &record) const
{
    switch (column) {
    case MilkingColumn::OfficialRegNo: {
        if (record.OfficialRegNo.isNull())
            return false;
        const int order = WithoutTrailingBlanks(record.OfficialRegNo).compare(QStringView(text));
        return atLeast ? order >= 0 : order <= 0;
    }
    case MilkingColumn::MilkDuration:
        if (!record.MilkDuration)
            return false;
        return atLeast ? SecondsOfDay(*record.MilkDuration) >= seconds : SecondsOfDay(*record.MilkDuration) <= seconds;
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
    return false;
}

MilkingSearch ReadMilkingSearch(MilkingQuery query, const clsAdisSearchItems &searchItems)
{
    MilkingSearch search;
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
    const auto columns = std::make_tuple(
        NumberColumn<qint32>{&MilkingRecord::AnimalNumber, &Row::animalNumber},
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
    if (record.OfficialRegNo.isNull()) {
        Append(record, std::nullopt);
        return;
    }
    const QByteArray officialRegNo = record.OfficialRegNo.toUtf8();
    Append(record, std::string_view(officialRegNo.constData(), size_t(officialRegNo.size())));
}

qint32 MilkingRecordset::OfficialNumberIndex(std::string_view officialRegNo)
{
    if (lastOfficialNumber_ && lastOfficialNumber_->first == officialRegNo)
        return lastOfficialNumber_->second;
    auto known = officialNumberIndex_.find(officialRegNo);
    if (known == officialNumberIndex_.end()) {
        known = officialNumberIndex_.emplace(std::string(officialRegNo), qint32(officialNumbers_.size())).first;
        officialNumbers_.push_back(QString::fromUtf8(officialRegNo.data(), qsizetype(officialRegNo.size())));
    }
    lastOfficialNumber_ = &*known;
    return known->second;
}

void MilkingRecordset::Append(const MilkingRecord &record, std::optional<std::string_view> officialRegNo)
{
    if (size_t(count_) == blocks_.size() * kBlockRows)
        blocks_.push_back(static_cast<Row *>(rowMemory_.Allocate(kBlockRows * sizeof(Row), alignof(Row))));
    Row &row = blocks_.back()[size_t(count_) % kBlockRows];
    row.nulls = 0;
    row.officialRegNo = officialRegNo ? OfficialNumberIndex(*officialRegNo) : -1;
    ForEachNumberColumn([&](const auto &column, uint16_t nullBit) {
        const auto &value = record.*column.record;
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
    visible_.clear();
    filtered_ = !filter.empty();
    if (!filtered_) {
        visible_.shrink_to_fit();
        return;
    }
    for (size_t i = 0; i < size_t(count_); ++i) {
        const MilkingRecord record = Fetched(i);
        if (std::all_of(filter.begin(), filter.end(), [&](const MilkingCondition &c) { return c.Met(record); }))
            visible_.push_back(uint32_t(i));
    }
    visible_.shrink_to_fit();
}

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
                              clsAdisDataEvents &answerEvents, const MilkingRecordset *milk7DaysAvg,
                              const MilkingRecordset *milkingSessions, MilkingLinesAhead *ahead)
{
    modUtils::WriteProgramLog(QStringLiteral("HandleSqlMilkingsRequest"));
    const std::vector<MilkingEventPlan> plans = MilkingEventPlans(requestEvents, milk7DaysAvg, milkingSessions);
    std::vector<std::shared_ptr<clsAdisDataLines>> made;
    if (ahead)
        made = ahead->Take(plans, nationalDataDict);
    for (size_t i = 0; i < plans.size(); ++i) {
        const MilkingEventPlan &plan = plans[i];
        const QString eventKey = modADIS::FormatEventNo(plan.eventNo);
        if (answerEvents.Exists(eventKey))
            answerEvents.Remove(eventKey);
        if (plan.recordset)
            modUtils::WriteProgramLog(plan.name + QStringLiteral(".RecordCount ") +
                                      QString::number(plan.recordset->RecordCount()));
        answerEvents.AddItem(plan.eventNo, 0, plan.items,
                             i < made.size() ? made[i] : MakeMilkingLines(plan, nationalDataDict));
    }
}

std::shared_ptr<MilkingLinesAhead> StartMilkingLines(const clsAdisEvents &requestEvents,
                                                     std::shared_ptr<const clsAdisDataDict> nationalDataDict,
                                                     const MilkingRecordset *milk7DaysAvg,
                                                     const MilkingRecordset *milkingSessions)
{
    if (!nationalDataDict)
        return nullptr;
    try {
        return std::make_shared<MilkingLinesAhead>(MilkingEventPlans(requestEvents, milk7DaysAvg, milkingSessions),
                                                   std::move(nationalDataDict));
    } catch (const std::exception &) {
        return nullptr;  // made again in place, where what fails is reported as before
    }
}

}  // namespace modNational
