#pragma once
// Stops the clock for a test: this process's "now" (Clock::Now) and, through ORVEX_FIXED_TIME in
// the environment, the "now" of every program the test starts. What the programs write is then
// compared with the moment exactly.
#include <QDateTime>
#include <QStringList>
#include <gtest/gtest.h>

#include "common/Clock.h"
#include "common/TextFile.h"
#include "common/modUtils.h"

// The moment the tests' clock stands at unless a test picks another: a time with seconds, so that
// each part of a stamp shows.
inline const QDateTime kTestNow(QDate(2026, 12, 16), QTime(10, 30, 15));

class FixedClock {
public:
    explicit FixedClock(const QDateTime &moment = kTestNow)
    {
        Clock::Fix(moment);
        qputenv(Clock::FixedTimeVariable, moment.toString(Qt::ISODate).toUtf8());
    }
    ~FixedClock()
    {
        Clock::Fix({});
        qunsetenv(Clock::FixedTimeVariable);
    }
    FixedClock(const FixedClock &) = delete;
    FixedClock &operator=(const FixedClock &) = delete;
};

// A link log's title line shows its moment in the regional settings' general date form, which
// differs between machines: a fixture holds "{DATE}" there. The fixture as a run at that moment
// writes it, and (to write a fixture anew) back.
inline QByteArray WithGeneralDate(QByteArray fixture, const QDateTime &moment = kTestNow)
{
    return fixture.replace("{DATE}", TextFile::EncodeWindows1252(modUtils::GeneralDateText(moment)));
}

inline QByteArray WithDatePlaceholder(QByteArray written, const QDateTime &moment = kTestNow)
{
    return written.replace(TextFile::EncodeWindows1252(modUtils::GeneralDateText(moment)), "{DATE}");
}

// The texts of a program log's lines, each of which must begin with the stamp of the moment (the
// general date form) and a tab.
inline QStringList ProgramLogTexts(const QByteArray &log, const QDateTime &moment = kTestNow)
{
    const QString stamp = modUtils::GeneralDateText(moment) + QLatin1Char('\t');
    QStringList texts;
    for (const QString &line : TextFile::DecodeWindows1252(log).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        EXPECT_TRUE(line.startsWith(stamp)) << line.toStdString();
        texts << line.mid(stamp.size());
    }
    return texts;
}
