/*
 * Runs one exchange of the herd program's ISO interface: it reads an ADIS in-file, stores its data
 * events in the SQLite herd database, answers its request events from that database, and writes
 * the answer file and a log. HerdIsoMain parses the command line and reads the database path from
 * the registry, then RunHerdIso builds the herd or national dictionary, reads the file, runs
 * StoreData in one transaction and then AnswerRequests. Each answer starts as a list of Rows keyed
 * by DD number from a row source, and AnswerRequest cuts it to the requested items. Any failure is
 * thrown as a RunFailure carrying the process exit code; RunHerdIso catches it, logs it and writes
 * the log on every path.
 */
#include "herdsim/HerdIsoApplication.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>
#include <QUuid>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "common/Clock.h"
#include "adis/Adis.h"
#include "herdlink/HerdDataDict.h"
#include "herdsim/HerdSimDatabase.h"
#include "national/NationalDataDict.h"
#include "common/OrvexError.h"
#include "common/TextFile.h"
#include "common/modCommon.h"
#include "common/modUtils.h"

namespace HerdSim {
namespace {

// One answer line before it is cut to the requested items: values by DD number.
using Row = QHash<int32_t, Value>;
using RowSource = std::function<void(QSqlDatabase &, std::vector<Row> &)>;

// Thrown by any step of a run and caught in RunHerdIso, which logs the text and returns the code.
// StoreData rethrows database failures raised while storing under IsoExit::StoreFailed, keeping
// the text.
class RunFailure : public std::runtime_error {
public:
    RunFailure(int code, const QString &message)
            : std::runtime_error(message.toStdString()),
              exitCode(code),
              text(message)
    {
    }
    // The IsoExit value that RunHerdIso returns as the process exit code.
    int exitCode;
    // The message is kept as a QString so the log gets it without a round trip through
    // std::string.
    QString text;
};

// The run's log: one line per step, written whole at the end (also after a failure).
class IsoLog {
public:
    void Add(const QString &line) { lines_ << line; }
    void AddAll(const QStringList &lines) { lines_ << lines; }
    // An empty path means no log was asked for, so it counts as written. Lines are joined with
    // CRLF, with a CRLF after the last one, and written as Windows-1252 through the atomic helper.
    // RunHerdIso ignores the result, so a log that cannot be written changes only stderr, not the
    // exit code.
    bool Write(const QString &path) const
    {
        if (path.isEmpty())
            return true;
        QString error;
        if (TextFile::WriteWindows1252Atomic(path, lines_.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"),
                                             &error))
            return true;
        QTextStream(stderr) << "herd-iso: cannot write the log " << path << ": " << error << Qt::endl;
        return false;
    }

private:
    // Kept in the order the steps were added; nothing is written before Write.
    QStringList lines_;
};

// ---- values from database columns ------------------------------------------------------------

Value NumberOf(const QVariant &v) { return v.isNull() ? Value::Null() : Value(v.toDouble()); }
// SQL NULL stays null; any other value is taken as text without trimming.
Value TextOf(const QVariant &v) { return v.isNull() ? Value::Null() : Value(v.toString()); }
// Unparsable text becomes null as well, so a bad stored date answers as null instead of failing
// the run.
Value DateOf(const QVariant &v)
{
    const QDateTime t = v.isNull() ? QDateTime() : ParseDateTime(v.toString());
    return t.isValid() ? Value(t.date()) : Value::Null();
}
// Takes the time of day from the same parse; a date-only or unparsable text gives a null or
// midnight as ParseDateTime decides.
Value TimeOf(const QVariant &v)
{
    const QDateTime t = v.isNull() ? QDateTime() : ParseDateTime(v.toString());
    return t.isValid() ? Value(t.time()) : Value::Null();
}
// Only 1 gives F; every other non-null value, 0 and 2 included, gives M.
Value SexLetter01(const QVariant &v)  // the herd's 0/1 coding
{
    return v.isNull() ? Value::Null() : Value(v.toInt() == 1 ? QStringLiteral("F") : QStringLiteral("M"));
}
// Here 2 is F and 1 is M; any other number, 0 included, answers null rather than a sex.
Value SexLetter12(const QVariant &v)  // the calf's 1/2 coding
{
    if (v.isNull() || (v.toInt() != 1 && v.toInt() != 2))
        return Value::Null();
    return Value(v.toInt() == 2 ? QStringLiteral("F") : QStringLiteral("M"));
}

// A failed statement becomes a DatabaseUnavailable failure; while storing, StoreData turns it into
// StoreFailed and rolls back.
void Exec(QSqlQuery &query)
{
    if (!query.exec())
        throw RunFailure(IsoExit::DatabaseUnavailable,
                         QStringLiteral("Database error: %1").arg(query.lastError().text()));
}

// Forward-only because every caller reads the rows once in order. A prepare failure is reported
// like an exec failure, and each row reaches the callback while the query is still positioned on
// it.
void Select(QSqlDatabase &db, const QString &sql, const std::function<void(const QSqlQuery &)> &each)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        throw RunFailure(IsoExit::DatabaseUnavailable,
                         QStringLiteral("Database error: %1").arg(query.lastError().text()));
    Exec(query);
    while (query.next())
        each(query);
}

// ---- answers in the herd dictionary ----------------------------------------------------------

void HerdStatus(QSqlDatabase &, std::vector<Row> &rows)
{
    // The stand-in's own line: the day of the answer and its version 1.0.
    rows.push_back({{308503, Value(Clock::Now().date())}, {308504, Value(1)}, {308505, Value(0)}});
}

// One row per animal that has no CullDate. The correlated subquery picks that animal's latest
// calving, with ties on CalvingDate broken by the higher SysCalvingGUID. The LEFT JOIN keeps
// animals that never calved, whose calf columns then answer null.
void HerdAnimals(QSqlDatabase &db, std::vector<Row> &rows)
{
    Select(db,
           QStringLiteral(
               "SELECT a.AnimalGUID, a.AnimalNumber, a.GroupNo, a.BirthDate, a.LastCalvingDate, a.LactationNo, "
               "a.BreedCode, a.DamGUID, a.Sex, a.PregnancyCheckDate, a.PregnancyResult, a.AnimalName, "
               "a.LastInseminationDate, a.InseminationCount, a.PregnancyCode, a.DryOffDate, "
               "c.Calf1Number, c.Calf2Number, c.Calf1Sex, c.Calf2Sex, c.Calf1Ease, c.Calf2Ease, c.Calf1Use, c.Calf2Use "
               "FROM Animal_Data a LEFT JOIN Calving_Data c ON c.SysCalvingGUID = "
               "(SELECT c2.SysCalvingGUID FROM Calving_Data c2 WHERE c2.SysAnimalGUID = a.SysAnimalGUID "
               "ORDER BY c2.CalvingDate DESC, c2.SysCalvingGUID DESC LIMIT 1) "
               "WHERE a.CullDate IS NULL ORDER BY a.AnimalNumber, a.SysAnimalGUID"),
           [&](const QSqlQuery &q) {
               // The animal number is given under both 300001 and 303910, so a request may ask for
               // either. Which of these items reach the answer is decided by the request's own
               // item list.
               rows.push_back(
                   {{300348, TextOf(q.value(0))},    {300001, NumberOf(q.value(1))},  {303910, NumberOf(q.value(1))},
                    {300003, NumberOf(q.value(2))},  {300033, DateOf(q.value(3))},    {300035, DateOf(q.value(4))},
                    {300036, NumberOf(q.value(5))},  {303923, NumberOf(q.value(6))},  {303924, TextOf(q.value(7))},
                    {303926, NumberOf(q.value(8))},  {351141, DateOf(q.value(9))},    {351142, NumberOf(q.value(10))},
                    {351150, TextOf(q.value(11))},   {300357, DateOf(q.value(12))},   {300037, NumberOf(q.value(13))},
                    {303911, NumberOf(q.value(14))}, {300194, DateOf(q.value(15))},   {300339, NumberOf(q.value(16))},
                    {300340, NumberOf(q.value(17))}, {300342, NumberOf(q.value(18))}, {300343, NumberOf(q.value(19))},
                    {351135, NumberOf(q.value(20))}, {351136, NumberOf(q.value(21))}, {351139, NumberOf(q.value(22))},
                    {351140, NumberOf(q.value(23))}});
           });
}

// The milkings of each animal's last milking day, up to eight, in the position lists of the
// request: begin time, end time and yield; then the day's yield; then unit, sample tube and a
// disturbed-milking flag per position.
void HerdMilkingDays(QSqlDatabase &db, std::vector<Row> &rows)
{
    // Position p of the day's milkings uses Begin[p], End[p] and Yield[p]. Positions 0 to 3 take
    // the higher DD numbers of each list and 4 to 7 the lower ones, so the order must not be
    // sorted.
    static const int32_t Begin[8] = {300370, 300371, 300372, 300373, 300366, 300367, 300368, 300369};
    static const int32_t End[8] = {300123, 300124, 300125, 300126, 300119, 300120, 300121, 300122};
    static const int32_t Yield[8] = {300142, 300145, 300148, 300151, 300130, 300133, 300136, 300139};
    // Each position owns three consecutive DDs from Unit[p]: unit, sample tube and disturbed flag.
    // Position 0, for example, uses 1023, 1024 and 1025.
    static const int32_t Unit[8] = {1023, 1026, 1029, 1032, 1011, 1014, 1017, 1020};
    // These three variables carry state between callbacks: the animal of the current row, the next
    // position to fill and the running day yield. They work only because the query orders rows by
    // animal.
    QString current;
    int position = 0;
    double total = 0;
    // Subquery l takes each animal's latest BeginTime and keeps its first ten characters, the date
    // part of the stored text. The text comparison BeginTime >= LastDay then selects every milking
    // from the start of that day on. The device's unit number comes from the property value named
    // MuNo and stays null for a milking without a device.
    Select(db,
           QStringLiteral(
               "SELECT a.AnimalGUID, a.AnimalNumber, m.BeginTime, m.MilkDuration, m.TotalYield, m.SampleTube, "
               "m.MilkStatus, dev.MuNo "
               "FROM (SELECT SysAnimalGUID, substr(MAX(BeginTime), 1, 10) AS LastDay FROM Milk_Data_Ex "
               "GROUP BY SysAnimalGUID) l "
               "JOIN Animal_Data a ON a.SysAnimalGUID = l.SysAnimalGUID "
               "JOIN Milk_Data_Ex m ON m.SysAnimalGUID = l.SysAnimalGUID AND m.BeginTime >= l.LastDay "
               "LEFT JOIN (SELECT pva.SysObjectGUID AS SysDeviceGUID, pva.ValINT AS MuNo FROM Property_Values pva "
               "JOIN Property_Definition pde ON pde.SysPropertyGUID = pva.SysPropertyGUID "
               "WHERE pde.PropertyName = 'MuNo') dev ON dev.SysDeviceGUID = m.SysDeviceGUID "
               "WHERE a.CullDate IS NULL ORDER BY a.AnimalNumber, a.SysAnimalGUID, m.BeginTime"),
           [&](const QSqlQuery &q) {
               const QString id = q.value(0).toString();
               // A new animal starts a new row. All 48 position DDs (8 positions × 6 items) are
               // preset to null, so unused positions answer null instead of not available.
               if (rows.empty() || id != current) {
                   current = id;
                   position = 0;
                   total = 0;
                   Row row{{300348, TextOf(q.value(0))}, {300001, NumberOf(q.value(1))}};
                   for (int p = 0; p < 8; ++p)
                       for (int32_t dd : {Begin[p], End[p], Yield[p], Unit[p], Unit[p] + 1, Unit[p] + 2})
                           row.insert(dd, Value::Null());
                   rows.push_back(row);
               }
               // Milkings after the eighth of the day are dropped and are left out of the day's
               // total as well.
               if (position >= 8)
                   return;
               Row &row = rows.back();
               const QDateTime begin = ParseDateTime(q.value(2).toString());
               // The duration is stored as a date-time whose time of day is the length. Begin
               // 05:50:00 with duration 00:07:30 gives 450 seconds and an end of 05:57:30. Only
               // the time is kept, so a milking over midnight ends early on the clock. If either
               // value fails to parse, the end stays null.
               const QDateTime duration = ParseDateTime(q.value(3).toString());
               row[Begin[position]] = TimeOf(q.value(2));
               if (begin.isValid() && duration.isValid())
                   row[End[position]] = Value(begin.addSecs(duration.time().msecsSinceStartOfDay() / 1000).time());
               row[Yield[position]] = NumberOf(q.value(4));
               row[Unit[position]] = NumberOf(q.value(7));
               row[Unit[position] + 1] = NumberOf(q.value(5));
               // Any bit in the upper nibble of MilkStatus marks the milking disturbed. Status
               // 0x12 gives 1 and 0x05 gives 0.
               row[Unit[position] + 2] = Value((q.value(6).toInt() & 0xF0) ? 1 : 0);
               // A null yield adds 0, because a null converts to 0.0.
               total += q.value(4).toDouble();
               // The total is rewritten after every milking, so the row always holds the sum so
               // far rounded to hundredths. 10.126 and then 9.5 give 19.626, stored as 19.63.
               row[300127] = Value(std::round(total * 100.0) / 100.0);
               ++position;
           });
}

// Unlike the other sources there is no CullDate filter, so events of culled animals are answered
// too. Rows are ordered by date and then event GUID.
void HerdEvents(QSqlDatabase &db, std::vector<Row> &rows)
{
    Select(db,
           QStringLiteral("SELECT a.AnimalGUID, a.AnimalNumber, e.EventType, e.EventDate, e.CullCode1, e.CullCode2, "
                          "e.EventText FROM Herd_Event e JOIN Animal_Data a ON a.SysAnimalGUID = e.SysAnimalGUID "
                          "ORDER BY e.EventDate, e.SysEventGUID"),
           [&](const QSqlQuery &q) {
               // EventDate feeds both date items, 355071 and 355079, and the time item 355089.
               // 355075 always answers null.
               rows.push_back({{300001, NumberOf(q.value(1))},
                               {355071, DateOf(q.value(3))},
                               {355072, NumberOf(q.value(2))},
                               {355073, NumberOf(q.value(4))},
                               {355074, TextOf(q.value(6))},
                               {355075, Value::Null()},
                               {355078, TextOf(q.value(0))},
                               {355079, DateOf(q.value(3))},
                               {355080, NumberOf(q.value(5))},
                               {355089, TimeOf(q.value(3))}});
           });
}

// ---- answers in the national dictionary ------------------------------------------------------

void NationalAnimals(QSqlDatabase &db, std::vector<Row> &rows)
{
    // Live animals in the same order as the herd's animal list. Sex here uses the herd's 0/1
    // coding.
    Select(db,
           QStringLiteral("SELECT AnimalGUID, AnimalNumber, BirthDate, Sex, DamGUID, CalfUseCode, BreedCode "
                          "FROM Animal_Data WHERE CullDate IS NULL ORDER BY AnimalNumber, SysAnimalGUID"),
           [&](const QSqlQuery &q) {
               rows.push_back({{900080, TextOf(q.value(0))},
                               {900070, NumberOf(q.value(1))},
                               {900053, DateOf(q.value(2))},
                               {900046, SexLetter01(q.value(3))},
                               {900083, TextOf(q.value(4))},
                               {50322, NumberOf(q.value(5))},
                               {50084, NumberOf(q.value(6))}});
           });
}

// One line per calving, with the first calf: the dam and her lactation number are the key.
void NationalCalvings(QSqlDatabase &db, std::vector<Row> &rows)
{
    // Only the first calf of each calving is reported; the second calf's columns are not read.
    Select(db,
           QStringLiteral("SELECT a.AnimalGUID, a.AnimalNumber, c.CalvingDate, c.LactationNo, c.Calf1Ease, "
                          "c.Calf1Number, c.Calf1Sex, c.Calf1Use, a.BreedCode FROM Calving_Data c "
                          "JOIN Animal_Data a ON a.SysAnimalGUID = c.SysAnimalGUID WHERE a.CullDate IS NULL "
                          "ORDER BY c.CalvingDate, a.AnimalNumber, c.SysCalvingGUID"),
           [&](const QSqlQuery &q) {
               rows.push_back({{900080, TextOf(q.value(0))},
                               {900070, NumberOf(q.value(1))},
                               {900028, DateOf(q.value(2))},
                               {900035, NumberOf(q.value(3))},
                               {50052, NumberOf(q.value(4))},
                               {50070, NumberOf(q.value(5))},
                               {50046, SexLetter12(q.value(6))},
                               {50322, NumberOf(q.value(7))},
                               {50088, NumberOf(q.value(8))}});
           });
}

// One row per insemination of a live animal, ordered by date, then animal number, then GUID.
// 900096 always answers null.
void NationalInseminations(QSqlDatabase &db, std::vector<Row> &rows)
{
    Select(db,
           QStringLiteral("SELECT a.AnimalGUID, a.AnimalNumber, i.InseminationDate, i.HeatStrength, i.BullID "
                          "FROM Insemination_Data i JOIN Animal_Data a ON a.SysAnimalGUID = i.SysAnimalGUID "
                          "WHERE a.CullDate IS NULL ORDER BY i.InseminationDate, a.AnimalNumber, "
                          "i.SysInseminationGUID"),
           [&](const QSqlQuery &q) {
               rows.push_back({{900080, TextOf(q.value(0))},
                               {900070, NumberOf(q.value(1))},
                               {900030, DateOf(q.value(2))},
                               {50308, NumberOf(q.value(3))},
                               {50085, TextOf(q.value(4))},
                               {900096, Value::Null()}});
           });
}

// Maps a request's event number to the function that produces its rows. A request whose number is
// absent from the active map is logged as not answered. Herd events 0, 1 and 2 are the request
// events defined by AddHerdRequestEvents.
const std::map<int32_t, RowSource> &Sources(bool national)
{
    static const std::map<int32_t, RowSource> herd{
        {0, HerdStatus}, {1, HerdAnimals}, {2, HerdMilkingDays}, {303085, HerdEvents}};
    static const std::map<int32_t, RowSource> nationalSources{
        {55021, NationalAnimals}, {55031, NationalInseminations}, {55036, NationalCalvings}};
    return national ? nationalSources : herd;
}

// ---- storing data lines ------------------------------------------------------------------------

QString TrimmedText(const Value &v) { return v.ToText().trimmed(); }

// A value as a column value: dates as stored text, whole numbers as integers, texts trimmed.
QVariant ColumnValue(const Value &v, bool date)
{
    // Null and empty values both become SQL NULL, which StoreAnimals reads as the line not knowing
    // the column.
    if (v.IsNull() || v.IsEmpty())
        return QVariant();
    // A date column keeps only the date part of a date-time value. Any other kind of value in a
    // date column becomes NULL.
    if (date)
        return v.IsDateTime() ? QVariant(DateText(v.DatePart())) : QVariant();
    if (v.IsNumber()) {
        const double n = v.Number();
        // Whole numbers are bound as integers, so 12.0 is stored as 12 while 12.5 stays a double.
        // The 9e15 bound keeps the conversion below 2^53, where every whole double is exact.
        return n == std::floor(n) && std::abs(n) < 9e15 ? QVariant(qint64(n)) : QVariant(n);
    }
    // Text is trimmed, and text that is blank after trimming becomes NULL.
    const QString text = TrimmedText(v);
    return text.isEmpty() ? QVariant() : QVariant(text);
}

// Describes one lookup list event: the Text_Lookup collection it fills and the DDs that carry the
// entry's code, name and group kind.
struct LookupEvent {
    int collection;
    int32_t codeDD;
    int32_t textDD;
    int32_t kindDD;  // 0: none
};
// Only event 303084 carries a group kind; the other lists store every entry with kind 0.
const std::map<int32_t, LookupEvent> LookupEvents{
    {303079, {14, 354011, 354012, 0}}, {303081, {73, 354021, 354022, 0}},      {303082, {78, 355061, 355062, 0}},
    {303083, {6, 355066, 355067, 0}},  {303084, {75, 355091, 355092, 355093}}, {303087, {79, 355121, 355122, 0}}};

// Pairs a DD of an animal event with the Animal_Data column it fills; date marks a column stored
// as date text.
struct AnimalColumn {
    int32_t dd;
    const char *column;
    bool date;
};
// The animal events: 390001 brings new animals, 390002 their identity data; both keyed by the
// official identity, herd DD 300348.
const std::map<int32_t, std::vector<AnimalColumn>> AnimalEvents{{390001,
                                                                 {{303910, "AnimalNumber", false},
                                                                  {300003, "GroupNo", false},
                                                                  {300033, "BirthDate", true},
                                                                  {300035, "LastCalvingDate", true},
                                                                  {300036, "LactationNo", false},
                                                                  {300357, "LastInseminationDate", true},
                                                                  {300037, "InseminationCount", false},
                                                                  {303911, "PregnancyCode", false},
                                                                  {351141, "PregnancyCheckDate", true},
                                                                  {351142, "PregnancyResult", false},
                                                                  {300194, "DryOffDate", true},
                                                                  {303926, "Sex", false}}},
                                                                {390002,
                                                                 {{300001, "AnimalNumber", false},
                                                                  {300033, "BirthDate", true},
                                                                  {303923, "BreedCode", false},
                                                                  {303924, "DamGUID", false},
                                                                  {303926, "Sex", false},
                                                                  {351150, "AnimalName", false}}}};

// An item the line does not carry gives a default Value(), which ColumnValue turns into NULL.
Value LineValue(const clsAdisDataLine &line, int32_t dd)
{
    const auto item = line.ItemValues()->Item(modADIS::FormatKeyText(dd));
    return item ? item->Value() : Value();
}

// Upserts one entry per line. The key is collection, code and kind, so a code sent again renames
// the existing entry and leaves its ItemOrder as it was. Returns the number of lines written,
// which leaves out lines without a code.
int StoreLookups(QSqlDatabase &db, const clsAdisDataEvent &event, const LookupEvent &target)
{
    // Prepared once and bound again for each line.
    QSqlQuery upsert(db);
    upsert.prepare(QStringLiteral(
        "INSERT INTO Text_Lookup (CollectionID, ItemCode, ItemName, ItemOrder, ItemKind) VALUES (?, ?, ?, 0, ?) "
        "ON CONFLICT (CollectionID, ItemCode, ItemKind) DO UPDATE SET ItemName = excluded.ItemName"));
    int stored = 0;
    for (const auto &line : *event.DataLines()) {
        const QVariant code = ColumnValue(LineValue(*line, target.codeDD), false);
        if (code.isNull())
            continue;  // a line without a code names no entry
        // Without a kind DD every entry gets kind 0. With one, a missing kind is bound as 0
        // further down.
        const QVariant kind = target.kindDD ? ColumnValue(LineValue(*line, target.kindDD), false) : QVariant(0);
        QString name = TrimmedText(LineValue(*line, target.textDD));
        // A blank name falls back to the code. With code 5, name "Heat" and kind 2 the entry is
        // stored as "Heat 2" under ItemKind 2.
        if (name.isEmpty())
            name = code.toString();
        // A grouped entry ends with its group number, which the lookup initialisation tests.
        if (target.kindDD && !kind.isNull())
            name += QLatin1Char(' ') + kind.toString();
        upsert.addBindValue(target.collection);
        upsert.addBindValue(code.toString());
        upsert.addBindValue(name);
        upsert.addBindValue(kind.isNull() ? QVariant(0) : kind);
        Exec(upsert);
        ++stored;
    }
    return stored;
}

// Looks each line's animal up by its official identity, updates it if found and inserts it
// otherwise. A missing identity or a new animal without a number throws, and StoreData then rolls
// back the whole file.
int StoreAnimals(QSqlDatabase &db, const clsAdisDataEvent &event, const std::vector<AnimalColumn> &columns)
{
    int stored = 0;
    for (const auto &line : *event.DataLines()) {
        // Every line must carry the official identity, because it is the only key the database is
        // searched by.
        const QString id = TrimmedText(LineValue(*line, 300348));
        if (id.isEmpty())
            throw RunFailure(IsoExit::StoreFailed, QStringLiteral("Error: event %1, line %2: no official identity")
                                                       .arg(event.EventNoStr(), line->CollectionKey));
        QSqlQuery find(db);
        find.prepare(QStringLiteral("SELECT SysAnimalGUID FROM Animal_Data WHERE AnimalGUID = ?"));
        find.addBindValue(id);
        Exec(find);
        // The lookup is an exact text match on AnimalGUID. With more than one match, the first row
        // the query returns is updated.
        const bool known = find.next();
        const QVariant guid = known ? find.value(0) : QVariant();

        QStringList names;
        QVariantList values;
        // Only the columns the line gives a non-empty value for are written.
        for (const AnimalColumn &c : columns) {
            const QVariant v = ColumnValue(LineValue(*line, c.dd), c.date);
            // An animal the herd has keeps what the line does not know; a new one gets the defaults.
            if (v.isNull())
                continue;
            names << QString::fromLatin1(c.column);
            values << v;
        }
        QSqlQuery write(db);
        if (known) {
            // A known animal with nothing to change is skipped and left out of the count.
            if (names.isEmpty())
                continue;
            QStringList sets;
            for (const QString &n : names)
                sets << n + QStringLiteral(" = ?");
            write.prepare(QStringLiteral("UPDATE Animal_Data SET %1 WHERE SysAnimalGUID = ?").arg(sets.join(", ")));
            for (const QVariant &v : values)
                write.addBindValue(v);
            write.addBindValue(guid);
        } else {
            // A new animal needs AnimalNumber. Event 390001 takes it from 303910 and event 390002
            // from 300001.
            const int number = int(names.indexOf(QStringLiteral("AnimalNumber")));
            if (number < 0 || values[number].isNull())
                throw RunFailure(IsoExit::StoreFailed,
                                 QStringLiteral("Error: event %1, animal %2: no animal number for a new animal")
                                     .arg(event.EventNoStr(), id));
            // The identity is added last as AnimalGUID. Columns not named take the table's
            // defaults.
            names << QStringLiteral("AnimalGUID");
            values << id;
            // One placeholder per column: three names give "?, ?, ?".
            write.prepare(QStringLiteral("INSERT INTO Animal_Data (%1) VALUES (%2)")
                              .arg(names.join(", "), QStringList(names.size(), QStringLiteral("?")).join(", ")));
            for (const QVariant &v : values)
                write.addBindValue(v);
        }
        Exec(write);
        ++stored;
    }
    return stored;
}

// Stores every line of an event that has no table of its own as one Received_Data row. The row
// holds the event number, the line key and the line's items as "DD=value" pairs joined by ';'.
// Every line of the event shares one receipt time.
int StoreReceived(QSqlDatabase &db, const clsAdisDataEvent &event)
{
    QSqlQuery insert(db);
    insert.prepare(
        QStringLiteral("INSERT INTO Received_Data (ReceivedAt, EventNo, LineKey, LineValues) VALUES (?, ?, ?, ?)"));
    const QString now = DateTimeText(Clock::Now());
    int stored = 0;
    for (const auto &line : *event.DataLines()) {
        QStringList pairs;
        for (const auto &v : *line->ItemValues())
            pairs << v->DDNoStr() + QLatin1Char('=') + v->Value().KeyText().trimmed();
        insert.addBindValue(now);
        insert.addBindValue(event.EventNoStr());
        insert.addBindValue(line->CollectionKey);
        insert.addBindValue(pairs.join(QLatin1Char(';')));
        Exec(insert);
        ++stored;
    }
    return stored;
}

// Does nothing without data events. Otherwise all events go into one transaction, so a failure in
// any line rolls back every event of the file.
void StoreData(QSqlDatabase &db, const clsAdisDataFile &in, bool national, IsoLog &log)
{
    if (in.DataEvents()->Count() == 0)
        return;
    if (!db.transaction())
        throw RunFailure(IsoExit::DatabaseUnavailable, QStringLiteral("Database error: %1").arg(db.lastError().text()));
    try {
        for (const auto &event : *in.DataEvents()) {
            const int32_t no = event->EventNo();
            int stored = 0;
            QString where = QStringLiteral("received data");
            // National runs never fill lookups or animals; all their data goes to Received_Data.
            if (!national && LookupEvents.count(no)) {
                stored = StoreLookups(db, *event, LookupEvents.at(no));
                where = QStringLiteral("lookup list %1").arg(LookupEvents.at(no).collection);
            } else if (!national && AnimalEvents.count(no)) {
                stored = StoreAnimals(db, *event, AnimalEvents.at(no));
                where = QStringLiteral("animals");
            } else {
                stored = StoreReceived(db, *event);
            }
            // The stored count can be below the line count, for example for lookup lines without a
            // code or known animals with nothing to change.
            log.Add(QStringLiteral("Stored: event %1, %2 of %3 lines into %4")
                        .arg(event->EventNoStr())
                        .arg(stored)
                        .arg(event->DataLines()->Count())
                        .arg(where));
        }
    } catch (const RunFailure &failure) {
        // The rethrow keeps the message but reports the exit code as StoreFailed, also for a
        // database error that Exec raised as DatabaseUnavailable.
        db.rollback();
        throw RunFailure(IsoExit::StoreFailed, failure.text);
    } catch (...) {
        db.rollback();
        throw;
    }
    // A failed commit is rolled back and reported as a store failure.
    if (!db.commit()) {
        db.rollback();
        throw RunFailure(IsoExit::StoreFailed, QStringLiteral("Database error: %1").arg(db.lastError().text()));
    }
}

// ---- answering requests --------------------------------------------------------------------------

// The key items of the request, or the dictionary event's when the request names none.
std::vector<int32_t> KeyDDs(const clsAdisEvent &request, const clsAdisDataDict &dict)
{
    std::vector<int32_t> keys;
    std::shared_ptr<clsAdisKeyItems> list = request.KeyItems();
    // When the dictionary does not define the event either, the list stays empty and AnswerRequest
    // numbers the lines instead of keying them.
    if (list->Count() == 0) {
        if (const auto defined = dict.Events()->Item(modADIS::FormatEventNo(request.EventNo())))
            list = defined->KeyItems();
    }
    for (const auto &k : *list)
        keys.push_back(k->DDNo());
    return keys;
}

// Decides whether a row passes the request's search ranges, judged on the values being answered.
bool Accepts(const clsAdisEvent &request, const Row &row, const std::shared_ptr<clsAdisItemValues> &values)
{
    // A request without search items accepts every row.
    if (!request.HasSearchItems() || request.SearchItems()->Count() == 0)
        return true;
    // When every search item is among the requested items, the range test runs on the answer
    // values as they are.
    bool complete = true;
    for (const auto &s : *request.SearchItems())
        complete = complete && values->Exists(s->DDNoStr());
    if (complete)
        return request.InSearchRange(*values);
    // A range on an item the request does not ask for is tested on the row's value all the same.
    clsAdisItemValues test;
    for (const auto &v : *values)
        test.AddItem(v->DDNo(), v->Value());
    for (const auto &s : *request.SearchItems())
        if (!test.Exists(s->DDNoStr()))
            test.AddItem(s->DDNo(), row.value(s->DDNo(), Value::Null()));
    return request.InSearchRange(test);
}

// Reads all rows from the source and then, row by row, cuts each one to the requested items, tests
// the search ranges, builds a unique line key and stops at the record limit. Returns the number of
// lines answered.
int AnswerRequest(QSqlDatabase &db, const clsAdisEvent &request, const RowSource &source, const clsAdisDataDict &dict,
                  clsAdisDataFile &answer)
{
    std::vector<Row> rows;
    source(db, rows);
    const std::vector<int32_t> keys = KeyDDs(request, dict);
    // A MaxRecords that is not a number, or one of 0, leaves the answer unlimited. The limit
    // counts accepted lines, not rows read.
    qint64 limit = 0;
    if (request.HasSearchItems() && request.SearchItems()->MaxRecords().IsNumber())
        limit = qint64(request.SearchItems()->MaxRecords().Number());

    auto lines = std::make_shared<clsAdisDataLines>();
    int sequence = 0;
    for (const Row &row : rows) {
        auto values = std::make_shared<clsAdisItemValues>();
        for (const auto &item : *request.Items()) {
            const int32_t dd = item->DDNo();
            // Unknown to the herd: null for an item of the dictionary, empty (not available) else.
            const Value fallback = dict.Items()->Exists(item->DDNoStr()) ? Value::Null() : Value();
            values->AddItem(dd, row.value(dd, fallback));
        }
        if (!Accepts(request, row, values))
            continue;
        QStringList key;
        // Key values are joined with '#' in the order of the key items.
        for (int32_t dd : keys)
            key << row.value(dd, Value::Null()).KeyText();
        // Every row is answered: the file carries no keys, so rows whose keys meet (identities
        // that differ only in letter case, animals without one) are kept under keys of their own.
        QString lineKey = keys.empty() ? QString::number(++sequence) : key.join(QLatin1Char('#'));
        // A key that is already taken gets '#' and the next sequence number. Two rows keyed "A"
        // give "A" and "A#1". The sequence is shared with the numbered keys used when there are no
        // key items.
        while (lines->Exists(lineKey))
            lineKey += QLatin1Char('#') + QString::number(++sequence);
        lines->AddItem(lineKey, QStringLiteral("V"), QStringLiteral("N"), request.EventNo(), values);
        if (limit > 0 && lines->Count() >= limit)
            break;
    }
    // The answer is added even when no line passed, and it carries the request's own item list.
    answer.DataEvents()->AddAnswerTo(request, request.Items(), lines);
    return lines->Count();
}

// Handles the requests in file order. A request with no row source gets no answer event, only a
// log line.
void AnswerRequests(QSqlDatabase &db, const clsAdisDataFile &in, bool national, clsAdisDataFile &answer, IsoLog &log)
{
    const auto &sources = Sources(national);
    for (const auto &request : *in.RequestEvents()) {
        const auto source = sources.find(request->EventNo());
        if (source == sources.end()) {
            log.Add(QStringLiteral("Not answered: event %1").arg(request->EventNoStr()));
            continue;
        }
        const int count = AnswerRequest(db, *request, source->second, *in.DataDict(), answer);
        log.Add(QStringLiteral("Answered: event %1, %2 lines").arg(request->EventNoStr()).arg(count));
    }
}

// The herd system's dictionary as its ISO application knows it: the link's built-in one plus the
// request events of the animal list (000001), the status line (000000) and the milking days
// (000002), which the link builds from the dictionary's items without defining them.
void AddHerdRequestEvents(clsAdisDataDict &dict)
{
    // The status event 0 has no key items, so its one line is keyed by sequence number.
    dict.AddEventKeyDDNo(0, {});
    for (int32_t dd : {308503, 308504, 308505})
        dict.AddEventDDNo(0, dd);
    // Event 1 lists fewer items than HerdAnimals produces; the remaining DDs answer only when a
    // request names them.
    dict.AddEventKeyDDNo(1, {300348});
    for (int32_t dd : {300348, 300001, 300033, 300035, 300036, 300339, 300340, 300342, 300343, 303923, 303924, 303926,
                       351135, 351136, 351139, 351140, 351141, 351142, 351150})
        dict.AddEventDDNo(1, dd);
    // Event 2 defines only identity, number and day yield; the position items of the milkings come
    // only from the request's own list.
    dict.AddEventKeyDDNo(2, {300348});
    for (int32_t dd : {300348, 300001, 300127})
        dict.AddEventDDNo(2, dd);
}

}  // namespace

// ---- command line, registry, run -----------------------------------------------------------------

bool ParseIsoArguments(const QStringList &arguments, IsoArguments &parsed, QString *error)
{
    // Starts from defaults, so a partly parsed result is still returned on failure and HerdIsoMain
    // can use its log file.
    parsed = IsoArguments();
    QString *target = nullptr;
    for (const QString &token : arguments) {
        // A two-character token starting with '-' or '/' chooses the target for f, o, l or d in
        // either case. Any other token, including another two-character one such as -x once a
        // target is set, is appended to the current target.
        if (token.size() == 2 && (token[0] == QLatin1Char('-') || token[0] == QLatin1Char('/'))) {
            switch (token[1].toLower().unicode()) {
            case 'f':
                target = &parsed.inFile;
                continue;
            case 'o':
                target = &parsed.outFile;
                continue;
            case 'l':
                target = &parsed.logFile;
                continue;
            case 'd':
                target = &parsed.database;
                continue;
            default:
                break;
            }
        }
        if (!target) {
            if (error)
                *error = QStringLiteral("Unknown option: %1").arg(token);
            return false;
        }
        // Tokens are joined with spaces, so "-f C:\My file.txt" given as three arguments becomes
        // the path "C:\My file.txt".
        if (!target->isEmpty())
            *target += QLatin1Char(' ');
        *target += token;
    }
    // Only the in-file is required; the out-file may come from the in-file itself and the log is
    // optional.
    if (parsed.inFile.isEmpty()) {
        if (error)
            *error = QStringLiteral("No in-file: give -f file");
        return false;
    }
    return true;
}

// Reads the database settings under HKEY_LOCAL_MACHINE. The engine must equal SqliteEngine, and
// then a non-empty DatabaseName is the path.
bool ReadHerdDatabasePath(QString &path, QString *error)
{
    const QString key = QString::fromLatin1(DatabaseSettingsKey);
    QString engine;
    if (!modUtils::RegReadString(engine, RegRoot::LocalMachine, key, QString::fromLatin1(EngineValue))
        || engine != QLatin1String(SqliteEngine)) {
        if (error)
            *error = QStringLiteral("The herd database is not a SQLite file (registry \"%1\", \"Engine\" = \"%2\")")
                         .arg(key, engine);
        return false;
    }
    if (!modUtils::RegReadString(path, RegRoot::LocalMachine, key, QString::fromLatin1(DatabaseNameValue))
        || path.isEmpty()) {
        if (error)
            *error = QStringLiteral("No herd database named (registry \"%1\", \"DatabaseName\")").arg(key);
        return false;
    }
    return true;
}

// A national dictionary that cannot be built ends the run as an unreadable in-file. The herd
// dictionary always gets the request events added.
static std::shared_ptr<clsAdisDataDict> BuildDictionary(bool national)
{
    auto dict = std::make_shared<clsAdisDataDict>();
    if (national) {
        if (!modNational::BuildNationalDataDict(*dict, modNational::kNationalEdition))
            throw RunFailure(IsoExit::InFileUnreadable, QStringLiteral("Error: national dictionary not built"));
    } else {
        modTarvoCom::BuildHerdDataDict(*dict, modTarvoCom::kHerdEdition);
        AddHerdRequestEvents(*dict);
    }
    return dict;
}

int RunHerdIso(const IsoArguments &arguments, const QString &databasePath)
{
    IsoLog log;
    // Any -d value selects the national dictionary; the value itself is only logged.
    bool national = !arguments.database.isEmpty();
    log.Add(QStringLiteral("herd-iso %1").arg(DateTimeText(Clock::Now())));
    if (national)
        log.Add(QStringLiteral("Database: %1").arg(arguments.database));

    // A fresh connection name per run, closed after the catch blocks so it is released on every
    // path.
    const QString connection = QStringLiteral("herd-iso-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    int exitCode = IsoExit::Success;
    try {
        modCommon::CommandLineMode = true;  // file errors become message lines, not boxes
        auto dict = BuildDictionary(national);
        auto in = std::make_unique<clsAdisDataFile>();
        QStringList messages;
        bool read = in->Read(arguments.inFile, &messages, dict, nullptr, {.checkEventNo = false});
        // The link passes a national request without a database when its own command line had
        // none; the file's header names the national edition all the same.
        if (read && !national && in->ManufacturerVersion().startsWith(QLatin1String("SORVO"))) {
            national = true;
            dict = BuildDictionary(true);
            in = std::make_unique<clsAdisDataFile>();
            messages.clear();
            read = in->Read(arguments.inFile, &messages, dict, nullptr, {.checkEventNo = false});
        }
        log.Add(QStringLiteral("In-file: %1 (%2 dictionary)")
                    .arg(arguments.inFile, national ? QStringLiteral("national") : QStringLiteral("herd")));
        log.AddAll(messages);
        if (!read)
            throw RunFailure(IsoExit::InFileUnreadable,
                             QStringLiteral("Error: in-file not readable: %1").arg(arguments.inFile));

        // -o takes precedence over the out-file path named in the in-file; without either the run
        // fails.
        QString outFile = arguments.outFile.isEmpty() ? in->OutFilePath() : arguments.outFile;
        if (outFile.isEmpty())
            throw RunFailure(IsoExit::BadCommandLine, QStringLiteral("Error: no out-file: give -o file"));

        // The file must already exist, so a missing database is reported as unavailable before any
        // open is tried.
        if (!QFileInfo(databasePath).isFile())
            throw RunFailure(IsoExit::DatabaseUnavailable,
                             QStringLiteral("Error: herd database not found: %1").arg(databasePath));
        QSqlDatabase db;
        QString error;
        if (!OpenDatabase(databasePath, connection, db, &error))
            throw RunFailure(IsoExit::DatabaseUnavailable, QStringLiteral("Error: herd database: %1").arg(error));

        // Storing comes before answering, so the answers already reflect the data of the same
        // in-file.
        StoreData(db, *in, national, log);

        clsAdisDataFile answer;
        answer.SetDataDict(dict);
        AnswerRequests(db, *in, national, answer, log);
        QString whyNot;
        if (!answer.WriteData(in->RequestEvents(), outFile, &whyNot))
            throw RunFailure(IsoExit::AnswerFailed, QStringLiteral("Error: out-file not written: %1%2")
                                                        .arg(outFile, whyNot.isEmpty() ? QString() : ": " + whyNot));
        log.Add(QStringLiteral("Out-file: %1").arg(outFile));
    } catch (const RunFailure &failure) {
        // Messages that already start with "Error" are logged as they are; others get the prefix.
        log.Add(failure.text.startsWith(QLatin1String("Error")) ? failure.text
                                                                : QStringLiteral("Error: ") + failure.text);
        exitCode = failure.exitCode;
    } catch (const std::exception &e) {
        // Any other exception ends the run as a failed answer.
        log.Add(QStringLiteral("Error: ") + ErrorReport(e));
        exitCode = IsoExit::AnswerFailed;
    }
    CloseDatabase(connection);
    log.Add(QStringLiteral("Exit code %1").arg(exitCode));
    // The log is written after every run, with the exit code as its last line.
    log.Write(arguments.logFile);
    return exitCode;
}

// A bad command line prints usage to stderr and writes a log only when -l was parsed. A missing
// database setting is logged with its exit code; otherwise RunHerdIso decides the exit code.
int HerdIsoMain(const QStringList &arguments)
{
    IsoArguments parsed;
    QString error;
    if (!ParseIsoArguments(arguments, parsed, &error)) {
        QTextStream(stderr) << "herd-iso: " << error << Qt::endl
                            << "usage: herd-iso -f in-file [-o out-file] [-l log-file] [-d database]" << Qt::endl;
        if (!parsed.logFile.isEmpty()) {
            IsoLog log;
            log.Add(QStringLiteral("Error: ") + error);
            log.Write(parsed.logFile);
        }
        return IsoExit::BadCommandLine;
    }
    QString database;
    if (!ReadHerdDatabasePath(database, &error)) {
        IsoLog log;
        log.Add(QStringLiteral("Error: ") + error);
        log.Add(QStringLiteral("Exit code %1").arg(IsoExit::DatabaseUnavailable));
        log.Write(parsed.logFile);
        QTextStream(stderr) << "herd-iso: " << error << Qt::endl;
        return IsoExit::DatabaseUnavailable;
    }
    return RunHerdIso(parsed, database);
}

}  // namespace HerdSim
