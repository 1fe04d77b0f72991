// The hand-over between instances with the real program: twenty second instances start at once,
// each with its own in-file, out-file and log file, against the stand-in herd system. Every answer
// must be written and correct, and each second instance must end with its own conversion's exit
// code. The first instance is once this test process with its main window (offscreen), once a
// real OrvexLink that converts its own file headless.
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QTest>
#include <memory>
#include <vector>

#include "E2eSupport.h"
#include "RegistryStore.h"
#include "UiServices.h"
#include "WindowDialogs.h"
#include "clsAppWrapper.h"
#include "frmMain.h"
#include "modCommon.h"

namespace {

constexpr int kSecondInstances = 20;
constexpr int kSafetyNetMs = 300000;

// The requests the second instances send, by turns, and the fixture of each answer; an empty
// request names an in-file that does not exist (no answer, exit code 1).
struct Request {
    const char *sample;
    const char *fixture;
};
const Request kRequests[] = {
    {"request-animals.txt", "animals/answer.txt"},
    {"request-milk-average.txt", "milk-average/answer.txt"},
    {"request-herd-events.txt", "herd-events/answer.txt"},
    {nullptr, nullptr},
};

class RelayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        app_ = dir_.path() + QLatin1Char('/');
        registry_ = UseFolderRegistry(app_);
        modCommon::SetAppFolder(dir_.path());
        modCommon::LinkSettings = DeruDottings();
        ASSERT_TRUE(QFile::copy(QStringLiteral(ORVEX_LINK_EXE), app_ + QStringLiteral("OrvexLink")));
        ASSERT_TRUE(QFile::copy(QStringLiteral(HERD_ISO_EXE), app_ + QStringLiteral("herd-iso")));
        ASSERT_TRUE(QFile::copy(DemoHerd::DatabaseFile(), app_ + QStringLiteral("herd.db")));
        UseStandInHerd(app_ + QStringLiteral("herd.db"), app_ + QStringLiteral("herd-iso"));
        ASSERT_TRUE(registry_->SetValue(RegRoot::LocalMachine, modCommon::ProgramRegistryKey, QStringLiteral("HerdNo"),
                                        RegStringValue(QStringLiteral("5-1234"))));
        for (const Request &r : kRequests)
            if (r.sample)
                WriteAll(app_ + QLatin1String(r.sample),
                         ReadAll(QStringLiteral(ORVEX_SAMPLES_DIR "/") + QLatin1String(r.sample)));
    }

    void TearDown() override
    {
        for (auto &p : seconds_)
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished();
            }
        SetRegistry(nullptr);
        SetUi(nullptr);
        modCommon::SetAppFolder(QString());
        qunsetenv("ORVEX_REGISTRY_DIR");
    }

    // OrvexLink in the program folder as on a machine without a display.
    std::unique_ptr<QProcess> StartLink(const QStringList &args)
    {
        auto link = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        link->setProcessEnvironment(env);
        link->setWorkingDirectory(app_);
        link->start(app_ + QStringLiteral("OrvexLink"), args);
        EXPECT_TRUE(link->waitForStarted(60000));
        return link;
    }

    QStringList Options(int i) const
    {
        const Request &r = kRequests[i % std::size(kRequests)];
        const QString in = r.sample ? app_ + QLatin1String(r.sample) : app_ + QStringLiteral("missing-%1.txt").arg(i);
        return {QStringLiteral("-f"), in, QStringLiteral("-o"), app_ + QStringLiteral("answer-%1.txt").arg(i),
                QStringLiteral("-l"), app_ + QStringLiteral("answer-%1.log").arg(i)};
    }

    void StartSeconds()
    {
        for (int i = 0; i < kSecondInstances; ++i)
            seconds_.push_back(StartLink(Options(i)));
    }

    bool AllSecondsEnded() const
    {
        for (const auto &p : seconds_)
            if (p->state() != QProcess::NotRunning)
                return false;
        return true;
    }

    // Every answer as its fixture, every exit code the conversion's own.
    void ExpectAnswers()
    {
        for (int i = 0; i < kSecondInstances; ++i) {
            const Request &r = kRequests[i % std::size(kRequests)];
            QProcess &p = *seconds_[size_t(i)];
            ASSERT_EQ(p.exitStatus(), QProcess::NormalExit) << i;
            const QString answer = app_ + QStringLiteral("answer-%1.txt").arg(i);
            if (!r.sample) {
                EXPECT_EQ(p.exitCode(), 1) << "instance " << i << ": its in-file is missing";
                EXPECT_FALSE(QFile::exists(answer)) << i;
                continue;
            }
            EXPECT_EQ(p.exitCode(), 0) << "instance " << i << ": " << p.readAllStandardError().toStdString();
            const QByteArray expected = ReadAll(QStringLiteral(ORVEX_E2E_DATA_DIR "/") + QLatin1String(r.fixture));
            ASSERT_FALSE(expected.isEmpty()) << r.fixture;
            EXPECT_EQ(Masked(ReadAll(answer), dir_.path()).toStdString(), expected.toStdString())
                << "instance " << i << " vs " << r.fixture;
        }
    }

    // Waits until the first instance listens: a probe connects and leaves again.
    static bool WaitUntilListening(const std::function<bool()> &alive)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < kSafetyNetMs && alive()) {
            QLocalSocket probe;
            probe.connectToServer(clsAppWrapper::ListenName());
            if (probe.waitForConnected(1000)) {
                probe.disconnectFromServer();
                return true;
            }
            QTest::qWait(20);
        }
        return false;
    }

    FixedClock clock_;
    QTemporaryDir dir_;
    QString app_;
    std::shared_ptr<FileRegistryStore> registry_;
    std::vector<std::unique_ptr<QProcess>> seconds_;
};

TEST_F(RelayTest, TwentySecondInstancesHandTheirConversionsToTheWindow)
{
    frmMain window;
    SetUi(std::make_shared<MainWindowUiServices>(window, true));
    window.SetDialogs(std::make_shared<WindowDialogs>(true));
    clsAppWrapper wrapper;
    QString error;
    ASSERT_TRUE(wrapper.Initialize(window, error)) << error.toStdString();
    window.OnIdle = [&wrapper] { wrapper.ScheduleQueue(); };
    window.Initialize();
    wrapper.SetReady();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    StartSeconds();
    // A function of the window is running meanwhile: the handed-over conversions wait for it and
    // never run inside it.
    bool waited = false;
    window.functions.checkHerdAnimalIds = [&](QObject *) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return wrapper.PendingConversions() >= 3; }, kSafetyNetMs));
        waited = true;
        for (int i = 0; i < kSecondInstances; ++i)
            EXPECT_FALSE(QFile::exists(app_ + QStringLiteral("answer-%1.txt").arg(i))) << "ran inside the function";
        return true;
    };
    window.mnuFunctionCheck_Click();
    EXPECT_TRUE(waited);

    ASSERT_TRUE(QTest::qWaitFor([&] { return AllSecondsEnded(); }, kSafetyNetMs));
    ExpectAnswers();

    // The window still works: idle, its commands enabled, and a start without options brings it
    // to the front and ends at once.
    EXPECT_FALSE(window.Busy());
    EXPECT_TRUE(window.MenuItem(QStringLiteral("mnuFunctionCheck"))->isEnabled());
    window.showMinimized();
    auto activation = StartLink({});
    ASSERT_TRUE(QTest::qWaitFor([&] { return activation->state() == QProcess::NotRunning; }, kSafetyNetMs));
    EXPECT_EQ(activation->exitCode(), 0);
    EXPECT_FALSE(window.isMinimized());
    EXPECT_TRUE(window.isVisible());

    wrapper.StopAndDrain();
    EXPECT_TRUE(window.close());
}

TEST_F(RelayTest, TwentySecondInstancesHandTheirConversionsToAHeadlessConversion)
{
    WriteAll(app_ + QStringLiteral("OrvexLink.log"), {});  // written only when it exists
    auto first = StartLink({QStringLiteral("-f"), app_ + QStringLiteral("request-animals.txt"), QStringLiteral("-o"),
                            app_ + QStringLiteral("first.txt"), QStringLiteral("-l"), app_ + QStringLiteral("first.log")});
    ASSERT_TRUE(WaitUntilListening([&] { return first->state() != QProcess::NotRunning; }));
    StartSeconds();
    ASSERT_TRUE(QTest::qWaitFor([&] { return AllSecondsEnded() && first->state() == QProcess::NotRunning; }, kSafetyNetMs));
    EXPECT_EQ(first->exitCode(), 0) << first->readAllStandardError().toStdString();
    EXPECT_EQ(Masked(ReadAll(app_ + QStringLiteral("first.txt")), dir_.path()).toStdString(),
              ReadAll(QStringLiteral(ORVEX_E2E_DATA_DIR "/animals/answer.txt")).toStdString());
    ExpectAnswers();
    // Each first instance opens a session; a start that came after the first had stopped
    // listening became a first instance itself. How many did depends on timing only.
    const int sessions = int(ReadAll(app_ + QStringLiteral("OrvexLink.log")).count("New session "));
    EXPECT_GE(sessions, 1);
    RecordProperty("first_instances", sessions);
}

}  // namespace

namespace {

TEST_F(RelayTest, AnInstanceThatDiedLeavesNothingThatStopsTheNextStart)
{
    // What a killed first instance leaves: its lock, naming a process that is gone, and the file
    // of its server. The lock is written in the lock file's own format, taken from a real lock.
    auto ended = StartLink({});
    ASSERT_TRUE(ended->waitForFinished(kSafetyNetMs));
    const qint64 deadPid = ended->processId() ? ended->processId() : 0;
    QByteArray lockText;
    {
        QLockFile sample(app_ + QStringLiteral("sample.lock"));
        ASSERT_TRUE(sample.tryLock(0));
        lockText = ReadAll(app_ + QStringLiteral("sample.lock"));
    }
    const qint64 ownPid = QCoreApplication::applicationPid();
    ASSERT_TRUE(lockText.startsWith(QByteArray::number(ownPid) + '\n')) << lockText.toStdString();
    const QByteArray pid = QByteArray::number(deadPid ? deadPid : 999999);
    WriteAll(clsAppWrapper::LockFilePath(), pid + lockText.mid(QByteArray::number(ownPid).size()));
    WriteAll(clsAppWrapper::ListenName(), "left behind");

    auto next = StartLink(Options(2));
    ASSERT_TRUE(next->waitForFinished(kSafetyNetMs));
    EXPECT_EQ(next->exitCode(), 0) << next->readAllStandardError().toStdString();
    EXPECT_EQ(Masked(ReadAll(app_ + QStringLiteral("answer-2.txt")), dir_.path()).toStdString(),
              ReadAll(QStringLiteral(ORVEX_E2E_DATA_DIR "/herd-events/answer.txt")).toStdString());
}

TEST_F(RelayTest, AnInstanceServerThatCannotBeSetUpIsReportedAndNothingIsStored)
{
    // A folder where the lock file belongs: the lock cannot be made.
    ASSERT_TRUE(QDir().mkpath(clsAppWrapper::LockFilePath()));
    auto link = StartLink(Options(0));
    ASSERT_TRUE(link->waitForFinished(kSafetyNetMs));
    QDir().rmdir(clsAppWrapper::LockFilePath());
    EXPECT_EQ(link->exitCode(), 1);
    EXPECT_TRUE(link->readAllStandardError().contains("SuperClass create error"));
    EXPECT_FALSE(registry_->QueryValue(RegRoot::CurrentUser, modCommon::ProgramRegistryKey, QStringLiteral("IsoCLInFile")));
    EXPECT_FALSE(QFile::exists(app_ + QStringLiteral("answer-0.txt")));
}

}  // namespace
