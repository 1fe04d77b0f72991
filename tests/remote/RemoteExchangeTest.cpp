// What the runner guarantees against real herd sides on the real share: it takes an answer only
// when it is whole, and only the answer to its own request (one exchange per share at a time, a
// late answer never taken by the next runner); it says why when it takes none.
#include <QFileDevice>
#include <QRegularExpression>

#include "remote/ExchangeMarker.h"
#include "remote/IsoRemoteDlg.h"
#include "tests/remote/RemoteTestSupport.h"

namespace {

// An ADIS answer of many lines, with its end record.
QByteArray AdisAnswer(int lines)
{
    QByteArray bytes = "DH990001000900600001800000\r\nVH990001KAVREL  \r\n";
    for (int i = 0; i < lines; ++i)
        bytes += "VN0000010000" + QByteArray::number(100000 + i) + QByteArray(60, 'a' + i % 26) + "\r\n";
    return bytes + "EN\r\nZN\r\n";
}

// A request of its own for each runner, large enough that two copies overlap.
QByteArray Request(char tag, int megabytes)
{
    QByteArray bytes = "DH request " + QByteArray(1, tag) + "\r\n";
    for (int i = 0; bytes.size() < megabytes * 1024 * 1024; ++i)
        bytes += QByteArray(1, tag) + QByteArray::number(i) + QByteArray(100, tag) + "\r\n";
    return bytes;
}

}  // namespace

TEST_F(RemoteShareTest, OnlyAWholeAnswerIsTaken)
{
    // Herd sides that write their answer on the share itself: one opens its out-file and writes it
    // four seconds later, one stops for three seconds in the middle of writing. Neither the empty
    // file nor the half one is taken: the runner waits for the end record.
    const QByteArray answer = AdisAnswer(8000);
    WriteBytes(Local("peer/answer.dat"), answer);
    WriteBytes(Local("request.dat"), "DH request\r\n");
    const struct {
        const char *name;
        QStringList options;
    } cases[] = {
        {"out-file opened first, written 4 s later", {QStringLiteral("--open-first-ms"), QStringLiteral("4000")}},
        {"3 s pause in the middle of writing",
         {QStringLiteral("--pause-at"), QString::number(answer.size() / 2), QStringLiteral("--pause-ms"),
          QStringLiteral("3000")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(Local("answer.dat"));
        QFile::remove(OnShare("isoout.dat"));
        StartPeer(QStringList{QStringLiteral("--answer"), Local("peer/answer.dat"), QStringLiteral("--in-place")}
                  + c.options);
        ASSERT_EQ(RunRunner({QStringLiteral("-f"), Local("request.dat"), QStringLiteral("-o"), Local("answer.dat")}),
                  0);
        EXPECT_EQ(PeerExitCode(), 0);
        const QByteArray taken = ReadBytes(Local("answer.dat"));
        EXPECT_EQ(taken.size(), answer.size()) << stderr_.toStdString();
        EXPECT_TRUE(taken == answer);
        EXPECT_EQ(stderr_, QString());
    }
}

TEST_F(RemoteShareTest, TwoRunnersOnOneShareEachGetTheirOwnAnswer)
{
    // Two office computers start their exchange at the same moment: one waits for the other's
    // exchange to end; each gets the answer to its own request, whole.
    const QByteArray requestA = Request('a', 8);
    const QByteArray requestB = Request('b', 8);
    WriteBytes(Local("a.dat"), requestA);
    WriteBytes(Local("b.dat"), requestB);
    StartPeer({QStringLiteral("--echo"), QStringLiteral("--exchanges"), QStringLiteral("2")});
    auto a = StartRunner({QStringLiteral("-f"), Local("a.dat"), QStringLiteral("-o"), Local("a.out")});
    auto b = StartRunner({QStringLiteral("-f"), Local("b.dat"), QStringLiteral("-o"), Local("b.out")});
    const std::optional<QString> errorsA = EndOf(*a);
    const std::optional<QString> errorsB = EndOf(*b);
    ASSERT_TRUE(errorsA && errorsB);
    EXPECT_EQ(PeerExitCode(), 0);
    EXPECT_TRUE(ReadBytes(Local("a.out")) == EchoAnswer(requestA)) << errorsA->toStdString();
    EXPECT_TRUE(ReadBytes(Local("b.out")) == EchoAnswer(requestB)) << errorsB->toStdString();
    // The herd side got each request whole, one after the other.
    const QByteArray first = ReadBytes(Local("peer/taken-1.dat"));
    const QByteArray second = ReadBytes(Local("peer/taken-2.dat"));
    EXPECT_TRUE((first == requestA && second == requestB) || (first == requestB && second == requestA));
    EXPECT_EQ(ShareFiles().join(QLatin1Char(' ')).toStdString(), "isoout.dat");
}

TEST_F(RemoteShareTest, LateAnswerIsNotTakenByTheNextRunner)
{
    // Runner 1 gives up after the herd side took its in-file; the herd side answers it late, while
    // runner 2 waits. Runner 2 puts its request only once that answer has landed, and takes the
    // answer to its own.
    const QByteArray request1 = Request('1', 1);
    const QByteArray request2 = Request('2', 1);
    WriteBytes(Local("1.dat"), request1);
    WriteBytes(Local("2.dat"), request2);
    StartPeer({QStringLiteral("--echo"), QStringLiteral("--exchanges"), QStringLiteral("2"),
               QStringLiteral("--answer-gate"), Local("gate")});
    SetRemoteValue(QStringLiteral("AnswerTimeout"), QStringLiteral("2"));
    ASSERT_EQ(RunRunner({QStringLiteral("-f"), Local("1.dat"), QStringLiteral("-o"), Local("1.out"),
                         QStringLiteral("-l"), Local("1.log")}),
              0);
    EXPECT_TRUE(stderr_.contains(QStringLiteral("Timeout waiting for outfile! No answer within 2 seconds on the share "
                                                "%1 (out-file isoout.dat).")
                                     .arg(samba_.UncPath())))
        << stderr_.toStdString();
    EXPECT_FALSE(QFileInfo::exists(Local("1.out")));
    EXPECT_TRUE(ReadBytes(Local("peer/taken-1.dat")) == request1);
    // The marker stays: the answer to the request the herd side took is still owed.
    const auto marker = ExchangeMarker::FromBytes(ReadBytes(OnShare("isoin.dat.lock")));
    ASSERT_TRUE(marker.has_value());
    EXPECT_TRUE(marker->answerOwed);

    SetRemoteValue(QStringLiteral("AnswerTimeout"), QStringLiteral("60"));
    auto runner2 = StartRunner({QStringLiteral("-f"), Local("2.dat"), QStringLiteral("-o"), Local("2.out")});
    // Runner 2 has copied its request and waits for its turn; then the late answer comes.
    ASSERT_TRUE(WaitUntil([&] {
        const QStringList partial = ShareFiles().filter(QRegularExpression(QStringLiteral("\\.partial$")));
        return !partial.isEmpty() && QFileInfo(OnShare(partial.first().toUtf8().constData())).size() == request2.size();
    }));
    EXPECT_FALSE(QFileInfo::exists(OnShare("isoin.dat")));
    WriteBytes(Local("gate"), "");
    const std::optional<QString> errors2 = EndOf(*runner2);
    ASSERT_TRUE(errors2.has_value());
    EXPECT_EQ(PeerExitCode(), 0);
    EXPECT_TRUE(ReadBytes(Local("peer/taken-2.dat")) == request2);
    EXPECT_TRUE(ReadBytes(Local("2.out")) == EchoAnswer(request2)) << errors2->toStdString();
    EXPECT_EQ(ShareFiles().join(QLatin1Char(' ')).toStdString(), "isoout.dat");
}

TEST_F(RemoteShareTest, AnswerInTheLastSecondIsTaken)
{
    // The limit is for the answer to appear: one that comes in the last second is taken, although
    // its checks (two looks two seconds apart, for an answer that is not ADIS) end after it.
    SetRemoteValue(QStringLiteral("AnswerTimeout"), QStringLiteral("4"));
    const QByteArray answer = "late answer\r\n" + QByteArray(300000, 'x');
    WriteBytes(Local("peer/answer.dat"), answer);
    WriteBytes(Local("request.dat"), "request\r\n");
    StartPeer({QStringLiteral("--answer"), Local("peer/answer.dat"), QStringLiteral("--answer-delay-ms"),
               QStringLiteral("3300")});
    ASSERT_EQ(RunRunner({QStringLiteral("-f"), Local("request.dat"), QStringLiteral("-o"), Local("answer.dat")}), 0);
    EXPECT_EQ(PeerExitCode(), 0);
    EXPECT_TRUE(ReadBytes(Local("answer.dat")) == answer) << stderr_.toStdString();
}

TEST_F(RemoteShareTest, AnotherExchangeHoldsTheShare)
{
    // A marker of another exchange on the share: a live one keeps the runner waiting until its own
    // limit, then it says whose exchange held the share; one older than an exchange may last
    // (left by a runner that died) is taken over at once.
    WriteBytes(Local("request.dat"), "request\r\n");
    WriteBytes(Local("peer/answer.dat"), "answer\r\n");
    ExchangeMarker other = ExchangeMarker::Own(60);
    other.computer = QStringLiteral("OFFICE-2");
    other.process = 4711;
    SetRemoteValue(QStringLiteral("AnswerTimeout"), QStringLiteral("2"));

    WriteBytes(OnShare("isoin.dat.lock"), other.ToBytes());
    ASSERT_EQ(RunRunner({QStringLiteral("-f"), Local("request.dat"), QStringLiteral("-o"), Local("answer.dat"),
                         QStringLiteral("-l"), Local("answer.log")}),
              0);
    EXPECT_TRUE(stderr_.startsWith(QStringLiteral("Timeout waiting for another exchange! The share %1 is in use by "
                                                  "the exchange of computer OFFICE-2, process 4711, since ")
                                       .arg(samba_.UncPath())))
        << stderr_.toStdString();
    EXPECT_EQ(QString::fromUtf8(ReadBytes(Local("answer.log"))).trimmed(), stderr_.trimmed());
    EXPECT_FALSE(QFileInfo::exists(Local("answer.dat")));
    // Its copy leaves the share with it; the other's marker stays.
    EXPECT_EQ(ShareFiles().join(QLatin1Char(' ')).toStdString(), "isoin.dat.lock");

    ASSERT_TRUE(SetModified(OnShare("isoin.dat.lock"), QDateTime::currentDateTimeUtc().addSecs(-120)));
    SetRemoteValue(QStringLiteral("AnswerTimeout"), QStringLiteral("60"));
    StartPeer({QStringLiteral("--answer"), Local("peer/answer.dat")});
    ASSERT_EQ(RunRunner({QStringLiteral("-f"), Local("request.dat"), QStringLiteral("-o"), Local("answer.dat")}), 0);
    EXPECT_EQ(PeerExitCode(), 0);
    EXPECT_EQ(ReadBytes(Local("answer.dat")), QByteArray("answer\r\n")) << stderr_.toStdString();
    EXPECT_EQ(ShareFiles().join(QLatin1Char(' ')).toStdString(), "isoout.dat");
}

TEST_F(RemoteShareTest, HelpPrintsTheUsage)
{
    QProcess runner;
    runner.setProcessEnvironment(Environment());
    runner.start(QStringLiteral(ORVEX_ISO_REMOTE_EXE), {QStringLiteral("--help")});
    ASSERT_TRUE(runner.waitForFinished(30000));
    EXPECT_EQ(runner.exitCode(), 0);
    const QString usage = QString::fromLocal8Bit(runner.readAllStandardOutput());
    EXPECT_TRUE(usage.startsWith(QStringLiteral("Usage: OrvexIsoRemote -f IN-FILE [-o OUT-FILE] [-l LOG-FILE]")))
        << usage.toStdString();
    EXPECT_EQ(runner.readAllStandardError(), QByteArray());
}
