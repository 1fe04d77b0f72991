// The runner's dialog in this process (offscreen platform) against the real share: its states,
// status texts, buttons and progress bar, Cancel, and the About box with the program's own
// version information.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <arpa/inet.h>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "remote/AboutDlg.h"
#include "common/FileVersionInfo.h"
#include "remote/ExchangeMarker.h"
#include "remote/IsoRemoteDlg.h"
#include "tests/remote/RemoteTestSupport.h"
#include "tests/support/Xvfb.h"
#include "remote/ShareWorker.h"

namespace {

// Lets events run until the condition holds; a safety timeout of many seconds.
bool WaitFor(const std::function<bool()> &condition, int timeoutMs = 60000)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

const QString kWaiting = QString::fromLatin1(CIsoRemoteDlg::TextWaiting);

}  // namespace

class RemoteDialogTest : public RemoteShareTest {
protected:
    void SetUp() override
    {
        RemoteShareTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        SetRegistry(registry_);
    }
    void TearDown() override
    {
        // A share call that a closed dialog gave up ends by itself once the share answers or
        // fails; none may outlive the test's server.
        EXPECT_TRUE(WaitFor([] { return ShareWorker::Lingering() == 0; }));
        SetRegistry(nullptr);
        RemoteShareTest::TearDown();
    }

    std::unique_ptr<CIsoRemoteDlg> Dialog(const QString &commandLine, bool headless = false)
    {
        auto dialog = std::make_unique<CIsoRemoteDlg>(commandLine, CreateShareClient(), local_.path(), headless);
        dialog->open();
        return dialog;
    }
};

TEST_F(RemoteDialogTest, StepsOfAnExchange)
{
    WriteBytes(Local("request.dat"), "request\r\n");
    WriteBytes(Local("peer/answer.dat"), "answer\r\n");
    auto dialog = Dialog(QStringLiteral("-f %1 -o %2").arg(Local("request.dat"), Local("answer.dat")));
    EXPECT_EQ(dialog->Settings().RemoteInFile(), samba_.UncPath() + QStringLiteral("\\isoin.dat"));
    EXPECT_TRUE(dialog->CancelVisible());
    EXPECT_FALSE(dialog->OkVisible());

    // Nobody answers yet: the runner waits with the in-file on the share, the bar sweeping.
    ASSERT_TRUE(WaitFor([&] { return dialog->StatusText() == kWaiting && QFileInfo::exists(OnShare("isoin.dat")); }))
        << dialog->StatusText().toStdString();
    const int before = dialog->Progress();
    ASSERT_TRUE(WaitFor([&] { return dialog->Progress() != before; }));
    EXPECT_TRUE(dialog->CancelVisible());
    EXPECT_EQ(dialog->Progress() % 5, 0);

    StartPeer({QStringLiteral("--answer"), Local("peer/answer.dat")});
    ASSERT_TRUE(WaitFor([&] { return !dialog->isVisible(); }));
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(dialog->StatusText(), QString::fromLatin1(CIsoRemoteDlg::TextCopying));
    EXPECT_EQ(dialog->Progress(), 100);
    EXPECT_EQ(ReadBytes(Local("answer.dat")), QByteArray("answer\r\n"));
    EXPECT_EQ(PeerExitCode(), 0);
}

TEST_F(RemoteDialogTest, CancelWhileWaitingTakesBackTheInFileNobodyTook)
{
    // Nobody took the request: it leaves the share with the runner, so that no answer to it can
    // pass for the next exchange's.
    WriteBytes(Local("request.dat"), "request\r\n");
    auto dialog = Dialog(QStringLiteral("-f ") + Local("request.dat"));
    ASSERT_TRUE(WaitFor([&] { return dialog->StatusText() == kWaiting && QFileInfo::exists(OnShare("isoin.dat")); }));
    QSignalSpy finished(dialog.get(), &QDialog::finished);
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    ASSERT_TRUE(WaitFor([&] { return finished.size() == 1; }));
    EXPECT_EQ(ShareFiles().join(QLatin1Char(' ')).toStdString(), "");
}

TEST_F(RemoteDialogTest, CancelDuringTheCopyLeavesNothingOnTheShare)
{
    // Cancel while the in-file is being copied: the copy stops at its next part and goes.
    WriteBytes(Local("request.dat"), QByteArray(64 * 1024 * 1024, 'r'));
    auto dialog = Dialog(QStringLiteral("-f ") + Local("request.dat"));
    QSignalSpy finished(dialog.get(), &QDialog::finished);
    ASSERT_TRUE(WaitFor([&] { return !ShareFiles().filter(QStringLiteral(".partial")).isEmpty(); }));
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
    ASSERT_TRUE(WaitFor([&] { return finished.size() == 1; }));
    EXPECT_EQ(ShareFiles().join(QLatin1Char(' ')).toStdString(), "");
}

TEST_F(RemoteDialogTest, CancelDuringTheCopyBackStopsItAndRemovesWhatItWrote)
{
    // A large answer (1.5 GB, made sparse in no time) is being copied back when the farmer clicks
    // Cancel: the copy stops at its next part, its temporary file goes, and no answer appears.
    // Run on a real display as well (RemoteXvfbTest below).
    std::printf("platform: %s\n", qPrintable(QGuiApplication::platformName()));
    constexpr qint64 kAnswerBytes = 1536LL * 1024 * 1024;
    WriteBytes(Local("request.dat"), "request\r\n");
    HerdSide herd(OnShare("isoin.dat"), [&] {
        Take(OnShare("isoin.dat"), Local("taken.dat"));
        const QString writing = OnShare("isoout.dat.writing");
        QFile answer(writing);
        if (!answer.open(QIODevice::WriteOnly | QIODevice::Truncate) || answer.write("DH990001\r\n") != 10
            || !answer.resize(kAnswerBytes - 6) || !answer.seek(kAnswerBytes - 6) || answer.write("\r\nZN\r\n") != 6)
            return;
        answer.close();
        QFile::rename(writing, OnShare("isoout.dat"));
    });
    auto dialog =
        Dialog(QStringLiteral("-f %1 -o %2 -l %3").arg(Local("request.dat"), Local("answer.dat"), Local("answer.log")));
    QSignalSpy finished(dialog.get(), &QDialog::finished);
    // The copy's temporary file beside the answer's place, and the most it ever held.
    qint64 most = 0;
    const auto copied = [&] {
        qint64 size = -1;
        for (const QFileInfo &file : QDir(local_.path()).entryInfoList({QStringLiteral("answer.dat.*")}, QDir::Files))
            size = std::max(size, file.size());
        most = std::max(most, size);
        return size;
    };
    ASSERT_TRUE(WaitFor([&] { return copied() > 4 * 1024 * 1024; })) << dialog->StatusText().toStdString();
    EXPECT_EQ(dialog->StatusText(), QString::fromLatin1(CIsoRemoteDlg::TextCopying));
    QPushButton *cancel = nullptr;
    for (QPushButton *button : dialog->findChildren<QPushButton *>())
        if (button->text() == QLatin1String("Cancel"))
            cancel = button;
    ASSERT_TRUE(cancel && cancel->isVisible());
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
    ASSERT_TRUE(WaitFor([&] {
        copied();
        return finished.size() == 1 && ShareWorker::Lingering() == 0;
    }));
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    // Stopped long before its end, and nothing of it stays.
    EXPECT_LT(most, kAnswerBytes / 2);
    EXPECT_EQ(copied(), -1);
    EXPECT_FALSE(QFileInfo::exists(Local("answer.dat")));
    herd.Join();
    EXPECT_TRUE(herd.SawInFile());
}

TEST_F(RemoteDialogTest, WaitsForTheExchangeThatHasTheShare)
{
    // Another runner's exchange has the share: this one shows that it waits, and takes its turn
    // once that exchange has ended.
    WriteBytes(OnShare("isoin.dat.lock"), ExchangeMarker::Own(600).ToBytes());
    WriteBytes(Local("request.dat"), "request\r\n");
    WriteBytes(Local("peer/answer.dat"), "DH answer\r\nZN\r\n");
    auto dialog = Dialog(QStringLiteral("-f %1 -o %2").arg(Local("request.dat"), Local("answer.dat")));
    ASSERT_TRUE(WaitFor([&] { return dialog->StatusText() == QString::fromLatin1(CIsoRemoteDlg::TextTurn); }))
        << dialog->StatusText().toStdString();
    EXPECT_FALSE(QFileInfo::exists(OnShare("isoin.dat")));
    EXPECT_TRUE(dialog->CancelVisible());
    StartPeer({QStringLiteral("--answer"), Local("peer/answer.dat")});
    ASSERT_TRUE(QFile::remove(OnShare("isoin.dat.lock")));
    ASSERT_TRUE(WaitFor([&] { return !dialog->isVisible(); }));
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(ReadBytes(Local("answer.dat")), QByteArray("DH answer\r\nZN\r\n"));
}

TEST_F(RemoteDialogTest, OpenAboutBoxEndsWithTheExchange)
{
    // The About box left open does not keep the runner (and so OrvexLink) once the exchange ends.
    WriteBytes(Local("request.dat"), "request\r\n");
    WriteBytes(Local("peer/answer.dat"), "DH answer\r\nZN\r\n");
    auto dialog = Dialog(QStringLiteral("-f %1 -o %2").arg(Local("request.dat"), Local("answer.dat")));
    QSignalSpy finished(dialog.get(), &QDialog::finished);
    dialog->ShowAbout();
    QPointer<CAboutDlg> about = dialog->findChild<CAboutDlg *>();
    ASSERT_TRUE(about);
    ASSERT_TRUE(WaitFor([&] { return about->isVisible(); }));
    EXPECT_TRUE(about->isModal());
    StartPeer({QStringLiteral("--answer"), Local("peer/answer.dat")});
    ASSERT_TRUE(WaitFor([&] { return finished.size() == 1; }));
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_TRUE(!about || !about->isVisible());
    EXPECT_EQ(ReadBytes(Local("answer.dat")), QByteArray("DH answer\r\nZN\r\n"));
}

TEST_F(RemoteDialogTest, CancelWorksWhileTheConnectHangs)
{
    // A server that accepts the connection and answers nothing: the connect blocks until the
    // share layer's timeout. The window goes on meanwhile, and Cancel, enabled, ends it.
    const int hung = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(hung, 0);
    auto closeHung = qScopeGuard([hung] { close(hung); });
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(bind(hung, reinterpret_cast<sockaddr *>(&address), size), 0);
    ASSERT_EQ(listen(hung, 8), 0);
    ASSERT_EQ(getsockname(hung, reinterpret_cast<sockaddr *>(&address), &size), 0);
    SetRemoteValue(QStringLiteral("RemoteName"), QStringLiteral("\\\\127.0.0.1:%1\\iso").arg(ntohs(address.sin_port)));
    WriteBytes(Local("request.dat"), "request\r\n");

    auto dialog = Dialog(QStringLiteral("-f ") + Local("request.dat"));
    ASSERT_TRUE(
        WaitFor([&] { return dialog->StatusText().startsWith(QString::fromLatin1(CIsoRemoteDlg::TextConnecting)); }));
    // The bar sweeps on while the connect is under way.
    for (int i = 0; i < 3; ++i) {
        const int before = dialog->Progress();
        ASSERT_TRUE(WaitFor([&] { return dialog->Progress() != before; }));
    }
    EXPECT_TRUE(dialog->StatusText().startsWith(QString::fromLatin1(CIsoRemoteDlg::TextConnecting)));
    EXPECT_TRUE(dialog->CancelVisible());
    EXPECT_TRUE(dialog->CancelEnabled());
    auto *cancel = dialog->findChild<QPushButton *>();
    for (QPushButton *button : dialog->findChildren<QPushButton *>())
        if (button->isVisible())
            cancel = button;
    ASSERT_NE(cancel, nullptr);
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    dialog.reset();
    // The server goes away: the connect given up ends at once.
    closeHung.dismiss();
    close(hung);
    EXPECT_FALSE(QFileInfo::exists(OnShare("isoin.dat")));
}

TEST_F(RemoteDialogTest, ConnectionErrorWaitsForOk)
{
    SetRemoteValue(QStringLiteral("Password"), QStringLiteral("wrong"));
    WriteBytes(Local("request.dat"), "request\r\n");
    auto dialog = Dialog(QStringLiteral("-f ") + Local("request.dat"));
    ASSERT_TRUE(WaitFor([&] { return dialog->OkVisible(); }));
    EXPECT_EQ(dialog->StatusText(), QString::fromLatin1(CIsoRemoteDlg::TextConnectionError));
    EXPECT_FALSE(dialog->CancelVisible());
    EXPECT_EQ(dialog->Progress(), 0);
    // It stays until someone closes it.
    QTest::qWait(200);
    EXPECT_TRUE(dialog->isVisible());
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(QFileInfo::exists(OnShare("isoin.dat")));
}

TEST_F(RemoteDialogTest, HeadlessErrorStatesEndAtOnce)
{
    SetRemoteValue(QStringLiteral("Password"), QStringLiteral("wrong"));
    WriteBytes(Local("request.dat"), "request\r\n");
    auto failing = Dialog(QStringLiteral("-f ") + Local("request.dat"), true);
    ASSERT_TRUE(WaitFor([&] { return !failing->isVisible(); }));
    EXPECT_EQ(failing->StatusText(), QString::fromLatin1(CIsoRemoteDlg::TextConnectionError));

    auto invalid = Dialog(QStringLiteral("-o x"), true);
    ASSERT_TRUE(WaitFor([&] { return !invalid->isVisible(); }));
    EXPECT_EQ(invalid->StatusText(), QString::fromLatin1(CIsoRemoteDlg::TextInvalidCommandLine));
}

TEST(RemoteDialogStateTest, InvalidCommandLineShowsOkAndNoTimer)
{
    CIsoRemoteDlg dialog(QStringLiteral("-o out.dat"), CreateShareClient(), QString(), false);
    dialog.open();
    EXPECT_EQ(dialog.StatusText(), QString::fromLatin1(CIsoRemoteDlg::TextInvalidCommandLine));
    EXPECT_TRUE(dialog.OkVisible());
    EXPECT_FALSE(dialog.CancelVisible());
    QTest::qWait(200);
    EXPECT_EQ(dialog.Progress(), 0);
    EXPECT_TRUE(dialog.isVisible());
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
}

TEST(RemoteVersionTest, TheRunnerCarriesItsVersion)
{
    CFileVersionInfo info;
    ASSERT_TRUE(info.Load(QStringLiteral(ORVEX_ISO_REMOTE_EXE)));
    EXPECT_EQ(info.GetValue(0), QStringLiteral("Kavrel"));
    EXPECT_EQ(info.GetValue(1), QString());
    EXPECT_EQ(info.GetValue(2), QStringLiteral("1, 0, 1, 0"));
    EXPECT_EQ(info.GetValue(3), QStringLiteral("OrvexIsoRemote"));
    EXPECT_EQ(info.GetValue(4), QStringLiteral("Copyright (C) Kavrel"));
    EXPECT_EQ(info.GetValue(5), QStringLiteral("OrvexIsoRemote.exe"));
    EXPECT_EQ(info.GetValue(6), QStringLiteral("Orvex ISO Remote"));
    EXPECT_EQ(info.GetValue(7), QStringLiteral("1.01"));
    for (int index : {8, 9, 10, 11, 12, -1})
        EXPECT_EQ(info.GetValue(index), QString()) << index;
    EXPECT_EQ(info.Translation() & 0xFFFF, 1033u);
    EXPECT_EQ(info.Translation() >> 16, 1200u);
    EXPECT_EQ(info.FixedInfo().fileVersionMS, 0x00010000u);
    EXPECT_EQ(info.FixedInfo().fileVersionLS, 0x00010000u);

    CAboutDlg about(info);
    EXPECT_EQ(about.windowTitle(), QStringLiteral("About"));
    EXPECT_EQ(about.ProductText(), QStringLiteral("Orvex ISO Remote"));
    EXPECT_EQ(about.VersionText(), QStringLiteral("Version 1.01"));
    EXPECT_EQ(about.LegalText(), QStringLiteral("Copyright (C) Kavrel"));

    CFileVersionInfo none;
    EXPECT_FALSE(none.Load(QStringLiteral(SHARE_PEER_EXE)));
    CAboutDlg empty(none);
    EXPECT_EQ(empty.ProductText(), QString());
    EXPECT_EQ(empty.VersionText(), QString());
    EXPECT_EQ(empty.LegalText(), QString());
}

TEST(RemoteXvfbTest, CancelDuringTheCopyBackOnARealDisplay)
{
    // The same click on the runner's window shown by a real X server: this test program again,
    // on Xvfb, for that one test.
    if (const QString why = SambaServer::Unavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    Xvfb xvfb;
    ASSERT_FALSE(xvfb.Display().isEmpty()) << "Xvfb (package xvfb) must be installed";
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), xvfb.Display());
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_filter=RemoteDialogTest.CancelDuringTheCopyBackStopsItAndRemovesWhatItWrote")});
    ASSERT_TRUE(run.waitForFinished(300000));
    const QString out = QString::fromLocal8Bit(run.readAll());
    EXPECT_EQ(run.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("platform: xcb"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("[  PASSED  ] 1 test."))) << out.toStdString();
}
