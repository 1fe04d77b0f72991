#include "tests/common/CommonFixture.h"
#include "common/modUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <pwd.h>
#include <thread>
#include <unistd.h>

using namespace modUtils;

namespace {
const QString Key = "Software\\Kavrel\\Orvex Deru DO";

RegValue Raw(RegType type, const QByteArray &bytes) { return RegValue{type, bytes}; }
}  // namespace

class RegistryTest : public CommonFixture {};

TEST_F(RegistryTest, ValueTypesReadAsTheClassicCallsDo)
{
    const auto M = RegRoot::LocalMachine;
    ASSERT_TRUE(store->SetValue(M, Key, "Dword", RegDwordValue(5)));
    ASSERT_TRUE(store->SetValue(M, Key, "Ff", Raw(RegType::Binary, QByteArray("\xFF\xFF", 2))));
    ASSERT_TRUE(store->SetValue(M, Key, "Seven", Raw(RegType::Binary, QByteArray("\x07", 1))));
    ASSERT_TRUE(store->SetValue(M, Key, "Long", Raw(RegType::Binary, QByteArray("\x01\x02\x03\x04\x05", 5))));
    ASSERT_TRUE(store->SetValue(M, Key, "NoNul", Raw(RegType::String, "abc")));
    ASSERT_TRUE(store->SetValue(M, Key, "Empty", Raw(RegType::String, QByteArray())));
    ASSERT_TRUE(store->SetValue(M, Key, "Two", Raw(RegType::String, QByteArray("ab\0cd\0", 6))));
    ASSERT_TRUE(store->SetValue(M, Key, "Expand", Raw(RegType::ExpandString, QByteArray("%\0\0\0", 4))));
    ASSERT_TRUE(RegWriteString("Köln", M, Key, "Text"));

    struct Case {
        const char *name;
        bool ok;
        QString text;
    } strings[] = {
        {"Dword", false, "keep"}, {"Ff", true, "-1"},     {"Seven", true, "7"},       {"Long", false, "keep"},
        {"NoNul", true, "abc"},   {"Empty", true, ""},    {"Two", true, "ab"},        {"Expand", false, "keep"},
        {"Text", true, "Köln"},   {"TEXT", true, "Köln"}, {"Missing", false, "keep"},
    };
    for (const Case &c : strings) {
        QString text = "keep";
        EXPECT_EQ(RegReadString(text, M, Key, c.name), c.ok) << c.name;
        EXPECT_EQ(text, c.text) << c.name;
    }

    struct DwordCase {
        const char *name;
        bool ok;
        int32_t value;
    } dwords[] = {
        {"Dword", true, 5},  {"Ff", true, 0xFFFF},   {"Seven", true, 7},
        {"Long", false, 99}, {"Missing", false, 99}, {"Expand", true, 0x25},
    };
    for (const DwordCase &c : dwords) {
        int32_t value = 99;
        EXPECT_EQ(RegReadDword(value, M, Key, c.name), c.ok) << c.name;
        EXPECT_EQ(value, c.value) << c.name;
    }

    // The text is stored as UTF-8 with its terminating NUL.
    EXPECT_EQ(store->QueryValue(M, Key, "text")->data, QByteArray("K\xC3\xB6ln\0", 6));
}

// A path with letters outside Windows-1252 goes through the registry whole, as the answer path
// of a conversion does; a hex(1) value of an older file in Windows-1252 still reads.
TEST_F(RegistryTest, TextValuesKeepEveryCharacter)
{
    const auto U = RegRoot::CurrentUser;
    const QString path = QString::fromUtf8("/home/michał/łąka/odpowiedź ą.txt");
    ASSERT_TRUE(RegWriteString(path, U, Key, "IsoCLOutFile"));
    QString text;
    EXPECT_TRUE(RegReadString(text, U, Key, "IsoCLOutFile"));
    EXPECT_EQ(text, path);
    EXPECT_TRUE(Read(Path("user.reg")).contains("\"IsoCLOutFile\"=\"" + path.toUtf8() + "\"\r\n"));

    ASSERT_TRUE(store->SetValue(U, Key, "Old", Raw(RegType::String, QByteArray("K\xF6ln", 4))));
    EXPECT_TRUE(RegReadString(text, U, Key, "Old"));
    EXPECT_EQ(text, "Köln");
}

TEST_F(RegistryTest, FileFormatRoundTripsAndIsReadable)
{
    const auto U = RegRoot::CurrentUser;
    ASSERT_TRUE(RegWriteString("C:\\a \"b\"", U, "Software\\X", "Path"));
    ASSERT_TRUE(RegWriteDword(-2, U, "Software\\X", "N"));
    ASSERT_TRUE(store->SetValue(U, "Software\\X", "Bin", Raw(RegType::Binary, QByteArray("\xAB\x01", 2))));
    ASSERT_TRUE(store->SetValue(U, "Software\\X", "NoNul", Raw(RegType::String, "ab")));
    ASSERT_TRUE(RegWriteString("new", U, "software\\x", "PATH"));  // same key, same value

    EXPECT_EQ(QString::fromUtf8(Read(Path("user.reg"))), "Windows Registry Editor Version 5.00\r\n"
                                                         "\r\n[HKEY_CURRENT_USER\\Software\\X]\r\n"
                                                         "\"Path\"=\"new\"\r\n"
                                                         "\"N\"=dword:fffffffe\r\n"
                                                         "\"Bin\"=hex:ab,01\r\n"
                                                         "\"NoNul\"=hex(1):61,62\r\n");
    EXPECT_FALSE(QFile::exists(Path("machine.reg")));
}

TEST_F(RegistryTest, ReadsHandWrittenExportFile)
{
    Write(Path("machine.reg"), "Windows Registry Editor Version 5.00\n\n"
                               "; installed by setup\n"
                               "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kavrel]\n\n"
                               "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kavrel\\Orvex Deru DO]\n"
                               "\"HerdNo\"=\"12-345\"\n"
                               "\"Esc\"=\"a\\\\b\\\"c\"\n"
                               "\"Group\"=dword:00000003\n"
                               "\"Wrapped\"=hex:01,02,\\\n"
                               "  03\n"
                               "\"Odd line\n"
                               "\xEF\xBB\xBF\n"
                               "\xEF\xBB\xBF[HKEY_LOCAL_MACHINE\\Software\\Other]\n"
                               "[\xEF\xBB\xBFHKEY_LOCAL_MACHINE\\Software\\Bom]\n");
    const auto M = RegRoot::LocalMachine;
    QString text;
    EXPECT_TRUE(RegReadString(text, M, "software\\kavrel\\orvex deru do", "herdno"));
    EXPECT_EQ(text, "12-345");
    EXPECT_TRUE(RegReadString(text, M, Key, "Esc"));
    EXPECT_EQ(text, "a\\b\"c");
    int32_t group = 0;
    EXPECT_TRUE(RegReadDword(group, M, Key, "Group"));
    EXPECT_EQ(group, 3);
    EXPECT_EQ(store->QueryValue(M, Key, "Wrapped")->data, QByteArray("\x01\x02\x03", 3));
    EXPECT_TRUE(store->CanOpenKey(M, "Software", false));
    EXPECT_FALSE(store->CanOpenKey(M, "Software\\Other", false));

    // A write keeps the lines the store does not understand, byte for byte: a byte-order mark
    // before a bracket does not make a section of it, nor does one alone on its line make a value.
    ASSERT_TRUE(RegWriteDword(4, M, Key, "Group"));
    const QByteArray after = Read(Path("machine.reg"));
    EXPECT_TRUE(after.contains("\"Odd line\r\n\xEF\xBB\xBF\r\n\xEF\xBB\xBF[HKEY_LOCAL_MACHINE\\Software\\Other]\r\n"));
    EXPECT_FALSE(store->CanOpenKey(M, "Software\\Other", false));
    EXPECT_FALSE(store->QueryValue(M, Key, ""));
    // A section name keeps a byte-order mark at its start, so it stays another key.
    EXPECT_TRUE(after.contains("\r\n[\xEF\xBB\xBFHKEY_LOCAL_MACHINE\\Software\\Bom]\r\n"));
    EXPECT_FALSE(store->CanOpenKey(M, "Software\\Bom", false));
    EXPECT_TRUE(after.contains("; installed by setup"));
    EXPECT_TRUE(after.contains("\"Group\"=dword:00000004\r\n"));
    EXPECT_TRUE(RegReadString(text, M, Key, "HerdNo"));
}

TEST_F(RegistryTest, CutHexListSwallowsNoSectionOrValueAfterIt)
{
    // A hex list whose continuation line is missing: the section and value after it stay theirs.
    Write(Path("machine.reg"),
          "Windows Registry Editor Version 5.00\r\n\r\n"
          "[HKEY_LOCAL_MACHINE\\SOFTWARE\\A]\r\n"
          "\"Cut\"=hex:01,\\\r\n"
          "[HKEY_LOCAL_MACHINE\\SOFTWARE\\B]\r\n"
          "\"Text\"=\"=hex \\\r\n"  // a line ending in a backslash that is no hex value continues nothing
          "\"After\"=dword:00000003\r\n"
          "\"Next\"=dword:00000002\r\n");
    int32_t next = 0;
    EXPECT_TRUE(RegReadDword(next, RegRoot::LocalMachine, "SOFTWARE\\B", "Next"));
    EXPECT_EQ(next, 2);
    EXPECT_TRUE(RegReadDword(next, RegRoot::LocalMachine, "SOFTWARE\\B", "After"));
    EXPECT_EQ(next, 3);
}

TEST_F(RegistryTest, WithoutWriteRightsOnlyQueriesSucceed)
{
    const auto M = RegRoot::LocalMachine;
    ASSERT_TRUE(RegWriteString("12-345", M, Key, "HerdNo"));
    ASSERT_TRUE(RegWriteDword(1, M, Key, "RemoteConnection"));
    const QString machineFile = store->FilePath(M);
    store->SetWritableCheck([machineFile](const QString &path) { return path != machineFile; });

    bool flag = true;
    EXPECT_FALSE(RegReadBool(flag, M, Key, "RemoteConnection"));
    EXPECT_FALSE(flag);
    int32_t number = 9;
    EXPECT_FALSE(RegReadDword(number, M, Key, "RemoteConnection"));
    EXPECT_EQ(number, 9);
    QString text;
    EXPECT_TRUE(RegReadString(text, M, Key, "HerdNo"));
    EXPECT_EQ(text, "12-345");
    EXPECT_FALSE(RegWriteString("1-1", M, Key, "HerdNo"));
    EXPECT_FALSE(RegWriteDword(2, M, Key, "Other"));
    // The per-user root is not affected.
    EXPECT_TRUE(RegWriteDword(2, RegRoot::CurrentUser, Key, "Other"));
}

TEST_F(RegistryTest, MissingFileFolderDecidesTheRights)
{
    auto nested = std::make_shared<FileRegistryStore>(Path("sub/dir/machine.reg"), Path("user.reg"));
    nested->SetWritableCheck([this](const QString &path) { return path != dir.path(); });
    EXPECT_FALSE(nested->CanOpenKey(RegRoot::LocalMachine, "", true));
    EXPECT_TRUE(nested->CanOpenKey(RegRoot::LocalMachine, "", false));
    nested->SetWritableCheck(nullptr);
    EXPECT_TRUE(nested->SetValue(RegRoot::LocalMachine, "A\\B", "v", RegDwordValue(1)));
    EXPECT_TRUE(nested->CanOpenKey(RegRoot::LocalMachine, "a\\b", true));
}

TEST_F(RegistryTest, EnvironmentChoosesTheFolder)
{
    qputenv("ORVEX_REGISTRY_DIR", dir.path().toUtf8());
    FileRegistryStore fromEnvironment;
    qunsetenv("ORVEX_REGISTRY_DIR");
    EXPECT_EQ(fromEnvironment.FilePath(RegRoot::LocalMachine), Path("machine.reg"));
    EXPECT_EQ(fromEnvironment.FilePath(RegRoot::CurrentUser), Path("user.reg"));
}

// A job started with a bare environment (no HOME, as cron's "env -i" gives) keeps the user's
// values in the home folder of the user database, never in the root of the file system; a user
// without a home folder has no per-user file, and nothing is stored.
TEST_F(RegistryTest, WithoutHomeTheUserDatabaseNamesTheHomeFolder)
{
    const QByteArray home = qgetenv("HOME");
    const QByteArray config = qgetenv("XDG_CONFIG_HOME");
    const QByteArray registry = qgetenv("ORVEX_REGISTRY_DIR");
    const std::shared_ptr<void> restore(nullptr, [&](void *) {
        for (const auto &[name, value] :
             {std::pair{"HOME", home}, std::pair{"XDG_CONFIG_HOME", config}, std::pair{"ORVEX_REGISTRY_DIR", registry}})
            if (!value.isEmpty())
                qputenv(name, value);
    });
    qunsetenv("ORVEX_REGISTRY_DIR");
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("HOME");
    const passwd *user = getpwuid(getuid());
    const QString databaseHome = user && user->pw_dir ? QFile::decodeName(user->pw_dir) : QString();
    FileRegistryStore bare;
    if (databaseHome.isEmpty() || !QFileInfo(databaseHome).isDir())
        EXPECT_EQ(bare.FilePath(RegRoot::CurrentUser), QString());
    else
        EXPECT_EQ(bare.FilePath(RegRoot::CurrentUser), QDir(databaseHome).filePath(".config/orvex/user.reg"));
    EXPECT_FALSE(bare.FilePath(RegRoot::CurrentUser).startsWith(QLatin1String("/.config")));

    qputenv("HOME", dir.path().toUtf8());
    FileRegistryStore withHome;
    EXPECT_EQ(withHome.FilePath(RegRoot::CurrentUser), Path(".config/orvex/user.reg"));

    // No file for the user: nothing is stored, nothing is read, no file appears anywhere.
    FileRegistryStore noUserFile(Path("machine.reg"), QString());
    EXPECT_FALSE(noUserFile.SetValue(RegRoot::CurrentUser, Key, "IsoCLInFile", RegStringValue("in.txt")));
    EXPECT_FALSE(noUserFile.QueryValue(RegRoot::CurrentUser, Key, "IsoCLInFile"));
    EXPECT_FALSE(noUserFile.CanOpenKey(RegRoot::CurrentUser, Key, true));
}

TEST_F(RegistryTest, BadNamesAreRefusedAndLoseNothing)
{
    const auto U = RegRoot::CurrentUser;
    ASSERT_TRUE(RegWriteString("x", U, Key, "Good"));
    const QByteArray before = Read(Path("user.reg"));
    EXPECT_FALSE(RegWriteString("x", U, Key, "Bad\r\nName"));
    EXPECT_FALSE(RegWriteString("x", U, "Soft]ware", "Name"));
    EXPECT_EQ(Read(Path("user.reg")), before);
    // A text with a line break is kept as bytes.
    ASSERT_TRUE(RegWriteString("a\r\nb", U, Key, "Multi"));
    QString text;
    EXPECT_TRUE(RegReadString(text, U, Key, "Multi"));
    EXPECT_EQ(text, "a\r\nb");
}

TEST_F(RegistryTest, ConcurrentWritersLoseNothing)
{
    // Separate stores on one file stand for separate processes: each write is a locked
    // read-modify-write, so no writer overwrites another's value.
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w) {
        writers.emplace_back([this, w] {
            FileRegistryStore own(Path("machine.reg"), Path("user.reg"));
            for (int i = 0; i < 20; ++i)
                own.SetValue(RegRoot::CurrentUser, "Software\\Shared", QString("W%1_%2").arg(w).arg(i),
                             RegDwordValue(quint32(i)));
        });
    }
    for (auto &t : writers)
        t.join();
    for (int w = 0; w < 4; ++w) {
        for (int i = 0; i < 20; ++i)
            EXPECT_TRUE(store->QueryValue(RegRoot::CurrentUser, "Software\\Shared", QString("W%1_%2").arg(w).arg(i)))
                << w << " " << i;
    }
}

// A large unrelated value and a binary value over thousands of continuation lines are read
// right; a rewrite keeps the lines it does not change byte for byte; a change by another process
// (in place, same size) is seen at the next read although the parsed file is reused.
TEST_F(RegistryTest, LargeFilesReadRightAndChangesAreSeenAtOnce)
{
    QByteArray hexLines;
    QByteArray expected;
    for (int i = 0; i < 20000; ++i) {
        hexLines += (i ? ",\\\r\n  " : "") + QByteArray("0a,") + QByteArray::number(i % 256, 16).rightJustified(2, '0');
        expected += char(0x0a);
        expected += char(i % 256);
    }
    const QByteArray blob(5 * 1024 * 1024, 'x');
    const QByteArray file = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Unrelated]\r\n"
                            "\"Blob\"=\""
                            + blob + "\"\r\n\"Wrapped\"=hex:" + hexLines
                            + "\r\n"
                              "\"Spaced\" = \"as written\"\r\n"
                              "\r\n[HKEY_LOCAL_MACHINE\\Software\\Kavrel\\Orvex Deru DO]\r\n\"HerdNo\"=\"12-345\"\r\n";
    Write(Path("machine.reg"), file);
    const auto M = RegRoot::LocalMachine;
    QString text;
    EXPECT_TRUE(RegReadString(text, M, Key, "HerdNo"));
    EXPECT_EQ(text, "12-345");
    EXPECT_EQ(store->QueryValue(M, "Software\\Unrelated", "Wrapped")->data, expected);
    EXPECT_EQ(store->QueryValue(M, "Software\\Unrelated", "Blob")->data, blob + '\0');

    // Another process changes the value in place, keeping the size.
    QByteArray changed = Read(Path("machine.reg"));
    changed.replace("\"12-345\"", "\"12-346\"");
    {
        QFile f(Path("machine.reg"));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.write(changed);
    }
    EXPECT_TRUE(RegReadString(text, M, Key, "HerdNo"));
    EXPECT_EQ(text, "12-346");

    ASSERT_TRUE(RegWriteString("7-1", M, Key, "HerdNo"));
    const QByteArray rewritten = Read(Path("machine.reg"));
    EXPECT_TRUE(rewritten.contains("\r\n\"Blob\"=\"" + blob + "\"\r\n"));
    EXPECT_TRUE(rewritten.contains("\r\n\"Spaced\" = \"as written\"\r\n"));
    EXPECT_TRUE(rewritten.contains("\r\n\"HerdNo\"=\"7-1\"\r\n"));
    EXPECT_EQ(store->QueryValue(M, "Software\\Unrelated", "Wrapped")->data, expected);
}

// Values the file already holds as given are not written again: a file as another program wrote
// it (LF line ends, its own spacing) stays byte for byte; a changed value is written as always.
TEST_F(RegistryTest, StoringWhatTheFileHoldsLeavesItAsItStands)
{
    const auto U = RegRoot::CurrentUser;
    const QByteArray file =
        "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Kavrel\\Orvex Deru DO]\n"
        "\"IsoCLInFile\" = \"/in/a.txt\"\n\"IsoCLMode\"=dword:00000002\n";
    Write(Path("user.reg"), file);
    const QList<QPair<QString, RegValue>> same = {{"isoclinfile", RegStringValue("/in/a.txt")},
                                                  {"IsoCLMode", RegDwordValue(2)}};
    EXPECT_TRUE(store->SetValues(U, Key, same));
    EXPECT_EQ(Read(Path("user.reg")), file);

    const QList<QPair<QString, RegValue>> changed = {{"IsoCLInFile", RegStringValue("/in/b.txt")},
                                                     {"IsoCLMode", RegDwordValue(2)}};
    EXPECT_TRUE(store->SetValues(U, Key, changed));
    EXPECT_TRUE(Read(Path("user.reg")).contains("\r\n\"IsoCLInFile\"=\"/in/b.txt\"\r\n"));
    EXPECT_EQ(store->QueryValue(U, Key, "IsoCLInFile")->data, QByteArray("/in/b.txt\0", 10));
}

// Long quoted texts are read a window at a time: quotes and backslashes on either side of a
// window's edge, and a long run of backslashes, read back exactly.
TEST_F(RegistryTest, LongTextsWithEscapesReadBackExactly)
{
    const auto U = RegRoot::CurrentUser;
    const qsizetype edge = 1 << 16;
    const QString plain(3 * edge, QLatin1Char('x'));
    QString edges = plain;
    for (const qsizetype at : {edge - 2, edge - 1, edge, edge + 1, 2 * edge - 1, 2 * edge})
        edges[at] = (at % 2) ? QLatin1Char('"') : QLatin1Char('\\');
    const struct {
        const char *name;
        QString text;
    } cases[] = {
        {"Edges", edges},
        {"Backslashes", QString(edge + 3, QLatin1Char('\\')) + QStringLiteral("\"end")},
        {"Quotes", QString(edge + 3, QLatin1Char('"'))},
    };
    for (const auto &c : cases)
        ASSERT_TRUE(RegWriteString(c.text, U, Key, c.name)) << c.name;
    for (const auto &c : cases) {
        QString text;
        EXPECT_TRUE(RegReadString(text, U, Key, c.name)) << c.name;
        EXPECT_EQ(text, c.text) << c.name;
    }
}

// A hex list that cannot be read is written back over the lines it stood on: joined into one line
// ending in a backslash, it would take the line after it into the list on the next read.
TEST_F(RegistryTest, UnreadableContinuedListIsWrittenBackAsItStood)
{
    const auto M = RegRoot::LocalMachine;
    Write(Path("machine.reg"),
          "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\Kavrel\\Orvex Deru DO]\n"
          "\"Bad\"=hex:01,\\\n  zz\\\\\n\n  07\n\"Group\"=dword:00000003\n");
    ASSERT_TRUE(RegWriteDword(4, M, Key, "Group"));
    const QByteArray after = Read(Path("machine.reg"));
    EXPECT_TRUE(after.contains("\r\n\"Bad\"=hex:01,\\\n  zz\\\\\n\r\n  07\r\n\"Group\"=dword:00000004\r\n"))
        << after.constData();
    ASSERT_TRUE(RegWriteDword(5, M, Key, "Group"));
    EXPECT_TRUE(Read(Path("machine.reg")).contains("\r\n\"Bad\"=hex:01,\\\n  zz\\\\\n\r\n  07\r\n"));
    EXPECT_FALSE(store->QueryValue(M, Key, "Bad"));
}
