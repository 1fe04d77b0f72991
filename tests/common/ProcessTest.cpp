#include "common/modUtils.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/types.h>
#include <unistd.h>
#endif

using namespace modUtils;

TEST(ProcessTest, ExitCodeComesBack)
{
    EXPECT_EQ(RunProcessAndWait("sh -c \"exit 3\""), 3);
    EXPECT_EQ(RunProcessAndWait("\"/bin/sh\" -c \"exit 0\""), 0);
    EXPECT_EQ(RunProgramAndWait("/bin/sh", {"-c", "exit 7"}, 1), 7);
}

TEST(ProcessTest, MissingProgramGivesMinusOne)
{
    EXPECT_EQ(RunProcessAndWait("/no/such/program arg"), -1);
    EXPECT_EQ(RunProcessAndWait(""), -1);
    EXPECT_EQ(RunProgramAndWait("/no/such/program", {}, 1), -1);
}

TEST(ProcessTest, EventsAreProcessedDuringTheWait)
{
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(50);
    EXPECT_EQ(RunProcessAndWait("sleep 1"), 0);
    EXPECT_GE(ticks, 3);
}

TEST(ProcessTest, ArgumentsReachTheChildAsSplit)
{
    // The child sees the argument with its blank as one argument.
    EXPECT_EQ(RunProcessAndWait("sh -c \"test \\\"$0\\\" = 'a b'\" \"a b\""), 0);
}

#ifndef _WIN32
// A termination request that comes while a dialog or box runs its own event loop inside the wait
// for a child (no check of the wait is reached then) still ends the child and the program.
TEST(ProcessDeathTest, TerminationRequestInsideANestedEventLoopEndsChildAndProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The dying program runs this test again from its start: it takes the folder from here.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    if (!qEnvironmentVariableIsSet("ORVEX_DEATH_TEST_DIR"))
        qputenv("ORVEX_DEATH_TEST_DIR", dir.path().toLocal8Bit());
    const QString folder = qEnvironmentVariable("ORVEX_DEATH_TEST_DIR");
    const int requests[] = {SIGTERM, SIGINT, SIGHUP};
    for (const int signal : requests) {
        SCOPED_TRACE(signal);
        const QString pidFile = folder + QStringLiteral("/child.pid.%1").arg(signal);
        EXPECT_EXIT(
            {
                // The "dialog": a nested loop opened while the wait runs; it raises the request
                // once the child is up, and would end the program another way were the request
                // not taken up inside it.
                QTimer::singleShot(0, [&] {
                    QEventLoop dialog;
                    QTimer poll;
                    QObject::connect(&poll, &QTimer::timeout, [&] {
                        if (QFile::exists(pidFile))
                            ::raise(signal);
                    });
                    poll.start(10);
                    QTimer::singleShot(60000, [] { std::_Exit(3); });
                    dialog.exec();
                });
                RunProgramAndWait(
                    "/bin/sh",
                    {"-c", "echo $$ > " + pidFile + ".new && mv " + pidFile + ".new " + pidFile + " && exec sleep 600"},
                    1);
                std::_Exit(4);
            },
            ::testing::KilledBySignal(signal), "");
    }
    // Checked after every run: a dying program runs this test again and passes the runs before its own.
    for (const int signal : requests) {
        SCOPED_TRACE(signal);
        QFile file(folder + QStringLiteral("/child.pid.%1").arg(signal));
        const pid_t child = file.open(QIODevice::ReadOnly) ? pid_t(file.readAll().trimmed().toLongLong()) : 0;
        EXPECT_GT(child, 0);
        if (child <= 0)
            continue;
        QDeadlineTimer deadline(60000);
        while (::kill(child, 0) == 0 && !deadline.hasExpired())
            QThread::msleep(20);
        EXPECT_NE(::kill(child, 0), 0) << "the child outlived the program";
        if (::kill(child, 0) == 0)
            ::kill(child, SIGKILL);
    }
    qunsetenv("ORVEX_DEATH_TEST_DIR");
}
#endif
