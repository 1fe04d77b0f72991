// The parts of the interactive functions that need no herd system: the identity rules, the herd
// data file of the lookup initialisation with its code lists, and the statements of both SQL
// dialects, which run on SQLite here (SQL Server's RIGHT is given to SQLite for the test).
#include <QSqlDriver>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>

#include "adis/Adis.h"
#include "tests/national/ConverterTestSupport.h"
#include "tests/national/HerdDatabaseTestSupport.h"
#include "herdlink/HerdNumbers.h"
#include "national/InteractiveFunctions.h"
#include "herdlink/TarvoCom.h"

namespace {

using namespace convertertest;

// ---- identity check ----------------------------------------------------------------------------

class IdentityCheckTest : public HerdDatabaseFixture {
protected:
    // Lines of event 000001: animal number and official identity (nullopt: null).
    std::shared_ptr<clsAdisDataLines> Lines(const std::vector<std::pair<int, std::optional<QString>>> &animals)
    {
        // Each pair becomes one line keyed by the animal number as text, with line type "V",
        // status "N" and event number 1. The number is also stored as the AnimalNo item, which the
        // log lines print as "Cow <n>". A nullopt identity is stored as a Null value, and
        // CheckOfficialIds reports it with empty quotes.
        auto lines = std::make_shared<clsAdisDataLines>();
        for (const auto &[number, id] : animals) {
            const auto line = lines->AddItem(QString::number(number), QStringLiteral("V"), QStringLiteral("N"), 1);
            line->ItemValues()->AddItem(HerdDD::AnimalNo, Value(number));
            line->ItemValues()->AddItem(HerdDD::Identity, id ? Value(*id) : Value::Null());
        }
        return lines;
    }

    // The link log below its title line; empty when none was written.
    QStringList LogBody() const
    {
        QByteArray bytes;
        // ReadBytes fails when CheckOfficialIds wrote no link log, so the tests can compare
        // against an empty list.
        if (!TextFile::ReadBytes(modTarvoCom::GetLinkLogFilePath(), bytes))
            return {};
        // The log is decoded as Windows-1252 and split on CRLF. SkipEmptyParts keeps a final line
        // break from adding an empty entry.
        QStringList lines = TextFile::DecodeWindows1252(bytes).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        // The first line is the log's title, which no expectation includes.
        lines.removeFirst();
        return lines;
    }
};

// The table checks trimming, piece widths, the letter case of the country and the numeric pieces.
// With an expected length of 0, a well-formed id still passes and one with a seven-character
// middle piece fails, so the pieces are checked apart from the total length. With a length of 15,
// the well-formed 14-character id fails.
TEST_F(IdentityCheckTest, IdentitiesAreJudgedInTheirOrder)
{
    struct Case {
        const char *id;
        int expectedLength;
        bool valid;
    };
    const Case cases[] = {
        {"SE-123456-1234", 14, true},
        {"SE-123456-1234 ", 14, true},   // 15 characters, the last a blank
        {" SE-123456-1234", 14, true},   // the pieces are trimmed
        {"SE-123456-123", 14, false},    // 13 characters
        {"SE-12345-12345", 14, false},   // 14 characters, pieces of 5 and 5
        {"se-123456-1234", 14, false},   // letter case counts for the country
        {"SE-12345a-1234", 14, false},   // the middle piece must read as a number
        {"SE-123456-12.4", 14, true},    // the last piece reads as a number and has 4 characters
        {"SE 123456-12345", 14, false},  // two pieces
        {"", 0, false},
        {"-", 0, false},
        {"SE-123456-1234", 0, true},
        {"SE-1234567-1234", 0, false},
        {"SE-123456-1234", 15, false},
    };
    for (const Case &c : cases) {
        // Every case uses a single line for animal 7, so a failing id is always logged as cow 7.
        const auto lines = Lines({{7, QString::fromLatin1(c.id)}});
        // The id is streamed into the failure message so a failing case can be told apart from the
        // others.
        EXPECT_EQ(modNational::CheckOfficialIds(*lines, c.expectedLength), c.valid) << "'" << c.id << "'";
        // Only an invalid id writes the link log; a valid case is checked by its return value
        // alone.
        if (!c.valid) {
            EXPECT_EQ(LogBody(), (QStringList{"Invalid id's was found for the following cows:",
                                              QStringLiteral("Cow 7 with id: '%1'").arg(QLatin1String(c.id))}))
                << c.id;
        }
        // Removing the log after each case means every invalid case reads a log holding only its
        // own entry.
        QFile::remove(modTarvoCom::GetLinkLogFilePath());
    }
}

// Cows 1, 2 and 3 carry the same id apart from letter case. Cow 2 is both invalid and a duplicate.
// Cows 4 and 5 both lack an id and appear only as invalid.
TEST_F(IdentityCheckTest, DuplicatesIgnoreLetterCaseAndMissingIdentitiesAreNeverDuplicates)
{
    const auto lines = Lines({{1, QStringLiteral("SE-123456-1234")},
                              {2, QStringLiteral("se-123456-1234")},
                              {3, QStringLiteral("SE-123456-1234")},
                              {4, std::nullopt},
                              {5, std::nullopt}});

    // False, because invalid ids are present.
    EXPECT_FALSE(modNational::CheckOfficialIds(*lines, 14));

    // The invalid section comes before the duplicate section. The duplicate section names cows 2
    // and 3, not cow 1, the first holder of the id. Cow 2 shows up in both sections.
    EXPECT_EQ(LogBody(),
              (QStringList{"Invalid id's was found for the following cows:", "Cow 2 with id: 'se-123456-1234'",
                           "Cow 4 with id: ''", "Cow 5 with id: ''", "Duplicate id's was found for the following cows:",
                           "Cow 2 with id: 'se-123456-1234'", "Cow 3 with id: 'SE-123456-1234'"}));
}

TEST_F(IdentityCheckTest, NoLinesPassWithoutLinkLog)
{
    // An empty set of lines passes, and the missing file shows that no title line is written when
    // there is nothing to report.
    EXPECT_TRUE(modNational::CheckOfficialIds(clsAdisDataLines(), 14));
    EXPECT_FALSE(QFile::exists(modTarvoCom::GetLinkLogFilePath()));
}

// ---- lookup initialisation ---------------------------------------------------------------------------

std::shared_ptr<clsCodeSetItems> Table(std::initializer_list<int16_t> codes)
{
    // Each code gets the short text "S<code>" and the long text "Long <code>", so a later check
    // can tell which text LookupShortText selected.
    auto table = std::make_shared<clsCodeSetItems>();
    for (int16_t code : codes)
        table->AddItem(code, QStringLiteral("S%1").arg(code), QStringLiteral("Long %1").arg(code));
    return table;
}

// A national dictionary of small code tables; the first list (collection 6) is empty, the group
// tables of the newer edition share code 32, and group 8 is missing.
std::shared_ptr<clsAdisDataDict> SmallNationalDict()
{
    auto dict = std::make_shared<clsAdisDataDict>();
    // The keys name the national code tables. The "-6" and "-7" suffixes of 050185 are the groups
    // that become the collection-75 conditions.
    const std::map<QString, std::shared_ptr<clsCodeSetItems>> tables{
        {"050082", Table({})},     {"050052", Table({1, 2})},  {"050322", Table({3})}, {"050185-6", Table({32, 1})},
        {"050185-7", Table({32})}, {"050305", Table({2, 22})}, {"050308", Table({1})}, {"050186", Table({5})}};
    // std::map iterates in key order, so the tables are added sorted by key, not in the order they
    // are written above.
    for (const auto &[key, table] : tables)
        dict->CodeSets()->AddItem(key, table);
    return dict;
}

class LookupStatementTest : public HerdDatabaseFixture {
protected:
    // The fixture's file is reused across several Build calls in one test, so it is cleared and
    // given the herd dictionary again before each build. The returned conditions feed
    // ShowLookupsStatement.
    std::vector<LookupShowCondition> Build(const clsAdisDataDict &national)
    {
        file.Clear();
        file.SetDataDict(HerdDict());
        return modNational::BuildHerdLookupFile(file, national);
    }

    // Returns the CollectionKey of every line of one event of the last built file, in line order.
    QStringList Keys(const char *event) const
    {
        QStringList keys;
        for (const auto &line : *file.DataEvents()->Item(QLatin1String(event))->DataLines())
            keys << line->CollectionKey;
        return keys;
    }

    // Holds the last built lookup file, which Keys and ValueText read.
    clsAdisDataFile file;
};

TEST_F(LookupStatementTest, StatementsOfBothDialects)
{
    // The small dictionary's empty list for collection 6 and its table of code 5 add no condition
    // to the statements below.
    const auto conditions = Build(*SmallNationalDict());

    // The hide statement takes no conditions. It covers the same six collections whatever the
    // dictionary holds.
    EXPECT_EQ(HerdSqlDialect::HideLookupsStatement(),
              QStringLiteral("UPDATE Text_Lookup SET ItemOrder = -1 WHERE CollectionID IN (6, 14, 73, 75, 78, 79)"));
    // One OR group is made per non-empty table, in collection order. Collection 75 gets one group
    // per group table, matched on the last non-blank character of ItemName. The codes are quoted
    // as text and keep the table's order, for example '32', '1'.
    EXPECT_EQ(SqlDialect(HerdEngine::SqlServer).ShowLookupsStatement(conditions),
              QStringLiteral("UPDATE Text_Lookup SET ItemOrder = 0 WHERE "
                             "(CollectionID = 14 AND ItemCode IN ('1', '2')) OR "
                             "(CollectionID = 73 AND ItemCode IN ('3')) OR "
                             "(CollectionID = 75 AND RIGHT(RTRIM(ItemName), 1) = '6' AND ItemCode IN ('32', '1')) OR "
                             "(CollectionID = 75 AND RIGHT(RTRIM(ItemName), 1) = '7' AND ItemCode IN ('32')) OR "
                             "(CollectionID = 78 AND ItemCode IN ('2', '22')) OR "
                             "(CollectionID = 79 AND ItemCode IN ('1'))"));
    // The SQLite statement differs only in matching the group with substr(rtrim(ItemName), -1)
    // instead of RIGHT(RTRIM(ItemName), 1).
    EXPECT_EQ(SqlDialect(HerdEngine::SQLite).ShowLookupsStatement(conditions),
              QStringLiteral("UPDATE Text_Lookup SET ItemOrder = 0 WHERE "
                             "(CollectionID = 14 AND ItemCode IN ('1', '2')) OR "
                             "(CollectionID = 73 AND ItemCode IN ('3')) OR "
                             "(CollectionID = 75 AND substr(rtrim(ItemName), -1) = '6' AND ItemCode IN ('32', '1')) OR "
                             "(CollectionID = 75 AND substr(rtrim(ItemName), -1) = '7' AND ItemCode IN ('32')) OR "
                             "(CollectionID = 78 AND ItemCode IN ('2', '22')) OR "
                             "(CollectionID = 79 AND ItemCode IN ('1'))"));

    // Every list empty: nothing to show, no statement.
    auto empty = std::make_shared<clsAdisDataDict>();
    // This dictionary has no group tables and no table of code 5. The build still succeeds, and
    // with every list empty the statement is an empty QString.
    for (const char *key : {"050082", "050052", "050322", "050305", "050308"})
        empty->CodeSets()->AddItem(QLatin1String(key), Table({}));
    EXPECT_EQ(SqlDialect(HerdEngine::SqlServer).ShowLookupsStatement(Build(*empty)), QString());
}

TEST_F(LookupStatementTest, FileCarriesTheCodeTablesOfEitherEdition)
{
    // LookupShortText is a global setting that chooses which text the lookup lines carry. It is
    // set back to false below so later tests see the default.
    modCommon::LinkSettings.LookupShortText = true;
    Build(*SmallNationalDict());
    QStringList events;
    for (const auto &event : *file.DataEvents())
        events << event->CollectionKey;
    // The events come in this fixed order whatever the dictionary holds.
    EXPECT_EQ(events, (QStringList{"390055", "303078", "303079", "303080", "303081", "303082", "303083", "303084",
                                   "303087", "303093"}));
    EXPECT_EQ(Keys("390055"), QStringList{"2"});
    // The key "Null" is the text of a line whose key value is null.
    EXPECT_EQ(Keys("303078"), QStringList{"Null"});
    // This event has no lines in this dictionary.
    EXPECT_EQ(Keys("303083"), QStringList{});
    // One line per code of each group table; a code in two groups gives two lines.
    EXPECT_EQ(Keys("303084"), (QStringList{"6#32", "6#1", "7#32"}));
    // Code 5 is held only by table 050186, and it still gets a line for group 8, which has no
    // table of its own.
    EXPECT_EQ(Keys("303093"), (QStringList{"6#5", "7#5", "8#5"}));
    // Code 2 of the calving ease codes carries the short text "S2" while LookupShortText is true.
    EXPECT_EQ(ValueText(file, HerdEvent::CalvingEaseCodes, QStringLiteral("2"), HerdDD::CalvingEaseCodeItems[1]),
              QStringLiteral("S2"));
    modCommon::LinkSettings.LookupShortText = false;
    // The file is rebuilt because the text is chosen when the lines are made, not when they are
    // read.
    Build(*SmallNationalDict());
    EXPECT_EQ(ValueText(file, HerdEvent::CalvingEaseCodes, QStringLiteral("2"), HerdDD::CalvingEaseCodeItems[1]),
              QStringLiteral("Long 2"));

    // The older edition: three lines per culling code, and the plain condition for collection 75.
    const auto older = NationalDict(QStringLiteral("SORVO19 "));
    const auto conditions = Build(*older);
    // The expected line count is derived from the real older dictionary rather than written as a
    // fixed number.
    const int codes = older->CodeSets()->Item(QStringLiteral("050185"))->Count();
    EXPECT_EQ(Keys("303084").size(), 3 * codes);
    const QString statement = SqlDialect(HerdEngine::SqlServer).ShowLookupsStatement(conditions);
    // Without group tables, collection 75 gets a single condition with no name test.
    EXPECT_TRUE(statement.contains(QStringLiteral("(CollectionID = 75 AND ItemCode IN ('"))) << statement.toStdString();
    EXPECT_FALSE(statement.contains(QStringLiteral("RIGHT")));
    // Unlike the small dictionary, the older one has codes for collection 6, so its group leads
    // the statement.
    EXPECT_TRUE(
        statement.startsWith(QStringLiteral("UPDATE Text_Lookup SET ItemOrder = 0 WHERE (CollectionID = 6 AND ")));
}

TEST_F(LookupStatementTest, DictionaryWithoutATableIsReportedOnceAndLeavesTheListsAlone)
{
    // The lookup entry starts with ItemOrder 0, so a hide that ran would show up as -1 at the end.
    const QString herd = CreateSqliteHerd({"INSERT INTO Text_Lookup VALUES (6, '1', 'a', 0)"});
    modCommon::HerdDataDict = HerdDict();
    modCommon::NationalDataDict = SmallNationalDict();
    // Removing 050052 leaves the national dictionary without one of the tables the initialisation
    // needs.
    modCommon::NationalDataDict->CodeSets()->Remove(QStringLiteral("050052"));

    // InitializeHerdLookups reads the herd and national dictionaries from these globals, and fails
    // here.
    EXPECT_FALSE(modNational::InitializeHerdLookups());

    // Exactly one message box appears, so the missing table is reported once.
    ASSERT_EQ(ui->boxes.size(), 1u);
    EXPECT_EQ(ui->boxes[0].text, QStringLiteral("9 The national data dictionary has no code table 050052"));
    EXPECT_EQ(ui->boxes[0].icon, MsgIcon::Critical);
    // The same text also goes to the log.
    EXPECT_TRUE(LogLines().contains(ui->boxes[0].text));
    EXPECT_EQ(ui->status, QString());
    // ItemOrder is still 0, so neither the hide nor the show statement reached the herd.
    EXPECT_EQ(QueryValue(herd, QStringLiteral("SELECT ItemOrder FROM Text_Lookup")).toInt(), 0);
    // The globals are reset so that later tests do not see these dictionaries.
    modCommon::HerdDataDict.reset();
    modCommon::NationalDataDict.reset();
}

// SQL Server's RIGHT(text, n) for SQLite, so that the SQL Server statement runs here. SQLite
// reads RIGHT as the join keyword, so the test gives the function another name and calls it by
// that name in the statement; everything else of the statement runs as written.
void SqlRight(sqlite3_context *context, int, sqlite3_value **arguments)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_value_text(arguments[0])));
    // QString::right returns the whole text when n is longer than the text. For example,
    // 'Slaughter 6' with n = 1 gives "6".
    const QByteArray right = text.right(sqlite3_value_int(arguments[1])).toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, because the QByteArray that owns them is
    // destroyed when the function returns.
    sqlite3_result_text(context, right.constData(), int(right.size()), SQLITE_TRANSIENT);
}

TEST_F(LookupStatementTest, BothDialectsShowTheSameEntriesOnSqlite)
{
    const auto newer = NationalDict(QStringLiteral("SORVO22 "));
    const auto conditions = Build(*newer);
    // The connection gets its own name, so it stands apart from the fixture's herd connection and
    // can be removed by name at the end.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("dialects"));
    db.setDatabaseName(QStringLiteral(":memory:"));
    ASSERT_TRUE(db.open());
    // The QSQLITE driver's handle is a QVariant holding a sqlite3 pointer. data() points at that
    // pointer, so it is dereferenced once to get the sqlite3 handle.
    auto *handle = *static_cast<sqlite3 *const *>(db.driver()->handle().data());
    // The function is registered with two arguments under the name that the replace below puts
    // into the SQL Server statement.
    ASSERT_EQ(sqlite3_create_function(handle, "sqlserver_right", 2, SQLITE_UTF8, nullptr, SqlRight, nullptr, nullptr),
              SQLITE_OK);
    QSqlQuery query(db);
    ASSERT_TRUE(query.exec(QStringLiteral(
        "CREATE TABLE Text_Lookup (CollectionID INTEGER, ItemCode TEXT, ItemName TEXT, ItemOrder INTEGER)")));
    // Entries of the six collections (collection 75 by group, one name with trailing blanks),
    // entries the tables do not name, and one of another collection.
    ASSERT_TRUE(query.exec(
        QStringLiteral("INSERT INTO Text_Lookup VALUES (6, '1', 'a', 5), (6, '999', 'own', 5), (14, '1', 'b', 5), "
                       "(73, '1', 'c', 5), (78, '2', 'd', 5), (79, '1', 'e', 5), (75, '32', 'Slaughter 6', 5), "
                       "(75, '32', 'Slaughter 7  ', 5), (75, '32', 'Slaughter', 5), (75, '51', 'Died 8', 5), "
                       "(75, '999', 'Own 6', 5), (12, '1', 'other', 5)")));

    // Each run hides the six collections and then shows the entries named by the conditions. It
    // reads every ItemOrder in insertion order and then sets all rows back to 5, so the second run
    // starts from the same table.
    auto run = [&](const QString &show) {
        EXPECT_TRUE(query.exec(HerdSqlDialect::HideLookupsStatement()));
        EXPECT_TRUE(query.exec(show)) << query.lastError().text().toStdString();
        QStringList orders;
        // ORDER BY rowid returns the rows in the order of the INSERT above, which the expected
        // list follows.
        EXPECT_TRUE(query.exec(QStringLiteral("SELECT ItemOrder FROM Text_Lookup ORDER BY rowid")));
        while (query.next())
            orders << query.value(0).toString();
        EXPECT_TRUE(query.exec(QStringLiteral("UPDATE Text_Lookup SET ItemOrder = 5")));
        return orders;
    };
    // Only "RIGHT(" is replaced, so RTRIM in the same condition stays as it is.
    const QStringList sqlServer = run(SqlDialect(HerdEngine::SqlServer)
                                          .ShowLookupsStatement(conditions)
                                          .replace(QStringLiteral("RIGHT("), QStringLiteral("sqlserver_right(")));
    const QStringList sqlite = run(SqlDialect(HerdEngine::SQLite).ShowLookupsStatement(conditions));

    EXPECT_EQ(sqlServer, sqlite);
    // Expects "0" when the national table holds the code and "-1" when the hide left the row
    // hidden.
    auto shown = [&](const char *table, const char *code) {
        return newer->CodeSets()->Item(QLatin1String(table))->Exists(QLatin1String(code)) ? QStringLiteral("0")
                                                                                          : QStringLiteral("-1");
    };
    // Walking the rows: row 2 (code 999) stays hidden. 'Slaughter 7  ' matches group 7 once its
    // trailing blanks are trimmed. 'Slaughter' ends in "r" and matches no group, so it stays at
    // -1. 'Own 6' has a code that table 050185-6 does not name. The collection-12 row keeps 5
    // because the hide statement leaves collection 12 alone.
    EXPECT_EQ(sqlite, (QStringList{shown("050082", "1"), "-1", shown("050052", "1"), shown("050322", "1"),
                                   shown("050305", "2"), shown("050308", "1"), shown("050185-6", "32"),
                                   shown("050185-7", "32"), "-1", shown("050185-8", "51"), "-1", "5"}));
    // At least one row is shown, so the equal lists cannot both be only the hidden value.
    EXPECT_TRUE(sqlite.contains(QStringLiteral("0")));
    // The query and the database handle are released before removeDatabase, because Qt warns when
    // a connection that is still in use is removed.
    query = QSqlQuery();
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("dialects"));
}

}  // namespace
