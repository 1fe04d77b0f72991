/*
 * Table-driven tests for the text and file helpers: fixed-width padding, trailing separators,
 * splitting on a delimiter, splitting command lines into option pieces, splitting Windows-style
 * argument strings, trimming date-times, and quiet file checks and deletion. Each row is run
 * through its helper, with the input streamed into the failure message so a failing row can be
 * found. Both command-line splitters put one empty element ahead of the option pieces, and their
 * return value counts only the pieces after it.
 */
#include "tests/common/CommonFixture.h"
#include "common/OrvexError.h"
#include "common/modUtils.h"
#include "platform/CommandLine.h"

#include <QDir>

using namespace modUtils;

// Shorter text is padded with blanks on the side the name gives, or with leading zeros. Longer
// text is cut to its first n characters in all three forms, and n of 0 gives an empty string.
TEST(PadTest, FixedWidthFields)
{
    struct Case {
        QString text;
        int n;
        QString left, right, zero;
    } cases[] = {
        {"7", 3, "  7", "7  ", "007"},
        {"", 2, "  ", "  ", "00"},
        {"abc", 3, "abc", "abc", "abc"},
        {"1234567", 6, "123456", "123456", "123456"},
        {"x", 0, "", "", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PadLeft(c.text, c.n), c.left) << c.text.toStdString();
        EXPECT_EQ(PadRight(c.text, c.n), c.right) << c.text.toStdString();
        EXPECT_EQ(PadZero(c.text, c.n), c.zero) << c.text.toStdString();
    }
}

TEST(AddBackslashTest, AppendsNativeSeparatorOnce)
{
    const QString sep = QDir::separator();
    QString folder = "/opt/orvex";
    // Calling again adds no second separator, and an empty string stays empty rather than becoming
    // a root path.
    AddBackslash(folder);
    EXPECT_EQ(folder, "/opt/orvex" + sep);
    AddBackslash(folder);
    EXPECT_EQ(folder, "/opt/orvex" + sep);
    QString empty;
    AddBackslash(empty);
    EXPECT_EQ(empty, "");
}

// By the rows: a leading or trailing delimiter adds no piece, but inner empty pieces stay unless
// dropEmpty is set. Trim applies to each piece, and blanks are kept without it.
TEST(SplitToCollectionTest, Table)
{
    struct Case {
        QString text;
        bool upper, trim, dropEmpty;
        QStringList pieces;
    } cases[] = {
        {"a-b--c-", false, false, false, {"a", "b", "", "c"}},
        {"a-b--c-", false, false, true, {"a", "b", "c"}},
        {"-a-b", false, false, false, {"a", "b"}},
        {"", false, false, false, {}},
        {"    ", false, true, false, {}},
        {"  SE - 123 - 4567  ", false, true, true, {"SE", "123", "4567"}},
        {"ab-cd", true, false, false, {"AB", "CD"}},
        {" a - b", false, false, false, {" a ", " b"}},
    };
    for (const Case &c : cases) {
        // Starting from "old" shows that the collection form replaces its content, even with
        // nothing.
        QStringList pieces{"old"};
        EXPECT_EQ(SplitToCollection(c.text, pieces, '-', c.upper, c.trim, c.dropEmpty), c.pieces.size());
        EXPECT_EQ(pieces, c.pieces) << c.text.toStdString();

        // The array form takes the same pieces, but an empty result leaves the array alone.
        QStringList array{"old"};
        EXPECT_EQ(SplitToArray(c.text, array, '-', c.upper, c.trim, c.dropEmpty), c.pieces.size());
        EXPECT_EQ(array, c.pieces.isEmpty() ? QStringList{"old"} : c.pieces) << c.text.toStdString();
    }
}

// An option starts at a mark followed by one letter and then a blank or the end. The mark is
// dropped and trailing blanks kept, so "x -a" gives "x " and "a". Text before the first option
// becomes its own piece. At most ten pieces are kept, so "-k" and "-l" are lost.
TEST(SplitCommandLineTest, Table)
{
    struct Case {
        QString text;
        QStringList pieces;  // without the empty element 0
    } cases[] = {
        {"-f C:\\in.txt -o C:\\out.txt", {"f C:\\in.txt ", "o C:\\out.txt"}},
        {"abc", {"abc"}},
        {"x -a", {"x ", "a"}},
        {"--f  -o", {"--f  ", "o"}},
        // Only a mark, one letter and a blank or the end begin an option; every other hyphen is text.
        {"-f /tmp/my-in.txt -o /tmp/out-2.txt", {"f /tmp/my-in.txt ", "o /tmp/out-2.txt"}},
        {"-f request - Copy.txt -o a", {"f request - Copy.txt ", "o a"}},
        {"-f request -2026.txt", {"f request -2026.txt"}},
        {"-l notes -log.txt", {"l notes -log.txt"}},
        {"-fC:\\in.txt", {"-fC:\\in.txt"}},
        {"a-b", {"a-b"}},
        {"-a -b -c -d -e -f -g -h -i -j -k -l", {"a ", "b ", "c ", "d ", "e ", "f ", "g ", "h ", "i ", "j "}},
        {"-f /tmp/in.txt", {"f /tmp/in.txt"}},
        // "/" begins an option only where that is the system's custom; elsewhere it begins a path.
        {"/f in.txt /o out.txt",
         Platform::IsOptionMark(u'/') ? QStringList{"f in.txt ", "o out.txt"} : QStringList{"/f in.txt /o out.txt"}},
    };
    for (const Case &c : cases) {
        QStringList pieces;
        EXPECT_EQ(SplitCommandLine(pieces, c.text), c.pieces.size()) << c.text.toStdString();
        EXPECT_EQ(pieces, QStringList{QString()} + c.pieces) << c.text.toStdString();
    }
}

// Arguments that arrive one by one: a value the caller passed as one argument is never cut.
TEST(SplitCommandLineTest, ArgumentsOneByOne)
{
    // A mark and one letter start a piece, and the following arguments join it with single blanks,
    // skipping empty ones. An argument like "-f in.txt" keeps its rest, while "-fin.txt" and
    // "--help" stay whole. The ten-piece limit also holds here.
    struct Case {
        QStringList arguments;
        QStringList pieces;
    } cases[] = {
        {{"-f", "/data/request - Copy.txt", "-o", "/data/answer -2026.txt"},
         {"f /data/request - Copy.txt", "o /data/answer -2026.txt"}},
        {{"-l", "notes -log.txt", "-d", "TESSAB"}, {"l notes -log.txt", "d TESSAB"}},
        {{"-f", "in -o out.txt"}, {"f in -o out.txt"}},
        {{"-f in.txt", "-O", "x y"}, {"f in.txt", "O x y"}},
        {{"-f", "a", "b"}, {"f a b"}},
        {{"-fin.txt", "-o"}, {"-fin.txt", "o"}},
        {{"--help"}, {"--help"}},
        {{"-f", "", "in.txt"}, {"f in.txt"}},
        {{"-a", "-b", "-c", "-d", "-e", "-f", "-g", "-h", "-i", "-j", "-k"},
         {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}},
    };
    for (const Case &c : cases) {
        QStringList pieces;
        EXPECT_EQ(SplitCommandArguments(pieces, c.arguments), c.pieces.size()) << c.arguments.join('|').toStdString();
        EXPECT_EQ(pieces, QStringList{QString()} + c.pieces) << c.arguments.join('|').toStdString();
    }
}

// Follows the C runtime rules on Windows: blanks and tabs separate, and quotes group text and
// vanish. Backslashes are literal unless they come before a quote, where each pair becomes one
// backslash and an odd last one escapes the quote. A doubled quote inside quotes gives one quote.
TEST(SplitWindowsArgumentsTest, CRuntimeRules)
{
    struct Case {
        QString text;
        QStringList args;
    } cases[] = {
        {"", {}},
        {"  a\tb  c ", {"a", "b", "c"}},
        {"\"a b\" c", {"a b", "c"}},
        {"a\"b c\"d", {"ab cd"}},
        {"\"\"", {""}},
        {"a\\\\b", {"a\\\\b"}},
        {"a\\\"b", {"a\"b"}},
        {"a\\\\\"b c\"", {"a\\b c"}},
        {"a\\\\\\\"b", {"a\\\"b"}},
        {"\"a\"\"b\"", {"a\"b"}},
        {"\"C:\\Program Files\\x\\\" y", {"C:\\Program Files\\x\" y"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SplitWindowsArguments(c.text), c.args) << c.text.toStdString();
}

TEST(DateTimeTest, DateOnlyAndTimeOnly)
{
    const QDateTime moment(QDate(2021, 5, 3), QTime(14, 22, 5, 250));
    // DateOnly keeps the day at midnight. TimeOnly moves the clock time onto 30 December 1899 and
    // drops milliseconds, so 14:22:05.250 becomes 14:22:05.
    EXPECT_EQ(DateOnly(moment), QDateTime(QDate(2021, 5, 3), QTime(0, 0)));
    EXPECT_EQ(TimeOnly(moment), QDateTime(QDate(1899, 12, 30), QTime(14, 22, 5)));
}

class FilesTest : public CommonFixture {};

TEST_F(FilesTest, FileExistsAndDeleteQuietly)
{
    const QString file = Path("a.txt");
    EXPECT_FALSE(FileExists(file));
    Write(file, "x");
    EXPECT_TRUE(FileExists(file));
    // FileExists is false for a folder and throws OrvexError for a name with an embedded NUL.
    EXPECT_FALSE(FileExists(dir.path()));
    EXPECT_THROW(FileExists(QString("a") + QChar(0)), OrvexError);

    // The file is made read-only first, yet DeleteFileQuietly still removes it.
    QFile::setPermissions(file, QFileDevice::ReadOwner);
    DeleteFileQuietly(file);
    EXPECT_FALSE(QFile::exists(file));
    DeleteFileQuietly(file);        // missing: nothing happens
    DeleteFileQuietly(dir.path());  // a folder is no file
    EXPECT_TRUE(QDir(dir.path()).exists());
}
