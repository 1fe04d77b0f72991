// The interactive functions (Initialize, Check, Send ADIS data, Add animals) called as the main
// window calls them, without a window: the stand-in herd system's real ISO application (herd-iso)
// works on a SQLite herd database of the test's own, reached through a registry of the test's own.
// Files written are compared with fixtures under tests/e2e/data/interactive/, the clock fixed;
// ORVEX_UPDATE_FIXTURES=1 writes them anew after a deliberate change.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <tuple>

#include "adis/Adis.h"
#include "tests/e2e/E2eSupport.h"
#include "herdlink/HerdDataDict.h"
#include "national/HerdDatabase.h"
#include "herdsim/HerdSimDatabase.h"
#include "national/InteractiveFunctions.h"
#include "national/NationalDataDict.h"
#include "national/NationalNumbers.h"
#include "common/RegistryStore.h"
#include "herdlink/TarvoCom.h"
#include "common/TextFile.h"
#include "common/UiServices.h"
#include "common/modCommon.h"

namespace {

const QString kIsoKey = QStringLiteral("Software\\Kavrel\\Gardlo\\ISO");

// Compares with the fixture, or writes it when ORVEX_UPDATE_FIXTURES is set.
void ExpectFixture(const QByteArray &actual, const QString &name)
{
    // The fixture folder comes from the ORVEX_TEST_DATA_DIR build macro. This means fixtures are
    // read from and written to the source tree, not the temporary program folder.
    const QString path = QStringLiteral(ORVEX_TEST_DATA_DIR "/interactive/") + name;
    // In update mode the fixture is rewritten (through WithDatePlaceholder) and the function
    // returns without comparing. That run therefore passes whatever the output is, so check the
    // new files before keeping them.
    if (qEnvironmentVariableIsSet("ORVEX_UPDATE_FIXTURES")) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(WithDatePlaceholder(actual));
        return;
    }
    // The stored fixture goes through WithGeneralDate before the comparison. ReadAll returns empty
    // bytes for a missing fixture, so a missing file fails against any non-empty output. Comparing
    // as std::string gives a readable gtest diff.
    EXPECT_EQ(actual.toStdString(), WithGeneralDate(ReadAll(path)).toStdString()) << name.toStdString();
}

using LookupKey = std::tuple<int, QString, int>;  // collection, code, group
using LookupOrders = std::map<LookupKey, int>;

// Base fixture. Each test gets its own temporary program folder, folder registry, SQLite herd
// database and recording UI. SetUp installs these as process-wide globals (modCommon, Registry,
// Ui) and TearDown resets every one, so no test sees another test's settings, dictionaries or
// connection.
class InteractiveTest : public ::testing::Test {
protected:
    // Order matters here. The folder registry must be in place before UseStandInHerd writes the
    // database and ISO settings into it. The schema must exist before any derived fixture inserts
    // rows.
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        // app_ ends with a separator because every helper appends bare file names to it, e.g. app_
        // + "herd.db".
        app_ = dir_.path() + QLatin1Char('/');
        // herd-iso, a child process, finds the same registry through the environment.
        UseFolderRegistry(app_);
        UseStandInHerd(HerdFile(), QStringLiteral(HERD_ISO_EXE));
        // With no statements, Exec only opens the database, creates its schema and closes it.
        // herd.db then exists with empty tables.
        Exec({});  // the schema

        // The recording UI keeps every message box and status text. Tests read them from ui_
        // instead of any window appearing.
        ui_ = std::make_shared<RecordingUiServices>();
        SetUi(ui_);
        modCommon::SetAppFolder(dir_.path());
        modCommon::SetAppName(QStringLiteral("OrvexLink"));
        // Opening for writing creates the file empty. Tests later search it for messages the
        // functions log, such as the trigger text "showing refused".
        QFile log(app_ + QStringLiteral("OrvexLink.log"));  // the program log is written when it exists
        ASSERT_TRUE(log.open(QIODevice::WriteOnly));

        // Herd dictionary of edition DD20071 and national dictionary of the newer edition SORVO22.
        // A test may switch the national edition later through UseEdition.
        modCommon::HerdDataDict = std::make_shared<clsAdisDataDict>();
        modTarvoCom::BuildHerdDataDict(*modCommon::HerdDataDict, QStringLiteral("DD20071"));
        UseEdition(QStringLiteral("SORVO22 "));
        modCommon::HerdAnswerFile = std::make_shared<clsAdisDataFile>();
        modCommon::NationalDataFile = std::make_shared<clsAdisDataFile>();
        modCommon::LogTexts.clear();
        // Settings start from their defaults each time, so options set by one test
        // (LookupShortText, AddCows and so on) never carry into the next.
        modCommon::LinkSettings = DeruDottings();
        modCommon::LinkSettings.HerdNo = QStringLiteral("5-1234");
    }

    // Undoes SetUp. The herd connection is closed first, while the registry and globals it was
    // opened with are still set.
    void TearDown() override
    {
        modNational::CloseHerdConnection();
        modCommon::HerdDataDict.reset();
        modCommon::NationalDataDict.reset();
        modCommon::HerdAnswerFile.reset();
        modCommon::NationalDataFile.reset();
        modCommon::LogTexts.clear();
        modCommon::LinkSettings = DeruDottings();
        SetUi(nullptr);
        SetRegistry(nullptr);
        modCommon::SetAppFolder(QString());
        modCommon::SetAppName(QString());
        // UseFolderRegistry exported this variable for child processes. Leaving it would point
        // later programs at a deleted folder.
        qunsetenv("ORVEX_REGISTRY_DIR");
    }

    QString HerdFile() const { return app_ + QStringLiteral("herd.db"); }
    // The in-file the functions hand to the ISO application. Tests compare it with fixtures or
    // with the file that was sent.
    QString InFile() const { return app_ + QStringLiteral("~isoin.dat"); }
    // The link log. Tests check whether it exists at all, as well as what it contains.
    QString LinkLog() const { return app_ + QStringLiteral("~link.log"); }

    void SetMachineValue(const QString &key, const QString &name, const QString &text)
    {
        ASSERT_TRUE(Registry().SetValue(RegRoot::LocalMachine, key, name, RegStringValue(text)));
    }

    // Replaces the global national dictionary. Every function called afterwards reads code tables
    // and events of this edition.
    void UseEdition(const QString &edition)
    {
        modCommon::NationalDataDict = std::make_shared<clsAdisDataDict>();
        ASSERT_TRUE(modNational::BuildNationalDataDict(*modCommon::NationalDataDict, edition));
    }

    // Runs statements on the herd database (creating its schema first when needed).
    void Exec(const QStringList &statements)
    {
        {
            // The inner scope destroys the database handle and query before CloseDatabase releases
            // the named connection, so no handle outlives it.
            QSqlDatabase db;
            QString error;
            // The connection names "test-setup" and "test-query" are the test's own. They stay
            // apart from whatever connection the functions under test open.
            ASSERT_TRUE(HerdSim::OpenDatabase(HerdFile(), QStringLiteral("test-setup"), db, &error));
            // The schema is created on every call. The ASSERT in the loop stops at the first
            // failing statement, and the statements after it are not run.
            ASSERT_TRUE(HerdSim::CreateSchema(db, &error)) << error.toStdString();
            QSqlQuery query(db);
            for (const QString &statement : statements)
                ASSERT_TRUE(query.exec(statement))
                    << statement.toStdString() << ": " << query.lastError().text().toStdString();
        }
        HerdSim::CloseDatabase(QStringLiteral("test-setup"));
    }

    // Rows of a query, each row's columns joined by "|".
    QStringList Rows(const QString &sql)
    {
        // Same scoped open and close as Exec, but on the "test-query" connection. EXPECT is used
        // so a failing query yields an empty list rather than ending the test.
        QStringList rows;
        {
            QSqlDatabase db;
            QString error;
            EXPECT_TRUE(HerdSim::OpenDatabase(HerdFile(), QStringLiteral("test-query"), db, &error));
            QSqlQuery query(db);
            EXPECT_TRUE(query.exec(sql)) << sql.toStdString();
            while (query.next()) {
                QStringList columns;
                // A null column becomes the text NULL, e.g. "3|SE-123456-0003|21|1|NULL|10". A
                // stored string NULL would read the same.
                for (int i = 0; i < query.record().count(); ++i)
                    columns << (query.isNull(i) ? QStringLiteral("NULL") : query.value(i).toString());
                rows << columns.join(QLatin1Char('|'));
            }
        }
        HerdSim::CloseDatabase(QStringLiteral("test-query"));
        return rows;
    }

    // Maps (CollectionID, ItemCode, ItemKind) to ItemOrder. The where text is appended to the SQL
    // unchanged. For example, the row "75|902|6|0" splits on "|" into the key {75, "902", 6} with
    // order 0. ItemKind holds the group: 6, 7 or 8 for collection 75, and 0 elsewhere.
    LookupOrders LookupState(const QString &where)
    {
        LookupOrders orders;
        for (const QString &row :
             Rows(QStringLiteral("SELECT CollectionID, ItemCode, ItemKind, ItemOrder FROM Text_Lookup WHERE ")
                  + where)) {
            const QStringList c = row.split(QLatin1Char('|'));
            orders[{c[0].toInt(), c[1], c[2].toInt()}] = c[3].toInt();
        }
        return orders;
    }

    // The entries that the current national dictionary's code tables name, as the herd system
    // stores them: per collection the codes of its table; for collection 75 per group 6, 7 and 8.
    std::set<LookupKey> NationalEntries(const clsAdisDataDict &dict)
    {
        // Collection number paired with the national code table that feeds it. Each code of that
        // table gives a key with group 0.
        std::set<LookupKey> entries;
        const std::map<int, const char *> plain{
            {6, "050082"}, {14, "050052"}, {73, "050322"}, {78, "050305"}, {79, "050308"}};
        for (const auto &[collection, table] : plain)
            for (const auto &code : *dict.CodeSets()->Item(QLatin1String(table)))
                entries.insert({collection, QString::number(code->Code()), 0});
        // For collection 75 each group reads its own table "050185-<group>" when the dictionary
        // has one. Otherwise it falls back to the shared "050185" table, so the key set is the
        // same for an edition with or without split tables.
        for (int group : {6, 7, 8}) {
            const auto table = dict.CodeSets()->Item(QStringLiteral("050185-%1").arg(group));
            const auto all = dict.CodeSets()->Item(QStringLiteral("050185"));
            for (const auto &code : *(table ? table : all))
                entries.insert({75, QString::number(code->Code()), group});
        }
        return entries;
    }

    // Box texts joined by " / ". An empty string means no box was shown, which many tests assert
    // directly.
    std::string BoxTexts() const
    {
        QStringList texts;
        for (const auto &box : ui_->boxes)
            texts << box.text;
        return texts.join(QStringLiteral(" / ")).toStdString();
    }

    // Declared first, so it is constructed before and destroyed after the folder, the registry
    // objects and the UI recorder.
    FixedClock clock_;
    QTemporaryDir dir_;
    QString app_;
    std::shared_ptr<RecordingUiServices> ui_;
};

// Exactly the collections NationalEntries covers. Collection 5, which the national tables do not
// feed, stays outside it.
const QString kSixCollections = QStringLiteral("CollectionID IN (6, 14, 73, 75, 78, 79)");

// ---- Initialize ----------------------------------------------------------------------------------

class InitializeTest : public InteractiveTest {
protected:
    // ItemOrder 0 marks an entry as shown and -1 as hidden, as the tests below read them. The
    // collection 5 rows start at 7 and -1 so a later change to either is visible.
    void SetUp() override
    {
        InteractiveTest::SetUp();
        // The herd's lists: entries of its own, shown; codes that only the older culling table
        // has; and a list that the national tables do not feed (collection 5).
        Exec({"INSERT INTO Text_Lookup (CollectionID, ItemCode, ItemName, ItemOrder, ItemKind) VALUES "
              "(6, '900', 'Own breed', 0, 0), (14, '901', 'Own calving', 0, 0), "
              "(75, '902', 'Own exit 6', 0, 6), (75, '903', 'Own exit', 0, 0), "
              "(79, '904', 'Own heat', 0, 0), (5, '1', 'Other list', 7, 0), (5, '2', 'Other list 2', -1, 0)"});
    }
};

// The first round uses the older edition and must leave each older code shown. The second round
// uses the newer edition and must leave shown exactly the codes the newer edition names.
TEST_F(InitializeTest, TwoRoundsLeaveExactlyTheNewerEditionsCodesShown)
{
    UseEdition(QStringLiteral("SORVO19 "));
    const std::set<LookupKey> older = NationalEntries(*modCommon::NationalDataDict);
    ASSERT_TRUE(modNational::InitializeHerdLookups());
    for (const LookupKey &key : older)
        EXPECT_EQ(LookupState(kSixCollections)[key], 0) << std::get<0>(key) << " " << std::get<1>(key).toStdString();

    UseEdition(QStringLiteral("SORVO22 "));
    const std::set<LookupKey> newer = NationalEntries(*modCommon::NationalDataDict);
    ASSERT_TRUE(modNational::InitializeHerdLookups());

    const LookupOrders orders = LookupState(kSixCollections);
    int olderOnlyHidden = 0;
    for (const auto &[key, order] : orders) {
        // Every stored key in the six collections, including the herd's own 900–904, ends at 0 if
        // the newer edition names it and -1 otherwise.
        EXPECT_EQ(order, newer.count(key) ? 0 : -1)
            << std::get<0>(key) << " " << std::get<1>(key).toStdString() << " " << std::get<2>(key);
        olderOnlyHidden += older.count(key) && !newer.count(key);
    }
    for (const LookupKey &key : newer)
        EXPECT_TRUE(orders.count(key)) << "not stored: " << std::get<1>(key).toStdString();
    // A count above zero proves the two editions really differ. Without it, the hiding check above
    // could pass without anything having been hidden.
    EXPECT_GT(olderOnlyHidden, 0);  // codes of the older edition alone end hidden
    // A list the national tables do not feed is untouched.
    EXPECT_EQ(Rows(QStringLiteral("SELECT ItemCode, ItemOrder FROM Text_Lookup WHERE CollectionID = 5 ORDER BY 1")),
              (QStringList{"1|7", "2|-1"}));
    // Connection closed, status cleared; no link log.
    EXPECT_EQ(modNational::HerdConnection, nullptr);
    // On success the status ends empty after showing "Sending data ...", no link log is written
    // and no box appears.
    EXPECT_EQ(ui_->status, QString());
    EXPECT_TRUE(ui_->statusHistory.contains(QStringLiteral("Sending data ...")));
    EXPECT_FALSE(QFile::exists(LinkLog()));
    EXPECT_EQ(BoxTexts(), "");
}

// The same initialisation runs twice, with long and then short lookup texts. The in-file differs,
// but the resulting list orders must match exactly.
TEST_F(InitializeTest, ShortTextsChangeTheFileButNotTheOutcome)
{
    ASSERT_TRUE(modNational::InitializeHerdLookups());
    const QByteArray longTexts = ReadAll(InFile());
    const LookupOrders withLong = LookupState(kSixCollections);

    modCommon::LinkSettings.LookupShortText = true;
    ASSERT_TRUE(modNational::InitializeHerdLookups());
    const QByteArray shortTexts = ReadAll(InFile());

    // Masking replaces the per-run folder with {APP}, so any difference left comes from the texts
    // themselves.
    EXPECT_NE(Masked(longTexts, app_), Masked(shortTexts, app_));
    EXPECT_EQ(LookupState(kSixCollections), withLong);
    ExpectFixture(Masked(shortTexts, app_), QStringLiteral("initialize-short-texts.dat"));
}

// The trigger aborts every insert into Text_Lookup, so the herd system's import fails.
TEST_F(InitializeTest, FailedIsoRunLeavesTheListsHiddenAndTheConnectionClosed)
{
    // The herd system refuses the import: its lookup list takes no new entry.
    Exec({"CREATE TRIGGER refuse BEFORE INSERT ON Text_Lookup BEGIN SELECT RAISE(ABORT, 'refused'); END"});

    EXPECT_FALSE(modNational::InitializeHerdLookups());

    // The six collections end hidden. This shows the hide step ran before the import and is not
    // undone when the import fails, while the connection is still closed and the status cleared.
    for (const auto &[key, order] : LookupState(kSixCollections))
        EXPECT_EQ(order, -1) << std::get<1>(key).toStdString();
    EXPECT_EQ(Rows(QStringLiteral("SELECT ItemOrder FROM Text_Lookup WHERE CollectionID = 5 ORDER BY ItemCode")),
              (QStringList{"7", "-1"}));
    EXPECT_EQ(modNational::HerdConnection, nullptr);
    EXPECT_EQ(ui_->status, QString());
}

// This trigger fires only on updates that set ItemOrder to 0. Hiding to -1 and the inserts of the
// import pass, so only the final show step fails.
TEST_F(InitializeTest, FailedSecondStatementIsReportedAndLeavesTheListsHidden)
{
    // The herd system refuses to show entries again: the first statement (hide) and the import
    // pass, the second statement (show) fails.
    Exec({"CREATE TRIGGER refuse_show BEFORE UPDATE OF ItemOrder ON Text_Lookup WHEN NEW.ItemOrder = 0 "
          "BEGIN SELECT RAISE(ABORT, 'showing refused'); END"});

    EXPECT_FALSE(modNational::InitializeHerdLookups());

    // A single critical box carries the database's own error text, and the same text reaches the
    // program log.
    ASSERT_EQ(ui_->boxes.size(), 1u) << BoxTexts();
    EXPECT_EQ(ui_->boxes[0].icon, MsgIcon::Critical);
    EXPECT_TRUE(ui_->boxes[0].text.contains(QStringLiteral("showing refused"))) << BoxTexts();
    EXPECT_TRUE(ReadAll(app_ + QStringLiteral("OrvexLink.log")).contains("showing refused"));
    // The herd's own entries stay hidden (what the herd system did with the imported codes is its
    // own affair); the list the national tables do not feed is untouched.
    const LookupOrders own = LookupState(QStringLiteral("ItemCode IN ('900', '901', '902', '903', '904')"));
    // Five own entries: 900 and 901 in collections 6 and 14, 902 and 903 in collection 75, and 904
    // in collection 79.
    ASSERT_EQ(own.size(), 5u);
    for (const auto &[key, order] : own)
        EXPECT_EQ(order, -1) << std::get<1>(key).toStdString();
    EXPECT_EQ(Rows(QStringLiteral("SELECT ItemOrder FROM Text_Lookup WHERE CollectionID = 5 ORDER BY ItemCode")),
              (QStringList{"7", "-1"}));
    // The import itself ran: the national codes are in the lists.
    EXPECT_GT(LookupState(kSixCollections).size(), 5u);
    // The connection stays open for the next user and the status keeps its text.
    EXPECT_NE(modNational::HerdConnection, nullptr);
    // Unlike a failed import, here the connection stays open and the status keeps "Sending data
    // ...".
    EXPECT_EQ(ui_->status, QStringLiteral("Sending data ..."));
}

// ---- an ISO application that ends well but writes no answer ---------------------------------------

// Each function tells the farmer why it failed, with the reason a command-line run logs.
TEST_F(InteractiveTest, IsoApplicationThatWritesNoAnswerIsReported)
{
    Exec({"INSERT INTO Animal_Data (AnimalGUID, AnimalNumber) VALUES ('SE-123456-0001', 1)",
          "INSERT INTO Text_Lookup (CollectionID, ItemCode, ItemName, ItemOrder, ItemKind) VALUES (6, '900', 'Own', 0, "
          "0)"});
    // /bin/true exits with code 0 and writes nothing, so the ISO run looks successful but leaves
    // no answer file.
    SetMachineValue(kIsoKey, QStringLiteral("IsoApplication"), QStringLiteral("/bin/true"));
    const QString chosen = app_ + QStringLiteral("chosen.dat");
    ASSERT_TRUE(QFile::copy(QStringLiteral(ORVEX_TEST_DATA_DIR "/interactive/send-lookup.dat"), chosen));
    // The expected message names the program, its exit code in parentheses and the answer path
    // ~isoout.dat under the program folder.
    const QString expected = QStringLiteral("Error running ISO application!\r\n\r\n\"/bin/true\" (0): "
                                            "the ISO application wrote no answer ")
                             + app_ + QStringLiteral("~isoout.dat.");
    struct Function {
        const char *name;
        std::function<bool()> run;
    };
    const Function functions[] = {
        {"Check", [] { return modNational::CheckHerdAnimalIds(); }},
        {"Send ADIS data", [&] { return modNational::SendAdisFileToHerd(chosen); }},
        {"Initialize", [] { return modNational::InitializeHerdLookups(); }},
    };
    // Boxes are cleared before each function so exactly one box belongs to it. SCOPED_TRACE names
    // the function in any failure.
    for (const Function &f : functions) {
        SCOPED_TRACE(f.name);
        ui_->boxes.clear();
        EXPECT_FALSE(f.run());
        ASSERT_EQ(ui_->boxes.size(), 1u) << BoxTexts();
        EXPECT_EQ(ui_->boxes[0].text, expected);
        EXPECT_EQ(ui_->boxes[0].icon, MsgIcon::Critical);
        EXPECT_EQ(ui_->boxes[0].title, QStringLiteral("Error"));
        EXPECT_FALSE(QFile::exists(LinkLog()));
        EXPECT_EQ(ui_->status, QString());
    }
    // The herd's data is as it was, but for the lists the initialisation hid before its import.
    EXPECT_EQ(Rows(QStringLiteral("SELECT ItemOrder FROM Text_Lookup WHERE CollectionID = 6")), QStringList{"-1"});
}

// ---- a herd database locked by another program ------------------------------------------------------

// Another program holds the herd database in a write transaction while the functions run: each
// ends with a message, none hangs, and nothing is changed.
TEST_F(InteractiveTest, HerdDatabaseLockedByAnotherProgram)
{
    Exec({"INSERT INTO Animal_Data (AnimalGUID, AnimalNumber) VALUES ('SE-123456-0001', 1)",
          "INSERT INTO Text_Lookup (CollectionID, ItemCode, ItemName, ItemOrder, ItemKind) VALUES (6, '900', 'Own', 0, "
          "0)"});
    ui_->mainWindowVisible = true;  // the functions run from the window, which shows the runner's boxes
    QProcess holder;
    // The destructor ends sqlite3 on every exit, including an ASSERT return, so no failed check
    // leaves a process holding the lock.
    struct EndHolder {
        QProcess &p;
        ~EndHolder()
        {
            p.kill();
            p.waitForFinished(30000);
        }
    } endHolder{holder};
    holder.setProcessChannelMode(QProcess::MergedChannels);
    holder.start(QStringLiteral("sqlite3"), {HerdFile()});
    ASSERT_TRUE(holder.waitForStarted(60000)) << "sqlite3 must be installed";
    // BEGIN EXCLUSIVE takes the write lock. The select's result "locked" appears only once the
    // shell has run it, and the command text itself does not contain that word.
    holder.write("BEGIN EXCLUSIVE;\nSELECT 'lock' || 'ed';\n");
    while (!holder.readAll().contains("locked"))
        ASSERT_TRUE(holder.waitForReadyRead(60000));

    const QString chosen = app_ + QStringLiteral("chosen.dat");
    ASSERT_TRUE(QFile::copy(QStringLiteral(ORVEX_TEST_DATA_DIR "/interactive/send-lookup.dat"), chosen));
    struct Function {
        const char *name;
        std::function<bool()> run;
    };
    const Function functions[] = {
        {"Initialize", [] { return modNational::InitializeHerdLookups(); }},
        {"Check", [] { return modNational::CheckHerdAnimalIds(); }},
        {"Send ADIS data", [&] { return modNational::SendAdisFileToHerd(chosen); }},
    };
    for (const Function &f : functions) {
        SCOPED_TRACE(f.name);
        ui_->boxes.clear();
        // Each function must fail, show at least one critical box, and mention either the lock or
        // the ISO application, depending on where the lock stops it.
        EXPECT_FALSE(f.run());
        ASSERT_FALSE(ui_->boxes.empty()) << "a failure that says nothing";
        EXPECT_EQ(ui_->boxes[0].icon, MsgIcon::Critical) << BoxTexts();
        EXPECT_TRUE(QString::fromStdString(BoxTexts()).contains(QStringLiteral("lock"), Qt::CaseInsensitive)
                    || QString::fromStdString(BoxTexts()).contains(QStringLiteral("ISO application")))
            << BoxTexts();
    }
    // ROLLBACK releases the lock without changes, and .quit plus closing stdin let sqlite3 end on
    // its own before the checks below.
    holder.write("ROLLBACK;\n.quit\n");
    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished(60000));
    // Drops any connection the failed runs left behind, so the checks below read the database
    // afresh.
    modNational::CloseHerdConnection();

    // Nothing was changed while the lock held.
    EXPECT_EQ(Rows(QStringLiteral("SELECT ItemOrder FROM Text_Lookup WHERE CollectionID = 6")), QStringList{"0"});
    EXPECT_EQ(Rows(QStringLiteral("SELECT count(*) FROM Text_Lookup")), QStringList{"1"});
    // Once the lock is gone the functions work again.
    ui_->boxes.clear();
    // With the lock gone, the single valid animal passes the check.
    EXPECT_TRUE(modNational::CheckHerdAnimalIds()) << BoxTexts();
}

// ---- Check ---------------------------------------------------------------------------------------

TEST_F(InteractiveTest, CheckListsInvalidAndDuplicateIdentities)
{
    // Rows: one valid identity, a copy differing only in case, a null identity, and two identities
    // whose parts have other lengths. The link log listing them is compared with a fixture.
    Exec({"INSERT INTO Animal_Data (AnimalGUID, AnimalNumber) VALUES ('SE-123456-0001', 1), "
          "('se-123456-0001', 2), (NULL, 3), ('SE-123456-123', 4), ('SE-12345-12345', 5)"});

    EXPECT_FALSE(modNational::CheckHerdAnimalIds());

    ExpectFixture(Masked(ReadAll(LinkLog()), app_), QStringLiteral("check-link.log"));
    EXPECT_EQ(ui_->status, QString());
    EXPECT_EQ(BoxTexts(), "");
}

TEST_F(InteractiveTest, CheckOfValidIdentitiesPassesWithoutLinkLog)
{
    Exec({"INSERT INTO Animal_Data (AnimalGUID, AnimalNumber) VALUES ('SE-123456-0001', 1), ('SE-123456-0002', 2)"});
    // A stale, empty link log from before. A passing check must remove it rather than leave it.
    QFile stale(LinkLog());
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();

    EXPECT_TRUE(modNational::CheckHerdAnimalIds());

    EXPECT_FALSE(QFile::exists(LinkLog()));
    EXPECT_EQ(ui_->status, QString());
    // The first status shown is "Receiving data ...". It is cleared once the check ends.
    EXPECT_EQ(ui_->statusHistory.first(), QStringLiteral("Receiving data ..."));
}

// No animals at all gives an information box rather than a failure listed in a link log.
TEST_F(InteractiveTest, CheckOfAnEmptyHerdHasNoDataAvailable)
{
    EXPECT_FALSE(modNational::CheckHerdAnimalIds());
    EXPECT_EQ(BoxTexts(), "No data available!");
    ASSERT_EQ(ui_->boxes.size(), 1u);
    EXPECT_EQ(ui_->boxes[0].icon, MsgIcon::Information);
    EXPECT_EQ(ui_->boxes[0].title, QStringLiteral("Information"));
    EXPECT_EQ(ui_->status, QString());
}

// ---- Add animals ---------------------------------------------------------------------------------

class AddAnimalsTest : public InteractiveTest {
protected:
    void SetUp() override
    {
        InteractiveTest::SetUp();
        // New cows go to group 11 and new heifers to group 21. The existing animal 1 in group 3
        // shows that a known animal keeps its group.
        modCommon::LinkSettings.HerdNo = QStringLiteral("1-2345");  // "01002345" in the herd system's form
        modCommon::LinkSettings.AddCows = true;
        modCommon::LinkSettings.AddHeifers = true;
        modCommon::LinkSettings.AddCowsGroup1 = 11;
        modCommon::LinkSettings.AddCowsGroup2 = 12;
        modCommon::LinkSettings.AddHeifersGroup1 = 21;
        // The herd has animal 1 already, in group 3.
        Exec({"INSERT INTO Animal_Data (AnimalGUID, AnimalNumber, GroupNo, AnimalName) "
              "VALUES ('SE-123456-0001', 1, 3, 'Old name')"});
    }

    // The comments give the national data dictionary number each field is written under.
    struct Animal {
        QString herd;   // 050011
        int number;     // 900070
        QString id;     // 900080
        int lactation;  // 900035
        QString sex;    // 900046
        QString name;   // 900045
    };

    // A national file of event 055501, written as the national program writes it.
    QString WriteNationalFile(const std::vector<Animal> &animals)
    {
        // The data items are added in this order, which fixes the column order of the event's
        // definition line.
        clsAdisDataFile file;
        file.SetDataDict(modCommon::NationalDataDict);
        file.DataEvents()->AddItem(NationalEvent::NewAnimal, 0);
        for (int32_t dd : {NationalDD::HerdNo, NationalDD::AnimalNo, NationalDD::Identity, NationalDD::BirthDate,
                           NationalDD::CalvingDate, NationalDD::Lactation, NationalDD::InseminationDate,
                           NationalDD::InseminationCount, NationalDD::PregnancyCode, NationalDD::DryOffDate,
                           NationalDD::Sex, NationalDD::CalvingCount, NationalDD::DamIdentity, NationalDD::Name})
            file.AddDataEventItem(NationalEvent::NewAnimal, dd);
        const auto event = file.DataEvents()->Item(QStringLiteral("055501"));
        for (const Animal &a : animals) {
            // Each animal becomes one line of event 055501, keyed by its animal number.
            const auto line = event->DataLines()->AddItem(QString::number(a.number), QStringLiteral("V"),
                                                          QStringLiteral("N"), NationalEvent::NewAnimal);
            const auto values = line->ItemValues();
            values->AddItem(NationalDD::HerdNo, Value(a.herd));
            values->AddItem(NationalDD::AnimalNo, Value(a.number));
            values->AddItem(NationalDD::Identity, a.id.isEmpty() ? Value::Null() : Value(a.id));
            // The day of the birth and calving dates is the animal number. Numbers must stay
            // between 1 and 31, or QDate yields an invalid date.
            values->AddItem(NationalDD::BirthDate, Value(QDate(2023, 3, a.number)));
            // Animals with a lactation above 0 get a calving date and pregnancy code 22. Heifers
            // get nulls there.
            values->AddItem(NationalDD::CalvingDate, a.lactation > 0 ? Value(QDate(2025, 5, a.number)) : Value::Null());
            values->AddItem(NationalDD::Lactation, Value(a.lactation));
            values->AddItem(NationalDD::InseminationDate, Value::Null());
            values->AddItem(NationalDD::InseminationCount, Value(0));
            values->AddItem(NationalDD::PregnancyCode, a.lactation > 0 ? Value(22) : Value::Null());
            values->AddItem(NationalDD::DryOffDate, Value::Null());
            values->AddItem(NationalDD::Sex, Value(a.sex));
            values->AddItem(NationalDD::CalvingCount, Value(10));
            values->AddItem(NationalDD::DamIdentity, Value(QStringLiteral("SE-654321-0009")));
            values->AddItem(NationalDD::Name, Value(a.name));
        }
        // Each call writes the same path, so a test needing two files must rename the first before
        // writing the second.
        const QString path = app_ + QStringLiteral("national file.txt");
        EXPECT_TRUE(file.WriteData(nullptr, path));
        return path;
    }

    // Adds a value line whose length does not match the D line: the reader writes an error line.
    static void AddErrorLine(const QString &path)
    {
        QByteArray bytes = ReadAll(path);
        // Inserted before the first end line. The extra value line for 055501 does not match its
        // definition line's length, so reading the file reports an error line.
        bytes.insert(bytes.indexOf("EN\r\n"), "VN055501 too short\r\n");
        WriteAll(path, bytes);
    }
};

TEST_F(AddAnimalsTest, NewAnimalsAreAddedAndKnownOnesGetTheirIdentityLineOnly)
{
    // The herd number in three spellings ("01002345", "1002345", " 1002345") all match 1-2345.
    // Animal 4 is male and, with only cows and heifers enabled, is not added.
    const QString path = WriteNationalFile({{"01002345", 1, "SE-123456-0001", 2, "F", "Rosa"},
                                            {"1002345", 2, "SE-123456-0002", 1, "F", "Bella"},
                                            {" 1002345", 3, "SE-123456-0003", 0, "F", "   "},
                                            {"01002345", 4, "SE-123456-0004", 0, "M", "Bull"}});  // bulls off

    EXPECT_TRUE(modNational::AddAnimalsFromNationalFile(path));

    ExpectFixture(Masked(ReadAll(InFile()), app_), QStringLiteral("add-animals-isoin.dat"));
    // Animal 1 keeps group 3 but takes the name Rosa. The cow (lactation 1) goes to group 11 and
    // the heifer (lactation 0) to group 21. The blank name "   " is stored as NULL.
    EXPECT_EQ(Rows(QStringLiteral("SELECT AnimalNumber, AnimalGUID, GroupNo, Sex, AnimalName, BreedCode "
                                  "FROM Animal_Data ORDER BY AnimalNumber")),
              (QStringList{"1|SE-123456-0001|3|1|Rosa|10", "2|SE-123456-0002|11|1|Bella|10",
                           "3|SE-123456-0003|21|1|NULL|10"}));
    EXPECT_TRUE(QFile::exists(LinkLog()));
    EXPECT_EQ(ui_->status, QString());
    EXPECT_EQ(BoxTexts(), "");

    // The added animals are in the herd's next animal list.
    EXPECT_TRUE(modNational::CheckHerdAnimalIds());
    // The following check reads the herd's animal list. Event 000001 must hold all three animals,
    // including the newly added 3.
    const auto animals = modCommon::HerdAnswerFile->DataEvents()->Item(QStringLiteral("000001"));
    ASSERT_TRUE(animals);
    EXPECT_EQ(animals->DataLines()->Count(), 3);
    EXPECT_TRUE(animals->DataLines()->Exists(QStringLiteral("3")));
}

TEST_F(AddAnimalsTest, LineWithoutRegistrationNumberIsLeftOutAndNamedInTheLinkLog)
{
    // Animal 6 has an empty identity, which is written as null. It is left out with a warning,
    // while animal 7 is added.
    const QString path = WriteNationalFile(
        {{"01002345", 6, "", 1, "F", "Nameless"}, {"01002345", 7, "SE-123456-0007", 1, "F", "Stina"}});

    EXPECT_TRUE(modNational::AddAnimalsFromNationalFile(path));

    EXPECT_EQ(Rows(QStringLiteral("SELECT AnimalNumber FROM Animal_Data ORDER BY 1")), (QStringList{"1", "7"}));
    EXPECT_TRUE(ReadAll(LinkLog()).contains("Warning: animal 6 has no official registration number"));
}

TEST_F(AddAnimalsTest, ErrorInTheNationalFileStopsBeforeSending)
{
    const QString path = WriteNationalFile({{"01002345", 2, "SE-123456-0002", 1, "F", "Bella"}});
    AddErrorLine(path);

    // An error line stops the function before anything is sent. There is no box: the link log
    // carries the error, and no animal is added.
    EXPECT_FALSE(modNational::AddAnimalsFromNationalFile(path));

    EXPECT_EQ(BoxTexts(), "");
    EXPECT_TRUE(ReadAll(LinkLog()).contains("  Error in line: "));
    EXPECT_EQ(Rows(QStringLiteral("SELECT AnimalNumber FROM Animal_Data")), QStringList{"1"});
    EXPECT_FALSE(ReadAll(InFile()).contains("390001"));
    EXPECT_EQ(ui_->status, QString());
}

// An earlier function's link log with an error line that can be neither deleted nor written again
// says nothing of this file: a clean file is imported all the same, a file with an error line is
// not. Each run offers the log's write for Retry or Cancel once, and the earlier log stays as it was.
TEST_F(AddAnimalsTest, AnEarlierLinkLogThatCannotBeReplacedJudgesNothing)
{
    // The earlier log holds its own error line. chattr +i makes the file immutable, which needs
    // rights the test run may lack, hence the skip.
    const QByteArray earlier = "Check of another day\r\n  Error in line:     3 Unrelated\r\n";
    WriteAll(LinkLog(), earlier);
    if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), LinkLog()}) != 0)
        GTEST_SKIP() << "cannot make a file that can be neither deleted nor written here";
    struct Unfreeze {
        QString path;
        // Removes the flag again on every exit, so the temporary folder can be deleted.
        ~Unfreeze() { QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), path}); }
    } unfreeze{LinkLog()};
    ASSERT_FALSE(QFile::remove(LinkLog()));

    const QString withError = app_ + QStringLiteral("with error.txt");
    // Renamed away first, since the next WriteNationalFile call overwrites "national file.txt"
    // with the clean file.
    ASSERT_TRUE(QFile::rename(WriteNationalFile({{"01002345", 3, "SE-123456-0003", 1, "F", "Lisa"}}), withError));
    AddErrorLine(withError);
    const QString clean = WriteNationalFile({{"01002345", 2, "SE-123456-0002", 1, "F", "Bella"}});

    struct Case {
        const char *name;
        QString path;
        bool imports;
        QStringList animals;
    };
    const Case cases[] = {
        {"with an error line", withError, false, {"1"}},
        {"clean", clean, true, {"1", "2"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ui_->boxes.clear();
        // The outcome depends only on the file's own error line, never on the earlier log's error
        // line.
        EXPECT_EQ(modNational::AddAnimalsFromNationalFile(c.path), c.imports) << BoxTexts();
        EXPECT_EQ(Rows(QStringLiteral("SELECT AnimalNumber FROM Animal_Data ORDER BY 1")), c.animals);
        // Each run shows one Retry/Cancel box naming the link log it cannot write. The earlier
        // log's bytes stay unchanged.
        ASSERT_EQ(ui_->boxes.size(), 1u) << BoxTexts();
        EXPECT_EQ(ui_->boxes[0].buttons, MsgButtons::RetryCancel);
        EXPECT_TRUE(ui_->boxes[0].text.endsWith(LinkLog())) << BoxTexts();
        EXPECT_EQ(ReadAll(LinkLog()), earlier);
        EXPECT_EQ(ui_->status, QString());
    }
}

TEST_F(AddAnimalsTest, AnotherHerdNumberRefusesTheWholeFile)
{
    // The second animal belongs to another herd. One foreign line refuses the whole file,
    // including the matching first line.
    const QString path = WriteNationalFile(
        {{"01002345", 2, "SE-123456-0002", 1, "F", "Bella"}, {"01009999", 3, "SE-123456-0003", 0, "F", "Lisa"}});
    const QStringList before = Rows(QStringLiteral("SELECT * FROM Animal_Data"));

    EXPECT_FALSE(modNational::AddAnimalsFromNationalFile(path));

    ASSERT_EQ(ui_->boxes.size(), 1u);
    EXPECT_EQ(ui_->boxes[0].text, QStringLiteral("Wrong herd number!"));
    EXPECT_EQ(ui_->boxes[0].icon, MsgIcon::Exclamation);
    EXPECT_EQ(Rows(QStringLiteral("SELECT * FROM Animal_Data")), before);
    // The last file sent is the animal request; the import was never run.
    EXPECT_FALSE(ReadAll(InFile()).contains("390001"));
    EXPECT_EQ(ui_->status, QString());
}

TEST_F(AddAnimalsTest, FileWithoutTheAnimalEventLacksRequiredData)
{
    const QString path = app_ + QStringLiteral("lookups.dat");
    // This fixture has no event 055501. The function refuses it with a box before any link log is
    // written.
    QFile::copy(QStringLiteral(ORVEX_TEST_DATA_DIR "/interactive/send-lookup.dat"), path);

    EXPECT_FALSE(modNational::AddAnimalsFromNationalFile(path));

    ASSERT_EQ(ui_->boxes.size(), 1u);
    EXPECT_EQ(ui_->boxes[0].text, QStringLiteral("Required data missing in ADIS file!"));
    EXPECT_FALSE(QFile::exists(LinkLog()));
}

// ---- Send ADIS data ------------------------------------------------------------------------------

TEST_F(InteractiveTest, SendAdisDataHandsTheFileToTheHerdSystem)
{
    const QString path = app_ + QStringLiteral("chosen.dat");
    ASSERT_TRUE(QFile::copy(QStringLiteral(ORVEX_TEST_DATA_DIR "/interactive/send-lookup.dat"), path));
    // A message already in LogTexts must survive sending; it is not emptied.
    modCommon::LogTexts = QStringList{QStringLiteral("Warning earlier message")};

    EXPECT_TRUE(modNational::SendAdisFileToHerd(path));

    // The in-file is a byte-for-byte copy of the chosen file. herd-iso then imports its breed 77,
    // "Sent breed", into collection 6.
    EXPECT_EQ(ReadAll(InFile()), ReadAll(path));
    EXPECT_EQ(Rows(QStringLiteral("SELECT ItemCode, ItemName FROM Text_Lookup WHERE CollectionID = 6")),
              (QStringList{"77|Sent breed"}));
    EXPECT_EQ(modCommon::LogTexts.first(), QStringLiteral("Warning earlier message"));  // not emptied
    EXPECT_EQ(ui_->status, QString());
    EXPECT_EQ(ui_->statusHistory.first(), QStringLiteral("Sending data ..."));
}

TEST_F(InteractiveTest, SendAdisDataOfTheProgramFoldersOwnInFileKeepsIt)
{
    // The program folder's own in-file is the file being sent.
    ASSERT_TRUE(QFile::copy(QStringLiteral(ORVEX_TEST_DATA_DIR "/interactive/send-lookup.dat"), InFile()));
    const QByteArray original = ReadAll(InFile());

    // Named through another spelling of the same path.
    EXPECT_TRUE(modNational::SendAdisFileToHerd(app_ + QStringLiteral("./~isoin.dat")));

    // The two spellings must be recognised as one file. Its bytes stay as they were, and the
    // import still runs.
    EXPECT_EQ(ReadAll(InFile()), original);
    EXPECT_EQ(Rows(QStringLiteral("SELECT ItemName FROM Text_Lookup WHERE CollectionID = 6")),
              (QStringList{"Sent breed"}));
}

TEST_F(InteractiveTest, SendAdisDataOfAMissingFileIsReportedOnce)
{
    EXPECT_FALSE(modNational::SendAdisFileToHerd(app_ + QStringLiteral("gone.dat")));

    ASSERT_EQ(ui_->boxes.size(), 1u);
    // The one critical box starts with "53 ". No in-file is written, and the program log holds the
    // 53 message but no Execute: line.
    EXPECT_TRUE(ui_->boxes[0].text.startsWith(QStringLiteral("53 "))) << ui_->boxes[0].text.toStdString();
    EXPECT_EQ(ui_->boxes[0].icon, MsgIcon::Critical);
    EXPECT_FALSE(QFile::exists(InFile()));
    EXPECT_EQ(ui_->status, QString());
    EXPECT_TRUE(ReadAll(app_ + QStringLiteral("OrvexLink.log")).contains("53 "));
    EXPECT_FALSE(ReadAll(app_ + QStringLiteral("OrvexLink.log")).contains("Execute:"));
}

}  // namespace
