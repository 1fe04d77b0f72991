// The roads of the national request converter and the command-line run, with the scripted
// stand-in of the ISO application answering from fixture files.
#include <QFile>
#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/herdlink/LinkTestSupport.h"
#include "national/CommandLineRun.h"
#include "national/HerdDatabase.h"
#include "national/Converter.h"
#include "tests/national/ConverterTestSupport.h"
#include "platform/FileLock.h"
#include "platform/FolderHandle.h"
#include "common/WorkingFilesLock.h"
#include "common/modUtils.h"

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

    // A stand-in herd database file named in the registry, and "link.ini": files no run may replace.
    void ProtectedFiles(const QString &database)
    {
        ASSERT_TRUE(TextFile::WriteBytesAtomic(database, "SQLite format 3"));
        const QString key = QStringLiteral("Software\\Kavrel\\Gardlo\\Database Settings");
        ASSERT_TRUE(Registry().SetValue(RegRoot::LocalMachine, key, "Engine", RegStringValue("SQLite")));
        ASSERT_TRUE(Registry().SetValue(RegRoot::LocalMachine, key, "DatabaseName", RegStringValue(database)));
        ASSERT_TRUE(TextFile::WriteBytesAtomic(app + "link.ini", "[Settings]\r\n"));
    }

    QString inFile, outFile, logFile;
    QStringList opened;
};

// The conversion's own error lines in a log file (line 0 of the reader's message form).
QStringList ReasonLines(const QStringList &log)
{
    return log.filter(QRegularExpression(QStringLiteral("^  Error in line:     0 ")));
}

}  // namespace

TEST_F(ConverterTest, RequestGoesThroughBothExchangesAndIsRepaired)
{
    UseInFile("request.dat");
    Answers("herd-answer.dat", "national-answer.dat");
    bool written = false;
    EXPECT_TRUE(Convert(&written));
    EXPECT_TRUE(written);

    EXPECT_EQ(Runs(iso),
              QStringList({"-f " + app + "~isoin.dat -o " + app + "~isoout.dat -l " + app + "~iso.log",
                           "-f " + app + "~~isoin.dat -o " + app + "~~isoout.dat -l " + app + "~~iso.log -d TESSAB"}));
    // The herd request: four events, the animal details too, the event log since the earliest date.
    const QStringList request = Lines(app + "~isoin.dat");
    QStringList requested;
    for (const QString &line : request)
        if (line.startsWith(QLatin1String("RN")))
            requested << line.mid(2, 6);
    EXPECT_EQ(requested, QStringList({"000000", "000001", "000002", "303085"}));
    const QString search = request.filter(QStringLiteral("SN303085")).value(0);
    EXPECT_EQ(search.mid(8, 27), QStringLiteral("0035507108020210101") + QStringLiteral("20261216"));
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

// On a data file's road the ISO application writes the log file, yet what the run itself has to
// say is said as on the other roads: a read-only log file fails the run, a refused "O" line goes
// into the log file (one of the run's own where the ISO application wrote none) and opens it.
TEST_F(ConverterTest, DataFileRoadSaysAReadOnlyLogFileAndARefusedOutLine)
{
    Script(iso, "answer=" + Fixture("national-answer.dat").toLocal8Bit() + "\n");
    QByteArray data = ReadAll(Fixture("data-file.dat"));
    const qsizetype body = data.indexOf("TN\r\n");
    ASSERT_GT(body, 0);
    data.insert(body, "O " + inFile.toLocal8Bit() + "\r\n");
    ASSERT_TRUE(TextFile::WriteBytesAtomic(inFile, data));
    QString reason;
    EXPECT_TRUE(modNational::RunCommandLineConversion({inFile, outFile, logFile, QString()}, &reason))
        << reason.toStdString();
    EXPECT_EQ(ReasonLines(Lines(logFile)),
              QStringList({"  Error in line:     0 The answer path " + inFile
                           + " of the in-file's \"O\" line is refused: it is the in-file. The answer goes to " + outFile
                           + "."}));
    EXPECT_EQ(opened, QStringList({logFile}));
    EXPECT_EQ(ReadAll(inFile), data);

    UseInFile("data-file.dat");
    ASSERT_TRUE(TextFile::WriteBytesAtomic(logFile, "earlier\r\n"));
    ASSERT_TRUE(QFile::setPermissions(logFile, QFileDevice::ReadOwner));
    EXPECT_FALSE(modNational::RunCommandLineConversion({inFile, outFile, logFile, QString()}, &reason));
    EXPECT_EQ(reason, "The log file could not be written to " + logFile + ": the file " + logFile + " is read-only.");
    EXPECT_EQ(ReadAll(logFile), "earlier\r\n");
    ASSERT_TRUE(QFile::setPermissions(logFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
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

TEST_F(ConverterTest, AnswerWithoutItsEndRecordIsReportedAndStillUsed)
{
    // A herd system that died half-way through writing (or a copy that stopped): the answer is
    // built from what was read, and the log file says which answer was incomplete.
    UseInFile("request.dat");
    Answers("herd-answer.dat", "national-answer.dat");
    EXPECT_TRUE(Convert());
    EXPECT_TRUE(Lines(logFile).filter(QStringLiteral("is incomplete")).isEmpty());
    const QByteArray fromWholeAnswers = ReadAll(outFile);
    const QStringList logOfWholeAnswers = Lines(logFile);
    opened.clear();

    const auto cut = [&](const char *fixture) {
        QByteArray bytes = ReadAll(Fixture(fixture));
        bytes.chop(QByteArray("EN\r\nZN\r\n").size());
        const QString path = dir.filePath(QStringLiteral("cut-") + QLatin1String(fixture));
        EXPECT_TRUE(TextFile::WriteBytesAtomic(path, bytes));
        return path.toLocal8Bit();
    };
    Script(iso, "answer.~isoout.dat=" + cut("herd-answer.dat") + "\nanswer.~~isoout.dat=" + cut("national-answer.dat")
                    + "\n");
    bool written = false;
    EXPECT_TRUE(Convert(&written));
    EXPECT_TRUE(written);
    const QStringList errors = Lines(logFile).filter(QRegularExpression(QStringLiteral("^  Error in line:     0 ")));
    EXPECT_EQ(
        errors.filter(QStringLiteral("The herd answer ") + app + QStringLiteral("~isoout.dat is incomplete")).size(), 1)
        << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(
        errors.filter(app + QStringLiteral("~~isoout.dat to the remaining national request is incomplete")).size(), 1);
    EXPECT_EQ(opened, QStringList({logFile}));
    EXPECT_EQ(ReadAll(outFile), fromWholeAnswers);

    opened.clear();

    // Old DOS and Windows programs end a file with an end-of-file mark (Ctrl-Z) after "ZN", some
    // with blanks or an empty line after it: whole answers, used as written, and the log file says
    // what it says of the same answers without them (no line calls them incomplete).
    for (const QByteArray &end : {QByteArray("\x1A"), QByteArray("\x1A  \r\n\r\n"), QByteArray(" \r\n")}) {
        SCOPED_TRACE(end.toStdString());
        const auto marked = [&](const char *fixture) {
            const QString path = dir.filePath(QStringLiteral("marked-") + QLatin1String(fixture));
            EXPECT_TRUE(TextFile::WriteBytesAtomic(path, ReadAll(Fixture(fixture)) + end));
            return path.toLocal8Bit();
        };
        Script(iso, "answer.~isoout.dat=" + marked("herd-answer.dat")
                        + "\nanswer.~~isoout.dat=" + marked("national-answer.dat") + "\n");
        EXPECT_TRUE(Convert(&written));
        EXPECT_TRUE(written);
        EXPECT_TRUE(ReadAll(app + QStringLiteral("~isoout.dat")).endsWith(end));
        EXPECT_EQ(Lines(logFile), logOfWholeAnswers);
        EXPECT_EQ(ReadAll(outFile), fromWholeAnswers);
    }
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
        // The log file says why, as the box did.
        EXPECT_EQ(ReasonLines(Lines(logFile)),
                  QStringList({"  Error in line:     0 Orvex Deru DO: " + ui->boxes[0].text}));
        QFile::remove(logFile);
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

TEST_F(ConverterTest, LogFileSaysWhyTheAnswerIsIncomplete)
{
    const QString garbage = dir.filePath(QStringLiteral("garbage.dat"));
    ASSERT_TRUE(TextFile::WriteBytesAtomic(garbage, "no ADIS here\r\n"));
    struct Case {
        const char *name;
        QByteArray script;
        bool noIsoApplication;
        QString reason;
    };
    const Case cases[] = {
        {"herd run fails", "exit=2\n", false, "The herd exchange failed: the ISO application ended with exit code 2."},
        {"herd run writes no answer", "", false,
         "The herd exchange failed: the ISO application wrote no answer " + app + "~isoout.dat."},
        {"no herd system configured", "", true,
         "No herd system is configured: the registry value \"IsoApplication\" under \"Software\\Kavrel\\Gardlo\\ISO\" "
         "is missing or empty."},
        {"herd answer unreadable", "answer.~isoout.dat=" + garbage.toLocal8Bit() + "\n", false,
         "The herd answer " + app
             + "~isoout.dat could not be read: the answer holds only what the herd data and the "
               "milkings give."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        opened.clear();
        UseInFile("request.dat");
        Script(iso, c.script);
        if (c.noIsoApplication)
            Registry().DeleteValue(RegRoot::LocalMachine, modTarvoCom::IsoRegistryKey,
                                   modTarvoCom::IsoApplicationValue);
        else
            SetIsoApplication(iso);
        bool written = false;
        EXPECT_TRUE(Convert(&written));
        // The answer is written as before; only the log file tells what is missing, and opens.
        EXPECT_TRUE(written);
        EXPECT_EQ(Lines(outFile).mid(2), QStringList({"EN", "ZN"}));
        EXPECT_EQ(ReasonLines(Lines(logFile)), QStringList({"  Error in line:     0 " + c.reason}));
        EXPECT_EQ(opened, QStringList({logFile}));
    }
}

TEST_F(ConverterTest, HerdDatabaseThatCannotBeOpenedIsNamedInTheLogFile)
{
    const QString key = QStringLiteral("Software\\Kavrel\\Gardlo\\Database Settings");
    ASSERT_TRUE(Registry().SetValue(RegRoot::LocalMachine, key, "Engine", RegStringValue("SQLite")));
    ASSERT_TRUE(Registry().SetValue(RegRoot::LocalMachine, key, "DatabaseName",
                                    RegStringValue(dir.filePath(QStringLiteral("no such folder/herd.db")))));
    UseInFile("request-milkings.dat");
    bool written = false;
    EXPECT_TRUE(Convert(&written));
    EXPECT_TRUE(written);
    EXPECT_EQ(Lines(outFile).filter(QStringLiteral("VN055042")).size(), 1);
    const QStringList reasons = ReasonLines(Lines(logFile));
    EXPECT_TRUE(reasons.contains(QStringLiteral("  Error in line:     0 The herd database could not be opened: the "
                                                "milking events hold no data.")))
        << qPrintable(reasons.join('\n'));
    // The database's own message, which the box showed, is there too, and only once.
    ASSERT_FALSE(ui->boxes.empty());
    const QString boxLine = "  Error in line:     0 " + ui->boxes[0].title + ": " + ui->boxes[0].text;
    EXPECT_EQ(reasons.count(boxLine), 1) << qPrintable(reasons.join('\n'));
}

TEST_F(ConverterTest, InFileWithoutAnyAdisLineGivesExitReasonInTheLogFile)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        QString reason;
    };
    const Case cases[] = {
        {"empty", QByteArray(), "  Error in line:     1 The file is empty."},
        {"NUL bytes", QByteArray(4096, '\0'),
         "  Error in line:     1 The file holds NUL bytes instead of an ADIS header line."},
        {"no header", "TN\r\nRN0550210090008016\r\nEN\r\nZN\r\n",
         "  Error in line:     1 No ADIS header line (DH or VH) at the start of the file."},
        {"saved by an editor as UTF-8", "\xEF\xBB\xBF" + ReadAll(Fixture("request-empty.dat")),
         "  Error in line:     1 The file starts with a UTF-8 byte-order mark: ADIS files are plain Windows-1252 "
         "text, without one."},
        {"more requests for one event than a 16-bit count holds",
         Lines(Fixture("request-empty.dat")).mid(0, 2).join("\r\n").toLatin1() + "\r\n"
             + QByteArray("TN\r\nRN05502100900080160\r\n").repeated(32769) + "EN\r\nZN\r\n",
         "  Error in line: 65540 More than 32768 requests of event <55021>. Reading stopped."},
        {"lines ended by CR alone", ReadAll(Fixture("request-empty.dat")).replace("\r\n", "\r"),
         "  Error in line:     1 The lines end with CR alone, not CR LF: the file cannot be split into its lines."},
        {"header cut off", ReadAll(Fixture("request-empty.dat")).left(100),
         "  Error in line:     2 The file ends in the middle of its header line: it was cut off."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(TextFile::WriteBytesAtomic(inFile, c.bytes));
        bool written = true;
        EXPECT_TRUE(Convert(&written));
        EXPECT_FALSE(written);
        EXPECT_FALSE(QFile::exists(outFile));
        // The reader's own reason reaches the log file, which then counts as an error log.
        EXPECT_EQ(Lines(logFile).filter(QRegularExpression("^  Error")), QStringList({c.reason}));
        EXPECT_EQ(modADIS::GetLogSeverity(logFile), 3);
        EXPECT_TRUE(Runs(iso).isEmpty());
    }
}

TEST_F(ConverterTest, OutLineMayNotNameTheInFileTheLogFileTheProgramsFilesOrTheHerdDatabase)
{
    const QString database = dir.filePath(QStringLiteral("herd.db"));
    ProtectedFiles(database);
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("sub"))));
    struct Case {
        QString target;   // the "O" line's path
        QString refusal;  // empty: the path is taken
    };
    const Case cases[] = {
        {dir.filePath(QStringLiteral("sub/../herd.db")), "it is the herd database"},
        {inFile, "it is the in-file"},
        {logFile, "it is the log file"},
        {app + "link.ini", "it is a file of the program folder"},
        {app + "sorvo_dd.ini", "it is a file of the program folder"},
        {app + "~~isoout.dat", "it is a file of the program folder"},
        {programLog, "it is a file of the program folder"},
        {dir.filePath(QStringLiteral("missing/answer.txt")),
         "Folder not found: " + QDir::toNativeSeparators(dir.filePath(QStringLiteral("missing")))},
        {app + "isoout.txt", QString()},
        {dir.filePath(QStringLiteral("sub/answer.txt")), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.target.toStdString());
        QStringList lines = Lines(Fixture("request-empty.dat"));
        lines.insert(2, QStringLiteral("O ") + c.target);
        ASSERT_TRUE(
            TextFile::WriteWindows1252Atomic(inFile, lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
        const QByteArray inBytes = ReadAll(inFile);
        const QByteArray targetBefore = QFile::exists(c.target) ? ReadAll(c.target) : QByteArray();
        QFile::remove(logFile);
        QString out = dir.filePath(QStringLiteral("out.txt"));
        QFile::remove(out);
        bool written = false;
        EXPECT_TRUE(modNational::ConvertSorvo(inFile, out, logFile, QString(), &written));
        EXPECT_TRUE(written);
        const QStringList reasons = ReasonLines(Lines(logFile));
        if (c.refusal.isEmpty()) {
            EXPECT_EQ(out, c.target);
            EXPECT_TRUE(reasons.isEmpty());
            continue;
        }
        EXPECT_EQ(out, dir.filePath(QStringLiteral("out.txt")));
        EXPECT_TRUE(QFile::exists(out));
        EXPECT_EQ(ReadAll(inFile), inBytes);
        if (c.target == programLog || c.target == logFile) {
            EXPECT_FALSE(ReadAll(c.target).contains("\r\nZN\r\n"));
        } else if (!targetBefore.isEmpty()) {
            EXPECT_EQ(ReadAll(c.target), targetBefore);
        }
        EXPECT_EQ(reasons, QStringList({"  Error in line:     0 The answer path " + c.target
                                        + " of the in-file's \"O\" "
                                          "line is refused: "
                                        + c.refusal + ". The answer goes to " + out + "."}));
    }
}

TEST_F(ConverterTest, EveryFileOfTheProgramFolderTheIsoApplicationAndTheRegistryAreRefusedAsTargets)
{
    for (const char *name : {"~isoin.dat", "~isoout.dat", "~iso.log", "~isoout.log", "~link.log", "~~isoin.dat",
                             "~~isoout.dat", "~~iso.log", "~~isoout.log", "isoin.kvt", "isoin.bak"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(modNational::RefusedTarget(app + name, inFile), "it is a file of the program folder");
    }
    EXPECT_EQ(modNational::RefusedTarget(app + "isoout.txt", inFile), QString());
    EXPECT_EQ(modNational::RefusedTarget(app + "isolog.txt", inFile), QString());
    EXPECT_EQ(modNational::RefusedTarget(app + "ISOOUT.TXT", inFile), "it is a file of the program folder");
    // Wherever they lie: the ISO application, the registry files in use.
    EXPECT_EQ(modNational::RefusedTarget(iso, inFile), "it is the ISO application");
    EXPECT_EQ(modNational::RefusedTarget(isoDir + QStringLiteral("/../iso app/iso app"), inFile),
              "it is the ISO application");
    for (const char *name : {"registry/machine.reg", "registry/user.reg"})
        EXPECT_EQ(modNational::RefusedTarget(dir.filePath(QString::fromLatin1(name)), inFile), "it is a registry file");
    EXPECT_EQ(modNational::RefusedTarget(dir.filePath(QStringLiteral("registry/other.txt")), inFile), QString());
}

// On a file system that does not fold case, "answer.txt" and "ANSWER.TXT" are two files, whether
// or not either exists yet; only the same file (through a link, or the same path) is one.
TEST_F(ConverterTest, NamesThatDifferInLetterCaseAreTwoFilesWhereTheFolderDoesNotFoldCase)
{
    if (Platform::FolderHandle::Open(dir.path())->FoldsCase())
        GTEST_SKIP() << "the temporary folder's file system folds case";
    const QString lower = dir.filePath(QStringLiteral("answer.txt"));
    const QString upper = dir.filePath(QStringLiteral("ANSWER.TXT"));
    const QString role = QStringLiteral("the log file (-l)");
    EXPECT_EQ(modNational::RefusedTarget(lower, inFile, upper, role), QString());
    ASSERT_TRUE(TextFile::WriteBytesAtomic(lower, "answer"));
    EXPECT_EQ(modNational::RefusedTarget(lower, inFile, upper, role), QString());
    EXPECT_EQ(modNational::RefusedTarget(upper, inFile, lower, role), QString());
    EXPECT_EQ(modNational::RefusedTarget(lower, inFile, dir.filePath(QStringLiteral("sub/../answer.txt")), role),
              "it is the log file (-l)");
    ASSERT_TRUE(QFile::link(lower, dir.filePath(QStringLiteral("link.txt"))));
    EXPECT_EQ(modNational::RefusedTarget(dir.filePath(QStringLiteral("link.txt")), inFile, lower, role),
              "it is the log file (-l)");
}

TEST_F(ConverterTest, DataFileHandOffNeverTakesAnOutFileThisRunDidNotWrite)
{
    UseInFile("data-file.dat");
    struct Case {
        const char *name;
        QByteArray script;
        bool written;
    };
    const Case cases[] = {
        {"writes nothing", "", false},
        {"fails", "exit=2\n", false},
        {"answers", "answer=" + Fixture("national-answer.dat").toLocal8Bit() + "\n", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(TextFile::WriteBytesAtomic(outFile, "answer of an earlier run\r\n"));
        Script(iso, c.script);
        bool written = !c.written;
        EXPECT_TRUE(Convert(&written, QString()));
        EXPECT_EQ(written, c.written);
        // The earlier answer is back where it was when this run wrote none.
        EXPECT_EQ(ReadAll(outFile),
                  c.written ? ReadAll(Fixture("national-answer.dat")) : "answer of an earlier run\r\n");
        EXPECT_EQ(QDir(dir.path()).entryList({"out.txt*"}, QDir::Files), QStringList({"out.txt"}));
    }
}

TEST_F(ConverterTest, AnswerThatCannotBeWrittenIsNotNamedInTheLogFile)
{
    UseInFile("request-empty.dat");
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("a folder"))));
    const QString readOnly = dir.filePath(QStringLiteral("read-only.txt"));
    ASSERT_TRUE(TextFile::WriteBytesAtomic(readOnly, "an earlier answer\r\n"));
    ASSERT_TRUE(
        QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    const std::pair<QString, QString> cases[] = {
        {dir.filePath(QStringLiteral("a folder")),
         QDir::toNativeSeparators(dir.filePath(QStringLiteral("a folder"))) + " is a folder"},
        // Read-only whatever the user: root too.
        {readOnly, "the file " + QDir::toNativeSeparators(readOnly) + " is read-only"},
    };
    for (const auto &[target, obstacle] : cases) {
        SCOPED_TRACE(target.toStdString());
        outFile = target;
        bool written = true;
        EXPECT_TRUE(Convert(&written));
        EXPECT_FALSE(written);
        EXPECT_EQ(ReadAll(readOnly), "an earlier answer\r\n");
        const QStringList log = Lines(logFile);
        EXPECT_FALSE(log.contains(target)) << qPrintable(log.join('\n'));
        EXPECT_TRUE(
            log.contains("  Error in line:     0 The answer could not be written to " + target + ": " + obstacle + "."))
            << qPrintable(log.join('\n'));
    }
}

// The same event asked twice with different items: each request gets its own block, in its own
// layout. An answer block that no request can lay out fails the run, and the reason names the
// answer line, the event and the item, in the log file and for standard error.
TEST_F(ConverterTest, RepeatedRequestIsAnsweredInTheLayoutOfEachRequest)
{
    UseInFile("request-repeated.dat");
    Answers("herd-answer.dat", "national-answer-repeated.dat");
    QString reason;
    ASSERT_TRUE(modNational::RunCommandLineConversion({inFile, outFile, logFile, QString()}, &reason))
        << reason.toStdString();
    EXPECT_EQ(
        Lines(outFile).mid(2),
        QStringList({"TN", "DN055021009000801600090007006000900053080", "VN055021SE0001000000201    20120210105", "TN",
                     "DN055021009000801600090007006000050322020", "VN055021SE0001000000201    201 1", "EN", "ZN"}));

    Answers("herd-answer.dat", "national-answer-unasked-item.dat");
    EXPECT_FALSE(modNational::RunCommandLineConversion({inFile, outFile, logFile, QString()}, &reason));
    const QString why = "The answer could not be written to " + outFile
                        + ": line 7, event 055021 (its block 2): the item 900046 is not among the items its "
                          "request asks for.";
    EXPECT_EQ(reason, why);
    EXPECT_TRUE(Lines(logFile).contains("  Error in line:     0 " + why)) << qPrintable(Lines(logFile).join('\n'));
}

// The answer and log options are outside input as much as an "O" line: neither may name the
// request, the other one, the program's own files or the herd database, and both need a folder.
// The run refuses before it writes anything (no working file either) and says why.
TEST_F(ConverterTest, AnswerAndLogOptionsNamingProtectedFilesAreRefusedBeforeAnythingIsWritten)
{
    UseInFile("request.dat");
    const QString database = dir.filePath(QStringLiteral("herd.db"));
    ProtectedFiles(database);
    const QString linkToIn = dir.filePath(QStringLiteral("link to request.txt"));
    const QString linkToDatabase = dir.filePath(QStringLiteral("link to herd.db"));
    ASSERT_TRUE(QFile::link(inFile, linkToIn));
    ASSERT_TRUE(QFile::link(database, linkToDatabase));
    const QString missing = dir.filePath(QStringLiteral("missing"));
    const QString folderNotFound = "Folder not found: " + QDir::toNativeSeparators(missing);
    struct Case {
        QString out, log;
        QString reason;  // before what the run says it wrote
    };
    const Case cases[] = {
        {inFile, logFile, "The answer file (-o) " + inFile + " is refused: it is the in-file."},
        {outFile, inFile, "The log file (-l) " + inFile + " is refused: it is the in-file."},
        {logFile, logFile,
         "The answer file (-o) " + logFile + " is refused: it is the log file (-l). The log file (-l) " + logFile
             + " is refused: it is the answer file (-o)."},
        {linkToIn, logFile, "The answer file (-o) " + linkToIn + " is refused: it is the in-file."},
        {linkToDatabase, logFile, "The answer file (-o) " + linkToDatabase + " is refused: it is the herd database."},
        {outFile, database, "The log file (-l) " + database + " is refused: it is the herd database."},
        {app + "link.ini", logFile,
         "The answer file (-o) " + app + "link.ini is refused: it is a file of the program folder."},
        {outFile, app + "~isoin.dat",
         "The log file (-l) " + app + "~isoin.dat is refused: it is a file of the program folder."},
        {outFile, programLog, "The log file (-l) " + programLog + " is refused: it is a file of the program folder."},
        {missing + "/out.txt", logFile,
         "The answer file (-o) " + missing + "/out.txt is refused: " + folderNotFound + "."},
        {outFile, missing + "/log.txt",
         "The log file (-l) " + missing + "/log.txt is refused: " + folderNotFound + "."},
    };
    const QByteArray request = ReadAll(inFile);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reason.toStdString());
        for (const QString &path : {outFile, logFile, app + "isoin.kvt"})
            QFile::remove(path);
        QString reason;
        EXPECT_FALSE(modNational::RunCommandLineConversion({inFile, c.out, c.log, QString()}, &reason));
        const bool logRefused = c.reason.contains("The log file (-l)");
        EXPECT_EQ(reason,
                  c.reason + (logRefused ? " Nothing was written." : " No answer was written, only the log file."));
        EXPECT_EQ(QFile::exists(logFile), !logRefused && c.log == logFile);
        EXPECT_EQ(ReadAll(inFile), request);
        EXPECT_EQ(ReadAll(database), "SQLite format 3");
        EXPECT_EQ(ReadAll(app + "link.ini"), "[Settings]\r\n");
        EXPECT_FALSE(QFile::exists(app + "isoin.kvt"));
        EXPECT_FALSE(QFile::exists(outFile));
        EXPECT_TRUE(Runs(iso).isEmpty());
        EXPECT_TRUE(ProgramLogTexts().contains(reason));
        // The log file holds the reason where it could be written.
        if (c.log == logFile && c.out != logFile)
            EXPECT_TRUE(Lines(logFile).contains("  Error in line:     0 " + reason));
        else
            EXPECT_FALSE(QFile::exists(logFile));
    }
}

// Read-only means read-only for every user, root included: the answer (above), the log file and
// the working files are never replaced, and a run whose log file could not be written fails.
TEST_F(ConverterTest, ReadOnlyLogFileOrWorkingFileFailsTheRunAndStaysAsItWas)
{
    UseInFile("request-empty.dat");
    const auto readOnly = QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    struct Case {
        QString file;
        const char *reasonStart;
        bool answer;
    };
    const Case cases[] = {
        {logFile, "The log file could not be written to ", true},
        {app + "isoin.kvt", "70 Permission denied: the program folder ", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        QFile::remove(outFile);
        QFile::remove(logFile);
        ASSERT_TRUE(TextFile::WriteBytesAtomic(c.file, "earlier\r\n"));
        ASSERT_TRUE(QFile::setPermissions(c.file, readOnly));
        ui->boxes.clear();
        QString reason;
        EXPECT_FALSE(modNational::RunCommandLineConversion({inFile, outFile, logFile, QString()}, &reason));
        EXPECT_TRUE(reason.startsWith(QLatin1String(c.reasonStart))) << reason.toStdString();
        EXPECT_EQ(ReadAll(c.file), "earlier\r\n");
        // The mode bits, without Qt's bits for this user (which rights may not stop).
        EXPECT_EQ(QFile::permissions(c.file) & ~QFileDevice::Permissions(0x0700), readOnly);
        EXPECT_EQ(QFile::exists(outFile), c.answer);
        ASSERT_TRUE(QFile::setPermissions(c.file, readOnly | QFileDevice::WriteOwner));
        QFile::remove(c.file);
    }
}

// Names at the file system's limits: an answer name the file system takes is written, however
// little room it leaves for a temporary name beside it, and so is one in a folder whose path is
// longer than the system takes whole; a name it does not take is refused with that cause.
TEST_F(ConverterTest, AnswerNamesAtTheFileSystemsLimitsAreWrittenOrRefusedWithTheTrueCause)
{
    UseInFile("request-empty.dat");
    // Folders below dir until their path passes PATH_MAX, made one name at a time.
    QString deep = dir.path();
    for (int fd = ::open(QFile::encodeName(deep).constData(), O_DIRECTORY); fd >= 0;) {
        if (QFile::encodeName(deep).size() > PATH_MAX) {
            ::close(fd);
            break;
        }
        const QByteArray name(200, 'd');
        ASSERT_EQ(::mkdirat(fd, name.constData(), 0700), 0);
        const int next = ::openat(fd, name.constData(), O_DIRECTORY);
        ::close(fd);
        fd = next;
        deep += QLatin1Char('/') + QString::fromLatin1(name);
    }
    struct Case {
        QString target;
        const char *cause;  // nullptr: written
    };
    const Case cases[] = {
        {dir.filePath(QString(246, QLatin1Char('a'))), nullptr},
        {dir.filePath(QString(250, QLatin1Char('b'))), nullptr},
        {dir.filePath(QString(255, QLatin1Char('c'))), nullptr},
        {deep + QStringLiteral("/answer.txt"), nullptr},
        {dir.filePath(QString(256, QLatin1Char('e'))), "is too long for the file system"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.target.size());
        outFile = c.target;
        bool written = false;
        EXPECT_TRUE(Convert(&written));
        EXPECT_EQ(written, c.cause == nullptr);
        const QStringList log = Lines(logFile);
        if (c.cause) {
            EXPECT_FALSE(ReasonLines(log).filter(QLatin1String(c.cause)).isEmpty()) << qPrintable(log.join('\n'));
            continue;
        }
        EXPECT_TRUE(ReasonLines(log).isEmpty()) << qPrintable(log.join('\n'));
        // Read back name by name, as the path is too long for the system to take whole.
        const auto folder = Platform::ResolveForWriting(c.target);
        ASSERT_TRUE(folder.folder);
        QFile answer;
        ASSERT_TRUE(
            answer.open(folder.folder->OpenForReading(folder.name), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
        EXPECT_TRUE(answer.readAll().endsWith("ZN\r\n"));
        // No temporary file was left beside it.
        if (!c.target.startsWith(deep)) {
            EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).filter(folder.name.left(16)), QStringList{folder.name});
        }
    }
    EXPECT_LE(ui->boxes.size(), 1u);  // the refused name's box only
    // Too long a path for the temporary folder's own removal.
    QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), dir.filePath(QString(200, QLatin1Char('d')))});
}

// The log file is judged where it was written: a folder swapped at its path meanwhile (here by
// the ISO application, during the run) neither gets the log nor makes a "File not found" box.
TEST_F(ConverterTest, TheLogIsJudgedWhereItWasWrittenWhenItsFolderIsSwappedMeanwhile)
{
    UseInFile("request.dat");
    Answers(nullptr, nullptr, 2);  // the herd exchange fails: the log holds an error
    const QString logs = dir.filePath(QStringLiteral("logs"));
    ASSERT_TRUE(QDir().mkpath(logs));
    logFile = logs + QStringLiteral("/log.txt");
    const QString swapper = dir.filePath(QStringLiteral("swapping-iso"));
    ASSERT_TRUE(
        TextFile::WriteBytesAtomic(swapper, ("#!/bin/sh\n[ -d '" + logs + ".checked' ] || { mv '" + logs + "' '" + logs
                                             + ".checked' && mkdir '" + logs + "'; }\nexec '" + iso + "' \"$@\"\n")
                                                .toLocal8Bit()));
    ASSERT_TRUE(
        QFile::setPermissions(swapper, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    SetIsoApplication(swapper);
    bool written = false;
    EXPECT_TRUE(Convert(&written));
    EXPECT_TRUE(written);
    EXPECT_FALSE(QFile::exists(logFile));
    EXPECT_FALSE(ReasonLines(Lines(logs + QStringLiteral(".checked/log.txt"))).isEmpty());
    EXPECT_TRUE(ui->boxes.empty()) << ui->boxes.front().text.toStdString();
    EXPECT_EQ(opened, QStringList{logFile});
}

// Outside texts with control characters: the name of the process that holds the program folder's
// lock (as its owner chose it) and a request's file name. Messages and the program log show each
// such character as "?": nothing splits a line, moves a terminal's cursor or colours it.
TEST_F(ConverterTest, OutsideTextsAreShownWithoutControlCharacters)
{
    ASSERT_TRUE(TextFile::WriteBytesAtomic(modUtils::ProgramLogPath(), {}));  // written only when it exists
    const QString holderName = QString::fromLatin1("E\n\x1b[31mV\rX");
    const QString holderProgram = dir.filePath(holderName);
    ASSERT_TRUE(QFile::copy(QStringLiteral("/usr/bin/flock"), holderProgram));
    ASSERT_TRUE(QFile::setPermissions(holderProgram, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    QProcess holder;
    // It holds the lock itself (-o) until its command, reading from the test, ends.
    holder.start(holderProgram, {QStringLiteral("-o"), WorkingFilesLock::Path(), QStringLiteral("cat")});
    ASSERT_TRUE(holder.waitForStarted(60000));
    const QDeadlineTimer safetyNet(60000);
    while (Platform::LockFile(WorkingFilesLock::Path()).TryLock() != Platform::LockFile::Attempt::Busy) {
        ASSERT_FALSE(safetyNet.hasExpired());
        QThread::msleep(10);
    }
    WorkingFilesLock::SetWaitLimit(std::chrono::milliseconds(300));
    const std::shared_ptr<void> restore(nullptr,
                                        [](void *) { WorkingFilesLock::SetWaitLimit(std::chrono::minutes(15)); });
    const QString shown = QStringLiteral("(E??[31mV?X)");

    UseInFile("request.dat");
    bool written = true;
    QString reason;
    // What the wait says on standard error, caught in a file.
    const QString said = dir.filePath(QStringLiteral("said.txt"));
    std::fflush(stderr);
    const int savedError = ::dup(2);
    const int sayingTo = ::open(QFile::encodeName(said).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(sayingTo, 0);
    ::dup2(sayingTo, 2);
    modNational::ConvertSorvo(inFile, outFile, logFile, QString(), &written, &reason);
    std::fflush(stderr);
    ::dup2(savedError, 2);
    ::close(savedError);
    ::close(sayingTo);
    const QByteArray saidBytes = ReadAll(said);
    EXPECT_TRUE(saidBytes.contains(shown.toLatin1())) << saidBytes.toStdString();
    EXPECT_FALSE(saidBytes.contains('\x1b') || saidBytes.contains('\r')) << saidBytes.toStdString();
    EXPECT_EQ(saidBytes.count('\n'), 1) << saidBytes.toStdString();
    EXPECT_FALSE(written);
    EXPECT_TRUE(reason.contains(shown)) << reason.toStdString();
    EXPECT_TRUE(ReadAll(logFile).contains(shown.toLatin1())) << ReadAll(logFile).toStdString();
    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished(60000));

    // A request whose name holds an escape and a tab.
    inFile = dir.filePath(QString::fromLatin1("in\x1b[31m\t.txt"));
    UseInFile("request.dat");
    EXPECT_TRUE(Convert(&written));
    const QByteArray log = ReadAll(modUtils::ProgramLogPath());
    EXPECT_TRUE(log.contains(shown.toLatin1())) << log.toStdString();
    EXPECT_TRUE(log.contains("objInFile.Read " + dir.filePath(QStringLiteral("in?[31m?.txt")).toLatin1()))
        << log.toStdString();
    EXPECT_FALSE(log.contains('\x1b')) << log.toStdString();
    // One line per entry, with one tab: the one after the moment.
    for (const QByteArray &line : log.split('\n')) {
        if (!line.isEmpty()) {
            EXPECT_EQ(line.count('\t'), 1) << line.toStdString();
        }
    }
}
