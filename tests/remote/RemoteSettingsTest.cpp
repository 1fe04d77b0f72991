// The runner's command line and its connection settings.
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "common/RegistryStore.h"
#include "remote/RemoteSettings.h"
#include "remote/ShareClient.h"

TEST(RemoteCommandLineTest, OptionsAndValues)
{
    struct Case {
        const char *line;
        bool valid;
        const char *in;
        const char *out;
        const char *log;
    };
    const Case cases[] = {
        // As OrvexLink writes it, with and without the database at the end.
        {"-f C:\\Link\\~isoin.dat -o C:\\Link\\~isoout.dat -l C:\\Link\\~iso.log", true, "C:\\Link\\~isoin.dat",
         "C:\\Link\\~isoout.dat", "C:\\Link\\~iso.log"},
        {"-f /srv/link/~isoin.dat -o /srv/link/~isoout.dat -l /srv/link/~iso.log -d TESSAB", true,
         "/srv/link/~isoin.dat", "/srv/link/~isoout.dat", "/srv/link/~iso.log"},
        {"-f /srv/In.dat -l /srv/Iso.Log -d", true, "/srv/In.dat", "isoout.dat", "/srv/Iso.Log"},
        // Options in upper case; the paths keep their letter case.
        {"-F /Srv/Link/In.DAT -O /Srv/Out.DAT -L /Srv/Log.TXT", true, "/Srv/Link/In.DAT", "/Srv/Out.DAT",
         "/Srv/Log.TXT"},
        // Without "-o" and "-l": the defaults in the current folder.
        {"-f in.dat", true, "in.dat", "isoout.dat", "iso.log"},
        // A hyphen inside a value does not end it; only a blank, "-", a letter and a blank do.
        {"-f C:\\iso-files\\in.dat -o C:\\iso-files\\out-1.dat -l C:\\iso -x\\log.txt", true, "C:\\iso-files\\in.dat",
         "C:\\iso-files\\out-1.dat", "C:\\iso -x\\log.txt"},
        {"-f in.dat -x y -o out.dat", true, "in.dat", "out.dat", "iso.log"},
        {"-f /data/a -b-c/in.dat", true, "/data/a -b-c/in.dat", "isoout.dat", "iso.log"},
        // A folder with a blank stays whole.
        {"-f /srv/my files/in.dat -o /srv/out.dat", true, "/srv/my files/in.dat", "/srv/out.dat", "iso.log"},
        // An option right behind another gives that one an empty value.
        {"-f -o out.dat", false, "", "out.dat", "iso.log"},
        {"-f in.dat -o -l log.txt", true, "in.dat", "", "log.txt"},
        // No "-f", or "-f" without its blank: invalid.
        {"-o out.dat -l log.txt", false, "", "isoout.dat", "iso.log"},
        {"-f", false, "", "isoout.dat", "iso.log"},
        {"", false, "", "isoout.dat", "iso.log"},
        // An option is only where one begins: "x-f " inside a value is not one.
        {"-o /a/x-f b -f in.dat", true, "in.dat", "/a/x-f b", "iso.log"},
    };
    for (const Case &c : cases) {
        const RemoteCommandLine r = ParseRemoteCommandLine(QString::fromLatin1(c.line));
        EXPECT_EQ(r.IsValid(), c.valid) << c.line;
        EXPECT_EQ(r.inFile, QString::fromLatin1(c.in)) << c.line;
        EXPECT_EQ(r.outFile, QString::fromLatin1(c.out)) << c.line;
        EXPECT_EQ(r.logFile, QString::fromLatin1(c.log)) << c.line;
    }
}

TEST(RemoteCommandLineTest, ArgumentsOneByOne)
{
    struct Case {
        QStringList arguments;
        const char *in;
        const char *out;
        const char *log;
    };
    const Case cases[] = {
        // Each value one argument: blanks, runs of blanks and option-like parts stay.
        {{"-f", "/srv/prog  2/~isoin.dat", "-o", "/srv/prog  2/~isoout.dat", "-l", "/srv/in -o dir/~iso.log"},
         "/srv/prog  2/~isoin.dat",
         "/srv/prog  2/~isoout.dat",
         "/srv/in -o dir/~iso.log"},
        // An unquoted line split at its blanks: the pieces of a value are joined by one blank.
        {{"-f", "/srv/my", "files/in.dat", "-d", "TESSAB"}, "/srv/my files/in.dat", "isoout.dat", "iso.log"},
        // Options in upper case, an option and its value in one argument, empty arguments.
        {{"-F", "in.dat", "", "-O out.dat", "-L", "log.txt"}, "in.dat", "out.dat", "log.txt"},
        // Only an argument that is an option begins one.
        {{"-o", "x-f", "-f", "-fin.dat", "in.dat"}, "-fin.dat in.dat", "x-f", "iso.log"},
        {{"-f", "-o", "out.dat"}, "", "out.dat", "iso.log"},
        {{"in.dat", "-o", "out.dat"}, "", "isoout.dat", "iso.log"},
    };
    for (const Case &c : cases) {
        const RemoteCommandLine r = ParseRemoteArguments(c.arguments);
        const std::string where = c.arguments.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(r.IsValid(), *c.in != '\0') << where;
        EXPECT_EQ(r.inFile, QString::fromLatin1(c.in)) << where;
        EXPECT_EQ(r.outFile, QString::fromLatin1(c.out)) << where;
        EXPECT_EQ(r.logFile, QString::fromLatin1(c.log)) << where;
    }
}

TEST(RemoteCommandLineTest, UncPathsBecomeSmbUrls)
{
    EXPECT_EQ(SmbUrlOfUncPath(QStringLiteral("\\\\GARDLO\\ISO")), QStringLiteral("smb://GARDLO/ISO"));
    EXPECT_EQ(SmbUrlOfUncPath(QStringLiteral("\\\\127.0.0.1:4450\\iso\\in box")),
              QStringLiteral("smb://127.0.0.1:4450/iso/in%20box"));
    EXPECT_EQ(SmbUrlOfUncPath(QStringLiteral("\\\\[::1]:445\\iso")), QStringLiteral("smb://[::1]:445/iso"));
    for (const char *bad :
         {"\\\\server", "\\\\", "C:\\iso", "//server/iso", "\\\\user:pw@server\\iso", "\\\\server/x\\iso", ""})
        EXPECT_EQ(SmbUrlOfUncPath(QString::fromLatin1(bad)), QString()) << bad;
}

class RemoteSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        store = std::make_shared<FileRegistryStore>(dir.filePath(QStringLiteral("machine.reg")),
                                                    dir.filePath(QStringLiteral("user.reg")));
        SetRegistry(store);
    }
    void TearDown() override { SetRegistry(nullptr); }

    void Set(const char *name, const RegValue &value)
    {
        ASSERT_TRUE(store->SetValue(RegRoot::LocalMachine, kRemoteConnectionKey, QString::fromLatin1(name), value));
    }
    void WriteConfig(const QByteArray &text)
    {
        QFile f(dir.filePath(kRemoteConfigFile));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

    QTemporaryDir dir;
    std::shared_ptr<FileRegistryStore> store;
};

TEST_F(RemoteSettingsTest, MissingKeyGivesTheDefaults)
{
    WriteConfig("[RemoteConnection]\r\nDefaultPassword=quorbintex\r\n");
    const RemoteConnectionSettings s = LoadConnectionSettings(dir.path());
    EXPECT_EQ(s.remoteName, QStringLiteral("\\\\GARDLO\\ISO"));
    EXPECT_EQ(s.userName, QStringLiteral("kavrel"));
    EXPECT_EQ(s.password, QStringLiteral("quorbintex"));
    EXPECT_EQ(s.RemoteInFile(), QStringLiteral("\\\\GARDLO\\ISO\\isoin.dat"));
    EXPECT_EQ(s.RemoteOutFile(), QStringLiteral("\\\\GARDLO\\ISO\\isoout.dat"));
    EXPECT_EQ(s.RemoteLogFile(), QStringLiteral("\\\\GARDLO\\ISO\\iso.log"));
    EXPECT_EQ(s.answerTimeoutSeconds, 600);
    // Without the configuration there is no password built in.
    QFile::remove(dir.filePath(kRemoteConfigFile));
    EXPECT_EQ(LoadConnectionSettings(dir.path()).password, QString());
}

TEST_F(RemoteSettingsTest, RegistryValuesWinUnlessUnreadable)
{
    WriteConfig("[RemoteConnection]\r\nDefaultPassword=quorbintex\r\n");
    Set("RemoteName", RegStringValue(QStringLiteral("\\\\Herd-PC\\Iso Exchange")));
    Set("UserName", RegStringValue(QStringLiteral("Herd")));
    Set("Password", RegStringValue(QStringLiteral("S3cret")));
    Set("InFile", RegValue{RegType::String, QByteArray("in.txt")});  // stored without its NUL
    Set("OutFile", RegStringValue(QString(260, QLatin1Char('o'))));  // 261 bytes with the NUL: too long
    Set("LogFile", RegDwordValue(7));                                // not a text
    RemoteConnectionSettings s = LoadConnectionSettings(dir.path());
    EXPECT_EQ(s.remoteName, QStringLiteral("\\\\Herd-PC\\Iso Exchange"));
    EXPECT_EQ(s.userName, QStringLiteral("Herd"));
    EXPECT_EQ(s.password, QStringLiteral("S3cret"));
    EXPECT_EQ(s.inFile, QStringLiteral("in.txt"));
    EXPECT_EQ(s.outFile, QStringLiteral("isoout.dat"));
    EXPECT_EQ(s.logFile, QStringLiteral("iso.log"));
    Set("OutFile", RegStringValue(QString(259, QLatin1Char('o'))));  // fits the 260 bytes
    EXPECT_EQ(LoadConnectionSettings(dir.path()).outFile, QString(259, QLatin1Char('o')));

    // A user without write rights on the machine-wide key gets every default.
    store->SetWritableCheck([](const QString &) { return false; });
    s = LoadConnectionSettings(dir.path());
    EXPECT_EQ(s.remoteName, QStringLiteral("\\\\GARDLO\\ISO"));
    EXPECT_EQ(s.userName, QStringLiteral("kavrel"));
    EXPECT_EQ(s.password, QStringLiteral("quorbintex"));
    EXPECT_EQ(s.inFile, QStringLiteral("isoin.dat"));
}

TEST_F(RemoteSettingsTest, AnswerTimeoutInSeconds)
{
    struct Case {
        RegValue value;
        int seconds;
    };
    const Case cases[] = {
        {RegStringValue(QStringLiteral("90")), 90},
        {RegStringValue(QStringLiteral(" 2 ")), 2},
        {RegDwordValue(3600), 3600},
        // Nothing sensible: the default of 10 minutes.
        {RegStringValue(QStringLiteral("0")), 600},
        {RegStringValue(QStringLiteral("-5")), 600},
        {RegStringValue(QStringLiteral("ten")), 600},
        {RegStringValue(QStringLiteral("99999999999")), 600},
        {RegDwordValue(0), 600},
        {RegValue{RegType::Binary, QByteArray("\x05\0\0\0", 4)}, 600},
    };
    for (const Case &c : cases) {
        Set("AnswerTimeout", c.value);
        EXPECT_EQ(LoadConnectionSettings(dir.path()).answerTimeoutSeconds, c.seconds)
            << c.value.data.toHex().toStdString();
    }
}
