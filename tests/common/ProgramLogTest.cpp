#include "tests/support/FixedClock.h"
#include "tests/common/CommonFixture.h"
#include "common/TextFile.h"
#include "common/modUtils.h"

#include <QFileInfo>
#include <QLocale>

using namespace modUtils;

class ProgramLogTest : public CommonFixture {
protected:
    QString log() const { return Path("OrvexLink.log"); }
    QString old() const { return Path("OrvexLink.old"); }
};

TEST_F(ProgramLogTest, NothingWrittenWithoutTheFile)
{
    EXPECT_EQ(ProgramLogPath(), log());
    WriteProgramLog("start");
    EXPECT_FALSE(QFile::exists(log()));
    EXPECT_EQ(QueryFileSize(log()), -1);
}

TEST_F(ProgramLogTest, LineFormAndAppending)
{
    const FixedClock clock;
    Write(log(), "");
    WriteProgramLog("first");
    WriteProgramLog(QString::fromUtf8("two\r\nlines \u00e4\rand\nmore"));
    const QByteArray bytes = Read(log());
    // A line break inside a text does not start another line.
    const QByteArray stamp = TextFile::EncodeWindows1252(GeneralDateText(kTestNow)) + '\t';
    EXPECT_EQ(bytes, stamp + "first\r\n" + stamp + "two lines \xE4 and more\r\n");
    EXPECT_EQ(QueryFileSize(log()), bytes.size());
}

// The stamp is the general date form of the regional settings: the short date, then the time,
// which is left out at midnight only.
TEST_F(ProgramLogTest, StampLeavesOutTheTimeAtMidnightOnly)
{
    const QDate day(2026, 3, 7);
    const QString date = QLocale::system().toString(day, QLocale::ShortFormat);
    Write(log(), "");
    for (const QTime time : {QTime(0, 0, 0), QTime(0, 0, 1)}) {
        const FixedClock clock(QDateTime(day, time));
        WriteProgramLog("x");
    }
    const QStringList lines = TextFile::DecodeWindows1252(Read(log())).split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], date + QStringLiteral("\tx"));
    EXPECT_TRUE(lines[1].startsWith(date + QLatin1Char(' '))) << lines[1].toStdString();
    EXPECT_NE(lines[1], lines[0]);
}

// A failure reported where nobody sees boxes is one program-log line; other boxes are logged.
TEST_F(ProgramLogTest, HeadlessFailureReportIsOneLine)
{
    Write(log(), "");
    SetUi(std::make_shared<HeadlessUiServices>());
    ReportFailure("3709 The connection cannot be used.");
    Ui().MessageBox("Retry?", MsgButtons::RetryCancel, MsgIcon::Critical, "Error");
    const QList<QByteArray> lines = Read(log()).split('\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].endsWith("\t3709 The connection cannot be used.\r"));
    EXPECT_TRUE(lines[1].endsWith("\tError: Retry?\r"));
}

TEST_F(ProgramLogTest, RotationOnlyAboveTheLimit)
{
    Write(log(), QByteArray(2000000, 'a'));
    Write(old(), "previous rotation");
    WriteProgramLog("x");
    EXPECT_GT(QueryFileSize(log()), 2000000);
    EXPECT_EQ(Read(old()), "previous rotation");

    const QByteArray full = Read(log());
    WriteProgramLog("after");
    EXPECT_EQ(Read(old()), full);  // replaced, not appended to
    EXPECT_TRUE(Read(log()).endsWith("\tafter\r\n"));
    EXPECT_EQ(Read(log()).count('\n'), 1);
}

TEST_F(ProgramLogTest, ReadOnlyLogIsLeftAlone)
{
    Write(log(), "keep\r\n");
    // Also for a user whom rights do not stop (root).
    QFile::setPermissions(log(), QFileDevice::ReadOwner);
    WriteProgramLog("x");
    EXPECT_EQ(Read(log()), "keep\r\n");
}
