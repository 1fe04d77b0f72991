// herd-iso on a tiny demo herd: the answers to a herd request and to a national request, the
// storing of a herd data file, and the failures that must leave a log line and no answer.
#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "adis/Adis.h"
#include "herdsim/DemoHerdGenerator.h"
#include "herdlink/HerdDataDict.h"
#include "herdsim/HerdIsoApplication.h"
#include "herdlink/HerdNumbers.h"
#include "herdsim/HerdSimDatabase.h"
#include "national/NationalDataDict.h"
#include "national/NationalNumbers.h"
#include "common/RegistryStore.h"
#include "common/TextFile.h"

using namespace HerdSim;

namespace {

// Every test gets a new folder holding a demo herd of 30 animals over 90 days with seed 5, ending
// on 31 March 2024, plus a built herd and national dictionary and a file registry in that folder.
class HerdIsoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        DemoHerdOptions options;
        options.animals = 30;
        options.days = 90;
        options.seed = 5;
        options.endDate = QDate(2024, 3, 31);
        QString error;
        ASSERT_TRUE(CreateDemoHerd(Path("herd.db"), options, false, nullptr, &error)) << error.toStdString();
        // Fills the shared herd dictionary in place. The national builder reports success, so it
        // is asserted.
        modTarvoCom::BuildHerdDataDict(*herdDict, QStringLiteral("DD20071"));
        ASSERT_TRUE(modNational::BuildNationalDataDict(*nationalDict, QStringLiteral("SORVO22 ")));
        // The machine and user registry roots are two files in the test folder.
        SetRegistry(std::make_shared<FileRegistryStore>(Path("machine.reg"), Path("user.reg")));
        // Whatever makes a store of its own finds this test's folder, never the machine's.
        qputenv("ORVEX_REGISTRY_DIR", dir.path().toLocal8Bit());
    }
    // Clears the registry and the environment variable so that later tests cannot reach this
    // folder.
    void TearDown() override
    {
        SetRegistry(nullptr);
        qunsetenv("ORVEX_REGISTRY_DIR");
    }

    // A run, with its log shown when it did not end as expected.
    int Run(const IsoArguments &arguments, int expected = IsoExit::Success)
    {
        // Passes the database path directly, so these runs need no registry setting.
        const int code = RunHerdIso(arguments, Path("herd.db"));
        QByteArray log;
        // The log is reported only on an unexpected code and only if the run wrote one.
        if (code != expected && TextFile::ReadBytes(arguments.logFile, log))
            ADD_FAILURE() << log.toStdString();
        return code;
    }

    QString Path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }

    // HerdIsoMain receives no database path. Without these two values it fails, as the last test's
    // "not a SQLite file" line shows.
    void PointRegistryAtHerd()
    {
        const QString key = QString::fromLatin1(DatabaseSettingsKey);
        Registry().SetValue(RegRoot::LocalMachine, key, QStringLiteral("Engine"), RegStringValue("SQLite"));
        Registry().SetValue(RegRoot::LocalMachine, key, QStringLiteral("DatabaseName"),
                            RegStringValue(Path("herd.db")));
    }

    // A request event with the dictionary's own items.
    static std::shared_ptr<clsAdisEvent> AddRequest(clsAdisEvents &events, const clsAdisDataDict &dict, int32_t no,
                                                    std::initializer_list<int32_t> keys,
                                                    std::initializer_list<int32_t> items)
    {
        // Keys are bare DD numbers. Items are taken from the dictionary by their key text, so each
        // answer field gets the dictionary's length and resolution.
        auto keyItems = std::make_shared<clsAdisKeyItems>();
        for (int32_t k : keys)
            keyItems->AddItem(k);
        auto itemList = std::make_shared<clsAdisItems>();
        for (int32_t dd : items)
            itemList->Add(dict.Items()->Item(modADIS::FormatKeyText(dd)));
        return events.AddItem(no, keyItems, 0, itemList);
    }

    // The value lines of a file, one text per line (the header's "VH" line aside).
    static std::string ValueLines(const QString &path)
    {
        QByteArray bytes;
        EXPECT_TRUE(TextFile::ReadBytes(path, bytes));
        QStringList lines;
        // Decodes Windows-1252, splits on CRLF, and keeps only the value lines other than "VH".
        // Joining them into one std::string gives a readable difference when the assertion fails.
        for (const QString &line : TextFile::DecodeWindows1252(bytes).split(QStringLiteral("\r\n")))
            if (line.startsWith(QLatin1Char('V')) && !line.startsWith(QLatin1String("VH")))
                lines << line;
        return lines.join(QLatin1Char('\n')).toStdString();
    }

    // The expected V lines: one per row of the statement, each field formatted in the width of the
    // request item from the row value the column function gives.
    QStringList Expected(const QString &sql, const QString &event, const clsAdisItems &items,
                         const std::function<Value(const QSqlQuery &, int32_t)> &column)
    {
        QStringList lines;
        {
            QSqlDatabase db;
            QString error;
            EXPECT_TRUE(OpenDatabase(Path("herd.db"), QStringLiteral("expected"), db, &error));
            QSqlQuery q(db);
            EXPECT_TRUE(q.exec(sql));
            while (q.next()) {
                // Each expected line is "VN", the six-character event number, then every item's
                // value padded to its item length.
                QString line = QStringLiteral("VN") + event;
                for (const auto &item : items)
                    line += modADIS::FormatAdisValue(column(q, item->DDNo()), item->Length(), item->Resolution());
                lines << line;
            }
        }
        // Closes the "expected" connection after the block, once the query and handle are gone.
        CloseDatabase(QStringLiteral("expected"));
        return lines;
    }

    QString Query(const QString &sql)
    {
        QString result;
        {
            QSqlDatabase db;
            QString error;
            EXPECT_TRUE(OpenDatabase(Path("herd.db"), QStringLiteral("query"), db, &error));
            QSqlQuery q(db);
            EXPECT_TRUE(q.exec(sql)) << sql.toStdString();
            QStringList rows;
            while (q.next())
                rows << q.value(0).toString();
            // Joins the first column of all rows with ';'. Two rows "a" and "b" give "a;b", and no
            // rows give an empty text.
            result = rows.join(QLatin1Char(';'));
        }
        CloseDatabase(QStringLiteral("query"));
        return result;
    }

    static Value DateColumn(const QVariant &v)
    {
        // Keeps only the date part of the stored date-time text. NULL stays a null value.
        return v.isNull() ? Value::Null() : Value(ParseDateTime(v.toString()).date());
    }
    static Value NumberColumn(const QVariant &v) { return v.isNull() ? Value::Null() : Value(v.toDouble()); }
    static Value TextColumn(const QVariant &v) { return v.isNull() ? Value::Null() : Value(v.toString()); }

    QTemporaryDir dir;
    std::shared_ptr<clsAdisDataDict> herdDict = std::make_shared<clsAdisDataDict>();
    std::shared_ptr<clsAdisDataDict> nationalDict = std::make_shared<clsAdisDataDict>();
};

TEST_F(HerdIsoTest, AnswersAHerdRequestWithAnimalsAndTheEventsInRange)
{
    clsAdisEvents requests;
    // An animal list keyed by identity. Its items are identity and animal number.
    AddRequest(requests, *herdDict, HerdEvent::AnimalList, {HerdDD::Identity}, {HerdDD::Identity, HerdDD::AnimalNo});
    auto events =
        AddRequest(requests, *herdDict, HerdEvent::EventLog, {HerdDD::LogIdentity, HerdDD::LogType, HerdDD::LogDate},
                   {HerdDD::AnimalNo, HerdDD::LogDate, HerdDD::LogType, HerdDD::LogIdentity});
    // The search range covers 1 February to 31 March. The expected SQL reads it as EventDate below
    // '2024-04-01', so events at any time on 31 March are included.
    events->SearchItems()->AddItem(HerdDD::LogDate, Value(QDate(2024, 2, 1)), Value(QDate(2024, 3, 31)));
    ASSERT_TRUE(modADIS::WriteRequestFile(requests, Path("~isoin.dat"), *herdDict, herdDict->Version(),
                                          herdDict->NationalVersion(), herdDict->ManufacturerVersion()));
    PointRegistryAtHerd();

    // The link's unquoted command line, as its runner splits it.
    ASSERT_EQ(HerdIsoMain({QStringLiteral("-f"), Path("~isoin.dat"), QStringLiteral("-o"), Path("~isoout.dat"),
                           QStringLiteral("-l"), Path("~iso.log")}),
              IsoExit::Success);

    // Only animals with no cull date, in animal-number order. The lambda reads identity as text
    // and every other item as a number.
    QStringList expected = Expected(
        QStringLiteral("SELECT AnimalGUID, AnimalNumber FROM Animal_Data WHERE CullDate IS NULL ORDER BY AnimalNumber"),
        QStringLiteral("000001"), *requests.Item("000001")->Items(), [](const QSqlQuery &q, int32_t dd) {
            // Any item other than identity is the animal number, the only other item in this
            // request.
            return dd == HerdDD::Identity ? TextColumn(q.value(0)) : NumberColumn(q.value(1));
        });
    // In-range events are ordered by date, then by event GUID. The remaining item, the log
    // identity, is read as the animal GUID text.
    const QStringList inRange =
        Expected(QStringLiteral("SELECT a.AnimalNumber, e.EventDate, e.EventType, a.AnimalGUID FROM Herd_Event e "
                                "JOIN Animal_Data a ON a.SysAnimalGUID = e.SysAnimalGUID "
                                "WHERE e.EventDate >= '2024-02-01' AND e.EventDate < '2024-04-01' "
                                "ORDER BY e.EventDate, e.SysEventGUID"),
                 QStringLiteral("303085"), *events->Items(), [](const QSqlQuery &q, int32_t dd) {
                     switch (dd) {
                     case HerdDD::AnimalNo:
                         return NumberColumn(q.value(0));
                     case HerdDD::LogDate:
                         return DateColumn(q.value(1));
                     case HerdDD::LogType:
                         return NumberColumn(q.value(2));
                     default:
                         return TextColumn(q.value(3));
                     }
                 });
    ASSERT_FALSE(inRange.isEmpty());
    // Fewer lines than all events shows that the date range actually left events out.
    EXPECT_LT(inRange.size(), QString(Query("SELECT COUNT(*) FROM Herd_Event")).toInt());
    // The animal lines come before the event lines in the answer.
    expected << inRange;
    EXPECT_EQ(ValueLines(Path("~isoout.dat")), expected.join(QLatin1Char('\n')).toStdString());
}

TEST_F(HerdIsoTest, AnswersANationalAnimalRequestWithinItsBirthDateRange)
{
    clsAdisEvents requests;
    const auto defined = nationalDict->Events()->Item("055021");
    // The request uses the dictionary event's own keys and items, so the answer fields follow the
    // dictionary's order.
    auto request = requests.AddItem(NationalEvent::AnimalBirth, defined->KeyItems(), 0, defined->Items());
    request->SearchItems()->AddItem(NationalDD::BirthDate, Value(QDate(2023, 6, 1)), Value(QDate(2024, 3, 31)));
    ASSERT_TRUE(modADIS::WriteRequestFile(requests, Path("~~isoin.dat"), *nationalDict, nationalDict->Version(),
                                          nationalDict->NationalVersion(), nationalDict->ManufacturerVersion()));

    const QStringList expected =
        Expected(QStringLiteral("SELECT AnimalGUID, AnimalNumber, BirthDate, Sex, DamGUID, CalfUseCode, BreedCode "
                                "FROM Animal_Data WHERE CullDate IS NULL AND BirthDate >= '2023-06-01' "
                                "AND BirthDate < '2024-04-01' ORDER BY AnimalNumber"),
                 QStringLiteral("055021"), *defined->Items(), [](const QSqlQuery &q, int32_t dd) {
                     switch (dd) {
                     case NationalDD::Identity:
                         return TextColumn(q.value(0));
                     case NationalDD::AnimalNo:
                         return NumberColumn(q.value(1));
                     case NationalDD::BirthDate:
                         return DateColumn(q.value(2));
                     case NationalDD::Sex:
                         // Sex 1 becomes "F" and any other value "M".
                         return Value(q.value(3).toInt() == 1 ? "F" : "M");
                     case NationalDD::DamIdentity:
                         return TextColumn(q.value(4));
                     case NationalDD::CalfUse:
                         return NumberColumn(q.value(5));
                     default:
                         return NumberColumn(q.value(6));  // 050084
                     }
                 });
    ASSERT_FALSE(expected.isEmpty());
    // The herd has 30 animals, so fewer than 30 lines shows that culled animals or the birth-date
    // range removed some.
    EXPECT_LT(expected.size(), 30);
    // With a database named, and without one: the file's header names the national edition.
    for (const QString &database : {QStringLiteral("TESSAB"), QString()}) {
        SCOPED_TRACE(database.toStdString());
        // Deletes the previous round's answer so that each round's file is its own.
        QFile::remove(Path("~~isoout.dat"));
        // The arguments are in-file, out-file, log and database, in that order.
        ASSERT_EQ(Run({Path("~~isoin.dat"), Path("~~isoout.dat"), Path("~~iso.log"), database}), IsoExit::Success);
        EXPECT_EQ(ValueLines(Path("~~isoout.dat")), expected.join(QLatin1Char('\n')).toStdString());
    }
}

TEST_F(HerdIsoTest, StoresLookupListsAndAnimalsOfAHerdDataFile)
{
    clsAdisDataFile data;
    data.SetDataDict(herdDict);
    data.SetFilePath(Path("~isoin.dat"));
    // Registers each DD item on the event and returns the event, found by its formatted number.
    auto add = [&](int32_t event, std::initializer_list<int32_t> items) {
        for (int32_t dd : items)
            data.AddDataEventItem(event, dd);
        return data.DataEvents()->Item(modADIS::FormatEventNo(event));
    };
    auto course = add(HerdEvent::CalvingEaseCodes, {HerdDD::CalvingEaseCodeItems[0], HerdDD::CalvingEaseCodeItems[1]});
    // Code 11 and a new code 77, each with its text.
    modADIS::AddValueLine2(*course, Value(11), Value("11 Lätt, utan hjälp"));
    modADIS::AddValueLine2(*course, Value(77), Value("77 Ny kod"));
    auto culling = add(HerdEvent::CullingCodes,
                       {HerdDD::CullingCodeItems[0], HerdDD::CullingCodeItems[1], HerdDD::CullingCodeItems[2]});
    modADIS::AddValueLine3(*culling, Value(4), Value("04 Mastit/juverfel"), Value(6));
    auto line = [](std::initializer_list<std::pair<int32_t, Value>> values) {
        auto list = std::make_shared<clsAdisItemValues>();
        for (const auto &[dd, v] : values)
            list->AddItem(dd, v);
        return list;
    };
    auto animals = add(HerdEvent::NewAnimals,
                       {HerdDD::NewAnimalNo, HerdDD::Identity, HerdDD::Group, HerdDD::BirthDate, HerdDD::Sex});
    animals->DataLines()->AddItem("SE-999999-0001", "V", "N", HerdEvent::NewAnimals,
                                  line({{HerdDD::NewAnimalNo, Value(4711)},
                                        {HerdDD::Identity, Value("SE-999999-0001")},
                                        {HerdDD::Group, Value(2)},
                                        {HerdDD::BirthDate, Value(QDate(2023, 5, 4))},
                                        {HerdDD::Sex, Value(1)}}));
    auto identities =
        add(HerdEvent::AnimalIdentities, {HerdDD::AnimalNo, HerdDD::Identity, HerdDD::DamIdentity, HerdDD::Name});
    identities->DataLines()->AddItem("SE-999999-0001", "V", "N", HerdEvent::AnimalIdentities,
                                     line({{HerdDD::AnimalNo, Value(4711)},
                                           {HerdDD::Identity, Value("SE-999999-0001")},
                                           {HerdDD::DamIdentity, Value("SE-100005-0001")},
                                           {HerdDD::Name, Value("Nyko")}}));
    // Writes the data file to the in-file path set above.
    ASSERT_TRUE(data.WriteData());

    IsoArguments arguments{Path("~isoin.dat"), Path("~isoout.dat"), Path("~iso.log"), QString()};
    ASSERT_EQ(Run(arguments), IsoExit::Success);
    EXPECT_TRUE(QFile::exists(Path("~isoout.dat")));
    // Storing a data file still writes an answer, but one without value lines.
    EXPECT_EQ(ValueLines(Path("~isoout.dat")), "");

    // Both calving-ease codes are stored under CollectionID 14 with item order 0, the new code 77
    // included.
    EXPECT_EQ(Query("SELECT ItemCode || '=' || ItemName || '/' || ItemOrder FROM Text_Lookup "
                    "WHERE CollectionID = 14 AND ItemCode IN ('11', '77') ORDER BY ItemCode"),
              QStringLiteral("11=11 Lätt, utan hjälp/0;77=77 Ny kod/0"));
    // Code 4 is stored as '4', without the leading zero of its text. The name is the text followed
    // by a blank and the third value.
    EXPECT_EQ(Query("SELECT ItemName FROM Text_Lookup WHERE CollectionID = 75 AND ItemCode = '4' AND ItemKind = 6"),
              QStringLiteral("04 Mastit/juverfel 6"));
    // The new-animal line and the identity line for the same identity both end up in one
    // Animal_Data row. The birth date is stored with a midnight time.
    EXPECT_EQ(Query("SELECT AnimalNumber || '|' || GroupNo || '|' || BirthDate || '|' || Sex || '|' || DamGUID "
                    "|| '|' || AnimalName FROM Animal_Data WHERE AnimalGUID = 'SE-999999-0001'"),
              QStringLiteral("4711|2|2023-05-04 00:00:00|1|SE-100005-0001|Nyko"));
}

TEST_F(HerdIsoTest, FailuresLeaveALogLineAndNoAnswer)
{
    // A new animal without an animal number: the whole file is refused, its lookup lines too.
    clsAdisDataFile data;
    data.SetDataDict(herdDict);
    data.SetFilePath(Path("bad.dat"));
    data.AddDataEventItem(HerdEvent::CalvingEaseCodes, HerdDD::CalvingEaseCodeItems[0]);
    data.AddDataEventItem(HerdEvent::CalvingEaseCodes, HerdDD::CalvingEaseCodeItems[1]);
    modADIS::AddValueLine2(*data.DataEvents()->Item("303079"), Value(88), Value("88 Borde inte finnas"));
    // The new-animal event gets only the identity item, so its line lacks the animal number.
    data.AddDataEventItem(HerdEvent::NewAnimals, HerdDD::Identity);
    auto values = std::make_shared<clsAdisItemValues>();
    values->AddItem(HerdDD::Identity, Value("SE-999999-0002"));
    data.DataEvents()->Item("390001")->DataLines()->AddItem("SE-999999-0002", "V", "N", HerdEvent::NewAnimals, values);
    ASSERT_TRUE(data.WriteData());

    struct Case {
        const char *name;
        IsoArguments arguments;
        QString database;
        int exitCode;
    };
    // Each case has its own out and log file, so no case can see another's leftovers.
    const Case cases[] = {
        {"missing in-file",
         {Path("none.dat"), Path("out1.dat"), Path("log1.txt"), {}},
         Path("herd.db"),
         IsoExit::InFileUnreadable},
        {"missing database",
         {Path("bad.dat"), Path("out2.dat"), Path("log2.txt"), {}},
         Path("none.db"),
         IsoExit::DatabaseUnavailable},
        {"animal without number",
         {Path("bad.dat"), Path("out3.dat"), Path("log3.txt"), {}},
         Path("herd.db"),
         IsoExit::StoreFailed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RunHerdIso(c.arguments, c.database), c.exitCode);
        // No failure leaves an answer behind.
        EXPECT_FALSE(QFile::exists(c.arguments.outFile));
        QByteArray log;
        ASSERT_TRUE(TextFile::ReadBytes(c.arguments.logFile, log));
        EXPECT_TRUE(log.contains("Error")) << log.toStdString();
    }
    // The code 88 lookup line is absent, so a refused file stores none of its lines.
    EXPECT_EQ(Query("SELECT COUNT(*) FROM Text_Lookup WHERE ItemCode = '88'"), QStringLiteral("0"));
    // A missing database is not created by trying to open it.
    EXPECT_FALSE(QDir(dir.path()).exists(QStringLiteral("none.db")));

    // No registry setting for the database, and an option the link never writes.
    EXPECT_EQ(HerdIsoMain({QStringLiteral("-f"), Path("bad.dat"), QStringLiteral("-l"), Path("log4.txt")}),
              IsoExit::DatabaseUnavailable);
    // The registry was never pointed at the herd here, so the database lookup fails and the log
    // states why.
    QByteArray log;
    ASSERT_TRUE(TextFile::ReadBytes(Path("log4.txt"), log));
    EXPECT_TRUE(log.contains("Error: The herd database is not a SQLite file"));
    // An unknown option is refused as a bad command line before any file is touched.
    EXPECT_EQ(HerdIsoMain({QStringLiteral("-x"), QStringLiteral("y")}), IsoExit::BadCommandLine);

    // Blanks in a path split it into several tokens on the way; they come back as one value.
    IsoArguments parsed;
    // Tokens after "-f" up to the next option are joined with single blanks. The null argument
    // asks for no error text.
    ASSERT_TRUE(ParseIsoArguments({"-f", "/my", "herd/in.dat", "-o", "out.dat", "-d", "TESSAB"}, parsed, nullptr));
    EXPECT_EQ(parsed.inFile, QStringLiteral("/my herd/in.dat"));
    EXPECT_EQ(parsed.outFile, QStringLiteral("out.dat"));
    EXPECT_EQ(parsed.database, QStringLiteral("TESSAB"));
}

}  // namespace
