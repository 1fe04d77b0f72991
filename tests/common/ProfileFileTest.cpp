/*
 * Checks the ini read and write calls of modUtils and ProfileFile on files in the fixture's
 * temporary folder. Each test puts exact bytes on disk with Write, runs the calls, and then
 * compares the values returned or the bytes read back with Read. This pins the CRLF line ends of
 * writes, the order of sections and keys, and the Windows-1252 encoding on disk. IniTest only adds
 * the path of the file most tests share.
 */
#include "tests/common/CommonFixture.h"
#include "common/ProfileFile.h"
#include "common/modUtils.h"

#include <QFileInfo>

using namespace modUtils;

class IniTest : public CommonFixture {
protected:
    QString ini() const { return Path("test.ini"); }
};

TEST_F(IniTest, ReadStringRules)
{
    // The file holds an empty value, a value with blanks around it, a 300-character value, and a
    // key with tabs around it.
    Write(ini(), "[Settings]\r\nEmpty=\r\nOne = 1 \r\nLong=" + QByteArray(300, 'x') + "\r\n\tName\t=\tText  \r\n");
    struct Case {
        const char *key;
        const char *defaultText;
        bool ok;
        QString value;
    } cases[] = {
        {"Missing", "", false, ""},
        {"Empty", "", false, ""},
        {"one", "", true, "1"},
        {"Missing", "dflt ", true, "dflt"},
        {"Empty", "dflt", false, "dflt"},
        {"NAME", "", true, "Text"},
        {"Long", "", true, QString(254, 'x')},
    };
    // Every call overwrites "old", so a failed read still leaves the default behind. An empty
    // value counts as missing, yet its default is not reported as success; a missing key with a
    // non-empty default is. The 300-character value comes back cut to 254.
    for (const Case &c : cases) {
        QString value = "old";
        EXPECT_EQ(IniReadString(value, "SETTINGS", c.key, c.defaultText, ini()), c.ok) << c.key;
        EXPECT_EQ(value, c.value) << c.key;
    }
    QString value;
    EXPECT_FALSE(IniReadString(value, "Settings", "One", "", Path("missing.ini")));
}

TEST_F(IniTest, NumbersAndBooleans)
{
    // "-42x" reads its leading number, and "abc" reads 0 rather than the default. Only an empty
    // value or a missing key falls back to the default.
    Write(ini(), "[S]\nabc=abc\nneg=-42x\nplus=+7\ntwo=2\nzero=0\nempty=\nyes=yes\n");
    struct Case {
        const char *key;
        int32_t def;
        int32_t number;
    } cases[] = {
        {"abc", 1, 0}, {"missing", 1, 1}, {"neg", 1, -42}, {"plus", 0, 7}, {"two", 0, 2}, {"empty", 5, 5},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IniReadInt("s", c.key, c.def, ini()), c.number) << c.key;
    // A boolean is read as a number, so "yes" gives false and any non-zero number gives true.
    EXPECT_TRUE(IniReadBool("S", "two", false, ini()));
    EXPECT_FALSE(IniReadBool("S", "zero", true, ini()));
    EXPECT_FALSE(IniReadBool("S", "yes", true, ini()));
    EXPECT_TRUE(IniReadBool("S", "missing", true, ini()));
    EXPECT_FALSE(IniReadBool("S", "missing", false, ini()));
}

TEST_F(IniTest, WritesCreateWhatIsMissingAndKeepOrder)
{
    // Later writes find "HEADER"/"version" without regard to case and keep the spelling first
    // written. A new key goes to the end of its section, and sections are parted by a blank line.
    // The trailing blanks of "SORVO22  " are dropped on reading.
    EXPECT_TRUE(IniWriteString("SORVO22  ", "Header", "Version", Path("new.ini")));
    EXPECT_TRUE(IniWriteLong(-5, "Header", "Count", Path("new.ini")));
    EXPECT_TRUE(IniWriteBool(true, "Other", "Flag", Path("new.ini")));
    EXPECT_TRUE(IniWriteString("x", "HEADER", "version", Path("new.ini")));
    EXPECT_TRUE(IniWriteString("y", "header", "Last", Path("new.ini")));
    EXPECT_EQ(Read(Path("new.ini")), "[Header]\r\nVersion=x\r\nCount=-5\r\nLast=y\r\n\r\n[Other]\r\nFlag=1\r\n");
    QString value;
    EXPECT_TRUE(IniWriteString("SORVO22  ", "Other", "Manufacturer", Path("new.ini")));
    EXPECT_TRUE(IniReadString(value, "Other", "Manufacturer", "", Path("new.ini")));
    EXPECT_EQ(value, "SORVO22");
}

TEST_F(IniTest, Windows1252OnDisk)
{
    EXPECT_TRUE(IniWriteString("Åsa €", "S", "Name", ini()));
    // In Windows-1252, Å is the byte C5 and € is 80.
    EXPECT_EQ(Read(ini()), "[S]\r\nName=\xC5sa \x80\r\n");
    QString value;
    EXPECT_TRUE(IniReadString(value, "S", "Name", "", ini()));
    EXPECT_EQ(value, "Åsa €");

    // Section and key names outside ASCII are found without regard to letter case.
    Write(ini(), "[\xC5ker]\r\n\xC9t\xE9=\x80 \xE9t\xE9\r\n");
    EXPECT_TRUE(IniReadString(value, "åKER", "éTÉ", "", ini()));
    EXPECT_EQ(value, "€ été");
}

TEST_F(IniTest, DeleteKeyAndSection)
{
    Write(ini(), "; head\r\n[A]\r\nx=1\r\nempty=\r\n\r\n[B]\r\ny=2\r\n\r\n[C]\r\nz=3\r\n");
    // A key whose value is empty counts as missing here too, so it is not deleted and the call
    // returns false.
    EXPECT_FALSE(IniDeleteKey("A", "empty", ini()));
    EXPECT_FALSE(IniDeleteKey("A", "missing", ini()));
    EXPECT_TRUE(IniDeleteKey("a", "X", ini()));
    EXPECT_TRUE(IniDeleteSection("b", ini()));
    EXPECT_EQ(Read(ini()), "; head\r\n[A]\r\nempty=\r\n\r\n[C]\r\nz=3\r\n");
    // The comment line before the first section makes no section name.
    EXPECT_EQ(ProfileFile::SectionNames(ini()), (QStringList{"A", "C"}));
    EXPECT_EQ(ProfileFile::KeyNames(ini(), "a"), QStringList{"empty"});
}

TEST_F(IniTest, BadInputIsRefusedAndLosesNothing)
{
    Write(ini(), "[S]\r\nk=v\r\n");
    // A line break in a value, "=" in a key and "]" in a section name could each forge another
    // entry, so each is refused before the file is touched.
    EXPECT_FALSE(IniWriteString("a\r\n[Evil]", "S", "k", ini()));
    EXPECT_FALSE(IniWriteString("v", "S", "a=b", ini()));
    EXPECT_FALSE(IniWriteString("v", "S]", "k", ini()));
    EXPECT_EQ(Read(ini()), "[S]\r\nk=v\r\n");
    QFile::setPermissions(ini(), QFileDevice::ReadOwner);
    // Root can still write the read-only file, so the refusal is checked only where the rights
    // really stop the write.
    if (!QFileInfo(ini()).isWritable()) {  // not when running as root
        EXPECT_FALSE(IniWriteString("w", "S", "k", ini()));
        EXPECT_EQ(Read(ini()), "[S]\r\nk=v\r\n");
    }
}
