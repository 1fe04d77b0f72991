// The roads of the national request converter and the command-line run, with the scripted
// stand-in of the ISO application answering from fixture files.
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <gtest/gtest.h>

#include "../herdlink/LinkTestSupport.h"
#include "CommandLineRun.h"
#include "HerdDatabase.h"
#include "Converter.h"
#include "ConverterTestSupport.h"

using namespace convertertest;

namespace {

class ConverterTest : public LinkTest {
protected:
    void SetUp() override
    {
        LinkTest::SetUp();
        modCommon::HerdDataDict = HerdDict();
        modCommon::NationalDataDict = NationalDict();
        modCommon::HerdAnswerFile = std::make_shared<clsAdisDataFile>();
        modCommon::LogTexts.clear();
        modCommon::CommandLineMode = true;
        modNational::SetTextViewerLauncher([this](const QString &path) { opened << path; });
        inFile = dir.filePath(QStringLiteral("in.txt"));
        outFile = dir.filePath(QStringLiteral("out.txt"));
        logFile = dir.filePath(QStringLiteral("log.txt"));
    }

    void TearDown() override
    {
        modNational::SetTextViewerLauncher({});
        modCommon::CommandLineMode = false;
        modCommon::HerdDataDict.reset();
        modCommon::NationalDataDict.reset();
        modCommon::HerdAnswerFile.reset();
        LinkTest::TearDown();
    }

    void UseInFile(const char *fixture)
    {
        QFile::remove(inFile);
        ASSERT_TRUE(QFile::copy(Fixture(fixture), inFile));
    }

    // The herd answer and the answer to the remaining national request the stand-in gives.
    void Answers(const char *herdAnswer, const char *nationalAnswer = nullptr, int exitCode = 0)
    {
        QByteArray script = "exit=" + QByteArray::number(exitCode) + "\n";
        if (herdAnswer)
            script += "answer.~isoout.dat=" + Fixture(herdAnswer).toLocal8Bit() + "\n";
        if (nationalAnswer)
            script += "answer.~~isoout.dat=" + Fixture(nationalAnswer).toLocal8Bit() + "\n";
        Script(iso, script);
    }

    bool Convert(bool *written = nullptr, const QString &database = QStringLiteral("TESSAB"))
    {
        return modNational::ConvertSorvo(inFile, outFile, logFile, database, written);
    }

    QStringList Lines(const QString &path) const
    {
        return TextFile::DecodeWindows1252(ReadAll(path)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }

    QString inFile, outFile, logFile;
    QStringList opened;
};

}  // namespace

TEST_F(ConverterTest, RequestGoesThroughBothExchangesAndIsRepaired)
{
    UseInFile("request.dat");
    Answers("herd-answer.dat", "national-answer.dat");
    bool written = false;
    EXPECT_TRUE(Convert(&written));
    EXPECT_TRUE(written);

    EXPECT_EQ(Runs(iso), QStringList({"-f " + app + "~isoin.dat -o " + app + "~isoout.dat -l " + app + "~iso.log",
                                      "-f " + app + "~~isoin.dat -o " + app + "~~isoout.dat -l " + app +
                                          "~~iso.log -d TESSAB"}));
    // The herd request: four events, the animal details too, the event log since the earliest date.
    const QStringList request = Lines(app + "~isoin.dat");
    QStringList requested;
    for (const QString &line : request)
        if (line.startsWith(QLatin1String("RN")))
            requested << line.mid(2, 6);
    EXPECT_EQ(requested, QStringList({"000000", "000001", "000002", "303085"}));
    const QString search = request.filter(QStringLiteral("SN303085")).value(0);
    EXPECT_EQ(search.mid(8, 27), QStringLiteral("0035507108020210101") + QDate::currentDate().toString("yyyyMMdd"));
    // The remaining national request lacks the events answered from the herd data.
    EXPECT_EQ(Lines(app + "~~isoin.dat").filter(QRegularExpression("^RN")).size(), 4);

    const QStringList answer = Lines(outFile);
    const int first = answer.indexOf(QStringLiteral("VN055036SE0001000000001    10120210105 3 1   201F 1  3"));
    ASSERT_GE(first, 0);
    EXPECT_EQ(answer.value(first + 1), QStringLiteral("VN055036SE0001000000001    10120210105 3 2   202F 3  3"));
    EXPECT_EQ(answer.filter(QStringLiteral("VN055022")).size(), 1);
    EXPECT_EQ(answer.filter(QStringLiteral("VN055025")).size(), 4);
    EXPECT_EQ(answer.filter(QStringLiteral("VN055031")).size(), 1);
    EXPECT_EQ(answer.last(), QStringLiteral("ZN"));

    for (const char *name : {"isoin.kvt", "isoin.bak", "~isoout.log", "~~isoout.log"})
        EXPECT_TRUE(QFile::exists(app + name)) << name;
    // The log file holds the missing animal's error line once, and opens for the user.
    EXPECT_EQ(Lines(logFile).filter(QStringLiteral("  Error in event 303085 (1): Cow 999")).size(), 1);
    EXPECT_EQ(opened, QStringList({logFile}));

    const QStringList log = ProgramLogTexts();
    const QStringList mine = log.filter(QRegularExpression("^(ConvertSorvo|objInFile|HandleIsoRequest|objOutFile)"));
    EXPECT_EQ(mine, QStringList({"ConvertSorvo", "objInFile.Read " + inFile, "HandleIsoRequest",
                                 "objOutFile.WriteData " + outFile}));
    EXPECT_TRUE(ui->statusHistory.contains(QStringLiteral("Processing ADIS File ...")));
    EXPECT_EQ(ui->status, QString());
    EXPECT_TRUE(ui->boxes.empty());
}

TEST_F(ConverterTest, AnswerLeftByEarlierConversionNeverPassesForThisOne)
{
    UseInFile("request.dat");
    // An earlier conversion left its answer; this time the ISO application writes none.
    ASSERT_TRUE(QFile::copy(Fixture("national-answer.dat"), app + "~~isoout.dat"));
    Answers("herd-answer.dat");
    bool written = false;
    EXPECT_TRUE(Convert(&written));
    EXPECT_TRUE(written);
    EXPECT_EQ(Runs(iso).size(), 2);
    const QStringList answer = Lines(outFile);
    // Nothing of the stale answer: 055021 gets the single line without data.
    EXPECT_TRUE(answer.filter(QStringLiteral("SE0001000000201")).filter(QStringLiteral("VN055021")).isEmpty());
    EXPECT_EQ(answer.filter(QStringLiteral("VN055021")).size(), 1);
    EXPECT_EQ(answer.filter(QStringLiteral("VN055036")).size(), 1);
    EXPECT_EQ(answer.filter(QStringLiteral("VN055022")).size(), 1);
}

TEST_F(ConverterTest, DataFileIsHandedOnUnchanged)
{
    UseInFile("data-file.dat");
    Script(iso, "answer=" + Fixture("national-answer.dat").toLocal8Bit() + "\n");
    bool written = false;
    EXPECT_TRUE(Convert(&written, QString()));
    EXPECT_TRUE(written);
    EXPECT_EQ(Runs(iso), QStringList({"-f " + inFile + " -o " + outFile + " -l " + logFile}));
    EXPECT_FALSE(QFile::exists(logFile));
    EXPECT_FALSE(QFile::exists(app + "isoin.bak"));
    EXPECT_EQ(ReadAll(outFile), ReadAll(Fixture("national-answer.dat")));
}

TEST_F(ConverterTest, RequestWithoutKnownEventsGetsAnswerWithoutData)
{
    UseInFile("request-empty.dat");
    bool written = false;
    EXPECT_TRUE(Convert(&written));
    EXPECT_TRUE(written);
    EXPECT_TRUE(Runs(iso).isEmpty());
    const QStringList answer = Lines(outFile);
    ASSERT_EQ(answer.size(), 4);
    EXPECT_TRUE(answer[0].startsWith(QLatin1String("DH990001")));
    EXPECT_TRUE(answer[1].startsWith(QLatin1String("VH990001")));
    EXPECT_EQ(answer.mid(2), QStringList({"EN", "ZN"}));
    EXPECT_FALSE(QFile::exists(app + "isoin.bak"));
    // The reader's note on the unknown event is in the log file, which does not open.
    EXPECT_EQ(Lines(logFile).filter(QStringLiteral("Not supported Event number <99999>")).size(), 1);
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(ConverterTest, HerdWithoutAnimalsGivesAnswerWithoutData)
{
    UseInFile("request.dat");
    Answers("herd-answer-no-animals.dat", "national-answer.dat");
    bool written = false;
    EXPECT_TRUE(Convert(&written));
    EXPECT_TRUE(written);
    EXPECT_EQ(Runs(iso).size(), 1);
    EXPECT_EQ(Lines(outFile).mid(2), QStringList({"EN", "ZN"}));
    EXPECT_FALSE(QFile::exists(app + "isoin.bak"));
}

TEST_F(ConverterTest, FailedHerdRunStillWritesTheAnswer)
{
    UseInFile("request.dat");
    Answers(nullptr, nullptr, 2);
    bool written = false;
    EXPECT_TRUE(Convert(&written));
    EXPECT_TRUE(written);
    EXPECT_EQ(Runs(iso).size(), 1);
    EXPECT_EQ(Lines(outFile).mid(2), QStringList({"EN", "ZN"}));
    EXPECT_TRUE(QFile::exists(app + "isoin.bak"));
    EXPECT_TRUE(ui->boxes.empty());
}

TEST_F(ConverterTest, OutFileNamedInTheInFileReplacesTheOption)
{
    const QString named = dir.filePath(QStringLiteral("named-answer.txt"));
    QStringList lines = Lines(Fixture("request-empty.dat"));
    lines.insert(2, QStringLiteral("O ") + named);
    ASSERT_TRUE(TextFile::WriteWindows1252Atomic(inFile, lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
    EXPECT_TRUE(Convert());
    EXPECT_EQ(outFile, named);
    EXPECT_TRUE(QFile::exists(named));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("out.txt"))));
}

TEST_F(ConverterTest, UnreadableInFileGivesNoAnswer)
{
    inFile = dir.filePath(QStringLiteral("missing.txt"));
    bool written = true;
    EXPECT_TRUE(Convert(&written));
    EXPECT_FALSE(written);
    EXPECT_FALSE(QFile::exists(outFile));
    EXPECT_TRUE(Lines(logFile).contains(QStringLiteral("File not found: ") + inFile));
    EXPECT_TRUE(ProgramLogTexts().contains(QStringLiteral("Error reading: ") + inFile));
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(ConverterTest, MissingDictionaryOrHerdItemIsReportedAsFailure)
{
    UseInFile("request.dat");
    struct Case {
        const char *what;
        void (*breakIt)();
        const char *errorNumber;
    };
    const Case cases[] = {
        {"no national dictionary", [] { modCommon::NationalDataDict.reset(); }, "424 "},
        // Another herd dictionary edition lacks the animal details' DD numbers 001011 to 001034.
        {"herd dictionary of another edition",
         [] {
             auto dict = std::make_shared<clsAdisDataDict>();
             modTarvoCom::BuildHerdDataDict(*dict, QStringLiteral("DD20051"));
             modCommon::HerdDataDict = dict;
         },
         "5 "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        modCommon::HerdDataDict = HerdDict();
        modCommon::NationalDataDict = NationalDict();
        ui->boxes.clear();
        c.breakIt();
        bool written = true;
        EXPECT_FALSE(Convert(&written));
        EXPECT_FALSE(written);
        ASSERT_EQ(ui->boxes.size(), 1u);
        EXPECT_TRUE(ui->boxes[0].text.startsWith(QLatin1String(c.errorNumber))) << qPrintable(ui->boxes[0].text);
        EXPECT_EQ(ui->boxes[0].icon, MsgIcon::Critical);
        EXPECT_TRUE(ProgramLogTexts().contains(ui->boxes[0].text));
        EXPECT_EQ(ui->status, QString());
        EXPECT_FALSE(QFile::exists(logFile));
        EXPECT_FALSE(QFile::exists(outFile));
        EXPECT_TRUE(Runs(iso).isEmpty());
    }
}

TEST_F(ConverterTest, CommandLineRunReadsTheRegistryAndTellsWhetherAnAnswerWasWritten)
{
    const auto store = [](const char *name, const QString &value) {
        ASSERT_TRUE(Registry().SetValue(RegRoot::CurrentUser, modCommon::ProgramRegistryKey, QLatin1String(name),
                                        RegStringValue(value)));
    };
    UseInFile("request-empty.dat");
    store("IsoCLInFile", inFile);
    store("IsoCLOutFile", modNational::GetDefaultIsoOutFile());
    store("IsoCLLogFile", modNational::GetDefaultIsoLogFile());
    EXPECT_TRUE(modNational::RunCommandLineConversion());
    EXPECT_TRUE(QFile::exists(app + "isoout.txt"));
    EXPECT_TRUE(QFile::exists(app + "isolog.txt"));
    const QStringList log = ProgramLogTexts();
    EXPECT_EQ(log.mid(0, 4), QStringList({"InFile: " + inFile, "OutFile: " + app + "isoout.txt",
                                          "LogFile: " + app + "isolog.txt", "DataBase: "}));

    store("IsoCLInFile", dir.filePath(QStringLiteral("missing.txt")));
    EXPECT_FALSE(modNational::RunCommandLineConversion());
    EXPECT_EQ(modNational::GetConverterIsoLogFile(), app + "~~iso.log");
}

namespace {

// A SQLite stand-in herd database with one animal milked twice on 1 March 2021, chosen as the
// herd database of the installation.
void CreateMilkingHerd(const QString &path)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("converter-herd"));
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        for (const char *sql :
             {"CREATE TABLE Animal_Data (SysAnimalGUID INTEGER, AnimalGUID TEXT, AnimalNumber INTEGER, CullDate TEXT)",
              "CREATE TABLE Milk_Data_Ex (SysAnimalGUID INTEGER, SysDeviceGUID INTEGER, BeginTime TEXT, "
              "MilkDuration TEXT, TotalYield REAL, SampleTube INTEGER, MilkStatus INTEGER)",
              "CREATE TABLE Property_Definition (SysPropertyGUID INTEGER, PropertyName TEXT)",
              "CREATE TABLE Property_Values (SysObjectGUID INTEGER, SysPropertyGUID INTEGER, ValINT INTEGER)",
              "INSERT INTO Animal_Data VALUES (1, 'SE0001000000005', 5, NULL)",
              "INSERT INTO Milk_Data_Ex VALUES (1, 1, '2021-03-01 05:00:00', '1899-12-30 00:07:00', 12.5, 0, 0)",
              "INSERT INTO Milk_Data_Ex VALUES (1, 1, '2021-03-01 17:00:00', '1899-12-30 00:06:00', 10.5, 0, 0)"})
            ASSERT_TRUE(query.exec(QString::fromLatin1(sql))) << sql;
    }
    QSqlDatabase::removeDatabase(QStringLiteral("converter-herd"));
    const QString key = QStringLiteral("Software\\Kavrel\\Gardlo\\Database Settings");
    ASSERT_TRUE(Registry().SetValue(RegRoot::LocalMachine, key, "Engine", RegStringValue("SQLite")));
    ASSERT_TRUE(Registry().SetValue(RegRoot::LocalMachine, key, "ProviderName", RegStringValue("SQLOLEDB")));
    ASSERT_TRUE(Registry().SetValue(RegRoot::LocalMachine, key, "DatabaseName", RegStringValue(path)));
}

}  // namespace

TEST_F(ConverterTest, MilkingsAloneAreAnsweredFromTheHerdDatabase)
{
    CreateMilkingHerd(dir.filePath(QStringLiteral("herd.db")));
    UseInFile("request-milkings.dat");
    bool written = false;
    EXPECT_TRUE(Convert(&written));
    EXPECT_TRUE(written);
    EXPECT_TRUE(Runs(iso).isEmpty());
    const QStringList milkings = Lines(outFile).filter(QStringLiteral("VN055042"));
    ASSERT_EQ(milkings.size(), 1);
    EXPECT_TRUE(milkings[0].startsWith(QLatin1String("VN055042SE0001000000005      520210301170000230")))
        << qPrintable(milkings[0]);
    EXPECT_TRUE(QFile::exists(app + "isoin.bak"));
    EXPECT_EQ(modNational::HerdConnection, nullptr);
    EXPECT_TRUE(ProgramLogTexts().contains(QStringLiteral("HandleSqlMilkingsRequest")));
}

TEST_F(ConverterTest, FailedHerdRunLeavesOnlyTheMilkings)
{
    CreateMilkingHerd(dir.filePath(QStringLiteral("herd.db")));
    UseInFile("request-milkings-animals.dat");
    Answers(nullptr, nullptr, 2);
    EXPECT_TRUE(Convert());
    EXPECT_EQ(Runs(iso).size(), 1);
    const QStringList answer = Lines(outFile);
    EXPECT_EQ(answer.filter(QStringLiteral("VN055042")).size(), 1);
    EXPECT_TRUE(answer.filter(QStringLiteral("055021")).isEmpty());
    // The herd request asks for no animal details when milkings are asked.
    QStringList requested;
    for (const QString &line : Lines(app + "~isoin.dat"))
        if (line.startsWith(QLatin1String("RN")))
            requested << line.mid(2, 6);
    EXPECT_EQ(requested, QStringList({"000000", "000001", "303085"}));
}
