#include "CommonFixture.h"
#include "modUtils.h"

#include <QFileInfo>
#include <QRegularExpression>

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
    Write(log(), "");
    WriteProgramLog("first");
    WriteProgramLog(QString::fromUtf8("two\r\nlines \u00e4\rand\nmore"));
    const QByteArray bytes = Read(log());
    const QList<QByteArray> lines = bytes.split('\n');
    ASSERT_EQ(lines.size(), 3);  // a line break inside a text does not start another line
    EXPECT_TRUE(lines[0].endsWith("\tfirst\r"));
    EXPECT_TRUE(lines[1].endsWith("\ttwo lines \xE4 and more\r"));
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(bytes.count('\r'), 2);
    EXPECT_FALSE(lines[0].startsWith("\t"));
    EXPECT_EQ(QueryFileSize(log()), bytes.size());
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
    QFile::setPermissions(log(), QFileDevice::ReadOwner);
    if (QFileInfo(log()).isWritable())
        GTEST_SKIP() << "running with rights that write any file";
    WriteProgramLog("x");
    EXPECT_EQ(Read(log()), "keep\r\n");
}
