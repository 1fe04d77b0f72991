// The real OrvexIsoRemote against a real Samba share, with the other side answering on the
// share's folder: the whole exchange, a refused or unreachable share, an earlier answer left on
// the share, an answer that comes at once and a share that goes away while the runner waits.
// Runs as on a server without a display: the runner ends by itself in every state.
#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>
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

#include "remote/IsoRemoteDlg.h"
#include "tests/remote/RemoteTestSupport.h"
#include "remote/ShareClient.h"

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

TEST_F(RemoteShareTest, LinksPlantedAtTheLocalNamesAreReplacedNeverWrittenThrough)
{
    // Another account plants links at the names the runner is told to write (the working files of
    // the program folder); the files they point at must stay as they were.
    WriteBytes(Local("request.dat"), "request\r\n");
    WriteBytes(Local("peer/answer.dat"), Binary("answer"));
    WriteBytes(Local("peer/answer.log"), "log of the herd system\r\n");
    WriteBytes(Local("victim/out.dat"), "not the runner's\r\n");
    WriteBytes(Local("victim/iso.log"), "not the runner's log\r\n");
    ASSERT_TRUE(QDir(local_.path()).mkpath(QStringLiteral("program")));
    ASSERT_TRUE(QFile::link(Local("victim/out.dat"), Local("program/~isoout.dat")));
    ASSERT_TRUE(QFile::link(Local("victim/iso.log"), Local("program/~iso.log")));
    StartPeer({QStringLiteral("--answer"), Local("peer/answer.dat"), QStringLiteral("--answer-log"),
               Local("peer/answer.log")});
    ASSERT_EQ(RunRunner({QStringLiteral("-f"), Local("request.dat"), QStringLiteral("-o"), Local("program/~isoout.dat"),
                         QStringLiteral("-l"), Local("program/~iso.log")}),
              0);
    EXPECT_EQ(PeerExitCode(), 0);
    for (const char *name : {"program/~isoout.dat", "program/~iso.log"})
        EXPECT_FALSE(QFileInfo(Local(name)).isSymLink()) << name;
    EXPECT_EQ(ReadBytes(Local("program/~isoout.dat")), Binary("answer")) << stderr_.toStdString();
    EXPECT_EQ(ReadBytes(Local("program/~iso.log")), QByteArray("log of the herd system\r\n"));
    EXPECT_EQ(ReadBytes(Local("victim/out.dat")), QByteArray("not the runner's\r\n"));
    EXPECT_EQ(ReadBytes(Local("victim/iso.log")), QByteArray("not the runner's log\r\n"));

    // The runner's own line on a failure goes to the log name the same way.
    QFile::remove(Local("program/~iso.log"));
    ASSERT_TRUE(QFile::link(Local("victim/iso.log"), Local("program/~iso.log")));
    EXPECT_EQ(RunRunner({QStringLiteral("-f"), Local("no-such-request.dat"), QStringLiteral("-o"),
                         Local("program/~isoout.dat"), QStringLiteral("-l"), Local("program/~iso.log")}),
              0);
    EXPECT_FALSE(QFileInfo(Local("program/~iso.log")).isSymLink());
    EXPECT_TRUE(ReadBytes(Local("program/~iso.log")).contains("Error copying infile!")) << stderr_.toStdString();
    EXPECT_EQ(ReadBytes(Local("victim/iso.log")), QByteArray("not the runner's log\r\n"));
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
    StartPeer({QStringLiteral("--in"), QStringLiteral("Request.In"), QStringLiteral("--out"),
               QStringLiteral("Answer.Out"), QStringLiteral("--log"), QStringLiteral("Answer.Log"),
               QStringLiteral("--answer"), Local("peer/answer.dat")});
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
            ASSERT_TRUE(
                old.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600), QFileDevice::FileModificationTime));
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

TEST_F(RemoteShareTest, SlowWriterAnswerIsTakenWhole)
{
    // The other side writes its answer in place, piece by piece: the runner takes it only once it
    // has stopped changing, and what it brings back is the share's final file.
    WriteBytes(Local("request.dat"), "request\r\n");
    QByteArray whole;
    for (char piece = 'a'; piece < 'f'; ++piece)
        whole += QByteArray(100000, piece);
    HerdSide herd(OnShare("isoin.dat"), [&] {
        Take(OnShare("isoin.dat"), Local("peer/taken.dat"));
        QFile out(OnShare("isoout.dat"));
        if (!out.open(QIODevice::WriteOnly))
            return;
        for (qsizetype at = 0; at < whole.size(); at += 100000) {
            if (at > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
            out.write(whole.mid(at, 100000));
            out.flush();
        }
    });
    ASSERT_EQ(RunRunner({QStringLiteral("-f"), Local("request.dat"), QStringLiteral("-o"), Local("answer.dat")}), 0);
    herd.Join();
    ASSERT_EQ(ReadBytes(OnShare("isoout.dat")), whole);
    EXPECT_EQ(ReadBytes(Local("answer.dat")).size(), whole.size()) << stderr_.toStdString();
    EXPECT_TRUE(ReadBytes(Local("answer.dat")) == whole);
}

TEST_F(RemoteShareTest, EagerReaderFindsTheWholeInFile)
{
    // The other side reads the in-file the moment it has its name: it must be whole by then.
    QByteArray request(16 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < request.size(); ++i)
        request[i] = char(i * 7 + i / 4096);
    WriteBytes(Local("request.dat"), request);
    QByteArray seen;
    HerdSide herd(OnShare("isoin.dat"), [&] {
        seen = ReadBytes(OnShare("isoin.dat"));
        QFile::remove(OnShare("isoin.dat"));
        PutWhole(OnShare("isoout.dat"), "answer\r\n");
    });
    ASSERT_EQ(RunRunner({QStringLiteral("-f"), Local("request.dat"), QStringLiteral("-o"), Local("answer.dat")}), 0);
    herd.Join();
    EXPECT_EQ(seen.size(), request.size());
    EXPECT_TRUE(seen == request);
    EXPECT_EQ(ReadBytes(Local("answer.dat")), QByteArray("answer\r\n")) << stderr_.toStdString();
    // Nothing of the copy is left beside it.
    EXPECT_EQ(QDir(samba_.ShareFolder()).entryList(QDir::Files), QStringList{QStringLiteral("isoout.dat")});
}

TEST_F(RemoteShareTest, SideThatNeverAnswersEndsTheWaitAfterTheLimit)
{
    // Nobody may be there to press Cancel: after the configured time the runner ends as Cancel
    // does and says why, naming the share and its out-file, on standard error and in its log file.
    SetRemoteValue(QStringLiteral("AnswerTimeout"), QStringLiteral("2"));
    WriteBytes(Local("request.dat"), "request\r\n");
    ASSERT_EQ(RunRunner({QStringLiteral("-f"), Local("request.dat"), QStringLiteral("-o"), Local("answer.dat"),
                         QStringLiteral("-l"), Local("answer.log")}),
              0);
    const QString expected =
        QStringLiteral("Timeout waiting for outfile! No answer within 2 seconds on the share %1 (out-file isoout.dat).")
            .arg(samba_.UncPath());
    EXPECT_TRUE(stderr_.contains(expected)) << stderr_.toStdString();
    EXPECT_EQ(ReadBytes(Local("answer.log")), expected.toLatin1() + "\r\n");
    EXPECT_FALSE(QFileInfo::exists(Local("answer.dat")));
    // Nobody took the in-file: it goes, so that no answer to it can come after this runner ended;
    // nothing else of the runner's stays either.
    EXPECT_EQ(ShareFiles().join(QLatin1Char(' ')).toStdString(), "") << stderr_.toStdString();
}

TEST_F(RemoteShareTest, NewAnswerIsTheOutFileThatChangedWhateverItsTime)
{
    // The out-file as it was before the in-file appeared is no answer, however new its time; any
    // other is, however old its time (a side that copies its answer with its time kept).
    const QDateTime now = QDateTime::currentDateTimeUtc();
    struct Case {
        const char *name;
        std::optional<qint64> staleOffset;  // seconds from now; nothing: no earlier answer
        std::optional<qint64> freshOffset;  // nothing: written now
    };
    const Case cases[] = {
        {"earlier answer dated in the future", 3600, std::nullopt},
        {"answer with an old time", std::nullopt, -3600},
        {"answer of the earlier one's size and time", -3600, -3600},
    };
    WriteBytes(Local("request.dat"), "request\r\n");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(OnShare("isoout.dat"));
        QFile::remove(Local("answer.dat"));
        if (c.staleOffset) {
            WriteBytes(OnShare("isoout.dat"), "stale answer\r\n");
            ASSERT_TRUE(SetModified(OnShare("isoout.dat"), now.addSecs(*c.staleOffset)));
        }
        HerdSide herd(OnShare("isoin.dat"), [&] {
            Take(OnShare("isoin.dat"), Local("peer/taken.dat"));
            // Until the answer comes, the earlier one lies there without the in-file.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            PutWhole(OnShare("isoout.dat"), "fresh answer\r\n");
            if (c.freshOffset)
                SetModified(OnShare("isoout.dat"), now.addSecs(*c.freshOffset));
        });
        ASSERT_EQ(RunRunner({QStringLiteral("-f"), Local("request.dat"), QStringLiteral("-o"), Local("answer.dat")}),
                  0);
        herd.Join();
        EXPECT_EQ(ReadBytes(Local("answer.dat")), QByteArray("fresh answer\r\n")) << stderr_.toStdString();
    }
}

TEST_F(RemoteShareTest, PathsArriveWholeArgumentByArgument)
{
    // Each path is one argument, as the caller passes it: blanks and option-like parts in a
    // folder name stay.
    for (const char *folder : {"prog  2", "in -o dir"}) {
        SCOPED_TRACE(folder);
        const QString dir = Local(folder) + QLatin1Char('/');
        WriteBytes(dir + QStringLiteral("request.dat"), "request\r\n");
        HerdSide herd(OnShare("isoin.dat"), [&] {
            Take(OnShare("isoin.dat"), Local("peer/taken.dat"));
            PutWhole(OnShare("iso.log"), "log\r\n");
            PutWhole(OnShare("isoout.dat"), "answer\r\n");
        });
        ASSERT_EQ(
            RunRunner({QStringLiteral("-f"), dir + QStringLiteral("request.dat"), QStringLiteral("-o"),
                       dir + QStringLiteral("answer.dat"), QStringLiteral("-l"), dir + QStringLiteral("answer.log")}),
            0);
        herd.Join();
        EXPECT_EQ(ReadBytes(Local("peer/taken.dat")), QByteArray("request\r\n")) << stderr_.toStdString();
        EXPECT_EQ(ReadBytes(dir + QStringLiteral("answer.dat")), QByteArray("answer\r\n"));
        EXPECT_EQ(ReadBytes(dir + QStringLiteral("answer.log")), QByteArray("log\r\n"));
    }
}

#ifdef Q_OS_LINUX
namespace {

// Waits until the folder's inotify descriptor reports an event of the watch for a file whose name
// passes the test (the runner's in-file renamed into place, say); false after the safety timeout.
bool WaitForEvent(int inotify, const std::function<bool(const QByteArray &)> &isName, int timeoutMs)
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
            if (event->len > 0 && isName(QByteArray(event->name)))
                return true;
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    return false;
}

bool WaitForEvent(int inotify, const QByteArray &name, int timeoutMs)
{
    return WaitForEvent(
        inotify, [&](const QByteArray &seen) { return seen == name; }, timeoutMs);
}

}  // namespace

TEST_F(RemoteShareTest, ShareGoneOrFrozenWhileWaitingEndsAfterTheSilenceLimit)
{
    // Nobody can cancel a runner without a window: a share that stops answering ends the wait
    // with an error instead of leaving it waiting for ever, one limit after its last answer,
    // whether the server is gone (questions fail at once) or hangs (each question would block
    // for libsmbclient's whole timeout). The share stops once the runner's in-file has its name,
    // so the runner is waiting then.
    WriteBytes(Local("request.dat"), "request\r\n");
    for (const bool frozen : {false, true}) {
        SCOPED_TRACE(frozen ? "frozen" : "gone");
        if (frozen) {  // the server of the first round is gone
            samba_.Stop();
            // It comes back without the files of the exchange that lost it (its marker would
            // keep the share for as long as an exchange may last).
            for (const QString &name : ShareFiles())
                QFile::remove(QDir(samba_.ShareFolder()).filePath(name));
            ASSERT_TRUE(samba_.Start()) << samba_.Error().toStdString();
            SetRemoteValue(QStringLiteral("RemoteName"), samba_.UncPath());
        }
        const int inotify = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        ASSERT_GE(inotify, 0);
        const auto closeInotify = qScopeGuard([inotify] { close(inotify); });
        ASSERT_GE(inotify_add_watch(inotify, QFile::encodeName(samba_.ShareFolder()).constData(), IN_MOVED_TO), 0);
        QElapsedTimer silent;
        EXPECT_EQ(RunRunner({QStringLiteral("-f"), Local("request.dat"), QStringLiteral("-o"), Local("answer.dat")},
                            [&] {
                                EXPECT_TRUE(WaitForEvent(inotify, "isoin.dat", 60000));
                                // The server renames before it answers: the runner learns that
                                // its in-file has its name only with that answer, and a share that
                                // stops before it fails the copy instead of the wait. A moment for
                                // the answer to arrive; the silence counts from there.
                                QThread::msleep(1000);
                                silent.start();
                                if (frozen)
                                    EXPECT_TRUE(samba_.Freeze());
                                else
                                    samba_.Stop();
                            }),
                  0);
        const qint64 elapsed = silent.elapsed();
        samba_.Thaw();
        std::printf("share %s: the runner ended %lld ms later\n", frozen ? "frozen" : "gone", elapsed);
        EXPECT_TRUE(stderr_.contains(QStringLiteral("Connection error!"))) << stderr_.toStdString();
        EXPECT_FALSE(stderr_.contains(QStringLiteral("Error copying infile!"))) << stderr_.toStdString();
        EXPECT_FALSE(QFileInfo::exists(Local("answer.dat")));
        // Not before the limit after the share's last answer, and not a question's timeout later.
        EXPECT_GE(elapsed, CIsoRemoteDlg::ShareSilenceLimitMs - 1000);
        EXPECT_LT(elapsed, CIsoRemoteDlg::ShareSilenceLimitMs + 10000);
    }
}

TEST_F(RemoteShareTest, ServerFrozenDuringEitherCopyEndsItWithTheSilenceLimit)
{
    // The server hangs in the middle of a copy: the copy ends as a copy error that names both
    // paths, after the share's silence limit, not after libsmbclient's timeouts have added up.
    // The copy to the share is under way once the runner's copy of the in-file appears there; the
    // copy back once the log file on the share is opened (it is copied back first).
    const QByteArray request(64 * 1024 * 1024, 'r');
    WriteBytes(Local("request.dat"), request);
    WriteBytes(Local("peer/answer.dat"), "answer\r\n");
    // A log large enough that its copy back is still under way when the server has stopped.
    WriteBytes(Local("peer/answer.log"), QByteArray(64 * 1024 * 1024, 'l'));
    const struct {
        const char *name;
        uint32_t events;
        std::function<bool(const QByteArray &)> isName;
        QString expected;
    } cases[] = {
        {"copy to the share", IN_CREATE, [](const QByteArray &name) { return name.endsWith(".partial"); },
         QStringLiteral("Error copying infile! %1 to ").arg(Local("request.dat"))},
        {"copy back", IN_OPEN, [](const QByteArray &name) { return name == "iso.log"; },
         QStringLiteral("Error copying outfile! ")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        samba_.Stop();
        for (const QString &name : ShareFiles())
            QFile::remove(QDir(samba_.ShareFolder()).filePath(name));
        ASSERT_TRUE(samba_.Start()) << samba_.Error().toStdString();
        SetRemoteValue(QStringLiteral("RemoteName"), samba_.UncPath());
        const int inotify = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        ASSERT_GE(inotify, 0);
        const auto closeInotify = qScopeGuard([inotify] { close(inotify); });
        ASSERT_GE(inotify_add_watch(inotify, QFile::encodeName(samba_.ShareFolder()).constData(), c.events), 0);
        StartPeer({QStringLiteral("--answer"), Local("peer/answer.dat"), QStringLiteral("--answer-log"),
                   Local("peer/answer.log")});
        QElapsedTimer frozenFor;
        EXPECT_EQ(RunRunner({QStringLiteral("-f"), Local("request.dat"), QStringLiteral("-o"), Local("answer.dat"),
                             QStringLiteral("-l"), Local("answer.log")},
                            [&] {
                                EXPECT_TRUE(WaitForEvent(inotify, c.isName, 60000));
                                EXPECT_TRUE(samba_.Freeze());
                                frozenFor.start();
                            }),
                  0);
        std::printf("%s: the runner ended %lld ms after the server froze\n", c.name, frozenFor.elapsed());
        samba_.Thaw();
        const QString expected =
            c.expected
            + (c.events == IN_CREATE
                   ? QStringLiteral("%1\\isoin.dat: ").arg(samba_.UncPath())
                   : QStringLiteral("%1\\isoout.dat to %2: ").arg(samba_.UncPath(), Local("answer.dat")));
        EXPECT_TRUE(stderr_.startsWith(expected)) << stderr_.toStdString();
        EXPECT_TRUE(stderr_.contains(QStringLiteral("the share did not answer for 30 s"))
                    || stderr_.contains(QStringLiteral("timed out")))
            << stderr_.toStdString();
        EXPECT_EQ(QString::fromUtf8(ReadBytes(Local("answer.log"))).trimmed(), stderr_.trimmed());
        EXPECT_FALSE(QFileInfo::exists(Local("answer.dat")));
        peer_.kill();
        peer_.waitForFinished(10000);
    }
}

TEST_F(RemoteShareTest, UnreachableDisplayRunsAsWithoutOne)
{
    // Started directly with a display that nobody serves (an SSH session's leftover DISPLAY):
    // the exchange runs as without a display.
    QByteArray sockets;
    if (QFile unix(QStringLiteral("/proc/net/unix")); unix.open(QIODevice::ReadOnly))
        sockets = unix.readAll();
    int display = 55;
    while (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display))
           || sockets.contains(QStringLiteral("/tmp/.X11-unix/X%1\n").arg(display).toLatin1()))
        ++display;
    QProcessEnvironment env = Environment();
    env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(display));
    WriteBytes(Local("request.dat"), "request\r\n");
    HerdSide herd(OnShare("isoin.dat"), [&] {
        Take(OnShare("isoin.dat"), Local("peer/taken.dat"));
        PutWhole(OnShare("isoout.dat"), "answer\r\n");
    });
    ASSERT_EQ(
        RunRunner({QStringLiteral("-f"), Local("request.dat"), QStringLiteral("-o"), Local("answer.dat")}, {}, env), 0)
        << stderr_.toStdString();
    herd.Join();
    EXPECT_EQ(ReadBytes(Local("answer.dat")), QByteArray("answer\r\n")) << stderr_.toStdString();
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
    EXPECT_EQ(
        RunRunner({QStringLiteral("-f"), Local("no-such-request.dat"), QStringLiteral("-o"), Local("answer.dat")}), 0);
    EXPECT_TRUE(stderr_.contains(QStringLiteral("Error copying infile!"))) << stderr_.toStdString();
    EXPECT_FALSE(QFileInfo::exists(OnShare("isoin.dat")));
    EXPECT_FALSE(QFileInfo::exists(Local("answer.dat")));
}

TEST_F(RemoteShareTest, AnswerThatNeverEndsWithItsEndRecordIsNamedWithTheShare)
{
    // The herd side answers, but its ADIS answer stops before "ZN": never taken, and the timeout
    // says that an answer was there, on which share and in which out-file.
    SetRemoteValue(QStringLiteral("AnswerTimeout"), QStringLiteral("2"));
    WriteBytes(Local("request.dat"), "request\r\n");
    WriteBytes(Local("peer/answer.dat"), "DH990001\r\nVH990001\r\nTN\r\n");
    StartPeer({QStringLiteral("--answer"), Local("peer/answer.dat")});
    ASSERT_EQ(RunRunner({QStringLiteral("-f"), Local("request.dat"), QStringLiteral("-o"), Local("answer.dat"),
                         QStringLiteral("-l"), Local("answer.log")}),
              0);
    const QString expected = QStringLiteral("Timeout waiting for outfile! An answer was there but never complete "
                                            "within 2 seconds on the share %1 (out-file isoout.dat).")
                                 .arg(samba_.UncPath());
    EXPECT_TRUE(stderr_.contains(expected)) << stderr_.toStdString();
    EXPECT_EQ(ReadBytes(Local("answer.log")), expected.toLatin1() + "\r\n");
    EXPECT_FALSE(QFileInfo::exists(Local("answer.dat")));
}

TEST_F(RemoteShareTest, AnswerEndingWithAnEndOfFileMarkIsTakenWholeAsWritten)
{
    // Old DOS and Windows programs end a file with Ctrl-Z after the last line: the answer is whole
    // and taken as it is, long before the limit.
    SetRemoteValue(QStringLiteral("AnswerTimeout"), QStringLiteral("600"));
    const QByteArray answer = "DH990001\r\nVH990001\r\nEN\r\nZN\r\n\x1A";
    WriteBytes(Local("request.dat"), "request\r\n");
    WriteBytes(Local("peer/answer.dat"), answer);
    StartPeer({QStringLiteral("--answer"), Local("peer/answer.dat")});
    ASSERT_EQ(RunRunner({QStringLiteral("-f"), Local("request.dat"), QStringLiteral("-o"), Local("answer.dat"),
                         QStringLiteral("-l"), Local("answer.log")}),
              0);
    EXPECT_EQ(ReadBytes(Local("answer.dat")), answer) << stderr_.toStdString();
    EXPECT_EQ(stderr_.toStdString(), "");
}
