#include "modUtils.h"

#include <QTimer>
#include <gtest/gtest.h>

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
