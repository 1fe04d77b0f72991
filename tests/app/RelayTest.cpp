// The hand-over between instances with the real program: twenty second instances start at once,
// each with its own in-file, out-file and log file, against the stand-in herd system. Every answer
// must be written and correct, and each second instance must end with its own conversion's exit
// code. The first instance is once this test process with its main window (offscreen), once a
// real OrvexLink that converts its own file headless. Around it: relative paths of a start in
// another folder, a first instance that is killed with starts waiting on it, instance folders
// another account could have planted, a hand-over that cannot be set up, a long temporary folder,
// a socket file a cleaner removed, connections that are not a start's, and the auto-close of
// boxes.
#include <QAbstractButton>
#include <QApplication>
#include <QDataStream>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QMessageBox>
#include <QProcess>
#include <QTest>
#include <QtEndian>
#include <csignal>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/e2e/E2eSupport.h"
#include "common/RegistryStore.h"
#include "common/UiServices.h"
#include "app/WindowDialogs.h"
#include "app/clsAppWrapper.h"
#include "app/frmMain.h"
#include "common/modCommon.h"
#include "common/modUtils.h"
#include "platform/FileLock.h"
#include "platform/InstanceChannel.h"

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
        // The program folder, and beside it the requests and answers: no answer may go into the
        // program folder.
        work_ = dir_.path() + QLatin1Char('/');
        app_ = work_ + QStringLiteral("prog/");
        ASSERT_TRUE(QDir().mkpath(app_));
        registry_ = UseFolderRegistry(app_);
        modCommon::SetAppFolder(app_);
        modCommon::LinkSettings = DeruDottings();
        ASSERT_TRUE(QFile::copy(QStringLiteral(ORVEX_LINK_EXE), app_ + QStringLiteral("OrvexLink")));
        ASSERT_TRUE(QFile::copy(QStringLiteral(HERD_ISO_EXE), app_ + QStringLiteral("herd-iso")));
        ASSERT_TRUE(QFile::copy(DemoHerd::DatabaseFile(), app_ + QStringLiteral("herd.db")));
        UseStandInHerd(app_ + QStringLiteral("herd.db"), app_ + QStringLiteral("herd-iso"));
        ASSERT_TRUE(registry_->SetValue(RegRoot::LocalMachine, modCommon::ProgramRegistryKey, QStringLiteral("HerdNo"),
                                        RegStringValue(QStringLiteral("5-1234"))));
        for (const Request &r : kRequests)
            if (r.sample)
                WriteAll(work_ + QLatin1String(r.sample),
                         ReadAll(QStringLiteral(ORVEX_SAMPLES_DIR "/") + QLatin1String(r.sample)));
    }

    void TearDown() override
    {
        if (wrapper_)
            wrapper_->StopAndDrain();
        wrapper_.reset();
        if (window_)
            window_->close();
        window_.reset();
        MainWindowUiServices::SetCommandLineBoxTimeout(std::chrono::seconds(60));
        clsAppWrapper::SetClientTimeLimit(std::chrono::seconds(30));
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

    // OrvexLink in the program folder as on a machine without a display, started in the given
    // folder (the program folder when empty) with the environment changes given.
    std::unique_ptr<QProcess> StartLink(const QStringList &args, const QString &folder = QString(),
                                        const std::function<void(QProcessEnvironment &)> &environment = {},
                                        const QString &program = QString())
    {
        auto link = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        if (environment)
            environment(env);
        link->setProcessEnvironment(env);
        link->setWorkingDirectory(folder.isEmpty() ? app_ : folder);
        link->start(program.isEmpty() ? app_ + QStringLiteral("OrvexLink") : program, args);
        EXPECT_TRUE(link->waitForStarted(60000));
        return link;
    }

    // OrvexLink started in the given folder, which is removed under it right before it starts.
    std::unique_ptr<QProcess> StartInRemovedFolder(const QString &folder, const QStringList &args)
    {
        EXPECT_TRUE(QDir().mkpath(folder));
        return StartLink(QStringList{QStringLiteral("-c"), QStringLiteral("rmdir \"$PWD\" && exec \"$0\" \"$@\""),
                                     app_ + QStringLiteral("OrvexLink")}
                             + args,
                         folder, {}, QStringLiteral("/bin/sh"));
    }

    // The name of the answer that a request's relative "O" line names: one of this test's own,
    // should a fault put it into "/".
    static QString OLineAnswer()
    {
        return QStringLiteral("orvex-o-line-%1.txt").arg(QCoreApplication::applicationPid());
    }

    // The animals request with a relative answer path in its "O" line.
    QString RequestWithRelativeOLine()
    {
        const QString path = work_ + QStringLiteral("request-o-line.txt");
        QList<QByteArray> lines = ReadAll(work_ + QStringLiteral("request-animals.txt")).split('\n');
        lines.insert(2, "O " + OLineAnswer().toLatin1() + "\r");
        WriteAll(path, lines.join('\n'));
        return path;
    }

    // This test process as the first instance, with its main window shown (offscreen). Boxes go
    // to the screen or, as without a display, to standard error.
    void OpenWindowInstance(bool boxesOnScreen = false)
    {
        window_ = std::make_unique<frmMain>();
        SetUi(std::make_shared<MainWindowUiServices>(*window_, !boxesOnScreen));
        window_->SetDialogs(std::make_shared<WindowDialogs>(true));
        wrapper_ = std::make_unique<clsAppWrapper>();
        ASSERT_TRUE(wrapper_->Initialize(*window_));
        window_->OnIdle = [this] { wrapper_->ScheduleQueue(); };
        window_->Initialize();
        wrapper_->SetReady();
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }

    static bool Ended(QProcess &p)
    {
        return QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, kSafetyNetMs);
    }

    // A first instance that converts its own request headless, with a herd system's application
    // that waits at each call until the test lets it go (or lets all go with "pass"), so the test
    // knows what the instance is doing and can end it in the middle of a conversion. Each call
    // leaves its process id and its arguments, a line each, in "info" of its folder. Returns when
    // the first call waits.
    std::unique_ptr<QProcess> StartGatedFirstInstance()
    {
        gate_ = app_ + QStringLiteral("gate");
        EXPECT_TRUE(QDir().mkpath(gate_));
        const QString script = app_ + QStringLiteral("gated-iso");
        WriteAll(script, ("#!/bin/sh\n"
                          "g='"
                          + gate_
                          + "'\n"
                            "[ -e \"$g/pass\" ] && exec '"
                          + app_
                          + "herd-iso' \"$@\"\n"
                            "n=0\n"
                            "while ! mkdir \"$g/call-$n\" 2>/dev/null; do n=$((n+1)); done\n"
                            "{ echo $$; echo \"$@\"; } > \"$g/info-$n\" && mv \"$g/info-$n\" \"$g/call-$n/info\"\n"
                            "while [ ! -e \"$g/call-$n/go\" ] && [ ! -e \"$g/pass\" ]; do sleep 0.02; done\n"
                            "exec '"
                          + app_ + "herd-iso' \"$@\"\n")
                             .toUtf8());
        EXPECT_TRUE(
            QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        UseStandInHerd(app_ + QStringLiteral("herd.db"), script);
        WriteAll(app_ + QStringLiteral("OrvexLink.log"), {});  // written only when it exists
        WriteAll(work_ + QStringLiteral("first-request.txt"), ReadAll(work_ + QStringLiteral("request-animals.txt")));
        auto first = StartLink({QStringLiteral("-f"), work_ + QStringLiteral("first-request.txt"), QStringLiteral("-o"),
                                work_ + QStringLiteral("first.txt")});
        EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(GateCall(0)); }, kSafetyNetMs));
        return first;
    }

    QString GateCall(int n) const { return gate_ + QStringLiteral("/call-%1").arg(n); }
    void LetAllCallsGo() { WriteAll(gate_ + QStringLiteral("/pass"), {}); }

    // Starts second instance i and returns once it has handed its options over: it stores them
    // when a first instance has answered its greeting, and sends them right after.
    void StartHandingOver(int i) { StartHandingOver(Options(i)); }
    void StartHandingOver(const QStringList &options)
    {
        seconds_.push_back(StartLink(options));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                QString stored;
                return modUtils::RegReadString(stored, RegRoot::CurrentUser, modCommon::ProgramRegistryKey,
                                               QStringLiteral("IsoCLInFile"))
                       && stored == options.at(1);
            },
            kSafetyNetMs));
    }

    // Lets the gated first instance's calls go until a handed-over conversion of one of the
    // first `starts` second instances is in one, and returns which: the program log names the
    // in-file of each conversion as it begins.
    int LetCallsGoUntilAHandedOverConversionRuns(int starts)
    {
        int running = -1;
        for (; running < 0; ++nextCall_) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(GateCall(nextCall_)); }, kSafetyNetMs));
            if (!QFile::exists(GateCall(nextCall_)))
                return -1;
            const QByteArray log = ReadAll(app_ + QStringLiteral("OrvexLink.log"));
            qsizetype latest = -1;
            for (int i = 0; i < starts; ++i) {
                const qsizetype at = log.lastIndexOf(("InFile: " + Options(i).at(1)).toUtf8());
                if (at > latest) {
                    latest = at;
                    running = i;
                }
            }
            if (running < 0)
                WriteAll(GateCall(nextCall_) + QStringLiteral("/go"), {});
        }
        return running;
    }

    void ExpectAnswer(const QString &answer, const char *fixture)
    {
        EXPECT_EQ(Masked(ReadAll(answer), dir_.path()).toStdString(),
                  ReadAll(QStringLiteral(ORVEX_E2E_DATA_DIR "/") + QLatin1String(fixture)).toStdString())
            << answer.toStdString() << " vs " << fixture;
    }

    QStringList Options(int i) const
    {
        const Request &r = kRequests[i % std::size(kRequests)];
        const QString in = r.sample ? work_ + QLatin1String(r.sample) : work_ + QStringLiteral("missing-%1.txt").arg(i);
        return {QStringLiteral("-f"), in,
                QStringLiteral("-o"), work_ + QStringLiteral("answer-%1.txt").arg(i),
                QStringLiteral("-l"), work_ + QStringLiteral("answer-%1.log").arg(i)};
    }

    // The program log of the starts, which their sessions and notes go to (this process's own
    // is another file).
    QString StartsLog() const { return app_ + QStringLiteral("OrvexLink.log"); }

    // Start k of those whose request has an answer: the index of Options that skips the ones
    // whose in-file is missing.
    static int Answered(int k) { return k + k / 3; }

    // Every start from the one given on ended with 0 and the answer of its request.
    void ExpectAnsweredFrom(size_t from)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return AllSecondsEnded(); }, kSafetyNetMs));
        for (size_t k = from; k < seconds_.size(); ++k) {
            const int i = Answered(int(k));
            QProcess &p = *seconds_[k];
            EXPECT_EQ(p.exitCode(), 0) << k << ": " << p.readAllStandardError().toStdString();
            ExpectAnswer(work_ + QStringLiteral("answer-%1.txt").arg(i), kRequests[i % std::size(kRequests)].fixture);
        }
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
            const QString answer = work_ + QStringLiteral("answer-%1.txt").arg(i);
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
    QString app_;   // the program folder
    QString work_;  // the folder of requests and answers, the test's own
    std::shared_ptr<FileRegistryStore> registry_;
    std::vector<std::unique_ptr<QProcess>> seconds_;
    std::unique_ptr<frmMain> window_;
    std::unique_ptr<clsAppWrapper> wrapper_;
    QString gate_;
    int nextCall_ = 0;
};

TEST_F(RelayTest, TwentySecondInstancesHandTheirConversionsToTheWindow)
{
    ASSERT_NO_FATAL_FAILURE(OpenWindowInstance());
    frmMain &window = *window_;
    clsAppWrapper &wrapper = *wrapper_;

    StartSeconds();
    // A function of the window is running meanwhile: the handed-over conversions wait for it and
    // never run inside it.
    bool waited = false;
    window.functions.checkHerdAnimalIds = [&](QObject *) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return wrapper.PendingConversions() >= 3; }, kSafetyNetMs));
        waited = true;
        for (int i = 0; i < kSecondInstances; ++i)
            EXPECT_FALSE(QFile::exists(work_ + QStringLiteral("answer-%1.txt").arg(i))) << "ran inside the function";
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
}

TEST_F(RelayTest, TwentySecondInstancesHandTheirConversionsToAHeadlessConversion)
{
    WriteAll(app_ + QStringLiteral("OrvexLink.log"), {});  // written only when it exists
    auto first =
        StartLink({QStringLiteral("-f"), work_ + QStringLiteral("request-animals.txt"), QStringLiteral("-o"),
                   work_ + QStringLiteral("first.txt"), QStringLiteral("-l"), work_ + QStringLiteral("first.log")});
    ASSERT_TRUE(WaitUntilListening([&] { return first->state() != QProcess::NotRunning; }));
    StartSeconds();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return AllSecondsEnded() && first->state() == QProcess::NotRunning; }, kSafetyNetMs));
    EXPECT_EQ(first->exitCode(), 0) << first->readAllStandardError().toStdString();
    EXPECT_EQ(Masked(ReadAll(work_ + QStringLiteral("first.txt")), dir_.path()).toStdString(),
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
    EXPECT_EQ(Masked(ReadAll(work_ + QStringLiteral("answer-2.txt")), dir_.path()).toStdString(),
              ReadAll(QStringLiteral(ORVEX_E2E_DATA_DIR "/herd-events/answer.txt")).toStdString());
}

// The hand-over only saves a start its own process: where its lock cannot be made (a folder at
// the lock file's name) or no server can listen (a folder at the socket's name), every start
// converts on its own, alone or six at once, says nothing of it as a failure, and the program
// log says why.
TEST_F(RelayTest, AStartWhoseHandOverCannotBeSetUpConvertsOnItsOwnAndLogsWhy)
{
    const struct {
        QString blocked;
        QString logged;
    } cases[] = {
        {clsAppWrapper::LockFilePath(), QStringLiteral("The instance lock ")},
        {clsAppWrapper::ListenName(), QStringLiteral("No instance server can listen at ")},
    };
    for (const auto &c : cases) {
        WriteAll(StartsLog(), {});  // written only when it exists
        ASSERT_TRUE(QDir().mkpath(c.blocked));
        for (const int starts : {1, 6}) {
            const size_t from = seconds_.size();
            for (int k = 0; k < starts; ++k)
                seconds_.push_back(StartLink(Options(Answered(int(seconds_.size())))));
            ASSERT_NO_FATAL_FAILURE(ExpectAnsweredFrom(from));
            // Why is no failure of theirs: standard error says nothing of it.
            for (size_t k = from; k < seconds_.size(); ++k) {
                const QString error = QString::fromLocal8Bit(seconds_[k]->readAllStandardError());
                EXPECT_FALSE(error.contains(c.blocked) || error.contains(QStringLiteral("on its own"))
                             || error.contains(QStringLiteral("SuperClass")))
                    << error.toStdString();
            }
        }
        QDir().rmdir(c.blocked);
        const QString log = QString::fromUtf8(ReadAll(StartsLog()));
        EXPECT_TRUE(log.contains(c.logged + c.blocked)) << log.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("; this start works on its own."))) << log.toStdString();
    }
}

// A temporary folder whose name leaves no room for a socket's address beside the hand-over's
// own: the starts still find one another (through the system's short temporary folder), alone,
// six at once, and handing over to a window, and every answer is the one a short TMPDIR gives.
TEST_F(RelayTest, StartsWithALongTemporaryFolderConvertAloneAndHandOver)
{
    const auto shortDir = ShortTemporaryDir();
    ASSERT_TRUE(shortDir->isValid());
    std::vector<QString> temporaryFolders;
    for (const int length : {62, 107, 200}) {
        const QString folder =
            shortDir->path() + QLatin1Char('/') + QString(length - int(shortDir->path().size()) - 1, QLatin1Char('t'));
        ASSERT_EQ(folder.size(), length);
        ASSERT_TRUE(QDir().mkpath(folder));
        temporaryFolders.push_back(folder);
    }
    auto startWith = [&](const QString &temporary) {
        seconds_.push_back(StartLink(Options(Answered(int(seconds_.size()))), QString(), [&](QProcessEnvironment &env) {
            env.insert(QStringLiteral("TMPDIR"), temporary);
        }));
    };
    for (const QString &temporary : temporaryFolders) {
        for (const int starts : {1, 6}) {
            const size_t from = seconds_.size();
            for (int k = 0; k < starts; ++k)
                startWith(temporary);
            ASSERT_NO_FATAL_FAILURE(ExpectAnsweredFrom(from));
        }
    }

    // A window whose TMPDIR is long takes over the starts of every long TMPDIR.
    struct TemporaryFolderScope {
        const QByteArray was = qgetenv("TMPDIR");
        explicit TemporaryFolderScope(const QString &folder) { qputenv("TMPDIR", QFile::encodeName(folder)); }
        const bool wasSet = qEnvironmentVariableIsSet("TMPDIR");
        ~TemporaryFolderScope()
        {
            if (wasSet)
                qputenv("TMPDIR", was);
            else
                qunsetenv("TMPDIR");
        }
    } longTemporary(temporaryFolders.back());
    ASSERT_NO_FATAL_FAILURE(OpenWindowInstance());
    WriteAll(StartsLog(), {});  // written only when it exists
    const size_t from = seconds_.size();
    for (int k = 0; k < 6; ++k)
        startWith(temporaryFolders[size_t(k) % temporaryFolders.size()]);
    ASSERT_NO_FATAL_FAILURE(ExpectAnsweredFrom(from));
    EXPECT_EQ(ReadAll(StartsLog()).count("New session "), 0) << "not handed over";
}

QByteArray Frame(const QStringList &texts) { return clsAppWrapper::Frame(texts); }

QStringList ReadFrame(QLocalSocket &socket)
{
    QStringList texts;
    // A connection the other end closed brings nothing more.
    auto arrived = [&](qint64 bytes) {
        return QTest::qWaitFor(
                   [&] { return socket.bytesAvailable() >= bytes || socket.state() == QLocalSocket::UnconnectedState; },
                   kSafetyNetMs)
               && socket.bytesAvailable() >= bytes;
    };
    if (!arrived(4))
        return texts;
    char size[4];
    socket.peek(size, 4);
    const qint64 total = 4 + qFromBigEndian<quint32>(size);
    if (!arrived(total))
        return texts;
    socket.skip(4);
    QDataStream in(socket.read(total - 4));
    in.setVersion(QDataStream::Qt_6_0);
    quint32 count = 0;
    in >> count;
    for (quint32 i = 0; i < count; ++i) {
        QString text;
        in >> text;
        texts << text;
    }
    return texts;
}

TEST_F(RelayTest, AStartInAnotherFolderHandsOverPathsAsTheyAreThereAndLearnsWhyItGotNoAnswer)
{
    ASSERT_NO_FATAL_FAILURE(OpenWindowInstance());
    WriteAll(modUtils::ProgramLogPath(), {});  // written only when it exists
    const QString elsewhere = work_ + QStringLiteral("elsewhere/");
    ASSERT_TRUE(QDir().mkpath(elsewhere + QStringLiteral("out")));

    // A database that names a file there is a path too.
    auto relative = StartLink({QStringLiteral("-f"), QStringLiteral("../request-animals.txt"), QStringLiteral("-o"),
                               QStringLiteral("out/animals.txt"), QStringLiteral("-l"),
                               QStringLiteral("out/animals.log"), QStringLiteral("-d"), QStringLiteral("../herd.db")},
                              elsewhere);
    ASSERT_TRUE(Ended(*relative));
    EXPECT_EQ(relative->exitCode(), 0) << relative->readAllStandardError().toStdString();
    ExpectAnswer(elsewhere + QStringLiteral("out/animals.txt"), "animals/answer.txt");
    EXPECT_TRUE(QFile::exists(elsewhere + QStringLiteral("out/animals.log")));

    // A relative answer path of the in-file's "O" line is where the start would have put it
    // itself, and the window's own current folder stays as it was.
    QList<QByteArray> lines = ReadAll(work_ + QStringLiteral("request-animals.txt")).split('\n');
    lines.insert(2, "O out/from-o-line.txt\r");
    WriteAll(elsewhere + QStringLiteral("request-o-line.txt"), lines.join('\n'));
    const QString windowFolder = QDir::currentPath();
    auto oLine = StartLink({QStringLiteral("-f"), QStringLiteral("request-o-line.txt"), QStringLiteral("-o"),
                            QStringLiteral("out/o-line-option.txt")},
                           elsewhere);
    ASSERT_TRUE(Ended(*oLine));
    EXPECT_EQ(oLine->exitCode(), 0) << oLine->readAllStandardError().toStdString();
    ExpectAnswer(elsewhere + QStringLiteral("out/from-o-line.txt"), "animals/answer.txt");
    EXPECT_FALSE(QFile::exists(elsewhere + QStringLiteral("out/o-line-option.txt")));
    EXPECT_EQ(QDir::currentPath(), windowFolder);

    // A conversion without an answer: the reason, with the paths as the start meant them, is on
    // the start's standard error. A database that is only a name stays one.
    auto missing = StartLink({QStringLiteral("-f"), QStringLiteral("missing.txt"), QStringLiteral("-o"),
                              QStringLiteral("out/missing.txt"), QStringLiteral("-l"),
                              QStringLiteral("out/missing.log"), QStringLiteral("-d"), QStringLiteral("Herd")},
                             elsewhere);
    ASSERT_TRUE(Ended(*missing));
    EXPECT_EQ(missing->exitCode(), 1);
    const QString error = QString::fromLocal8Bit(missing->readAllStandardError());
    EXPECT_TRUE(error.contains(elsewhere)) << error.toStdString();

    const QString log = QString::fromUtf8(ReadAll(modUtils::ProgramLogPath()));
    EXPECT_TRUE(log.contains(QStringLiteral("DataBase: ") + elsewhere + QStringLiteral("../herd.db")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("DataBase: Herd\r\n")) || log.contains(QStringLiteral("DataBase: Herd\n")))
        << log.toStdString();
}

// Starts from a folder that was removed under them, converting on their own and handing over to
// a running instance: a relative path has no folder to be found in, so it is refused with 1 and
// the reason, and nothing lands in "/" or in the instance's folder. Absolute paths still work, and
// a relative "O" line is refused with the answer at -o and the reason in the log file.
TEST_F(RelayTest, StartsFromARemovedFolderRefuseRelativePathsOnBothRoads)
{
    const QString oLine = RequestWithRelativeOLine();
    const QString request = work_ + QStringLiteral("request-animals.txt");
    const QString relative = QStringLiteral("orvex-removed-%1-").arg(QCoreApplication::applicationPid());
    const QString why = QStringLiteral("is refused: it is a relative path, and the current folder it is relative to no "
                                       "longer exists.");
    struct Case {
        const char *what;
        QStringList args;
        QString said;     // on standard error when it fails
        QString answer;   // written when it succeeds
        QString logFile;  // holds the reason when given
    };
    const QString out = work_ + QStringLiteral("removed.txt");
    const QString log = work_ + QStringLiteral("removed.log");
    const Case cases[] = {
        {"relative -o",
         {"-f", request, "-o", relative + "ans.txt", "-l", log},
         "The answer file (-o) " + relative + "ans.txt " + why,
         QString(),
         log},
        {"relative -l",
         {"-f", request, "-o", out, "-l", relative + "log.txt"},
         "The log file (-l) " + relative + "log.txt " + why,
         QString(),
         QString()},
        {"relative -f",
         {"-f", "request-animals.txt", "-o", out, "-l", log},
         "The in-file (-f) request-animals.txt " + why,
         QString(),
         log},
        {"relative O line", {"-f", oLine, "-o", out, "-l", log}, QString(), out, log},
    };
    for (const bool handedOver : {false, true}) {
        if (handedOver) {
            ASSERT_NO_FATAL_FAILURE(OpenWindowInstance());
        }
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(handedOver ? "handed over, " : "on its own, ") + c.what);
            QFile::remove(out);
            QFile::remove(log);
            auto start = StartInRemovedFolder(work_ + QStringLiteral("gone"), c.args);
            ASSERT_TRUE(Ended(*start));
            const QString said = QString::fromLocal8Bit(start->readAllStandardError());
            EXPECT_EQ(start->exitCode(), c.answer.isEmpty() ? 1 : 0) << said.toStdString();
            EXPECT_TRUE(said.contains(c.said)) << said.toStdString();
            if (c.answer.isEmpty()) {
                EXPECT_FALSE(QFile::exists(out));
            } else {
                ExpectAnswer(c.answer, "animals/answer.txt");
            }
            if (!c.logFile.isEmpty()) {
                EXPECT_TRUE(ReadAll(c.logFile).contains("relative path")) << ReadAll(c.logFile).toStdString();
            }
            for (const QString &folder : {QStringLiteral("/"), app_, QDir::currentPath() + QLatin1Char('/')})
                for (const QString &name : {relative + "ans.txt", relative + "log.txt", OLineAnswer()})
                    EXPECT_FALSE(QFile::remove(folder + name)) << (folder + name).toStdString();
        }
    }
}

// A handed-over start whose folder is removed before its conversion runs: the conversion does
// not run in another folder; the relative "O" line is refused and the answer goes to -o.
TEST_F(RelayTest, AHandedOverStartWhoseFolderIsRemovedBeforeItsConversionRunsHasNoFolderThere)
{
    ASSERT_NO_FATAL_FAILURE(OpenWindowInstance());
    const QString folder = work_ + QStringLiteral("leaving");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString out = work_ + QStringLiteral("leaving.txt");
    const QString log = work_ + QStringLiteral("leaving.log");
    std::unique_ptr<QProcess> start;
    // The window uses the working files: the handed-over conversion waits until the folder is gone.
    window_->UsingWorkingFiles([&] {
        start = StartLink(
            {QStringLiteral("-f"), RequestWithRelativeOLine(), QStringLiteral("-o"), out, QStringLiteral("-l"), log},
            folder);
        ASSERT_TRUE(QTest::qWaitFor([&] { return wrapper_->PendingConversions() == 1; }, kSafetyNetMs));
        ASSERT_TRUE(QDir(folder).removeRecursively());
    });
    ASSERT_TRUE(start && Ended(*start));
    EXPECT_EQ(start->exitCode(), 0) << start->readAllStandardError().toStdString();
    ExpectAnswer(out, "animals/answer.txt");
    EXPECT_TRUE(ReadAll(log).contains(OLineAnswer().toLatin1()
                                      + " of the in-file's \"O\" line is refused: it is a relative path"))
        << ReadAll(log).toStdString();
    for (const QString &other : {app_, work_, QDir::currentPath() + QLatin1Char('/')})
        EXPECT_FALSE(QFile::remove(other + OLineAnswer())) << other.toStdString();
}

TEST_F(RelayTest, BoxesCloseThemselvesOnlyWhileAHandedOverConversionRuns)
{
    MainWindowUiServices::SetCommandLineBoxTimeout(std::chrono::milliseconds(50));
    // The herd system's application cannot be run: the conversion shows a box over the window.
    UseStandInHerd(app_ + QStringLiteral("herd.db"), app_ + QStringLiteral("no-such-iso"));
    ASSERT_NO_FATAL_FAILURE(OpenWindowInstance(true));
    const bool commandLineMode = modCommon::CommandLineMode;

    auto second = StartLink(Options(0));
    ASSERT_TRUE(Ended(*second));  // the box closed itself
    EXPECT_TRUE(ReadAll(work_ + QStringLiteral("answer-0.log")).contains("Error running ISO application!"));
    EXPECT_EQ(modCommon::CommandLineMode, commandLineMode);

    // A box of the window afterwards waits for the user: the click comes after the moment the
    // box would have closed itself (a timer of the same length, started later, fires later).
    QTimer::singleShot(0, [] {
        QTimer::singleShot(std::chrono::milliseconds(50), [] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
                box->button(QMessageBox::Retry)->click();
        });
    });
    EXPECT_EQ(Ui().MessageBox(QStringLiteral("Permission denied:\r/srv/answer.txt"), MsgButtons::RetryCancel,
                              MsgIcon::Critical, QStringLiteral("Error")),
              MsgResult::Retry);
}

TEST_F(RelayTest, StartsWaitingOnAKilledInstanceTakeOverOrSayTheirConversionWasCutOff)
{
    auto first = StartGatedFirstInstance();
    // Three starts, each handing over its options before the next one comes.
    constexpr int kStarts = 3;
    for (int i = 0; i < kStarts; ++i)
        ASSERT_NO_FATAL_FAILURE(StartHandingOver(i));
    const int running = LetCallsGoUntilAHandedOverConversionRuns(kStarts);
    ASSERT_GE(running, 0);
    first->kill();
    ASSERT_TRUE(first->waitForFinished(kSafetyNetMs));
    LetAllCallsGo();

    ASSERT_TRUE(QTest::qWaitFor([&] { return AllSecondsEnded(); }, kSafetyNetMs));
    for (int i = 0; i < kStarts; ++i) {
        QProcess &p = *seconds_[size_t(i)];
        const QString error = QString::fromLocal8Bit(p.readAllStandardError());
        if (i == running) {
            EXPECT_EQ(p.exitCode(), 1) << i;
            EXPECT_TRUE(error.contains(QStringLiteral("ended before the conversion of ") + Options(i).at(1)))
                << error.toStdString();
            continue;
        }
        EXPECT_EQ(p.exitCode(), 0) << "start " << i << ": " << error.toStdString();
        ExpectAnswer(work_ + QStringLiteral("answer-%1.txt").arg(i), kRequests[i].fixture);
    }
}

// A start that asks while the first instance serves its last conversions is held, not queued,
// so the instance ends when those are done; then the start takes the lock and converts itself.
TEST_F(RelayTest, AStartThatAsksWhileTheFirstInstanceEndsIsHeldAndThenTakesOver)
{
    auto first = StartGatedFirstInstance();
    ASSERT_NO_FATAL_FAILURE(StartHandingOver(0));
    // The first instance's own conversion has ended and the handed-over one runs: it is ending.
    ASSERT_EQ(LetCallsGoUntilAHandedOverConversionRuns(1), 0);
    ASSERT_NO_FATAL_FAILURE(StartHandingOver(1));
    LetAllCallsGo();

    ASSERT_TRUE(Ended(*first));
    ASSERT_TRUE(QTest::qWaitFor([&] { return AllSecondsEnded(); }, kSafetyNetMs));
    EXPECT_EQ(first->exitCode(), 0);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(seconds_[size_t(i)]->exitCode(), 0) << i << seconds_[size_t(i)]->readAllStandardError().toStdString();
        ExpectAnswer(work_ + QStringLiteral("answer-%1.txt").arg(i), kRequests[i].fixture);
    }
    EXPECT_EQ(ReadAll(app_ + QStringLiteral("OrvexLink.log")).count("New session "), 2);
}

// What another account could have put where the instance folder goes without XDG_RUNTIME_DIR: a
// start does not use it, leaves it as it is, names it, and converts its own command line.
TEST_F(RelayTest, AFallbackFolderThatIsNotOursAloneIsLeftAloneAndTheStartConvertsOnItsOwn)
{
    const auto shortDir = ShortTemporaryDir();
    ASSERT_TRUE(shortDir->isValid());
    WriteAll(StartsLog(), {});  // written only when it exists
    enum class Planted { Link, SharedMode, OtherUser };
    for (const Planted planted : {Planted::Link, Planted::SharedMode, Planted::OtherUser}) {
        if (planted == Planted::OtherUser && ::geteuid() != 0)
            continue;  // giving a folder away takes root
        const QString temp = shortDir->path() + QStringLiteral("/tmp-%1").arg(int(planted));
        const QString folder = temp + QStringLiteral("/orvex-link-") + QString::number(::geteuid());
        const QString target = app_ + QStringLiteral("target-%1").arg(int(planted));
        ASSERT_TRUE(QDir().mkpath(temp) && QDir().mkpath(target));
        ::chmod(QFile::encodeName(target).constData(), 0755);
        switch (planted) {
        case Planted::Link:
            ASSERT_TRUE(QFile::link(target, folder));
            break;
        case Planted::SharedMode:
            ASSERT_TRUE(QDir().mkpath(folder));
            ::chmod(QFile::encodeName(folder).constData(), 0777);
            break;
        case Planted::OtherUser:
            ASSERT_TRUE(QDir().mkpath(folder));
            ::chmod(QFile::encodeName(folder).constData(), 0700);
            ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
            break;
        }
        const int i = int(planted);
        auto link = StartLink(Options(i), QString(), [&](QProcessEnvironment &env) {
            env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
            env.insert(QStringLiteral("TMPDIR"), temp);
        });
        ASSERT_TRUE(Ended(*link));
        EXPECT_EQ(link->exitCode(), 0) << link->readAllStandardError().toStdString();
        const QString log = QString::fromUtf8(ReadAll(StartsLog()));
        EXPECT_TRUE(log.contains(QStringLiteral("The folder %1 for handing starts over").arg(folder)))
            << log.toStdString();
        ExpectAnswer(work_ + QStringLiteral("answer-%1.txt").arg(i), kRequests[i].fixture);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0755u) << int(planted);
        EXPECT_TRUE(QDir(target).isEmpty()) << int(planted);
    }
}

// XDG_RUNTIME_DIR pointed at a folder others can write (or another account's) where a lock names a
// live process and a server listens at the expected name: the start sends nothing there (the
// runtime folder plays no part in finding an instance) and converts.
TEST_F(RelayTest, ARuntimeFolderThatIsNotOursAloneIsPassedOver)
{
    // The planted server's socket needs a short folder.
    const auto shortDir = ShortTemporaryDir();
    ASSERT_TRUE(shortDir->isValid());
    const QString temp = app_ + QStringLiteral("tmp");
    ASSERT_TRUE(QDir().mkpath(temp));
    const bool root = ::geteuid() == 0;
    int i = 0;
    for (const bool otherUser : {false, true}) {
        if (otherUser && !root)
            continue;
        const QString runtime = shortDir->path() + QStringLiteral("/runtime-%1").arg(i);
        ASSERT_TRUE(QDir().mkpath(runtime));
        ::chmod(QFile::encodeName(runtime).constData(), otherUser ? 0700 : 0777);
        QLockFile plantedLock(runtime + QStringLiteral("/") + clsAppWrapper::ServerName() + QStringLiteral(".lock"));
        ASSERT_TRUE(plantedLock.tryLock(0));
        QLocalServer plantedServer;
        ASSERT_TRUE(plantedServer.listen(runtime + QStringLiteral("/") + clsAppWrapper::ServerName()));
        int reached = 0;
        QObject::connect(&plantedServer, &QLocalServer::newConnection, [&] {
            while (QLocalSocket *s = plantedServer.nextPendingConnection()) {
                ++reached;
                s->write(Frame({clsAppWrapper::MessageName("WM_SET_HWND_MSG_STR "), QStringLiteral("1")}));
            }
        });
        if (otherUser) {
            ASSERT_EQ(::chown(QFile::encodeName(runtime).constData(), 65534, 65534), 0);
        }

        auto link = StartLink(Options(i), QString(), [&](QProcessEnvironment &env) {
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
            env.insert(QStringLiteral("TMPDIR"), temp);
        });
        ASSERT_TRUE(Ended(*link));
        EXPECT_EQ(link->exitCode(), 0) << link->readAllStandardError().toStdString();
        ExpectAnswer(work_ + QStringLiteral("answer-%1.txt").arg(i), kRequests[i].fixture);
        EXPECT_EQ(reached, 0);
        EXPECT_FALSE(plantedServer.hasPendingConnections());
        ++i;
    }
}

// A socket file removed, or replaced by another socket, is no longer the instance's own: it listens
// again at its name, and a start reaches it.
TEST_F(RelayTest, AFirstInstanceWhoseSocketFileWasRemovedOrReplacedListensAgain)
{
    ASSERT_NO_FATAL_FAILURE(OpenWindowInstance());
    const QString socketFile = clsAppWrapper::ListenName();
    ASSERT_TRUE(QFile::remove(socketFile));
    auto second = StartLink(Options(1));
    ASSERT_TRUE(Ended(*second));
    EXPECT_EQ(second->exitCode(), 0) << second->readAllStandardError().toStdString();
    ExpectAnswer(work_ + QStringLiteral("answer-1.txt"), kRequests[1].fixture);
    const QByteArray own = Platform::SocketFileIdentity(socketFile);
    EXPECT_FALSE(own.isEmpty());

    QLocalServer stranger;
    ASSERT_TRUE(QFile::remove(socketFile));
    ASSERT_TRUE(stranger.listen(socketFile));
    const QByteArray strangers = Platform::SocketFileIdentity(socketFile);
    ASSERT_FALSE(strangers.isEmpty());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QByteArray now = Platform::SocketFileIdentity(socketFile);
            return !now.isEmpty() && now != strangers;
        },
        kSafetyNetMs));
    auto third = StartLink(Options(2));
    ASSERT_TRUE(Ended(*third));
    EXPECT_EQ(third->exitCode(), 0) << third->readAllStandardError().toStdString();
    ExpectAnswer(work_ + QStringLiteral("answer-2.txt"), kRequests[2].fixture);
    EXPECT_FALSE(stranger.hasPendingConnections());
}

// A cleaner of the temporary folder removes the window's lock file and socket file while starts
// come: some of them may become first instances beside the window until it has taken its lock
// again, but the program folder's lock keeps every conversion apart and every answer is right.
// Then the window holds the lock again and takes the starts over.
TEST_F(RelayTest, AWindowWhoseLockFileWasRemovedTakesItAgainAndEveryAnswerIsRight)
{
    ASSERT_NO_FATAL_FAILURE(OpenWindowInstance());
    WriteAll(app_ + QStringLiteral("OrvexLink.log"), {});  // written only when it exists
    ASSERT_TRUE(QFile::remove(clsAppWrapper::LockFilePath()));
    ASSERT_TRUE(QFile::remove(clsAppWrapper::ListenName()));
    StartSeconds();
    ASSERT_TRUE(QTest::qWaitFor([&] { return AllSecondsEnded(); }, kSafetyNetMs));
    ExpectAnswers();

    ASSERT_TRUE(QTest::qWaitFor(
        [] {
            Platform::LockFile probe(clsAppWrapper::LockFilePath());
            return probe.TryLock() == Platform::LockFile::Attempt::Busy
                   && !Platform::SocketFileIdentity(clsAppWrapper::ListenName()).isEmpty();
        },
        kSafetyNetMs));
    const qsizetype sessions = ReadAll(app_ + QStringLiteral("OrvexLink.log")).count("New session ");
    auto next = StartLink(Options(0));
    ASSERT_TRUE(Ended(*next));
    EXPECT_EQ(next->exitCode(), 0) << next->readAllStandardError().toStdString();
    ExpectAnswer(work_ + QStringLiteral("answer-0.txt"), kRequests[0].fixture);
    EXPECT_EQ(ReadAll(app_ + QStringLiteral("OrvexLink.log")).count("New session "), sessions) << "not handed over";
}

// A server closes itself when it cannot accept a connection: here the process has no file
// descriptor left when a start connects. The instance listens again once it can.
TEST_F(RelayTest, AFirstInstanceWhoseServerFailedListensAgain)
{
    ASSERT_NO_FATAL_FAILURE(OpenWindowInstance());
    QLocalSocket early;
    early.connectToServer(clsAppWrapper::ListenName());
    ASSERT_TRUE(early.waitForConnected(kSafetyNetMs));  // waits in the backlog until accepted

    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    int highest = 0;
    for (const QString &fd : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries))
        highest = qMax(highest, fd.toInt());
    rlimit low = old;
    low.rlim_cur = rlim_t(highest + 16);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> fillers;
    for (int fd; (fd = ::dup(0)) >= 0;)
        fillers.push_back(fd);
    const bool refused = QTest::qWaitFor([&] { return early.state() == QLocalSocket::UnconnectedState; }, kSafetyNetMs);
    for (const int fd : fillers)
        ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &old);
    ASSERT_TRUE(refused) << "the server did not fail";

    auto second = StartLink(Options(2));
    ASSERT_TRUE(Ended(*second));
    EXPECT_EQ(second->exitCode(), 0) << second->readAllStandardError().toStdString();
    ExpectAnswer(work_ + QStringLiteral("answer-2.txt"), kRequests[2].fixture);
}

// Connections that are no start's get nowhere: one that sends too large a frame is closed at
// once, one that sends nothing or half a frame after the time limit, and a request without an
// in-file is answered at once, even while the window runs a function and the queue waits.
TEST_F(RelayTest, TheFirstInstanceClosesConnectionsThatAreNoStartsAndAnswersAnEmptyRequestAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(OpenWindowInstance());
    auto connected = [](QLocalSocket &socket) {
        socket.connectToServer(clsAppWrapper::ListenName());
        return socket.waitForConnected(kSafetyNetMs);
    };
    auto closedByTheInstance = [](QLocalSocket &socket) {
        return QTest::qWaitFor([&] { return socket.state() == QLocalSocket::UnconnectedState; }, kSafetyNetMs);
    };
    {
        clsAppWrapper::SetClientTimeLimit(std::chrono::hours(1));
        QLocalSocket tooLarge;
        ASSERT_TRUE(connected(tooLarge));
        tooLarge.write(QByteArray::fromHex("7fffffff") + QByteArray(64, 'x'));
        EXPECT_TRUE(closedByTheInstance(tooLarge));
    }
    clsAppWrapper::SetClientTimeLimit(std::chrono::milliseconds(100));
    QLocalSocket silent, half;
    ASSERT_TRUE(connected(silent) && connected(half));
    half.write(Frame({clsAppWrapper::MessageName("WM_ASK_HWND_MSG_STR "), QStringLiteral("1")}).left(10));
    EXPECT_TRUE(closedByTheInstance(silent));
    EXPECT_TRUE(closedByTheInstance(half));

    clsAppWrapper::SetClientTimeLimit(std::chrono::seconds(30));
    bool answered = false;
    window_->functions.checkHerdAnimalIds = [&](QObject *) {
        QLocalSocket empty;
        EXPECT_TRUE(connected(empty));
        empty.write(Frame({clsAppWrapper::MessageName("WM_ASK_HWND_MSG_STR "), QStringLiteral("1")}));
        EXPECT_EQ(ReadFrame(empty).value(0), clsAppWrapper::MessageName("WM_SET_HWND_MSG_STR "));
        empty.write(Frame({clsAppWrapper::MessageName("WM_CMDLINE_READY_MSG_STR "), QStringLiteral("convert"),
                           QString(), work_ + QStringLiteral("x.txt"), work_ + QStringLiteral("x.log"), QString()}));
        const QStringList answer = ReadFrame(empty);
        EXPECT_EQ(answer.value(0), clsAppWrapper::MessageName("WM_CMDLINE_READY_MSG_STR "));
        EXPECT_EQ(answer.value(1), QStringLiteral("1"));
        EXPECT_FALSE(answer.value(2).isEmpty());
        answered = true;
        return true;
    };
    window_->mnuFunctionCheck_Click();
    EXPECT_TRUE(answered);
    EXPECT_EQ(wrapper_->PendingConversions(), 0);
}

// The state of a process as /proc shows it ('T' stopped, 'Z' ended but not yet waited for); 0 when
// it is gone.
char ProcessState(qint64 pid)
{
    const QByteArray stat = ReadAll(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(')');
    return close < 0 || close + 2 >= stat.size() ? 0 : stat.at(close + 2);
}

// The first instance stopped (SIGSTOP) handles no event, as while it is busy in its database
// queries: what a start does meanwhile, it sees only when it goes on, all at once.
class Stopped {
public:
    explicit Stopped(const QProcess &process) : pid_(pid_t(process.processId()))
    {
        ::kill(pid_, SIGSTOP);
        EXPECT_TRUE(QTest::qWaitFor([&] { return ProcessState(pid_) == 'T'; }, kSafetyNetMs));
    }
    ~Stopped() { ::kill(pid_, SIGCONT); }
    Stopped(const Stopped &) = delete;
    Stopped &operator=(const Stopped &) = delete;

private:
    pid_t pid_;
};

// A start spoken by the test itself, frame by frame, so that it can go away between any two.
struct Peer {
    QLocalSocket socket;

    bool Connect()
    {
        socket.connectToServer(clsAppWrapper::ListenName());
        return socket.waitForConnected(kSafetyNetMs);
    }
    void Send(const QStringList &frame)
    {
        socket.write(Frame(frame));
        EXPECT_TRUE(socket.flush() || socket.bytesToWrite() == 0);
    }
    void Greet() { Send({clsAppWrapper::MessageName("WM_ASK_HWND_MSG_STR "), QStringLiteral("1")}); }
    // Greets and waits for the first instance's answer.
    bool Greeted()
    {
        if (!Connect())
            return false;
        Greet();
        return ReadFrame(socket).value(0) == clsAppWrapper::MessageName("WM_SET_HWND_MSG_STR ");
    }
    void Ask(const QStringList &what)
    {
        Send(QStringList{clsAppWrapper::MessageName("WM_CMDLINE_READY_MSG_STR ")} + what);
    }
    void Convert(const QString &in, const QString &out)
    {
        Ask({QStringLiteral("convert"), in, out, out + QStringLiteral(".log"), QString()});
    }
    // Gone as a killed process is: whatever it sent stays to be read.
    void Vanish() { socket.abort(); }
};

// A start goes away at every stage of the hand-over while the first instance, a headless
// conversion, is busy: before its greeting, right after it, after asking for nothing or for the
// window, while its conversion waits in the queue, while its conversion runs (a real start ended
// by Ctrl-C too), and after its answer. The first instance never notices before it writes to the
// start next. It ends with 0, its own answer written, and every conversion that was handed over
// still writes its answer.
TEST_F(RelayTest, AStartThatGoesAwayAtAnyStageLeavesTheFirstInstanceWhole)
{
    auto first = StartGatedFirstInstance();
    const QString running = work_ + QStringLiteral("request-running.txt");
    WriteAll(running, ReadAll(work_ + QStringLiteral("request-animals.txt")));

    {  // before its greeting
        Peer peer;
        Stopped stopped(*first);
        ASSERT_TRUE(peer.Connect());
        peer.Vanish();
    }
    {  // right after its greeting
        Peer peer;
        Stopped stopped(*first);
        ASSERT_TRUE(peer.Connect());
        peer.Greet();
        peer.Vanish();
    }
    for (const QStringList &request :
         {QStringList{QStringLiteral("convert"), QString(), work_ + QStringLiteral("x.txt"),
                      work_ + QStringLiteral("x.log"), QString()},
          QStringList{QStringLiteral("activate")}}) {  // after asking for nothing, or for the window
        Peer peer;
        ASSERT_TRUE(peer.Greeted());
        Stopped stopped(*first);
        peer.Ask(request);
        peer.Vanish();
    }
    {  // queued
        Peer peer;
        ASSERT_TRUE(peer.Greeted());
        Stopped stopped(*first);
        peer.Convert(work_ + QStringLiteral("request-herd-events.txt"), work_ + QStringLiteral("answer-queued.txt"));
        peer.Vanish();
    }
    // A real start, ended by Ctrl-C while its conversion runs; and starts of the test's that go
    // while their conversion runs and after their answer. The real start has stored its options
    // but may not have sent them yet: its conversion may be queued behind the test's.
    ASSERT_NO_FATAL_FAILURE(StartHandingOver(0));
    QProcess &interrupted = *seconds_.back();
    Peer whileRunning, afterAnswer;
    ASSERT_TRUE(whileRunning.Greeted());
    whileRunning.Convert(running, work_ + QStringLiteral("answer-running.txt"));
    ASSERT_TRUE(afterAnswer.Greeted());
    afterAnswer.Convert(work_ + QStringLiteral("request-milk-average.txt"), work_ + QStringLiteral("answer-after.txt"));

    // The calls go on until the real start's conversion has been seen running, and until the
    // last call of the conversion that runs for whileRunning: the remaining national request.
    // That start goes while the first instance is stopped, and the call ends meanwhile too, so
    // that the first instance goes on without a look at its events until it writes the answer.
    bool signalled = false;
    bool gone = false;
    for (int call = 0; !signalled || !gone; ++call) {
        const QString info = GateCall(call) + QStringLiteral("/info");
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(info); }, kSafetyNetMs)) << call;
        const QList<QByteArray> lines = ReadAll(info).split('\n');
        const QByteArray log = ReadAll(app_ + QStringLiteral("OrvexLink.log"));
        const auto converting = [&](const QString &in) {
            return log.mid(log.lastIndexOf("InFile: ")).startsWith(("InFile: " + in).toUtf8());
        };
        if (!signalled && converting(Options(0).at(1))) {
            ASSERT_NE(interrupted.state(), QProcess::NotRunning) << "the start ended before its conversion did";
            ::kill(pid_t(interrupted.processId()), SIGINT);
            ASSERT_TRUE(interrupted.waitForFinished(kSafetyNetMs));
            signalled = true;
        }
        if (gone || !converting(running) || !lines.value(1).contains("~~isoin.dat")) {
            WriteAll(GateCall(call) + QStringLiteral("/go"), {});
            continue;
        }
        const qint64 pid = lines.value(0).trimmed().toLongLong();
        Stopped stopped(*first);
        whileRunning.Vanish();
        WriteAll(GateCall(call) + QStringLiteral("/go"), {});
        ASSERT_TRUE(QTest::qWaitFor([&] { return ProcessState(pid) == 'Z'; }, kSafetyNetMs));
        gone = true;
    }
    LetAllCallsGo();
    EXPECT_EQ(ReadFrame(afterAnswer.socket).value(1), QStringLiteral("started"));
    EXPECT_EQ(ReadFrame(afterAnswer.socket).value(1), QStringLiteral("0"));
    afterAnswer.Vanish();
    EXPECT_EQ(interrupted.exitStatus(), QProcess::CrashExit);

    ASSERT_TRUE(Ended(*first));
    EXPECT_EQ(first->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first->exitCode(), 0) << first->readAllStandardError().toStdString();
    ExpectAnswer(work_ + QStringLiteral("first.txt"), "animals/answer.txt");
    ExpectAnswer(work_ + QStringLiteral("answer-queued.txt"), "herd-events/answer.txt");
    ExpectAnswer(work_ + QStringLiteral("answer-0.txt"), kRequests[0].fixture);
    ExpectAnswer(work_ + QStringLiteral("answer-running.txt"), "animals/answer.txt");
    ExpectAnswer(work_ + QStringLiteral("answer-after.txt"), "milk-average/answer.txt");
    EXPECT_FALSE(QFile::exists(work_ + QStringLiteral("x.txt")));
}

// The same with the window as the first instance: a start that greets and goes, or asks for
// nothing or for the window and goes, before the window has looked at its events.
TEST_F(RelayTest, AStartThatGoesAwayRightAfterSpeakingLeavesTheWindowWhole)
{
    ASSERT_NO_FATAL_FAILURE(OpenWindowInstance());
    {
        Peer peer;
        ASSERT_TRUE(peer.Connect());
        peer.Greet();
        peer.Vanish();
    }
    for (const QStringList &request :
         {QStringList{QStringLiteral("convert"), QString(), work_ + QStringLiteral("x.txt"),
                      work_ + QStringLiteral("x.log"), QString()},
          QStringList{QStringLiteral("activate")}}) {
        Peer peer;
        ASSERT_TRUE(peer.Greeted());
        peer.Ask(request);
        peer.Vanish();
    }
    auto second = StartLink(Options(1));
    ASSERT_TRUE(Ended(*second));
    EXPECT_EQ(second->exitCode(), 0) << second->readAllStandardError().toStdString();
    ExpectAnswer(work_ + QStringLiteral("answer-1.txt"), kRequests[1].fixture);
}

// A conversion that asks milking averages and sessions runs the sessions' query on a worker
// thread while the herd system answers. An instance converts such requests one after another, its
// own and those handed over to it (the ThreadSanitizer build runs this too).
TEST_F(RelayTest, AnInstanceConvertsRequestsForMilkingsOneAfterAnother)
{
    const QString request = work_ + QStringLiteral("request-animals-events-milkings.txt");
    WriteAll(request, ReadAll(QStringLiteral(ORVEX_SAMPLES_DIR "/request-animals-events-milkings.txt")));
    auto first = StartGatedFirstInstance();
    constexpr int kStarts = 3;
    for (int i = 0; i < kStarts; ++i)
        ASSERT_NO_FATAL_FAILURE(StartHandingOver(
            {QStringLiteral("-f"), request, QStringLiteral("-o"), work_ + QStringLiteral("milkings-%1.txt").arg(i)}));
    LetAllCallsGo();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return AllSecondsEnded() && first->state() == QProcess::NotRunning; }, kSafetyNetMs));
    EXPECT_EQ(first->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first->exitCode(), 0) << first->readAllStandardError().toStdString();
    const QByteArray answer = ReadAll(work_ + QStringLiteral("milkings-0.txt"));
    EXPECT_TRUE(answer.contains("\r\nVN055043")) << answer.toStdString();
    for (int i = 0; i < kStarts; ++i) {
        QProcess &p = *seconds_[size_t(i)];
        EXPECT_EQ(p.exitCode(), 0) << i << ": " << p.readAllStandardError().toStdString();
        EXPECT_EQ(ReadAll(work_ + QStringLiteral("milkings-%1.txt").arg(i)), answer) << i;
    }
}

}  // namespace
