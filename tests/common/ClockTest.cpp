// The one clock: a fixed moment stands until it is released, and a program started by a test
// takes its moment from the environment.
#include "common/Clock.h"

#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

class ClockTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        Clock::Fix({});
        qunsetenv(Clock::FixedTimeVariable);
    }
};

TEST_F(ClockTest, FixedMomentStandsUntilReleased)
{
    const QDateTime moment(QDate(2026, 12, 16), QTime(10, 30, 15));
    Clock::Fix(moment);
    EXPECT_EQ(Clock::Now(), moment);
    EXPECT_EQ(Clock::Now(), moment);
    Clock::Fix({});
    EXPECT_TRUE(Clock::Now().isValid());
    EXPECT_NE(Clock::Now(), moment);
    EXPECT_EQ(Clock::Now().timeSpec(), Qt::LocalTime);
}

TEST_F(ClockTest, MomentFromTheEnvironment)
{
    const QDateTime local(QDate(2026, 12, 16), QTime(10, 30, 15));
    const QDateTime utc(QDate(2026, 12, 16), QTime(9, 0, 0), Qt::UTC);
    struct Case {
        const char *value;
        bool accepted;
        QDateTime now;  // invalid: the system clock runs
    };
    const Case cases[] = {
        {"2026-12-16T10:30:15", true, local},
        // A moment with an offset is the same moment in local time, as the program writes it.
        {"2026-12-16T09:00:00Z", true, utc.toLocalTime()},
        {"2026-12-16", true, QDateTime(QDate(2026, 12, 16), QTime(0, 0))},
        {"16.12.2026 10:30", false, {}},
        {"", true, {}},
    };
    for (const Case &c : cases) {
        Clock::Fix({});
        qputenv(Clock::FixedTimeVariable, c.value);
        EXPECT_EQ(Clock::FixFromEnvironment(), c.accepted) << c.value;
        if (c.now.isValid()) {
            EXPECT_EQ(Clock::Now(), c.now) << c.value;
            EXPECT_EQ(Clock::Now().toString(Qt::ISODate), c.now.toString(Qt::ISODate)) << c.value;
        } else {
            EXPECT_NE(Clock::Now(), local) << c.value;
        }
    }
    // Without the variable the clock is left as it is.
    Clock::Fix(local);
    qunsetenv(Clock::FixedTimeVariable);
    EXPECT_TRUE(Clock::FixFromEnvironment());
    EXPECT_EQ(Clock::Now(), local);
}

}  // namespace
