/*
 * Reads the rows of a milking statement into a MilkingRecordset through one template,
 * FetchRecords, which works over two row sources with the same calls: QtRows over a QSqlQuery, and
 * SqliteRows stepping a raw sqlite3_stmt. FetchStatement takes the SQLite path when the
 * connection's driver exposes a sqlite3 handle, and goes through Qt when there is no handle or
 * SQLite refuses to prepare. Both sources look each column up by name once, read a missing column
 * (index -1) as NULL, and raise HerdDatabaseError when fetching fails.
 */
#include "national/MilkingRows.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <iterator>
#include <limits>
#include <sqlite3.h>

namespace {

// A NULL, or a value Qt cannot turn into an int (such as the text "abc"), gives nullopt.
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
    // The view points into `buffer`, so the next call with the same buffer invalidates it.
    buffer = value.toString().toUtf8();
    return std::string_view(buffer.constData(), size_t(buffer.size()));
}

// The rows of a statement as the Qt driver gives them, every column a QVariant.
class QtRows {
public:
    explicit QtRows(QSqlQuery &query) : query_(query), record_(query.record()) {}

    // A column the statement lacks gives -1, which Value reads as NULL.
    int Column(const char *name) const { return record_.indexOf(QLatin1String(name)); }
    bool Next() { return query_.next(); }
    // QSqlQuery::next returns false both at the end and on an error, so the error is checked only
    // after the loop.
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

    // Held by reference: the query must outlive these rows.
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
    // Owns the statement and finalizes it exactly once; copying is deleted so that no second owner
    // finalizes it again.
    ~SqliteRows() { sqlite3_finalize(statement_); }
    SqliteRows(const SqliteRows &) = delete;
    SqliteRows &operator=(const SqliteRows &) = delete;

    // Matched ignoring letter case; the first column with the name wins.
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
        // Any result other than a row or done is an error; SQLite's message and result code go
        // into the raised error.
        const int result = sqlite3_step(statement_);
        if (result == SQLITE_ROW)
            return true;
        if (result != SQLITE_DONE)
            throw HerdDatabaseError(QSqlError(QStringLiteral("Unable to fetch row"),
                                              QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(statement_))),
                                              QSqlError::ConnectionError, QString::number(result)));
        return false;
    }
    // Nothing left to check: Next already raises on a failed step.
    void Finish() const {}
    std::optional<qint32> Int(int at) const
    {
        // An integer inside the qint32 range is returned as is; one outside it goes through the
        // same QVariant conversion the Qt path makes.
        if (Type(at) == SQLITE_INTEGER) {
            const qint64 n = sqlite3_column_int64(statement_, at);
            if (n >= std::numeric_limits<qint32>::min() && n <= std::numeric_limits<qint32>::max())
                return qint32(n);
        }
        return IntColumn(Value(at));
    }
    std::optional<double> Real(int at) const
    {
        // An integer column is widened to double, so an integral yield stored as an integer still
        // reads as a number.
        const int type = Type(at);
        if (type == SQLITE_FLOAT || type == SQLITE_INTEGER)
            return type == SQLITE_FLOAT ? sqlite3_column_double(statement_, at)
                                        : double(sqlite3_column_int64(statement_, at));
        return RealColumn(Value(at));
    }
    std::optional<qint64> DateTime(int at) const
    {
        // Text of up to 32 ASCII bytes is widened byte by byte into a stack buffer; longer or
        // non-ASCII text falls back to Value and a full QString.
        if (Type(at) == SQLITE_TEXT) {
            // A stored date-time is a short ASCII text; read without making a QString.
            const auto *bytes = sqlite3_column_text(statement_, at);
            const int size = sqlite3_column_bytes(statement_, at);
            char16_t text[32];
            bool ascii = size <= int(std::size(text));
            for (int i = 0; ascii && i < size; ++i) {
                // The loop stops at the first byte of 0x80 or above, and then the stack buffer is
                // not used.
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
        // The view points into SQLite's own memory and holds only until the next step of the
        // statement.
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
        // Builds the same QVariant types the Qt path would: int64 for integers, double, QByteArray
        // for blobs, and otherwise UTF-16 text whose byte count is halved to give a count of
        // QChar.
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

// The column indexes are looked up once, and one MilkingRecord is reused for every row; each
// numeric field is overwritten on every row, so no value carries over from the row before.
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
        // The text view holds only until the next Next or Text call, and Append copies or interns
        // it before either happens.
        recordset.Append(record, rows.Text(officialRegNo));
    }
    // Rows appended before a failure stay in the recordset.
    rows.Finish();
}

}  // namespace

namespace MilkingRows {

// The driver hands out its handle as a QVariant; only one typed "sqlite3*" is used, and any other
// driver or no driver gives null.
sqlite3 *SqliteHandle(const QSqlDatabase &database)
{
    const QVariant handle = database.driver() ? database.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.constData());
}

bool FetchSqliteStatement(sqlite3 *handle, const QByteArray &sql, MilkingRecordset &recordset)
{
    sqlite3_stmt *statement = nullptr;
    // A null statement with SQLITE_OK (text holding no statement) is refused too; finalize accepts
    // null.
    if (sqlite3_prepare_v2(handle, sql.constData(), int(sql.size()), &statement, nullptr) != SQLITE_OK || !statement) {
        sqlite3_finalize(statement);
        return false;
    }
    // From here the statement belongs to rows, whose destructor finalizes it, also when fetching
    // raises.
    SqliteRows rows(statement);
    FetchRecords(rows, recordset);
    return true;
}

void FetchStatement(const QSqlDatabase &database, const QString &sql, MilkingRecordset &recordset)
{
    // A statement SQLite refuses goes through the Qt driver, which reports the failure.
    if (sqlite3 *handle = SqliteHandle(database); handle && FetchSqliteStatement(handle, sql.toUtf8(), recordset))
        return;
    QSqlQuery query(database);
    // Forward-only lets Qt drop each row once it is read, and low precision hands numbers over as
    // doubles.
    query.setForwardOnly(true);
    query.setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
    if (!query.exec(sql))
        throw HerdDatabaseError(query.lastError());
    QtRows rows(query);
    FetchRecords(rows, recordset);
}

QString DatabaseFile(sqlite3 *handle)
{
    // A null handle gives an empty name; SQLite gives an empty or null name for a database in
    // memory.
    const char *file = handle ? sqlite3_db_filename(handle, "main") : nullptr;
    return file ? QString::fromUtf8(file) : QString();
}

}  // namespace MilkingRows
