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
    WriteProgramLog(QString::fromUtf8("two\r\nlines \u00e4"));
    const QByteArray bytes = Read(log());
    const QList<QByteArray> lines = bytes.split('\n');
    ASSERT_EQ(lines.size(), 4);  // the second text holds its own line break
    EXPECT_TRUE(lines[0].endsWith("\tfirst\r"));
    EXPECT_TRUE(lines[1].contains("\ttwo\r"));
    EXPECT_EQ(lines[2], "lines \xE4\r");
    EXPECT_EQ(lines[3], "");
    EXPECT_FALSE(lines[0].startsWith("\t"));
    EXPECT_EQ(QueryFileSize(log()), bytes.size());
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
