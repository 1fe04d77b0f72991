// The herd database connection: connection string from the installation settings, the login
// with its silent fallback, the shared connection's life cycle, single statements and their
// failure reports, and the SQLite stand-in chosen by the "Engine" setting.
#include <QFileInfo>

#include "tests/national/HerdDatabaseTestSupport.h"

using namespace modNational;

namespace {

// A scripted server: refuses the connection texts that carry a refused password, opens an
// in-memory SQLite database for the others, and records what it was given.
struct ScriptedServer {
    // Each entry is matched against the braced "PWD={...};" part of a connection text, so a
    // refused password makes the opener throw login error 18456 instead of opening a database.
    QStringList refusedPasswords;
    // Every call appends its text before the password check, so refused attempts are counted too;
    // the tests read the count as the number of open attempts, e.g. 2 for a refused first password
    // followed by the fallback.
    QStringList connectionTexts;

    HerdDatabaseOpener Opener()
    {
        // The lambda captures this, so the server must outlive the installed opener; the fixture's
        // TearDown replaces the opener with an empty one before the test object and its server are
        // destroyed.
        return [this](HerdEngine, const QString &connectionText, const QString &connectionName) {
            connectionTexts << connectionText;
            for (const QString &password : refusedPasswords)
                if (connectionText.contains(QStringLiteral("PWD={") + password + QStringLiteral("};")))
                    throw OrvexError(18456, QStringLiteral("Login failed for user 'sa'."));
            // Registered under the name the tested code passes, and in memory, so each successful
            // open starts with a new, empty database; a table made on one connection is gone after
            // a reopen.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
            db.setDatabaseName(QStringLiteral(":memory:"));
            db.open();
            return db;
        };
    }
};

class HerdConnectionTest : public HerdDatabaseFixture {
protected:
    void SetUp() override
    {
        // Runs first because it installs the registry and UI that SetSetting and the tested code
        // use.
        HerdDatabaseFixture::SetUp();
        SetSetting(QStringLiteral("Password"), QStringLiteral("firstpass"));
        SetSetting(QStringLiteral("FallbackPassword"), QStringLiteral("Second#123"));
        // Installed after the settings; until a test changes refusedPasswords, both passwords are
        // accepted and the first one opens.
        SetHerdDatabaseOpener(server.Opener());
    }
    ScriptedServer server;
};

}  // namespace

// Each case reads only its own settings: the machine registry file is named after the case, so
// values from earlier cases do not carry over.
TEST_F(HerdDatabaseFixture, ConnectionStringFollowsTheInstallationSettings)
{
    struct Case {
        const char *name;
        QList<QPair<QString, QString>> settings;
        QString expected;
    };
    // The user name and the password passed in come last in every expected text.
    const QString tail = QStringLiteral("UID={sa};PWD={pw};");
    // The cases show that DatabaseName and ServerName are used only when ProviderName and
    // DatabaseName are both set, whatever the provider's value; otherwise the defaults TESSAB and
    // "." apply, and an unset ServerName still gives ".".
    const QList<Case> cases = {
        {"no settings key", {}, "DRIVER={FreeTDS};DATABASE={TESSAB};SERVER={.};" + tail},
        {"provider and server without database",
         {{"ProviderName", "x"}, {"ServerName", "herdhost"}},
         "DRIVER={FreeTDS};DATABASE={TESSAB};SERVER={.};" + tail},
        {"database without provider",
         {{"DatabaseName", "HERD"}},
         "DRIVER={FreeTDS};DATABASE={TESSAB};SERVER={.};" + tail},
        {"all three, any provider",
         {{"ProviderName", "Whatever"}, {"DatabaseName", "HERD"}, {"ServerName", "host\\SQL"}},
         "DRIVER={FreeTDS};DATABASE={HERD};SERVER={host\\SQL};" + tail},
        {"server missing",
         {{"ProviderName", "x"}, {"DatabaseName", "HERD"}},
         "DRIVER={FreeTDS};DATABASE={HERD};SERVER={.};" + tail},
        {"empty values used unchanged",
         {{"ProviderName", ""}, {"DatabaseName", ""}, {"ServerName", ""}},
         "DRIVER={FreeTDS};DATABASE={};SERVER={};" + tail},
        {"ODBC driver setting",
         {{"OdbcDriver", "ODBC Driver 18 for SQL Server"}},
         "DRIVER={ODBC Driver 18 for SQL Server};DATABASE={TESSAB};SERVER={.};" + tail},
        // FreeTDS reads a braced value up to a "}" before ";" and keeps "}}" as it stands; other
        // drivers take "}}" for one "}". Either way no value can add an option.
        {"values cannot add options",
         {{"ProviderName", "x"}, {"DatabaseName", "a;UID=evil"}, {"ServerName", "b}PWD=x;{}"}},
         "DRIVER={FreeTDS};DATABASE={a;UID=evil};SERVER={b}PWD=x;{}};" + tail},
        {"other drivers double a closing brace",
         {{"OdbcDriver", "ODBC Driver 18 for SQL Server"},
          {"ProviderName", "x"},
          {"DatabaseName", "a}b"},
          {"ServerName", "b};PWD=x;{"}},
         "DRIVER={ODBC Driver 18 for SQL Server};DATABASE={a}}b};SERVER={b}};PWD=x;{};" + tail},
        {"FreeTDS cannot take a closing brace before a semicolon",
         {{"ProviderName", "x"}, {"DatabaseName", "HERD"}, {"ServerName", "b};UID={evil"}},
         QString()},
    };
    for (const Case &c : cases) {
        SetRegistry(std::make_shared<FileRegistryStore>(dir.filePath(QStringLiteral("m-%1.reg").arg(c.name)),
                                                        dir.filePath(QStringLiteral("u.reg"))));
        for (const auto &setting : c.settings)
            SetSetting(setting.first, setting.second);
        // An empty expected text marks a case where building must throw InvalidArgument naming the
        // "ServerName" setting.
        if (c.expected.isEmpty()) {
            try {
                // "b};UID={evil" holds "};", which FreeTDS would read as the end of the value, so
                // under FreeTDS the value is refused instead of quoted.
                BuildConnectionString(QStringLiteral("pw"));
                ADD_FAILURE() << c.name;
            } catch (const OrvexError &e) {
                EXPECT_EQ(e.number(), ErrorNumber::InvalidArgument) << c.name;
                EXPECT_TRUE(e.description().contains(QStringLiteral("\"ServerName\""))) << c.name;
            }
            // Skips the equality check, which has no expected text for this case.
            continue;
        }
        EXPECT_EQ(BuildConnectionString(QStringLiteral("pw")), c.expected) << c.name;
    }
    // Even the refused server name shows no message box: the error is thrown to the caller, not
    // reported.
    EXPECT_TRUE(ui->boxes.empty());
}

// A refused first password leads to a second attempt with the fallback password; the refusal
// leaves no message box, no log line and no wait cursor.
TEST_F(HerdConnectionTest, RefusedFirstPasswordFallsBackSilently)
{
    server.refusedPasswords = {QStringLiteral("firstpass")};
    const auto connection = OpenHerdDatabase();
    ASSERT_NE(connection, nullptr);
    EXPECT_TRUE(connection->Database().isOpen());
    // Exactly two attempts, in this order: the configured password first, then the fallback.
    ASSERT_EQ(server.connectionTexts.size(), 2);
    EXPECT_TRUE(server.connectionTexts[0].endsWith(QStringLiteral("PWD={firstpass};")));
    EXPECT_TRUE(server.connectionTexts[1].endsWith(QStringLiteral("PWD={Second#123};")));
    EXPECT_TRUE(ui->boxes.empty());
    EXPECT_TRUE(LogLines().isEmpty());
    EXPECT_FALSE(ui->waitCursor);
}

// When both passwords are refused, the open returns null and reports the last error once, as
// "number description", in a box and in the log; neither password appears in the text.
TEST_F(HerdConnectionTest, BothPasswordsRefusedReportsOnceWithoutSecrets)
{
    server.refusedPasswords = {QStringLiteral("firstpass"), QStringLiteral("Second#123")};
    EXPECT_EQ(OpenHerdDatabase(), nullptr);
    ASSERT_EQ(ui->boxes.size(), 1u);
    EXPECT_EQ(ui->boxes[0].text, QStringLiteral("18456 Login failed for user 'sa'."));
    EXPECT_EQ(ui->boxes[0].icon, MsgIcon::Critical);
    EXPECT_EQ(ui->boxes[0].title, QStringLiteral("Orvex Deru DO"));
    EXPECT_EQ(LogLines(), QStringList{ui->boxes[0].text});
    EXPECT_FALSE(ui->waitCursor);
}

// Statements share one open connection, and each executed statement is logged as it stands; once
// CloseHerdConnection clears the shared pointer, the next statement opens a new connection.
TEST_F(HerdConnectionTest, SharedConnectionOpensOnceUntilItsOwnerClosesIt)
{
    EXPECT_TRUE(ExecuteSql(QStringLiteral("CREATE TABLE t (a INTEGER)")));
    EXPECT_TRUE(ExecuteSql(QStringLiteral("INSERT INTO t VALUES (1)")));
    EXPECT_EQ(server.connectionTexts.size(), 1);
    // Log lines come in the order the statements ran.
    EXPECT_EQ(LogLines(), (QStringList{"CREATE TABLE t (a INTEGER)", "INSERT INTO t VALUES (1)"}));
    ASSERT_NE(HerdConnection, nullptr);

    CloseHerdConnection();
    EXPECT_EQ(HerdConnection, nullptr);
    EXPECT_TRUE(ExecuteSql(QStringLiteral("SELECT 1")));
    EXPECT_EQ(server.connectionTexts.size(), 2);
    EXPECT_TRUE(ui->boxes.empty());
    EXPECT_FALSE(ui->waitCursor);
}

// A statement that fails returns false and shows one box starting with the error number and
// holding the SQLite message; the same text is the last log line, and the shared connection object
// stays the same.
TEST_F(HerdConnectionTest, FailedStatementIsReportedAndKeepsTheConnection)
{
    ASSERT_TRUE(ExecuteSql(QStringLiteral("SELECT 1")));
    const auto before = HerdConnection;
    EXPECT_FALSE(ExecuteSql(QStringLiteral("UPDATE NoSuchTable SET a = 1")));
    ASSERT_EQ(ui->boxes.size(), 1u);
    EXPECT_TRUE(ui->boxes[0].text.contains(QStringLiteral("no such table: NoSuchTable")))
        << ui->boxes[0].text.toStdString();
    EXPECT_TRUE(ui->boxes[0].text.at(0).isDigit());  // "number description"
    EXPECT_EQ(LogLines().last(), ui->boxes[0].text);
    EXPECT_EQ(HerdConnection, before);
    EXPECT_FALSE(ui->waitCursor);
}

// With no connection, the statement first reports the login failure and then its own failure,
// numbered 3709, and leaves HerdConnection null.
TEST_F(HerdConnectionTest, StatementWithoutConnectionFailsAfterTheOpenFailure)
{
    server.refusedPasswords = {QStringLiteral("firstpass"), QStringLiteral("Second#123")};
    EXPECT_FALSE(ExecuteSql(QStringLiteral("SELECT 1")));
    ASSERT_EQ(ui->boxes.size(), 2u);
    EXPECT_EQ(ui->boxes[0].text, QStringLiteral("18456 Login failed for user 'sa'."));
    EXPECT_TRUE(ui->boxes[1].text.startsWith(QStringLiteral("3709 ")));
    EXPECT_EQ(HerdConnection, nullptr);

    // The next statement tries to open again.
    server.refusedPasswords.clear();
    EXPECT_TRUE(ExecuteSql(QStringLiteral("SELECT 1")));
    // Three attempts: the two refused ones from the first statement and the one that succeeds for
    // the second.
    EXPECT_EQ(server.connectionTexts.size(), 3);
}

TEST_F(HerdDatabaseFixture, SqliteStandInIsChosenByTheEngineSetting)
{
    // The first row has trailing blanks, so its last non-blank character is "6"; "Slaughter 7"
    // ends in "7" and the CollectionID 14 row is outside the WHERE clause, which leaves only the
    // first row changed.
    const QString path = CreateSqliteHerd({"INSERT INTO Text_Lookup VALUES (75, '2', 'Slaughter 6  ', 0), "
                                           "(75, '2', 'Slaughter 7', 0), (14, '3', 'Easy', 0)"});
    EXPECT_EQ(ReadHerdEngine(), HerdEngine::SQLite);
    // The dialect's last-character expression as the lookup initialisation uses it.
    const QString last = SqlDialect(HerdEngine::SQLite).LastNonBlankCharacter(QStringLiteral("ItemName"));
    // ExecuteSql opens the file named by DatabaseName, because CreateSqliteHerd set Engine to
    // SQLite.
    ASSERT_TRUE(ExecuteSql(QStringLiteral("UPDATE Text_Lookup SET ItemOrder = -1 WHERE CollectionID = 75 AND ") + last
                           + QStringLiteral(" = '6'")));
    // Read through a separate connection to the file, so this checks that the update reached the
    // database file.
    EXPECT_EQ(QueryValue(path, QStringLiteral("SELECT group_concat(ItemOrder) FROM Text_Lookup")).toString(),
              QStringLiteral("-1,0,0"));
    EXPECT_EQ(HerdConnection->Dialect().Engine(), HerdEngine::SQLite);
    EXPECT_TRUE(ui->boxes.empty());
}

// A missing SQLite file is reported as error 53 with its path, and the file is left absent;
// opening a SQLite file normally creates it, so the test checks both.
TEST_F(HerdDatabaseFixture, MissingSqliteFileIsReportedAndNotCreated)
{
    const QString path = dir.filePath(QStringLiteral("missing.db"));
    SetSetting(QStringLiteral("Engine"), QStringLiteral("SQLite"));
    SetSetting(QStringLiteral("DatabaseName"), path);
    EXPECT_EQ(OpenHerdDatabase(), nullptr);
    ASSERT_EQ(ui->boxes.size(), 1u);
    EXPECT_EQ(ui->boxes[0].text, QStringLiteral("53 File not found: ") + path);
    EXPECT_FALSE(QFileInfo::exists(path));
}

// Only the exact text "SQLite" picks SQLite; a missing setting or another spelling such as
// "sqlite" means SQL Server.
TEST_F(HerdDatabaseFixture, AnyOtherEngineValueMeansSqlServer)
{
    EXPECT_EQ(ReadHerdEngine(), HerdEngine::SqlServer);
    SetSetting(QStringLiteral("Engine"), QStringLiteral("sqlite"));
    EXPECT_EQ(ReadHerdEngine(), HerdEngine::SqlServer);
    SetSetting(QStringLiteral("Engine"), QStringLiteral("SQLite"));
    EXPECT_EQ(ReadHerdEngine(), HerdEngine::SQLite);
}

// The SQLite form of this expression is checked through its use in
// SqliteStandInIsChosenByTheEngineSetting.
TEST(HerdDialect, LastNonBlankCharacterPerDialect)
{
    EXPECT_EQ(SqlDialect(HerdEngine::SqlServer).LastNonBlankCharacter(QStringLiteral("ItemName")),
              QStringLiteral("RIGHT(RTRIM(ItemName), 1)"));
}
