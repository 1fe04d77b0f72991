// The real program on a real X server: a private Xvfb (it picks a free display itself), OrvexLink
// started as a user or the national program starts it, and its windows read back from the server
// with xwininfo. What only shows with a display: the settings dialog of the start-up timer, where
// it opens, that a command-line run never waits on it, and that a box of the window that waits
// for the farmer holds no start of the national program.
#include <QDeadlineTimer>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>
#include <csignal>
#include <optional>

#include "tests/e2e/E2eSupport.h"
#include "tests/support/Xvfb.h"
#include "common/RegistryStore.h"
#include "common/modCommon.h"

namespace {

constexpr int kSafetyNetMs = 120000;

// A top-level window as the X server has it: absolute position and size.
struct XWindow {
    QString name;
    QRect rect;
};

std::vector<XWindow> TopLevelWindows(const QString &display)
{
    QProcess info;
    info.start(QStringLiteral("xwininfo"),
               {QStringLiteral("-display"), display, QStringLiteral("-root"), QStringLiteral("-children")});
    info.waitForFinished(kSafetyNetMs);
    // 0x200009 "Settings": ("OrvexLink" "OrvexLink")  330x117+475+391  +475+391
    static const QRegularExpression line(
        QStringLiteral(R"x(0x[0-9a-f]+ "([^"]*)":.*\s(\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+\+(-?\d+)\+(-?\d+))x"));
    std::vector<XWindow> windows;
    for (const QString &text : QString::fromLocal8Bit(info.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = line.match(text);
        if (m.hasMatch())
            windows.push_back({m.captured(1), QRect(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(2).toInt(),
                                                    m.captured(3).toInt())});
    }
    return windows;
}

std::optional<QRect> WindowNamed(const QString &display, const QString &name)
{
    for (const XWindow &w : TopLevelWindows(display))
        if (w.name == name && w.rect.width() > 1 && w.rect.height() > 1)
            return w.rect;
    return std::nullopt;
}

template <class Condition>
bool WaitFor(Condition condition)
{
    QDeadlineTimer deadline(kSafetyNetMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

class XvfbTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_FALSE(xvfb_.Display().isEmpty()) << "Xvfb (package xvfb) must be installed";
        // The program folder, and beside it the request and the answer (never in the program folder).
        work_ = dir_.path() + QLatin1Char('/');
        app_ = work_ + QStringLiteral("prog/");
        ASSERT_TRUE(QDir().mkpath(app_));
        registry_ = UseFolderRegistry(app_);
        ASSERT_TRUE(QFile::copy(QStringLiteral(ORVEX_LINK_EXE), app_ + QStringLiteral("OrvexLink")));
        ASSERT_TRUE(QFile::copy(QStringLiteral(HERD_ISO_EXE), app_ + QStringLiteral("herd-iso")));
        ASSERT_TRUE(QFile::copy(DemoHerd::DatabaseFile(), app_ + QStringLiteral("herd.db")));
        UseStandInHerd(app_ + QStringLiteral("herd.db"), app_ + QStringLiteral("herd-iso"));
        runtime_ = app_ + QStringLiteral("runtime");
        ASSERT_TRUE(QDir().mkpath(runtime_));
        QFile::setPermissions(runtime_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // No herd number anywhere: no "link.ini", nothing in the registry.
        ASSERT_FALSE(QFile::exists(app_ + QStringLiteral("link.ini")));
    }

    void TearDown() override
    {
        if (link_.state() != QProcess::NotRunning) {
            link_.kill();
            link_.waitForFinished(30000);
        }
        SetRegistry(nullptr);
        qunsetenv("ORVEX_REGISTRY_DIR");
    }

    // A program of the program folder on the Xvfb display, started there.
    void Start(QProcess &process, const QString &program, const QStringList &args)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.insert(QStringLiteral("DISPLAY"), xvfb_.Display());
        // An instance folder of the test's own: no hand-over to or from programs of other tests.
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_);
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(app_);
        process.start(app_ + program, args);
        ASSERT_TRUE(process.waitForStarted(kSafetyNetMs));
    }
    void StartLink(const QStringList &args) { Start(link_, QStringLiteral("OrvexLink"), args); }

    FixedClock clock_;
    QTemporaryDir dir_;
    Xvfb xvfb_;
    QString app_;   // the program folder
    QString work_;  // the folder of the request and the answer
    QString runtime_;
    std::shared_ptr<FileRegistryStore> registry_;
    QProcess link_;
};

// With a display and no herd number, a command-line run converts with the settings it has, as a
// run without a display does: no settings dialog, and the answer comes at once.
TEST_F(XvfbTest, CommandLineRunWithoutHerdNumberNeverWaitsOnTheSettings)
{
    WriteAll(work_ + QStringLiteral("request.txt"), ReadAll(QStringLiteral(ORVEX_SAMPLES_DIR "/request-animals.txt")));
    StartLink({QStringLiteral("-f"), work_ + QStringLiteral("request.txt"), QStringLiteral("-o"),
               work_ + QStringLiteral("answer.txt"), QStringLiteral("-l"), work_ + QStringLiteral("answer.log")});
    const bool ended = link_.waitForFinished(kSafetyNetMs);
    ASSERT_TRUE(ended) << "the run waits; windows on the display: " << TopLevelWindows(xvfb_.Display()).size();
    EXPECT_EQ(link_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(link_.exitCode(), 0) << link_.readAllStandardError().toStdString();
    EXPECT_TRUE(ReadAll(work_ + QStringLiteral("answer.txt")).contains("\r\nVN"));
    EXPECT_FALSE(QFile::exists(app_ + QStringLiteral("link.ini"))) << "no settings were stored";
}

// The settings dialog that the start-up timer opens sits on the main window's centre, and a
// termination request ends the program while it is open.
TEST_F(XvfbTest, StartUpSettingsDialogIsCentredAndATerminationRequestEndsTheProgram)
{
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        StartLink({});
        std::optional<QRect> settings;
        ASSERT_TRUE(WaitFor([&] {
            settings = WindowNamed(xvfb_.Display(), QStringLiteral("Settings"));
            // Without an event loop here, the process learns of its child's end only in a wait.
            link_.waitForFinished(0);
            return settings.has_value() || link_.state() == QProcess::NotRunning;
        }));
        ASSERT_TRUE(settings) << "exit code " << link_.exitCode() << ": " << link_.readAllStandardError().toStdString();
        const std::optional<QRect> main = WindowNamed(xvfb_.Display(), QStringLiteral("Orvex Deru DO"));
        ASSERT_TRUE(main);
        EXPECT_LE((settings->center() - main->center()).manhattanLength(), 2)
            << "settings at " << settings->x() << "," << settings->y() << ", main window at " << main->x() << ","
            << main->y() << " " << main->width() << "x" << main->height();

        ::kill(pid_t(link_.processId()), signal);
        ASSERT_TRUE(link_.waitForFinished(kSafetyNetMs));
        EXPECT_EQ(link_.exitStatus(), QProcess::CrashExit);
    }
}

// The farmer clicks Check and leaves its box open: the ISO application fails ("Error running ISO
// application!"), or the check finds a mistyped identity ("Errors found!"). Meanwhile the
// national program starts a conversion: it is answered while the box stays open, and the box
// goes only when the farmer clicks OK.
TEST_F(XvfbTest, ABoxOfTheWindowThatWaitsForTheFarmerHoldsNoStart)
{
    ASSERT_TRUE(QFile::copy(QStringLiteral(WINDOW_FARMER_EXE), app_ + QStringLiteral("window-farmer")));
    ASSERT_TRUE(registry_->SetValue(RegRoot::LocalMachine, modCommon::ProgramRegistryKey, QStringLiteral("HerdNo"),
                                    RegStringValue(QStringLiteral("5-1234"))));
    WriteAll(work_ + QStringLiteral("request.txt"),
             ReadAll(QStringLiteral(ORVEX_SAMPLES_DIR "/request-milk-average.txt")));
    const QString failing = app_ + QStringLiteral("failing-iso");
    WriteAll(failing, "#!/bin/sh\nexit 3\n");
    ASSERT_TRUE(
        QFile::setPermissions(failing, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    struct Case {
        const char *box;
        bool mistyped;
    };
    for (const Case &c : {Case{"Error running ISO application!", false}, Case{"Errors found!", true}}) {
        SCOPED_TRACE(c.box);
        if (c.mistyped) {
            UseStandInHerd(app_ + QStringLiteral("herd.db"), app_ + QStringLiteral("herd-iso"));
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("mistype"));
            db.setDatabaseName(app_ + QStringLiteral("herd.db"));
            ASSERT_TRUE(db.open());
            // One digit short, as a farmer may have typed it.
            EXPECT_TRUE(QSqlQuery(db).exec(
                QStringLiteral("UPDATE Animal_Data SET AnimalGUID = substr(AnimalGUID, 1, 13) WHERE AnimalNumber = "
                               "(SELECT min(AnimalNumber) FROM Animal_Data)")));
            db.close();
        } else {
            UseStandInHerd(app_ + QStringLiteral("herd.db"), failing);
        }
        QSqlDatabase::removeDatabase(QStringLiteral("mistype"));
        QFile::remove(app_ + QStringLiteral("click-ok"));

        QProcess farmer;
        struct EndsWithTheCase {
            QProcess &process;
            ~EndsWithTheCase()
            {
                process.kill();
                process.waitForFinished(30000);
            }
        } endsWithTheCase{farmer};
        ASSERT_NO_FATAL_FAILURE(Start(farmer, QStringLiteral("window-farmer"), {}));
        QByteArray said;
        auto saysIt = [&](const QByteArray &line) {
            return WaitFor([&] {
                       farmer.waitForReadyRead(20);
                       said += farmer.readAllStandardOutput();
                       return said.contains(line) || farmer.state() == QProcess::NotRunning;
                   })
                   && said.contains(line);
        };
        ASSERT_TRUE(saysIt(QByteArray("box: ") + c.box)) << said.toStdString();

        const QString answer = work_ + QStringLiteral("answer-%1.txt").arg(int(c.mistyped));
        StartLink({QStringLiteral("-f"), work_ + QStringLiteral("request.txt"), QStringLiteral("-o"), answer});
        ASSERT_TRUE(link_.waitForFinished(kSafetyNetMs));
        EXPECT_EQ(link_.exitCode(), 0) << link_.readAllStandardError().toStdString();
        EXPECT_TRUE(ReadAll(answer).contains("\r\nVN")) << answer.toStdString();
        if (!c.mistyped) {
            EXPECT_EQ(Masked(ReadAll(answer), dir_.path()).toStdString(),
                      ReadAll(QStringLiteral(ORVEX_E2E_DATA_DIR "/milk-average/answer.txt")).toStdString());
        }

        // The box is still there, on the screen too, until the farmer clicks. Its window reaches
        // the server when the farmer's program next flushes its requests, which need not have
        // happened yet on a busy machine: waited for.
        said += farmer.readAllStandardOutput();
        EXPECT_FALSE(said.contains("closing box"));
        EXPECT_TRUE(WaitFor([&] { return WindowNamed(xvfb_.Display(), QStringLiteral("Error")).has_value(); }));
        WriteAll(app_ + QStringLiteral("click-ok"), {});
        ASSERT_TRUE(saysIt("check done")) << said.toStdString();
        ASSERT_TRUE(farmer.waitForFinished(kSafetyNetMs));
        EXPECT_EQ(farmer.exitCode(), 0) << farmer.readAllStandardError().toStdString();
        EXPECT_LT(said.indexOf("closing box"), said.indexOf("check done"));
    }
}

}  // namespace
