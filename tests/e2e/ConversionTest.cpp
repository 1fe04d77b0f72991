// End-to-end tests of the headless conversion: the real OrvexLink runs in a temporary program
// folder, with the stand-in herd system (herd-iso on a small demo herd) or, where a test needs the
// herd side to misbehave, the scripted ISO application. The files it writes are compared byte for
// byte with fixtures under tests/e2e/data/, the programs' clocks fixed. Run the test program with
// ORVEX_UPDATE_FIXTURES=1 to write the fixtures anew after a deliberate change.
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/e2e/E2eSupport.h"
#include "common/RegistryStore.h"
#include "common/TextFile.h"

namespace {

const QString kProgramKey = QStringLiteral("Software\\Kavrel\\Orvex Deru DO");
const QString kIsoKey = QStringLiteral("Software\\Kavrel\\Gardlo\\ISO");

QString FixturePath(const QString &name) { return QStringLiteral(ORVEX_TEST_DATA_DIR "/") + name; }

QString Samples(const QString &name) { return QStringLiteral(ORVEX_SAMPLES_DIR "/") + name; }

class ConversionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        // The program folder, and beside it the requests and answers: no answer may go into the
        // program folder.
        work_ = dir_.path() + QLatin1Char('/');
        app_ = work_ + QStringLiteral("prog/");
        QDir().mkpath(app_);
        registry_ = std::make_shared<FileRegistryStore>(app_ + QStringLiteral("registry/machine.reg"),
                                                        app_ + QStringLiteral("registry/user.reg"));
        QDir().mkpath(app_ + QStringLiteral("registry"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(ORVEX_LINK_EXE), app_ + QStringLiteral("OrvexLink")));
        ASSERT_TRUE(QFile::copy(QStringLiteral(HERD_ISO_EXE), app_ + QStringLiteral("herd-iso")));
        ASSERT_TRUE(QFile::copy(DemoHerd::DatabaseFile(), app_ + QStringLiteral("herd.db")));
        SetRegistry(registry_);
        UseStandInHerd(app_ + QStringLiteral("herd.db"), app_ + QStringLiteral("herd-iso"));
        SetMachineValue(kProgramKey, QStringLiteral("HerdNo"), QStringLiteral("5-1234"));
        // The program log is written only when its file exists.
        WriteAll(app_ + QStringLiteral("OrvexLink.log"), {});
    }

    void SetMachineValue(const QString &key, const QString &name, const QString &text)
    {
        ASSERT_TRUE(registry_->SetValue(RegRoot::LocalMachine, key, name, RegStringValue(text)));
    }

    QString UserValue(const QString &name)
    {
        auto value = registry_->QueryValue(RegRoot::CurrentUser, kProgramKey, name);
        if (!value)
            return QStringLiteral("<missing>");
        return RegStringText(*value);
    }

    // The herd side answers from a script instead: each line "answer=<file>", "answer.<out-file
    // name>=<file>" or "exit=<code>"; every run is recorded in "scripted-iso.args".
    void UseScriptedIso(const QStringList &script)
    {
        ASSERT_TRUE(QFile::copy(QStringLiteral(SCRIPTED_ISO_EXE), app_ + QStringLiteral("scripted-iso")));
        WriteAll(app_ + QStringLiteral("scripted-iso.script"), script.join(QLatin1Char('\n')).toUtf8() + '\n');
        SetMachineValue(kIsoKey, QStringLiteral("IsoApplication"), app_ + QStringLiteral("scripted-iso"));
    }

    QStringList ScriptedIsoRuns()
    {
        const QString text = QString::fromUtf8(ReadAll(app_ + QStringLiteral("scripted-iso.args")));
        return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // Starts OrvexLink in the program folder as on a server: no display, the folder's registry.
    // display: the DISPLAY the program inherits (none when empty).
    int RunLink(const QStringList &args, const QString &display = QString())
    {
        const AnswerCheck answers(app_, args, work_);
        QProcess link;
        StartLink(link, args, display);
        const bool ended = link.waitForFinished(180000);
        EXPECT_TRUE(ended) << "OrvexLink did not end";
        stderr_ = QString::fromLocal8Bit(link.readAllStandardError());
        stdout_ = QString::fromLocal8Bit(link.readAllStandardOutput());
        answers.AfterRun();
        return ended && link.exitStatus() == QProcess::NormalExit ? link.exitCode() : -1;
    }

#ifdef Q_OS_LINUX
    // RunLink as a plain user through setpriv: the account and its one group, numbers without
    // names; home is its home and temporary folder, its own, and the folder it starts in.
    int RunLinkAs(unsigned account, unsigned group, const QString &home, const QStringList &args)
    {
        QProcess link;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ORVEX_REGISTRY_DIR"), app_ + QStringLiteral("registry"));
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("TMPDIR"), home);
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"})
            env.remove(QLatin1String(name));
        link.setProcessEnvironment(env);
        link.setWorkingDirectory(home);
        link.start(QStringLiteral("/usr/bin/setpriv"),
                   QStringList{QStringLiteral("--reuid=%1").arg(account), QStringLiteral("--regid=%1").arg(account),
                               QStringLiteral("--groups=%1").arg(group), QStringLiteral("--"),
                               app_ + QStringLiteral("OrvexLink")}
                       + args);
        EXPECT_TRUE(link.waitForFinished(180000)) << "OrvexLink did not end";
        stderr_ = QString::fromLocal8Bit(link.readAllStandardError());
        return link.exitStatus() == QProcess::NormalExit ? link.exitCode() : -1;
    }
#endif

    // program: the OrvexLink to start (the program folder's when empty).
    void StartLink(QProcess &link, const QStringList &args, const QString &display = QString(),
                   const QString &program = QString())
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ORVEX_REGISTRY_DIR"), app_ + QStringLiteral("registry"));
        env.remove(QStringLiteral("DISPLAY"));
        if (!display.isEmpty())
            env.insert(QStringLiteral("DISPLAY"), display);
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        link.setProcessEnvironment(env);
        link.setWorkingDirectory(app_);
        link.start(program.isEmpty() ? app_ + QStringLiteral("OrvexLink") : program, args);
    }

    // Copies a sample (or fixture) request into the program folder and converts it.
    int Convert(const QString &request, QStringList extraOptions = {}, const QString &display = QString())
    {
        const QString inFile = work_ + QStringLiteral("request.txt");
        if (!request.isEmpty())
            WriteAll(inFile, ReadAll(request));
        QStringList args{QStringLiteral("-f"), inFile,
                         QStringLiteral("-o"), work_ + QStringLiteral("answer.txt"),
                         QStringLiteral("-l"), work_ + QStringLiteral("answer.log")};
        return RunLink(args + extraOptions, display);
    }

    bool Exists(const QString &name) const { return QFileInfo::exists(app_ + name); }
    bool Written(const QString &name) const { return QFileInfo::exists(work_ + name); }

    // The file compared with tests/e2e/data/<fixture>, the test's folder masked.
    void ExpectFile(const QString &path, const QString &fixture)
    {
        const QString name = QFileInfo(path).fileName();
        const QByteArray actual = Masked(ReadAll(path), dir_.path());
        if (qEnvironmentVariableIsSet("ORVEX_UPDATE_FIXTURES")) {
            WriteAll(FixturePath(fixture), WithDatePlaceholder(actual));
            return;
        }
        const QByteArray expected = WithGeneralDate(ReadAll(FixturePath(fixture)));
        EXPECT_FALSE(expected.isEmpty()) << "missing fixture " << fixture.toStdString();
        EXPECT_EQ(actual.toStdString(), expected.toStdString())
            << name.toStdString() << " vs " << fixture.toStdString();
    }

    // Program-log lines after the time stamp (the fixed clock's) and tab.
    QStringList ProgramLog()
    {
        QStringList lines = ProgramLogTexts(ReadAll(app_ + QStringLiteral("OrvexLink.log")));
        for (QString &line : lines)
            line.replace(dir_.path(), QStringLiteral("{APP}"));
        return lines;
    }

    // Names of the event blocks of an answer, in file order.
    QStringList AnswerEvents()
    {
        QStringList events;
        const QString text = TextFile::DecodeWindows1252(ReadAll(work_ + QStringLiteral("answer.txt")));
        for (const QString &line : text.split(QStringLiteral("\r\n")))
            if (line.startsWith(QLatin1String("DN")))
                events << line.mid(2, 6);
        return events;
    }

    void TearDown() override
    {
        SetRegistry(nullptr);
        for (const QString &path : immutable_)
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), path});
    }

    // Makes a file read-only for this user: no write right, or, for a user whom rights do not
    // stop, the immutable attribute. False where neither holds.
    bool MakeReadOnly(const QString &path)
    {
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
        if (!QFileInfo(path).isWritable())
            return true;
        if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), path}) != 0)
            return false;
        immutable_ << path;
        return !QFileInfo(path).isWritable();
    }

    FixedClock clock_;
    QTemporaryDir dir_;
    QString app_;   // the program folder
    QString work_;  // the folder of requests and answers, the test's own
    QString stderr_;
    QString stdout_;
    QStringList immutable_;
    std::shared_ptr<FileRegistryStore> registry_;
};

TEST_F(ConversionTest, AnimalsRequestGoesThroughBothRunsOfTheIsoApplication)
{
    ASSERT_EQ(Convert(Samples(QStringLiteral("request-animals.txt"))), 0) << stderr_.toStdString();
    ExpectFile(work_ + QStringLiteral("answer.txt"), QStringLiteral("animals/answer.txt"));
    ExpectFile(work_ + QStringLiteral("answer.log"), QStringLiteral("animals/answer.log"));
    ExpectFile(app_ + QStringLiteral("~isoin.dat"), QStringLiteral("animals/herd-request.dat"));
    ExpectFile(app_ + QStringLiteral("~~isoin.dat"), QStringLiteral("animals/remaining-request.dat"));
    ExpectFile(app_ + QStringLiteral("~isoout.log"), QStringLiteral("animals/herd-answer.log"));
    EXPECT_TRUE(Exists(QStringLiteral("~~isoout.log")));
    EXPECT_EQ(ReadAll(app_ + QStringLiteral("isoin.bak")), ReadAll(work_ + QStringLiteral("request.txt")));
    EXPECT_EQ(ReadAll(app_ + QStringLiteral("isoin.kvt")), ReadAll(work_ + QStringLiteral("request.txt")));
    EXPECT_EQ(AnswerEvents(), QStringList{QStringLiteral("055021")});

    const QStringList expectedLog{
        QStringLiteral("New session ") + QString(76, QLatin1Char('-')),
        QStringLiteral("InFile: {APP}/request.txt"),
        QStringLiteral("OutFile: {APP}/answer.txt"),
        QStringLiteral("LogFile: {APP}/answer.log"),
        QStringLiteral("DataBase: "),
        QStringLiteral("ConvertSorvo"),
        QStringLiteral("objInFile.Read {APP}/request.txt"),
        QStringLiteral("HandleIsoRequest"),
        QStringLiteral("ExecuteIsoApp"),
        QStringLiteral("Execute: {APP}/prog/herd-iso -f {APP}/prog/~isoin.dat -o {APP}/prog/~isoout.dat -l "
                       "{APP}/prog/~iso.log"),
        QStringLiteral("Result: 0"),
        QStringLiteral("ExecuteIsoApp"),
        QStringLiteral("Execute: {APP}/prog/herd-iso -f {APP}/prog/~~isoin.dat -o {APP}/prog/~~isoout.dat -l "
                       "{APP}/prog/~~iso.log"),
        QStringLiteral("Result: 0"),
        QStringLiteral("objOutFile.WriteData {APP}/answer.txt"),
    };
    EXPECT_EQ(ProgramLog(), expectedLog);
    EXPECT_EQ(UserValue(QStringLiteral("IsoCLInFile")), work_ + QStringLiteral("request.txt"));
    EXPECT_EQ(UserValue(QStringLiteral("IsoCLDatabase")), QStringLiteral("<missing>"));
}

// The request's first item of 055021 is one the national dictionary lacks, and the herd system
// answers 055021 with its own dictionary (no manufacturer version in the header): the event gets
// its line without data, as long as its definition, never a line per animal of the empty values.
TEST_F(ConversionTest, EventTheIsoApplicationLeavesUnansweredGetsItsLineWithoutData)
{
    ASSERT_EQ(Convert(FixturePath(QStringLiteral("../../national/data/request-unknown-item-first.dat"))), 0)
        << stderr_.toStdString();
    const QString answer = TextFile::DecodeWindows1252(ReadAll(work_ + QStringLiteral("answer.txt")));
    const QStringList lines =
        answer.split(QStringLiteral("\r\n")).filter(QRegularExpression(QStringLiteral("^VN055021")));
    EXPECT_EQ(lines, QStringList{QStringLiteral("VN055021||||||||") + QString(16, QLatin1Char('?'))})
        << answer.toStdString();
}

TEST_F(ConversionTest, MilkAverageRequestIsAnsweredFromTheDatabaseAlone)
{
    UseScriptedIso({});
    ASSERT_EQ(Convert(Samples(QStringLiteral("request-milk-average.txt"))), 0) << stderr_.toStdString();
    ExpectFile(work_ + QStringLiteral("answer.txt"), QStringLiteral("milk-average/answer.txt"));
    EXPECT_TRUE(ScriptedIsoRuns().isEmpty());
    EXPECT_FALSE(Exists(QStringLiteral("~isoin.dat")));
    EXPECT_FALSE(Exists(QStringLiteral("~~isoin.dat")));
    EXPECT_TRUE(Exists(QStringLiteral("isoin.bak")));
    EXPECT_EQ(AnswerEvents(), QStringList{QStringLiteral("055042")});
    EXPECT_FALSE(ProgramLog().contains(QStringLiteral("HandleIsoRequest")));
}

// The event blocks of an answer file, each from its "TN" line up to the next "TN" or "EN", in file
// order.
QStringList AnswerBlocks(const QString &path)
{
    QStringList blocks;
    const QString text = TextFile::DecodeWindows1252(ReadAll(path));
    for (const QString &line : text.split(QStringLiteral("\r\n"))) {
        if (line == QLatin1String("TN"))
            blocks << QString();
        else if (line == QLatin1String("EN"))
            break;
        else if (!blocks.isEmpty())
            blocks.last() += line + QStringLiteral("\r\n");
    }
    return blocks;
}

TEST_F(ConversionTest, EventAskedTwiceGetsTheBlockOfEachRequestAskedAlone)
{
    // Every event asked twice in one request, with other items or other ranges: the answer holds a
    // block for each request, in the order of the requests, each the block that request gets when
    // asked alone. The events the converter builds itself (the herd events from the herd's event
    // log, the milkings from the herd database) and one the herd system answers (055021).
    const QStringList sample = TextFile::DecodeWindows1252(ReadAll(Samples(QStringLiteral("request-every-event.txt"))))
                                   .split(QStringLiteral("\r\n"));
    const QString header = sample[0] + QStringLiteral("\r\n") + sample[1] + QStringLiteral("\r\n");
    // The sample's request of an event: its S line (where it has one) and its R line.
    const auto asInSample = [&](const char *eventNo) {
        QString lines;
        for (const QString &line : sample)
            if (line.mid(2, 6) == QLatin1String(eventNo) && (line.startsWith('S') || line.startsWith('R')))
                lines += line + QStringLiteral("\r\n");
        return lines;
    };
    const auto rn = [](const QByteArray &line) { return QString::fromLatin1(line) + QStringLiteral("\r\n"); };
    // From 2020 on, with fewer items: reaches further back than the sample's last year.
    const auto since2020 = [&](const char *eventNo, const char *dateDD, const char *items) {
        return rn(QByteArray("SN") + eventNo + dateDD + "080" + "2020010120261215")
               + rn(QByteArray("RN") + eventNo + items);
    };
    // Milkings of the animals 900 to 999, of which the herd has none.
    const auto animals900 = [&](const char *eventNo) {
        const QString sampleRequest = asInSample(eventNo);
        return QStringLiteral("SN%1%2\r\n").arg(QLatin1String(eventNo), QStringLiteral("00900070060000900000999"))
               + sampleRequest.mid(sampleRequest.indexOf(QStringLiteral("RN")));
    };
    struct Pair {
        const char *eventNo;
        QString first, second;
    };
    const std::vector<Pair> pairs = {
        {"055021", asInSample("055021"), rn("RN0550210090008016000900053080")},
        {"055022", asInSample("055022"), since2020("055022", "00900034", "0090008016000900034080")},
        {"055023", asInSample("055023"), since2020("055023", "00050134", "0090008016000050134080")},
        {"055024", asInSample("055024"), since2020("055024", "00050135", "0090008016000050135080")},
        {"055025", asInSample("055025"), since2020("055025", "00900038", "0090008016000900038080")},
        {"055026", asInSample("055026"), since2020("055026", "00050138", "0090008016000050138080")},
        {"055027", asInSample("055027"), since2020("055027", "00050139", "0090008016000050139080")},
        {"055042", animals900("055042"),
         rn("SN055042009000540802026121520261215") + rn("RN05504200900080160009000540800090007806000050178031")},
        {"055043", animals900("055043"), rn("RN05504300900080160009000540800090007806000900042031")},
    };
    const auto blocksOf = [&](const QString &requests) {
        WriteAll(work_ + QStringLiteral("request.txt"),
                 TextFile::EncodeWindows1252(header + requests + QStringLiteral("EN\r\nZN\r\n")));
        EXPECT_EQ(Convert(QString()), 0) << stderr_.toStdString();
        return AnswerBlocks(work_ + QStringLiteral("answer.txt"));
    };
    // The value lines of each block ("null": the one line without data).
    const auto valueLines = [](const QStringList &blocks) {
        static const QRegularExpression nullLine(QStringLiteral("^VN\\d{6}[?| ]*$"));
        QStringList counts;
        for (const QString &block : blocks) {
            const QStringList lines =
                block.split(QStringLiteral("\r\n")).filter(QRegularExpression(QStringLiteral("^VN")));
            counts << (lines.size() == 1 && nullLine.match(lines[0]).hasMatch() ? QStringLiteral("null")
                                                                                : QString::number(lines.size()));
        }
        return counts.join(QLatin1Char('+'));
    };
    std::printf("event   first alone  second alone  both in one request (value lines per block)\n");
    for (const Pair &pair : pairs) {
        SCOPED_TRACE(pair.eventNo);
        const QStringList first = blocksOf(QStringLiteral("TN\r\n") + pair.first);
        const QStringList second = blocksOf(QStringLiteral("TN\r\n") + pair.second);
        const QStringList both =
            blocksOf(QStringLiteral("TN\r\n") + pair.first + QStringLiteral("TN\r\n") + pair.second);
        ASSERT_EQ(first.size(), 1);
        ASSERT_EQ(second.size(), 1);
        EXPECT_NE(first, second);
        EXPECT_EQ(both, first + second);
        std::printf("%s  %11s  %12s  %s\n", pair.eventNo, qPrintable(valueLines(first)), qPrintable(valueLines(second)),
                    qPrintable(valueLines(both)));
    }
}

TEST_F(ConversionTest, HerdEventRequestStillSendsTheEmptyRemainingRequest)
{
    ASSERT_EQ(Convert(Samples(QStringLiteral("request-herd-events.txt"))), 0) << stderr_.toStdString();
    ExpectFile(work_ + QStringLiteral("answer.txt"), QStringLiteral("herd-events/answer.txt"));
    ExpectFile(app_ + QStringLiteral("~~isoin.dat"), QStringLiteral("herd-events/remaining-request.dat"));
    EXPECT_EQ(AnswerEvents(), QStringList{QStringLiteral("055022")});
    EXPECT_EQ(ProgramLog().filter(QStringLiteral("Execute: ")).size(), 2);
}

TEST_F(ConversionTest, DataFileIsHandedToTheIsoApplicationUnchanged)
{
    UseScriptedIso({QStringLiteral("answer=") + FixturePath(QStringLiteral("data-file.txt"))});
    ASSERT_EQ(Convert(FixturePath(QStringLiteral("data-file.txt")), {QStringLiteral("-d"), QStringLiteral("HERD7")}), 0)
        << stderr_.toStdString();
    const QString expected = QStringLiteral("-f %1request.txt -o %1answer.txt -l %1answer.log -d HERD7").arg(work_);
    EXPECT_EQ(ScriptedIsoRuns(), QStringList{expected});
    EXPECT_EQ(ReadAll(work_ + QStringLiteral("answer.txt")), ReadAll(FixturePath(QStringLiteral("data-file.txt"))));
    EXPECT_FALSE(Written(QStringLiteral("answer.log")));
    EXPECT_FALSE(Exists(QStringLiteral("isoin.bak")));
    EXPECT_EQ(UserValue(QStringLiteral("IsoCLDatabase")), QStringLiteral("HERD7"));
}

TEST_F(ConversionTest, RequestWithoutKnownEventsGetsAnAnswerWithoutData)
{
    UseScriptedIso({});
    ASSERT_EQ(Convert(FixturePath(QStringLiteral("unknown-event.txt"))), 0) << stderr_.toStdString();
    ExpectFile(work_ + QStringLiteral("answer.txt"), QStringLiteral("unknown-event/answer.txt"));
    ExpectFile(work_ + QStringLiteral("answer.log"), QStringLiteral("unknown-event/answer.log"));
    EXPECT_TRUE(ScriptedIsoRuns().isEmpty());
    EXPECT_FALSE(Exists(QStringLiteral("isoin.bak")));
}

TEST_F(ConversionTest, OutLineOfTheRequestNamesTheAnswerPath)
{
    const QString other = work_ + QStringLiteral("elsewhere/other-answer.txt");
    QDir().mkpath(work_ + QStringLiteral("elsewhere"));
    QByteArray request = ReadAll(Samples(QStringLiteral("request-milk-average.txt")));
    const int afterHeader = request.indexOf("\r\nTN") + 2;
    request.insert(afterHeader, "O " + other.toLocal8Bit() + "\r\n");
    WriteAll(work_ + QStringLiteral("request.txt"), request);

    ASSERT_EQ(Convert(QString()), 0) << stderr_.toStdString();
    EXPECT_FALSE(Written(QStringLiteral("answer.txt")));
    EXPECT_TRUE(QFileInfo::exists(other));
    const QString log = TextFile::DecodeWindows1252(ReadAll(work_ + QStringLiteral("answer.log")));
    EXPECT_TRUE(log.contains(other)) << log.toStdString();
    EXPECT_TRUE(ProgramLog().contains(QStringLiteral("objOutFile.WriteData {APP}/elsewhere/other-answer.txt")));
}

TEST_F(ConversionTest, HerdWithoutAnimalLinesGivesAnAnswerWithoutData)
{
    UseScriptedIso({QStringLiteral("answer=") + FixturePath(QStringLiteral("herd-answer-no-animals.dat"))});
    ASSERT_EQ(Convert(Samples(QStringLiteral("request-animals-events-milkings.txt"))), 0) << stderr_.toStdString();
    ExpectFile(work_ + QStringLiteral("answer.txt"), QStringLiteral("no-animals/answer.txt"));
    EXPECT_TRUE(AnswerEvents().isEmpty());
    EXPECT_EQ(ScriptedIsoRuns().size(), 1);  // the remaining request is never sent
    EXPECT_FALSE(Exists(QStringLiteral("isoin.bak")));
}

TEST_F(ConversionTest, FailedHerdRunLeavesOnlyTheMilkingAnswer)
{
    UseScriptedIso({QStringLiteral("exit=2")});
    WriteAll(app_ + QStringLiteral("~~isoout.dat"), "stale answer of an earlier conversion\r\n");
    QByteArray request = ReadAll(Samples(QStringLiteral("request-animals.txt")));
    const QByteArray milk = ReadAll(Samples(QStringLiteral("request-milk-average.txt")));
    const QByteArray milkBlock = milk.mid(milk.indexOf("\r\nTN") + 2);
    request = request.left(request.indexOf("EN\r\n")) + milkBlock;
    WriteAll(work_ + QStringLiteral("request.txt"), request);

    ASSERT_EQ(Convert(QString()), 0) << stderr_.toStdString();
    EXPECT_EQ(AnswerEvents(), QStringList{QStringLiteral("055042")});
    EXPECT_EQ(ScriptedIsoRuns().size(), 1);
    EXPECT_TRUE(ProgramLog().contains(QStringLiteral("Result: 2")));
}

TEST_F(ConversionTest, UnreadableInFileWritesNoAnswerAndLogsTheMessage)
{
    const QString missing = work_ + QStringLiteral("no-such-request.txt");
    EXPECT_NE(RunLink({QStringLiteral("-f"), missing, QStringLiteral("-l"), work_ + QStringLiteral("answer.log")}), 0);
    EXPECT_FALSE(Exists(QStringLiteral("isoout.txt")));
    ExpectFile(work_ + QStringLiteral("answer.log"), QStringLiteral("unreadable/answer.log"));
    EXPECT_TRUE(ProgramLog().contains(QStringLiteral("Error reading: {APP}/no-such-request.txt")));
    EXPECT_EQ(UserValue(QStringLiteral("IsoCLOutFile")), app_ + QStringLiteral("isoout.txt"));
}

// Paths as file managers make them, with " -" inside and letters outside Windows-1252: each
// value reaches the conversion whole, and no cut-off path (an existing "answer") is touched.
TEST_F(ConversionTest, ValuesWithHyphensAndLettersOutsideWindows1252ArriveWhole)
{
    UseScriptedIso({});
    const QString folder = work_ + QString::fromUtf8("łąka/");
    const QString inFile = folder + QStringLiteral("request - Copy.txt");
    const QString outFile = folder + QStringLiteral("answer -2026.txt");
    const QString logFile = folder + QStringLiteral("notes -log.txt");
    WriteAll(inFile, ReadAll(Samples(QStringLiteral("request-milk-average.txt"))));
    WriteAll(folder + QStringLiteral("answer"), "keep");
    WriteAll(folder + QStringLiteral("notes"), "keep");

    ASSERT_EQ(RunLink({QStringLiteral("-f"), inFile, QStringLiteral("-o"), outFile, QStringLiteral("-l"), logFile}), 0)
        << stderr_.toStdString();
    EXPECT_EQ(Masked(ReadAll(outFile), dir_.path()), ReadAll(FixturePath(QStringLiteral("milk-average/answer.txt"))));
    EXPECT_TRUE(QFileInfo::exists(logFile));
    EXPECT_EQ(ReadAll(folder + QStringLiteral("answer")), "keep");
    EXPECT_EQ(ReadAll(folder + QStringLiteral("notes")), "keep");
    EXPECT_EQ(UserValue(QStringLiteral("IsoCLInFile")), inFile);
    EXPECT_EQ(UserValue(QStringLiteral("IsoCLOutFile")), outFile);
}

// A registry file the run cannot write still holds an earlier run's options: the run converts
// its own request to its own answer path, never the earlier one.
TEST_F(ConversionTest, ReadOnlyRegistryStillConvertsThisRunsRequest)
{
    UseScriptedIso({});
    WriteAll(work_ + QStringLiteral("old-request.txt"), ReadAll(Samples(QStringLiteral("request-milk-average.txt"))));
    for (const auto &[name, file] : {std::pair{"IsoCLInFile", "old-request.txt"},
                                     {"IsoCLOutFile", "old-answer.txt"},
                                     {"IsoCLLogFile", "old-answer.log"}})
        ASSERT_TRUE(registry_->SetValue(RegRoot::CurrentUser, kProgramKey, QLatin1String(name),
                                        RegStringValue(work_ + QLatin1String(file))));
    if (!MakeReadOnly(app_ + QStringLiteral("registry/user.reg")))
        GTEST_SKIP() << "cannot make a file read-only here";

    ASSERT_EQ(Convert(Samples(QStringLiteral("request-milk-average.txt"))), 0) << stderr_.toStdString();
    EXPECT_TRUE(Written(QStringLiteral("answer.txt")));
    EXPECT_TRUE(Written(QStringLiteral("answer.log")));
    EXPECT_FALSE(Written(QStringLiteral("old-answer.txt")));
    EXPECT_FALSE(Written(QStringLiteral("old-answer.log")));
    // The message names the file that could not be written.
    EXPECT_TRUE(stderr_.contains(QStringLiteral("could not be stored in %1registry/user.reg;").arg(app_)))
        << stderr_.toStdString();
    EXPECT_TRUE(ProgramLog().contains(QStringLiteral("InFile: {APP}/request.txt")));
    EXPECT_EQ(UserValue(QStringLiteral("IsoCLInFile")), work_ + QStringLiteral("old-request.txt"));
}

// The same file named twice, or the herd database, as answer or log: refused before anything is
// written, with exit code 1 and the reason on standard error.
TEST_F(ConversionTest, AnswerOrLogOptionNamingTheRequestTheOtherOrTheHerdDatabaseIsRefused)
{
    UseScriptedIso({});
    const QString request = work_ + QStringLiteral("request.txt");
    const QString database = app_ + QStringLiteral("herd.db");
    const QString log = work_ + QStringLiteral("answer.log");
    const QByteArray requestBytes = ReadAll(Samples(QStringLiteral("request-animals.txt")));
    const QByteArray databaseBytes = ReadAll(database);
    struct Case {
        QString out, log, refusal;
    };
    const Case cases[] = {
        {request, log, QStringLiteral("The answer file (-o) %1 is refused: it is the in-file.").arg(request)},
        {work_ + QStringLiteral("answer.txt"), request,
         QStringLiteral("The log file (-l) %1 is refused: it is the in-file.").arg(request)},
        {log, log, QStringLiteral("The answer file (-o) %1 is refused: it is the log file (-l).").arg(log)},
        {database, log, QStringLiteral("The answer file (-o) %1 is refused: it is the herd database.").arg(database)},
        {work_ + QStringLiteral("answer.txt"), database,
         QStringLiteral("The log file (-l) %1 is refused: it is the herd database.").arg(database)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.refusal.toStdString());
        WriteAll(request, requestBytes);
        QFile::remove(log);
        EXPECT_EQ(RunLink({QStringLiteral("-f"), request, QStringLiteral("-o"), c.out, QStringLiteral("-l"), c.log}),
                  1);
        EXPECT_TRUE(stderr_.contains(c.refusal)) << stderr_.toStdString();
        EXPECT_EQ(ReadAll(request), requestBytes);
        EXPECT_EQ(ReadAll(database), databaseBytes);
        EXPECT_FALSE(Written(QStringLiteral("answer.txt")));
        EXPECT_FALSE(Exists(QStringLiteral("isoin.kvt")));
        EXPECT_TRUE(ScriptedIsoRuns().isEmpty());
        EXPECT_TRUE(ProgramLog().filter(QStringLiteral("is refused")).size() > 0);
    }
}

// A read-only answer file stays as it is for root too: exit code 1 and the reason.
TEST_F(ConversionTest, ReadOnlyAnswerFileIsNeverReplaced)
{
    const QString answer = work_ + QStringLiteral("answer.txt");
    WriteAll(answer, "the answer of an earlier run\r\n");
    const auto readOnly = QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    ASSERT_TRUE(QFile::setPermissions(answer, readOnly));
    EXPECT_EQ(Convert(Samples(QStringLiteral("request-milk-average.txt"))), 1);
    EXPECT_EQ(ReadAll(answer), "the answer of an earlier run\r\n");
    EXPECT_EQ(QFile::permissions(answer) & ~QFileDevice::Permissions(0x0700), readOnly);
    // One line that names the file and the cause: the box of the refused write is not said again.
    EXPECT_EQ(
        stderr_,
        QStringLiteral("OrvexLink: The answer could not be written to %1: the file %1 is read-only.\n").arg(answer));
}

// A working file the program may not replace (read-only for every user, root included) ends the run
// with 1: its reason is said once on standard error and goes into the log file, whose folder is
// writable.
TEST_F(ConversionTest, WorkingFileThatCannotBeWrittenIsSaidOnceAndInTheLogFile)
{
    WriteAll(app_ + QStringLiteral("isoin.kvt"), "earlier\r\n");
    ASSERT_TRUE(QFile::setPermissions(app_ + QStringLiteral("isoin.kvt"), QFileDevice::ReadOwner));
    EXPECT_EQ(Convert(Samples(QStringLiteral("request-milk-average.txt"))), 1);
    const QString reason = QStringLiteral("70 Permission denied: the program folder %1 must be writable, it holds the "
                                          "working files (isoin.kvt: the file %2 is read-only)")
                               .arg(app_.chopped(1), app_ + QStringLiteral("isoin.kvt"));
    EXPECT_EQ(stderr_, QStringLiteral("OrvexLink: ") + reason + QLatin1Char('\n'));
    const QString log = TextFile::DecodeWindows1252(ReadAll(work_ + QStringLiteral("answer.log")));
    EXPECT_TRUE(log.contains(QStringLiteral("  Error in line:     0 Orvex Deru DO: ") + reason)) << log.toStdString();
    EXPECT_FALSE(Written(QStringLiteral("answer.txt")));
}

// A folder where the request or the answer should be is named as a folder, not as a missing file
// or a rights problem.
TEST_F(ConversionTest, FolderInPlaceOfAFileIsNamedAsAFolder)
{
    const QString folder = work_ + QStringLiteral("a folder");
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_EQ(RunLink({QStringLiteral("-f"), folder}), 1);
    EXPECT_EQ(stderr_, QStringLiteral("OrvexLink: Folder, not a file: %1\n").arg(folder));

    EXPECT_EQ(Convert(Samples(QStringLiteral("request-milk-average.txt")), {QStringLiteral("-o"), folder}), 1);
    EXPECT_EQ(stderr_,
              QStringLiteral("OrvexLink: The answer could not be written to %1: %1 is a folder.\n").arg(folder));
}

// Every start that ends with 1 says why on standard error: a missing request by the absolute path
// looked for, a log file in a folder that does not exist by that folder (and then nothing is
// written). A run that succeeds prints nothing at all, Qt's notes included, also without
// XDG_RUNTIME_DIR.
TEST_F(ConversionTest, FailedStartSaysWhyAndAGoodOneSaysNothing)
{
    const QByteArray runtimeDir = qgetenv("XDG_RUNTIME_DIR");
    const std::shared_ptr<void> restore(nullptr, [&](void *) {
        if (!runtimeDir.isEmpty())
            qputenv("XDG_RUNTIME_DIR", runtimeDir);
    });
    qunsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(RunLink({QStringLiteral("-f"), QStringLiteral("samples/no-such-request.txt")}), 1);
    EXPECT_EQ(stderr_, QStringLiteral("OrvexLink: File not found: %1samples/no-such-request.txt\n").arg(app_));

    EXPECT_EQ(Convert(Samples(QStringLiteral("request-milk-average.txt")),
                      {QStringLiteral("-l"), QStringLiteral("out/nofolder/w2b.log")}),
              1);
    EXPECT_TRUE(stderr_.contains(QStringLiteral("Folder not found: %1out/nofolder.").arg(app_)))
        << stderr_.toStdString();
    EXPECT_FALSE(Written(QStringLiteral("answer.txt")));

    ASSERT_EQ(Convert(Samples(QStringLiteral("request-animals-events-milkings.txt"))), 0);
    EXPECT_EQ(stderr_, QString());
    EXPECT_EQ(stdout_, QString());
}

// A program folder whose path holds two blanks in a row and " -x ": each argument reaches the
// herd system's ISO application whole, and the exchange answers.
TEST_F(ConversionTest, ProgramFolderWithBlanksAndHyphensStillExchangesWithTheHerdSystem)
{
    const QString folder = app_ + QStringLiteral("prog  2 -x/");
    QDir().mkpath(folder);
    for (const char *name : {"OrvexLink", "herd-iso", "OrvexLink.log"})
        ASSERT_TRUE(QFile::rename(app_ + QLatin1String(name), folder + QLatin1String(name)));
    SetMachineValue(kIsoKey, QStringLiteral("IsoApplication"), folder + QStringLiteral("herd-iso"));
    WriteAll(work_ + QStringLiteral("request.txt"), ReadAll(Samples(QStringLiteral("request-animals.txt"))));
    QProcess link;
    StartLink(link,
              {QStringLiteral("-f"), work_ + QStringLiteral("request.txt"), QStringLiteral("-o"),
               work_ + QStringLiteral("answer.txt")},
              QString(), folder + QStringLiteral("OrvexLink"));
    ASSERT_TRUE(link.waitForFinished(180000));
    EXPECT_EQ(link.exitCode(), 0) << link.readAllStandardError().toStdString();
    EXPECT_EQ(AnswerEvents(), QStringList{QStringLiteral("055021")});
    ExpectFile(work_ + QStringLiteral("answer.txt"), QStringLiteral("animals/answer.txt"));
}

#ifdef Q_OS_LINUX
namespace {

// A process that still runs (a zombie has ended).
bool Running(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const qsizetype state = text.lastIndexOf(')') + 2;
    return state < text.size() && text.at(state) != 'Z' && text.at(state) != 'X';
}

template <class Condition>
bool WaitFor(Condition condition, int seconds)
{
    QDeadlineTimer deadline(seconds * 1000);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

}  // namespace

// OrvexLink ended by a signal while it waits for the ISO application: no ISO application is left
// running (it would keep the herd database locked). SIGKILL leaves no handler to run; the system
// ends the child then.
TEST_F(ConversionTest, EndingOrvexLinkEndsTheIsoApplicationItWaitsFor)
{
    const QString pidFile = app_ + QStringLiteral("iso.pid");
    const QString iso = app_ + QStringLiteral("sleeping-iso");
    WriteAll(iso, "#!/bin/sh\necho $$ > '" + pidFile.toLocal8Bit() + ".new'\nmv '" + pidFile.toLocal8Bit() + ".new' '"
                      + pidFile.toLocal8Bit() + "'\nexec sleep 600\n");
    QFile::setPermissions(iso, QFile::permissions(iso) | QFileDevice::ExeOwner);
    SetMachineValue(kIsoKey, QStringLiteral("IsoApplication"), iso);
    WriteAll(work_ + QStringLiteral("request.txt"), ReadAll(Samples(QStringLiteral("request-animals.txt"))));

    for (const int signal : {SIGTERM, SIGINT, SIGKILL}) {
        SCOPED_TRACE(signal);
        QFile::remove(pidFile);
        QProcess link;
        StartLink(link, {QStringLiteral("-f"), work_ + QStringLiteral("request.txt")});
        ASSERT_TRUE(WaitFor([&] { return QFileInfo::exists(pidFile) || link.state() == QProcess::NotRunning; }, 120));
        const qint64 child = ReadAll(pidFile).trimmed().toLongLong();
        ASSERT_GT(child, 0) << link.readAllStandardError().toStdString();
        ASSERT_TRUE(Running(child));

        ::kill(pid_t(link.processId()), signal);
        EXPECT_TRUE(link.waitForFinished(60000));
        EXPECT_EQ(link.exitStatus(), QProcess::CrashExit);
        EXPECT_TRUE(WaitFor([&] { return !Running(child); }, 30)) << "the ISO application outlived OrvexLink";
        if (Running(child))
            ::kill(pid_t(child), SIGKILL);
    }
}
#endif

TEST_F(ConversionTest, StartWithoutInFileOnAServerRebuildsBothDictionariesAndEnds)
{
    EXPECT_EQ(
        RunLink({QStringLiteral("-s"), QStringLiteral("tarvo_dd"), QStringLiteral("-s"), QStringLiteral("sorvo_dd")}),
        0);
    EXPECT_TRUE(Exists(QStringLiteral("dd.ini")));
    EXPECT_TRUE(Exists(QStringLiteral("sorvo_dd.ini")));
    EXPECT_EQ(ProgramLog(), QStringList{QStringLiteral("New session ") + QString(76, QLatin1Char('-'))});
    EXPECT_EQ(UserValue(QStringLiteral("IsoCLInFile")), QStringLiteral("<missing>"));
}

TEST_F(ConversionTest, StartThatCanDoNothingWithoutDisplayShowsUsageAndFails)
{
    const QString request = work_ + QStringLiteral("request.txt");
    WriteAll(request, ReadAll(Samples(QStringLiteral("request-milk-average.txt"))));
    const QString noFile = QStringLiteral("OrvexLink: -f needs the file name of the request");
    const QString nothing = QStringLiteral("OrvexLink: nothing to convert");
    const std::pair<QStringList, QString> starts[] = {
        {{}, nothing},
        {{QStringLiteral("-f")}, noFile},
        {{QStringLiteral("-F"), QStringLiteral("-o"), work_ + QStringLiteral("answer.txt")}, noFile},
        {{QStringLiteral("-f") + request}, nothing},
        {{request}, nothing},
        {{QStringLiteral("-x"), QStringLiteral("foo")}, nothing},
        {{QStringLiteral("-o"), work_ + QStringLiteral("answer.txt")}, nothing},
    };
    for (const auto &[args, problem] : starts) {
        SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
        EXPECT_EQ(RunLink(args), 2);
        // What is wrong with the command line comes first, the missing display after it.
        EXPECT_TRUE(stderr_.startsWith(problem)) << stderr_.toStdString();
        EXPECT_TRUE(stderr_.contains(QStringLiteral("no display"))) << stderr_.toStdString();
        EXPECT_TRUE(stderr_.contains(QStringLiteral("usage: OrvexLink -f IN-FILE"))) << stderr_.toStdString();
        EXPECT_FALSE(Exists(QStringLiteral("isoout.txt")));
        EXPECT_FALSE(Written(QStringLiteral("answer.txt")));
    }
}

TEST_F(ConversionTest, HelpPrintsTheUsageAndSucceeds)
{
    for (const QString &help : {QStringLiteral("--help"), QStringLiteral("-h")}) {
        SCOPED_TRACE(help.toStdString());
        EXPECT_EQ(RunLink({help}), 0);
        EXPECT_TRUE(stdout_.startsWith(QStringLiteral("usage: OrvexLink -f IN-FILE"))) << stdout_.toStdString();
        EXPECT_EQ(stderr_, QString());
    }
}

TEST_F(ConversionTest, DisplayThatCannotBeReachedCountsAsNone)
{
    // As a cron job or an SSH session inherits it: named, but nobody listens there.
    const QString unreachable = QStringLiteral(":997");
    ASSERT_EQ(Convert(Samples(QStringLiteral("request-milk-average.txt")), {}, unreachable), 0)
        << stderr_.toStdString();
    EXPECT_EQ(AnswerEvents(), QStringList{QStringLiteral("055042")});
    EXPECT_EQ(RunLink({QStringLiteral("-f")}, unreachable), 2);
    EXPECT_TRUE(stderr_.contains(QStringLiteral("usage: OrvexLink"))) << stderr_.toStdString();
}

TEST_F(ConversionTest, OutLineAtTheHerdDatabaseOrTheInFileIsRefused)
{
    const QString request = work_ + QStringLiteral("request.txt");
    for (const QString &target : {app_ + QStringLiteral("herd.db"), request}) {
        SCOPED_TRACE(target.toStdString());
        QByteArray bytes = ReadAll(Samples(QStringLiteral("request-milk-average.txt")));
        bytes.insert(bytes.indexOf("\r\nTN") + 2, "O " + target.toLocal8Bit() + "\r\n");
        WriteAll(request, bytes);
        const QByteArray database = ReadAll(app_ + QStringLiteral("herd.db"));

        ASSERT_EQ(Convert(QString()), 0) << stderr_.toStdString();
        EXPECT_EQ(ReadAll(app_ + QStringLiteral("herd.db")), database);
        EXPECT_EQ(ReadAll(request), bytes);
        EXPECT_EQ(AnswerEvents(), QStringList{QStringLiteral("055042")});
        const QString log = TextFile::DecodeWindows1252(ReadAll(work_ + QStringLiteral("answer.log")));
        EXPECT_TRUE(log.contains(QStringLiteral("  Error in line:     0 The answer path ") + target))
            << log.toStdString();
    }
}

// Targets a hostile request or command line may name: a control character (a NUL would cut the
// name where the system reads it), the program folder's files (also through ".."), the ISO
// application and the registry files. On -o and -l the run is refused (exit code 1, the reason on
// standard error); an "O" line is refused and the answer goes to -o, the log file saying why.
// Either way the file aimed at stays as it was.
TEST_F(ConversionTest, HostileTargetsAreRefusedAndTheFilesTheyAimAtStayAsTheyAre)
{
    UseScriptedIso({});
    WriteAll(app_ + QStringLiteral("OrvexIsoRemote.ini"), "[RemoteConnection]\r\n");
    WriteAll(app_ + QStringLiteral("Language/Swedish.lng"), "the Swedish texts\r\n");
    const QString programFolder = QStringLiteral("it is a file of the program folder");
    const QString throughDots = work_ + QStringLiteral("prog/../prog/");
    struct Case {
        const char *road;  // "-o", "-l" or "O"
        QString target, aimed, reason;
    };
    const Case cases[] = {
        {"O", app_ + QStringLiteral("sorvo_dd.ini") + QChar(0) + QStringLiteral("x"),
         app_ + QStringLiteral("sorvo_dd.ini"), QStringLiteral("it holds the control character U+0000")},
        {"O", app_ + QStringLiteral("link.ini") + QChar(0x1b) + QStringLiteral("[2J"),
         app_ + QStringLiteral("link.ini"), QStringLiteral("it holds the control character U+001b")},
        {"-o", work_ + QStringLiteral("answer.txt") + QChar(0x01), work_ + QStringLiteral("answer.txt"),
         QStringLiteral("it holds the control character U+0001")},
        {"-o", app_ + QStringLiteral("scripted-iso"), app_ + QStringLiteral("scripted-iso"),
         QStringLiteral("it is the ISO application")},
        {"-l", throughDots + QStringLiteral("herd-iso"), app_ + QStringLiteral("herd-iso"), programFolder},
        {"-o", app_ + QStringLiteral("OrvexIsoRemote.ini"), app_ + QStringLiteral("OrvexIsoRemote.ini"), programFolder},
        {"O", throughDots + QStringLiteral("OrvexIsoRemote.ini"), app_ + QStringLiteral("OrvexIsoRemote.ini"),
         programFolder},
        {"-l", app_ + QStringLiteral("Language/Swedish.lng"), app_ + QStringLiteral("Language/Swedish.lng"),
         programFolder},
        {"O", app_ + QStringLiteral("Language/Swedish.lng"), app_ + QStringLiteral("Language/Swedish.lng"),
         programFolder},
        {"-o", app_ + QStringLiteral("new-answer.txt"), app_ + QStringLiteral("new-answer.txt"), programFolder},
        {"-o", app_ + QStringLiteral("registry/machine.reg"), app_ + QStringLiteral("registry/machine.reg"),
         QStringLiteral("it is a registry file")},
        {"O", throughDots + QStringLiteral("registry/machine.reg"), app_ + QStringLiteral("registry/machine.reg"),
         QStringLiteral("it is a registry file")},
    };
    const QString request = work_ + QStringLiteral("request.txt");
    const QString answer = work_ + QStringLiteral("answer.txt");
    const QString log = work_ + QStringLiteral("answer.log");
    const QByteArray sample = ReadAll(Samples(QStringLiteral("request-milk-average.txt")));
    for (const Case &c : cases) {
        QString shown = c.target;
        shown.replace(QChar(0), QLatin1Char('?'))
            .replace(QChar(0x1b), QLatin1Char('?'))
            .replace(QChar(0x01), QLatin1Char('?'));
        SCOPED_TRACE(std::string(c.road) + " " + shown.toStdString());
        QByteArray bytes = sample;
        const QString road = QLatin1String(c.road);
        if (road == QLatin1String("O"))
            bytes.insert(bytes.indexOf("\r\nTN") + 2, "O " + c.target.toLocal8Bit() + "\r\n");
        WriteAll(request, bytes);
        for (const QString &file : {answer, log})
            QFile::remove(file);
        const bool existed = QFileInfo::exists(c.aimed);
        const QByteArray before = ReadAll(c.aimed);
        const QRegularExpression anyControl(QStringLiteral("[\\x00-\\x1f]"));
        const QStringList args{QStringLiteral("-f"), request,
                               QStringLiteral("-o"), road == QLatin1String("-o") ? c.target : answer,
                               QStringLiteral("-l"), road == QLatin1String("-l") ? c.target : log};

        if (road == QLatin1String("O")) {
            ASSERT_EQ(RunLink(args), 0) << stderr_.toStdString();
            EXPECT_EQ(AnswerEvents(), QStringList{QStringLiteral("055042")});
            const QString written = TextFile::DecodeWindows1252(ReadAll(log));
            EXPECT_TRUE(
                written.contains(QStringLiteral("  Error in line:     0 The answer path %1 of the in-file's \"O\" "
                                                "line is refused: %2. The answer goes to %3.")
                                     .arg(shown, c.reason, answer)))
                << written.toStdString();
        } else {
            EXPECT_EQ(RunLink(args), 1);
            const QString role = road == QLatin1String("-o") ? QStringLiteral("The answer file (-o)")
                                                             : QStringLiteral("The log file (-l)");
            EXPECT_TRUE(stderr_.contains(QStringLiteral("%1 %2 is refused: %3.").arg(role, shown, c.reason)))
                << stderr_.toStdString();
            EXPECT_TRUE(ScriptedIsoRuns().isEmpty());
        }
        EXPECT_EQ(QFileInfo::exists(c.aimed), existed);
        EXPECT_EQ(ReadAll(c.aimed), before);
        EXPECT_TRUE(QDir(app_).entryList(QDir::Files).filter(anyControl).isEmpty());
    }
}

// Another program plants links at the answer and the log file while the conversion runs (the
// scripted ISO application does, at the moment the herd is asked): the files checked at the
// start are the files written, so the links are replaced and the herd database and the registry
// stay as they were.
TEST_F(ConversionTest, LinksPlantedAtTheTargetsWhileTheConversionRunsAreReplacedNotFollowed)
{
    const QString answer = work_ + QStringLiteral("answer.txt");
    const QString log = work_ + QStringLiteral("answer.log");
    const QString database = app_ + QStringLiteral("herd.db");
    const QString machine = app_ + QStringLiteral("registry/machine.reg");
    UseScriptedIso(
        {QStringLiteral("link=%1 -> %2").arg(answer, database), QStringLiteral("link=%1 -> %2").arg(log, machine)});
    const QByteArray databaseBytes = ReadAll(database);
    const QByteArray machineBytes = ReadAll(machine);

    ASSERT_EQ(Convert(Samples(QStringLiteral("request-animals.txt"))), 0) << stderr_.toStdString();
    EXPECT_FALSE(ScriptedIsoRuns().isEmpty());
    EXPECT_EQ(ReadAll(database), databaseBytes);
    EXPECT_EQ(ReadAll(machine), machineBytes);
    for (const QString &file : {answer, log})
        EXPECT_FALSE(QFileInfo(file).isSymLink()) << file.toStdString();
    EXPECT_TRUE(ReadAll(answer).endsWith("\r\nZN\r\n"));
}

// Links another account of a shared program folder planted at working files: each file is
// replaced, never written through.
TEST_F(ConversionTest, LinksAtWorkingFilesAreReplacedNotFollowed)
{
    UseScriptedIso({});
    const QString victim = work_ + QStringLiteral("victim.txt");
    WriteAll(victim, "keep");
    const QStringList written{QStringLiteral("~isoin.dat"), QStringLiteral("isoin.kvt"), QStringLiteral("isoin.bak")};
    for (const QString &name : written) {
        QFile::remove(app_ + name);
        ASSERT_TRUE(QFile::link(victim, app_ + name));
    }

    ASSERT_EQ(Convert(Samples(QStringLiteral("request-animals-events-milkings.txt"))), 0) << stderr_.toStdString();
    EXPECT_EQ(ReadAll(victim), "keep");
    for (const QString &name : written)
        EXPECT_FALSE(QFileInfo(app_ + name).isSymLink()) << name.toStdString();
    EXPECT_EQ(ReadAll(app_ + QStringLiteral("isoin.kvt")), ReadAll(work_ + QStringLiteral("request.txt")));
}

#ifdef Q_OS_LINUX
// A link that another account planted at the answer path in a shared drop folder (mode 1777) or
// that a co-member planted in a group folder (mode 2775), pointing at root's 0600 file or at the
// user's own file: not followed, for root as for a plain user, whether or not the kernel's
// protection of such links is on. The run is refused with the reason and the file stays as it
// was. The plain user runs through setpriv as an account of its own, a member of the group; the
// accounts and the group are numbers without names, made for the test.
TEST_F(ConversionTest, ALinkOfAnotherAccountInASharedDropOrGroupFolderIsNotFollowed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a link owned by another account and a run as another user both take root";
    if (!QFileInfo(QStringLiteral("/usr/bin/setpriv")).isExecutable())
        GTEST_SKIP() << "setpriv (util-linux) is needed to run as a plain user";
    constexpr unsigned kStranger = 64101;
    constexpr unsigned kFarmer = 64102;
    constexpr unsigned kGroup = 64103;  // of the stranger and the farmer
    UseScriptedIso({});
    ASSERT_EQ(::chmod(QFile::encodeName(dir_.path()).constData(), 0755), 0);
    const QString request = work_ + QStringLiteral("request.txt");
    WriteAll(request, ReadAll(Samples(QStringLiteral("request-milk-average.txt"))));
    const QString secret = work_ + QStringLiteral("secret.txt");
    WriteAll(secret, "root's own");
    ASSERT_EQ(::chmod(QFile::encodeName(secret).constData(), 0600), 0);
    const QString own = work_ + QStringLiteral("farmer.txt");
    WriteAll(own, "the farmer's own");
    const QString farmerTemp = work_ + QStringLiteral("farmer-tmp");
    ASSERT_TRUE(QDir().mkpath(farmerTemp));
    for (const QString &path : {own, farmerTemp})
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), kFarmer, kFarmer), 0);

    struct Run {
        const char *who;
        unsigned account;
        QString aimed;
    };
    struct Drop {
        const char *kind;
        unsigned mode;
    };
    // A drop folder everybody may write, and a group folder the members of a group may write.
    for (const Drop &kind : {Drop{"drop", 01777}, Drop{"group", 02775}})
        for (const Run &run : {Run{"root", 0, secret}, Run{"plain user", kFarmer, own}}) {
            SCOPED_TRACE(std::string(kind.kind) + ", " + run.who);
            const QString drop = work_ + QLatin1String(kind.kind);
            ASSERT_TRUE(QDir().mkpath(drop));
            ASSERT_EQ(::chown(QFile::encodeName(drop).constData(), 0, kGroup), 0);
            ASSERT_EQ(::chmod(QFile::encodeName(drop).constData(), kind.mode), 0);
            const QString planted = drop + QStringLiteral("/answer.txt");
            const QString reason =
                QStringLiteral("The answer file (-o) %1 is refused: %1 is a link of another account in "
                               "the folder %2, which others may write.")
                    .arg(planted, QFileInfo(drop).canonicalFilePath());
            QFile::remove(planted);
            ASSERT_TRUE(QFile::link(run.aimed, planted));
            ASSERT_EQ(::lchown(QFile::encodeName(planted).constData(), kStranger, kGroup), 0);
            const QByteArray before = ReadAll(run.aimed);
            const QStringList args{QStringLiteral("-f"), request,
                                   QStringLiteral("-o"), planted,
                                   QStringLiteral("-l"), drop + QStringLiteral("/answer-%1.log").arg(run.account)};
            int exitCode = -1;
            if (run.account == 0) {
                exitCode = RunLink(args);
            } else {
                ASSERT_EQ(QProcess::execute(QStringLiteral("chown"),
                                            {QStringLiteral("-R"), QStringLiteral("%1:%1").arg(kFarmer), app_}),
                          0);
                exitCode = RunLinkAs(kFarmer, kGroup, farmerTemp, args);
            }
            EXPECT_EQ(exitCode, 1) << stderr_.toStdString();
            EXPECT_TRUE(stderr_.contains(reason)) << stderr_.toStdString();
            EXPECT_EQ(ReadAll(run.aimed), before);
            EXPECT_TRUE(QFileInfo(planted).isSymLink());
        }
}

// A plain user's answer that cannot replace a file another account owns in a shared drop folder
// (mode 1777: the system refuses the rename): one line on standard error that names the file and
// the system's words for the cause, and the file stays as it was.
TEST_F(ConversionTest, AWriteTheSystemRefusesIsOneLineWithItsCause)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a file of another account and a run as another user both take root";
    if (!QFileInfo(QStringLiteral("/usr/bin/setpriv")).isExecutable())
        GTEST_SKIP() << "setpriv (util-linux) is needed to run as a plain user";
    constexpr unsigned kStranger = 64101;
    constexpr unsigned kFarmer = 64102;
    UseScriptedIso({});
    ASSERT_EQ(::chmod(QFile::encodeName(dir_.path()).constData(), 0755), 0);
    const QString drop = work_ + QStringLiteral("drop");
    const QString farmerHome = work_ + QStringLiteral("farmer-home");
    for (const QString &folder : {drop, farmerHome})
        ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(::chmod(QFile::encodeName(drop).constData(), 01777), 0);
    ASSERT_EQ(::chown(QFile::encodeName(farmerHome).constData(), kFarmer, kFarmer), 0);
    const QString request = work_ + QStringLiteral("request.txt");
    WriteAll(request, ReadAll(Samples(QStringLiteral("request-milk-average.txt"))));
    const QString answer = drop + QStringLiteral("/answer.txt");
    WriteAll(answer, "the stranger's own");
    ASSERT_EQ(::chown(QFile::encodeName(answer).constData(), kStranger, kStranger), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(answer).constData(), 0666), 0);
    ASSERT_EQ(
        QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("%1:%1").arg(kFarmer), app_}),
        0);

    EXPECT_EQ(RunLinkAs(kFarmer, kFarmer, farmerHome,
                        {QStringLiteral("-f"), request, QStringLiteral("-o"), answer, QStringLiteral("-l"),
                         drop + QStringLiteral("/answer.log")}),
              1);
    EXPECT_EQ(stderr_, QStringLiteral("OrvexLink: The answer could not be written to %1: %2.\n")
                           .arg(answer, QString::fromLocal8Bit(std::strerror(EPERM))));
    EXPECT_EQ(ReadAll(answer), "the stranger's own");
}
#endif

}  // namespace
