// OrvexLink converting a national request with "RemoteConnection" on: every exchange with the
// herd system goes through OrvexIsoRemote and the real share, where the other side runs the
// stand-in ISO application. The answer is the one of the direct run.
#include "tests/support/FixedClock.h"
#include "tests/remote/RemoteTestSupport.h"
#include "common/TextFile.h"

namespace {

const QString kProgramKey = QStringLiteral("Software\\Kavrel\\Orvex Deru DO");
const QString kDatabaseKey = QStringLiteral("Software\\Kavrel\\Gardlo\\Database Settings");
const QString kIsoKey = QStringLiteral("Software\\Kavrel\\Gardlo\\ISO");

// The program folder differs between two runs; the clock of both is fixed.
QString Masked(const QByteArray &bytes, const QString &appFolder)
{
    return TextFile::DecodeWindows1252(bytes).replace(appFolder, QStringLiteral("{APP}"));
}

}  // namespace

class RemoteConversionTest : public RemoteShareTest {
protected:
    // A program folder with OrvexLink, the runner and its configuration.
    QString ProgramFolder(const char *name)
    {
        const QString app = Local(name) + QLatin1Char('/');
        QDir().mkpath(app);
        const QString bin = QFileInfo(QStringLiteral(ORVEX_ISO_REMOTE_EXE)).absolutePath() + QLatin1Char('/');
        for (const char *file : {"OrvexLink", "OrvexIsoRemote", "OrvexIsoRemote.ini", "herd-iso"})
            EXPECT_TRUE(QFile::copy(bin + QString::fromLatin1(file), app + QString::fromLatin1(file))) << file;
        WriteBytes(app + QStringLiteral("OrvexLink.log"), {});  // the program log is kept when it exists
        return app;
    }

    void SetMachine(const QString &key, const QString &name, const RegValue &value)
    {
        ASSERT_TRUE(registry_->SetValue(RegRoot::LocalMachine, key, name, value));
    }

    // The answer of a conversion in that program folder: beside the folder, never in it.
    static QString AnswerOf(const QString &app) { return app.chopped(1) + QStringLiteral("-answer.txt"); }
    static QString LogOf(const QString &app) { return app.chopped(1) + QStringLiteral("-answer.log"); }

    int Convert(const QString &app)
    {
        WriteBytes(app + QStringLiteral("request.txt"),
                   ReadBytes(QStringLiteral(ORVEX_SAMPLES_DIR "/request-animals.txt")));
        QProcess link;
        link.setProcessEnvironment(Environment());
        link.setWorkingDirectory(app);
        link.start(app + QStringLiteral("OrvexLink"),
                   {QStringLiteral("-f"), app + QStringLiteral("request.txt"), QStringLiteral("-o"), AnswerOf(app),
                    QStringLiteral("-l"), LogOf(app)});
        const bool ended = link.waitForFinished(180000);
        EXPECT_TRUE(ended) << "OrvexLink did not end";
        stderr_ = QString::fromLocal8Bit(link.readAllStandardError());
        return ended ? link.exitCode() : -1;
    }

    FixedClock clock_;
};

TEST_F(RemoteConversionTest, AnswerThroughTheShareIsTheDirectAnswer)
{
    QProcess demo;
    demo.start(QStringLiteral(HERD_DEMO_EXE),
               {QStringLiteral("--database"), Local("herd.db"), QStringLiteral("--animals"), QStringLiteral("12"),
                QStringLiteral("--days"), QStringLiteral("30"), QStringLiteral("--end-date"),
                QStringLiteral("2026-12-15"), QStringLiteral("--no-registry")});
    ASSERT_TRUE(demo.waitForFinished(120000));
    ASSERT_EQ(demo.exitCode(), 0) << demo.readAllStandardError().toStdString();
    SetMachine(kDatabaseKey, QStringLiteral("Engine"), RegStringValue(QStringLiteral("SQLite")));
    SetMachine(kDatabaseKey, QStringLiteral("ProviderName"), RegStringValue(QStringLiteral("SQLite")));
    SetMachine(kDatabaseKey, QStringLiteral("DatabaseName"), RegStringValue(Local("herd.db")));
    SetMachine(kProgramKey, QStringLiteral("HerdNo"), RegStringValue(QStringLiteral("5-1234")));

    const QString direct = ProgramFolder("direct");
    SetMachine(kIsoKey, QStringLiteral("IsoApplication"), RegStringValue(direct + QStringLiteral("herd-iso")));
    ASSERT_EQ(Convert(direct), 0) << stderr_.toStdString();

    // The remote run: the registry's ISO application is not there; only the other side answers.
    const QString remote = ProgramFolder("remote");
    SetMachine(kIsoKey, QStringLiteral("IsoApplication"), RegStringValue(Local("no-such-iso-application")));
    SetMachine(kProgramKey, QStringLiteral("RemoteConnection"), RegDwordValue(1));
    StartPeer({QStringLiteral("--iso"), remote + QStringLiteral("herd-iso"), QStringLiteral("--exchanges"),
               QStringLiteral("2")});
    ASSERT_EQ(Convert(remote), 0) << stderr_.toStdString();
    EXPECT_EQ(PeerExitCode(), 0);

    const QString answer = Masked(ReadBytes(AnswerOf(remote)), remote);
    EXPECT_FALSE(answer.isEmpty());
    EXPECT_EQ(answer.toStdString(), Masked(ReadBytes(AnswerOf(direct)), direct).toStdString());
    EXPECT_EQ(ReadBytes(remote + QStringLiteral("~isoout.dat")).isEmpty(), false);
    // The herd requests went through the runner, in the form OrvexLink writes.
    const QString log = Masked(ReadBytes(remote + QStringLiteral("OrvexLink.log")), remote);
    EXPECT_TRUE(log.contains(QStringLiteral("Execute: {APP}OrvexIsoRemote -f {APP}~isoin.dat -o {APP}~isoout.dat -l "
                                            "{APP}~iso.log")))
        << log.toStdString();
    EXPECT_EQ(ReadBytes(Local("peer/taken-1.dat")), ReadBytes(remote + QStringLiteral("~isoin.dat")));
    EXPECT_EQ(ReadBytes(Local("peer/taken-2.dat")), ReadBytes(remote + QStringLiteral("~~isoin.dat")));

    EXPECT_FALSE(Masked(ReadBytes(LogOf(remote)), remote).contains(QStringLiteral("Error")));

    // A herd system whose answers end with an end-of-file mark (Ctrl-Z) after "ZN": taken whole,
    // used as written, and no line of the log calls them incomplete.
    const QString marked = ProgramFolder("marked");
    StartPeer({QStringLiteral("--iso"), marked + QStringLiteral("herd-iso"), QStringLiteral("--exchanges"),
               QStringLiteral("2"), QStringLiteral("--eof-mark")});
    ASSERT_EQ(Convert(marked), 0) << stderr_.toStdString();
    EXPECT_EQ(PeerExitCode(), 0);
    EXPECT_TRUE(ReadBytes(marked + QStringLiteral("~isoout.dat")).endsWith("ZN\r\n\x1A"));
    EXPECT_TRUE(ReadBytes(marked + QStringLiteral("~~isoout.dat")).endsWith("ZN\r\n\x1A"));
    EXPECT_EQ(Masked(ReadBytes(AnswerOf(marked)), marked).toStdString(), answer.toStdString());
    const QString markedLog = Masked(ReadBytes(LogOf(marked)), marked);
    EXPECT_FALSE(markedLog.contains(QStringLiteral("Error"))) << markedLog.toStdString();
}

TEST_F(RemoteConversionTest, RunnerReasonIsInTheLogFile)
{
    // Nobody answers on the share: the log file that the national program reads says why the herd
    // exchange brought nothing, in the runner's own words.
    SetMachine(kProgramKey, QStringLiteral("HerdNo"), RegStringValue(QStringLiteral("5-1234")));
    SetMachine(kProgramKey, QStringLiteral("RemoteConnection"), RegDwordValue(1));
    SetRemoteValue(QStringLiteral("AnswerTimeout"), QStringLiteral("2"));
    const QString app = ProgramFolder("remote");
    ASSERT_EQ(Convert(app), 0) << stderr_.toStdString();
    const QString log = Masked(ReadBytes(LogOf(app)), app);
    EXPECT_TRUE(
        log.contains(QStringLiteral("  Error in line:     0 The herd exchange failed: the ISO application wrote "
                                    "no answer {APP}~isoout.dat (OrvexIsoRemote: Timeout waiting for outfile! "
                                    "No answer within 2 seconds on the share %1 (out-file isoout.dat).).")
                         .arg(samba_.UncPath())))
        << log.toStdString();
    // Nothing of the runner's stays on the share.
    EXPECT_EQ(ShareFiles().join(QLatin1Char(' ')).toStdString(), "");
}
