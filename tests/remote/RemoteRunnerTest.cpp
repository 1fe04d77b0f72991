// The real OrvexIsoRemote against a real Samba share, with the other side answering on the
// share's folder: the whole exchange, a refused or unreachable share, an earlier answer left on
// the share, an answer that comes at once and a share that goes away while the runner waits.
// Runs as on a server without a display: the runner ends by itself in every state.
#include <QDateTime>
#include <QDeadlineTimer>
#include <QScopeGuard>
#include <QTcpServer>
#include <algorithm>
#include <chrono>
#include <thread>
#ifdef Q_OS_LINUX
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>
#endif

#include "RemoteTestSupport.h"
#include "ShareClient.h"

namespace {

// Bytes that a text-mode copy or an encoding would change: CR LF, lone LF, NUL, bytes above 127.
QByteArray Binary(const char *tag)
{
    QByteArray bytes(tag);
    bytes += "\r\nline two\nNUL:";
    bytes += '\0';
    bytes += "\xe4\xf6\xfc\xff\r\n";
    bytes += QByteArray(200000, 'x');  // more than one transfer block
    return bytes;
}

}  // namespace

TEST_F(RemoteShareTest, WholeExchangeBringsBackTheAnswerAndTheLog)
{
    WriteBytes(Local("in dir/request.dat"), Binary("request"));
    WriteBytes(Local("peer/answer.dat"), Binary("answer"));
    WriteBytes(Local("peer/answer.log"), "log of the herd system\r\n");
    ASSERT_TRUE(QDir(local_.path()).mkpath(QStringLiteral("Out")));
    StartPeer({QStringLiteral("--answer"), Local("peer/answer.dat"), QStringLiteral("--answer-log"),
               Local("peer/answer.log"), QStringLiteral("--answer-delay-ms"), QStringLiteral("300")});
    // As OrvexLink writes it: unquoted, so the folder with a blank arrives as two arguments.
    ASSERT_EQ(RunRunner({QStringLiteral("-f"), Local("in dir/request.dat").section(QLatin1Char(' '), 0, 0),
                         Local("in dir/request.dat").section(QLatin1Char(' '), 1), QStringLiteral("-o"),
                         Local("Out/Answer.DAT"), QStringLiteral("-l"), Local("Out/Answer.LOG"), QStringLiteral("-d"),
                         QStringLiteral("TESSAB")}),
              0);
    EXPECT_EQ(PeerExitCode(), 0);
    EXPECT_EQ(ReadBytes(Local("peer/taken-1.dat")), Binary("request"));
    EXPECT_EQ(ReadBytes(Local("Out/Answer.DAT")), Binary("answer")) << stderr_.toStdString();
    EXPECT_EQ(ReadBytes(Local("Out/Answer.LOG")), QByteArray("log of the herd system\r\n"));
    // The runner deletes nothing on the share.
    EXPECT_TRUE(QFileInfo::exists(OnShare("isoout.dat")));
    EXPECT_TRUE(QFileInfo::exists(OnShare("iso.log")));
}

TEST_F(RemoteShareTest, DefaultsNameTheFilesOnTheShareAndLocally)
{
    // Without "-o" and "-l" the answer lands in the current folder as isoout.dat and iso.log; the
    // share's file names come from the registry.
    SetRemoteValue(QStringLiteral("InFile"), QStringLiteral("Request.In"));
    SetRemoteValue(QStringLiteral("OutFile"), QStringLiteral("Answer.Out"));
    SetRemoteValue(QStringLiteral("LogFile"), QStringLiteral("Answer.Log"));
    WriteBytes(Local("request.dat"), "request\r\n");
    WriteBytes(Local("peer/answer.dat"), "answer\r\n");
    StartPeer({QStringLiteral("--in"), QStringLiteral("Request.In"), QStringLiteral("--out"), QStringLiteral("Answer.Out"),
               QStringLiteral("--log"), QStringLiteral("Answer.Log"), QStringLiteral("--answer"), Local("peer/answer.dat")});
    ASSERT_EQ(RunRunner({QStringLiteral("-F"), Local("request.dat")}), 0);
    EXPECT_EQ(PeerExitCode(), 0);
    EXPECT_EQ(ReadBytes(Local("isoout.dat")), QByteArray("answer\r\n")) << stderr_.toStdString();
    // No log on the share is no failure.
    EXPECT_FALSE(QFileInfo::exists(Local("iso.log")));
}

TEST_F(RemoteShareTest, RefusedOrUnreachableShareGivesConnectionError)
{
    WriteBytes(Local("request.dat"), "request\r\n");
    const QStringList args{QStringLiteral("-f"), Local("request.dat"), QStringLiteral("-o"), Local("answer.dat")};

    SetRemoteValue(QStringLiteral("Password"), QStringLiteral("not the password"));
    EXPECT_EQ(RunRunner(args), 0);
    EXPECT_TRUE(stderr_.contains(QStringLiteral("Connection error!"))) << stderr_.toStdString();
    EXPECT_FALSE(stderr_.contains(QStringLiteral("not the password")));
    EXPECT_FALSE(QFileInfo::exists(Local("answer.dat")));
    EXPECT_FALSE(QFileInfo::exists(OnShare("isoin.dat")));

    SetRemoteValue(QStringLiteral("Password"), SambaServer::SharePassword());
    SetRemoteValue(QStringLiteral("UserName"), QStringLiteral("stranger"));
    EXPECT_EQ(RunRunner(args), 0);
    EXPECT_TRUE(stderr_.contains(QStringLiteral("Connection error!"))) << stderr_.toStdString();
    EXPECT_FALSE(QFileInfo::exists(Local("answer.dat")));

    // Nothing listens on this port any more.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    SetRemoteValue(QStringLiteral("UserName"), SambaServer::ShareUser());
    SetRemoteValue(QStringLiteral("RemoteName"), QStringLiteral("\\\\127.0.0.1:%1\\iso").arg(port));
    EXPECT_EQ(RunRunner(args), 0);
    EXPECT_TRUE(stderr_.contains(QStringLiteral("Connection error!"))) << stderr_.toStdString();
    EXPECT_FALSE(QFileInfo::exists(Local("answer.dat")));
}

TEST_F(RemoteShareTest, EarlierAnswerOnTheShareIsNotTaken)
{
    WriteBytes(Local("request.dat"), "request\r\n");
    WriteBytes(Local("peer/answer.dat"), "new answer\r\n");
    WriteBytes(Local("peer/answer.log"), "new log\r\n");
    // The other side takes the in-file at once, or first leaves it lying; either way it answers
    // only later, and until then the answer of an earlier exchange is on the share.
    for (const char *takeDelay : {"0", "400"}) {
        SCOPED_TRACE(takeDelay);
        WriteBytes(OnShare("isoout.dat"), "earlier answer\r\n");
        WriteBytes(OnShare("iso.log"), "earlier log\r\n");
        for (const char *name : {"isoout.dat", "iso.log"}) {
            QFile old(OnShare(name));
            ASSERT_TRUE(old.open(QIODevice::ReadWrite));
            ASSERT_TRUE(old.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600), QFileDevice::FileModificationTime));
        }
        StartPeer({QStringLiteral("--answer"), Local("peer/answer.dat"), QStringLiteral("--answer-log"),
                   Local("peer/answer.log"), QStringLiteral("--take-delay-ms"), QString::fromLatin1(takeDelay),
                   QStringLiteral("--answer-delay-ms"), QStringLiteral("400")});
        ASSERT_EQ(RunRunner({QStringLiteral("-f"), Local("request.dat"), QStringLiteral("-o"), Local("answer.dat"),
                             QStringLiteral("-l"), Local("answer.log")}),
                  0);
        EXPECT_EQ(PeerExitCode(), 0);
        EXPECT_EQ(ReadBytes(Local("answer.dat")), QByteArray("new answer\r\n")) << stderr_.toStdString();
        EXPECT_EQ(ReadBytes(Local("answer.log")), QByteArray("new log\r\n"));
    }
}

TEST_F(RemoteShareTest, AnswerWrittenOnceTheInFileAppearedIsNotOlderThanTheCopy)
{
    // The other side may answer as soon as it sees the in-file, before the runner's copy is done
    // or before the runner asks the share anything more. Such an answer must not look older than
    // the copy, or the runner takes it for an earlier answer and waits for ever.
    WriteBytes(Local("request.dat"), QByteArray(8 * 1024 * 1024, 'r'));  // a copy that takes a while
    const std::unique_ptr<ShareClient> share = CreateShareClient();
    ASSERT_TRUE(share->Connect(samba_.UncPath(), SambaServer::ShareUser(), SambaServer::SharePassword()))
        << share->LastError().toStdString();
    const QString inOnShare = OnShare("isoin.dat");
    const QString outOnShare = OnShare("isoout.dat");
    std::thread otherSide([&] {
        const QDeadlineTimer deadline(60000);
        while (!QFileInfo::exists(inOnShare) && !deadline.hasExpired())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        QFile answer(outOnShare);
        if (answer.open(QIODevice::WriteOnly))
            answer.write("answer\r\n");
    });
    QDateTime written;
    const bool copied = share->CopyTo(Local("request.dat"), QStringLiteral("isoin.dat"), &written);
    otherSide.join();
    ASSERT_TRUE(copied) << share->LastError().toStdString();
    ASSERT_TRUE(written.isValid());
    const std::optional<QDateTime> answered = share->Modified(QStringLiteral("isoout.dat"));
    ASSERT_TRUE(answered.has_value());
    EXPECT_GE(answered->toMSecsSinceEpoch(), written.toMSecsSinceEpoch())
        << "answer " << answered->toString(Qt::ISODateWithMs).toStdString() << ", copy "
        << written.toString(Qt::ISODateWithMs).toStdString();
}

#ifdef Q_OS_LINUX
namespace {

// Waits until the share's server has closed a file of the folder it had open for writing, as the
// folder's inotify descriptor reports; false after the safety timeout.
bool WaitForClosedAfterWriting(int inotify, const QByteArray &name, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    alignas(inotify_event) char buffer[4096];
    while (!deadline.hasExpired()) {
        pollfd ready{inotify, POLLIN, 0};
        if (poll(&ready, 1, int(std::max<qint64>(1, deadline.remainingTime()))) <= 0)
            continue;
        const ssize_t n = read(inotify, buffer, sizeof buffer);
        for (ssize_t at = 0; n > 0 && at < n;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            if (event->len > 0 && name == event->name)
                return true;
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    return false;
}

}  // namespace

TEST_F(RemoteShareTest, ShareGoneWhileWaitingEndsWithConnectionError)
{
    // Nobody can cancel a runner without a window: a share that stops answering ends the wait
    // with an error instead of leaving it waiting for ever. The share stops once the runner's
    // copy of the in-file is closed, so the runner is waiting then.
    WriteBytes(Local("request.dat"), "request\r\n");
    const int inotify = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(inotify, 0);
    const auto closeInotify = qScopeGuard([inotify] { close(inotify); });
    ASSERT_GE(inotify_add_watch(inotify, QFile::encodeName(samba_.ShareFolder()).constData(), IN_CLOSE_WRITE), 0);
    EXPECT_EQ(RunRunner({QStringLiteral("-f"), Local("request.dat"), QStringLiteral("-o"), Local("answer.dat")},
                        [&] {
                            EXPECT_TRUE(WaitForClosedAfterWriting(inotify, "isoin.dat", 60000));
                            samba_.Stop();
                        }),
              0);
    EXPECT_TRUE(stderr_.contains(QStringLiteral("Connection error!"))) << stderr_.toStdString();
    EXPECT_FALSE(stderr_.contains(QStringLiteral("Error copying infile!"))) << stderr_.toStdString();
    EXPECT_FALSE(QFileInfo::exists(Local("answer.dat")));
}
#endif

TEST_F(RemoteShareTest, InvalidCommandLineEndsAtOnceWithoutDisplay)
{
    EXPECT_EQ(RunRunner({QStringLiteral("-o"), Local("answer.dat")}), 0);
    EXPECT_TRUE(stderr_.contains(QStringLiteral("Invalid command line parameters!"))) << stderr_.toStdString();
    EXPECT_FALSE(QFileInfo::exists(Local("answer.dat")));
}

TEST_F(RemoteShareTest, MissingInFileGivesInFileError)
{
    EXPECT_EQ(RunRunner({QStringLiteral("-f"), Local("no-such-request.dat"), QStringLiteral("-o"), Local("answer.dat")}), 0);
    EXPECT_TRUE(stderr_.contains(QStringLiteral("Error copying infile!"))) << stderr_.toStdString();
    EXPECT_FALSE(QFileInfo::exists(OnShare("isoin.dat")));
    EXPECT_FALSE(QFileInfo::exists(Local("answer.dat")));
}
