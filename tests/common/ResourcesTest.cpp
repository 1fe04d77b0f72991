/*
 * Checks the shared text helpers: filling %x placeholders with FormatStr, looking up texts in the
 * built-in string table and in language satellites read from .lng files, version strings, default
 * message box answers and numbered error reports. The satellite tests write their files into a
 * Language folder under the fixture's folder and then load them by a .dll name, so each load
 * depends on that write coming first. Refused loads are checked through the message boxes they
 * leave behind, together with their title, icon and buttons.
 */
#include "tests/common/CommonFixture.h"
#include "common/OrvexError.h"
#include "common/SatelliteResources.h"
#include "common/StringTable.h"
#include "common/modUtils.h"

#include <QDir>
#include <QFile>

using namespace modUtils;

// The rows show how FormatStr fills placeholders. Each %x takes the next argument in order.
// Surplus arguments are dropped, and a %x with no argument left stays in place. Upper-case %X is
// not a placeholder. Text brought in by an argument is not scanned again, so "a%xb" stays literal.
// Booleans print as "True".
TEST(FormatStrTest, Table)
{
    const QString range = "Value out of range, allowed range is %x to %x.";
    struct Case {
        QString text;
        QVariantList args;
        QString result;
    } cases[] = {
        {range, {1, 99}, "Value out of range, allowed range is 1 to 99."},
        {range, {1}, "Value out of range, allowed range is 1 to %x."},
        {range, {1, 99, 5}, "Value out of range, allowed range is 1 to 99."},
        {"%x and %x", {"a%xb", 2}, "a%xb and 2"},
        {"%X %x", {"a"}, "%X a"},
        {"", {1}, ""},
        {"no placeholder", {1}, "no placeholder"},
        {"%x%x", {2.5, true}, "2.5True"},
    };
    // The streamed text names the failing row in the test output.
    for (const Case &c : cases)
        EXPECT_EQ(FormatStr(c.text, c.args), c.result) << c.text.toStdString();
}

TEST(FormatStrTest, NullArgumentRaises)
{
    try {
        // If FormatStr returns instead of throwing, FAIL ends the test before the catch is
        // reached.
        FormatStr("a %x", {QVariant()});
        FAIL() << "no error";
    } catch (const OrvexError &e) {
        // report() joins the error number and the message with one blank.
        EXPECT_EQ(e.report(), "94 Invalid use of Null");
    }
    // Only arguments that are used are converted.
    EXPECT_EQ(FormatStr("none", {QVariant()}), "none");
}

// A null satellite means the built-in English table. Numbers the table lacks, such as 103 and 0,
// give the fixed text "<Missing>" rather than an empty string.
TEST(ResStringTest, BuiltInTable)
{
    EXPECT_EQ(GetResString(TextId::HerdNumberCaption, nullptr), "&Herd number:");
    EXPECT_EQ(GetResString(TextId::ValueOutOfRange, nullptr), "Value out of range, allowed range is %x to %x.");
    EXPECT_EQ(GetResString(TextId::CowWithId, nullptr), "Cow %x with id: '%x'");
    EXPECT_EQ(GetResString(103, nullptr), "<Missing>");
    EXPECT_EQ(GetResString(0, nullptr), "<Missing>");
}

TEST(VersionTest, TextsAndCodes)
{
    EXPECT_EQ(GetVersionText(2), "2.02");
    EXPECT_EQ(GetVersionCode(2), "202");
    EXPECT_EQ(FormatVersionText(3, 1, 0, 2), "3.12");
    EXPECT_EQ(FormatVersionCode(3, 1, 0, 2), "312");
    EXPECT_EQ(FormatVersionText(2, 0, 15, 2), "2.0.2.015");
    EXPECT_EQ(FormatVersionCode(2, 0, 15, 2), "202015");
    EXPECT_EQ(FormatVersionText(2, 0, 1234, 2), "2.0.2.1234");
}

class SatelliteTest : public CommonFixture {
protected:
    // ASSERT_TRUE inside a void helper only returns from the helper, so a failed mkpath still lets
    // the calling test run on.
    void WriteSatellite(const char *name, const QByteArray &content)
    {
        ASSERT_TRUE(QDir(dir.path()).mkpath("Language"));
        Write(dir.filePath(QString("Language/") + name), content);
    }
};

TEST_F(SatelliteTest, LoadsCheckedSatellite)
{
    // Loading "Svenska.dll" reads "Svenska.lng" from the Language folder. Numbered lines give
    // texts by id, and the Version line must match the version passed as the second argument.
    WriteSatellite("Svenska.lng", "Version=2.02\r\nLanguage=Svenska\r\n101=&Bes\xE4ttningsnummer:\r\n148=OK\r\n");
    const auto satellite = LoadSatelliteDll("Svenska.dll", 2, true);
    ASSERT_TRUE(satellite);
    // A successful load must leave no message box behind.
    EXPECT_TRUE(ui->boxes.empty());
    EXPECT_EQ(satellite->GetLanguageName(), "Svenska");
    EXPECT_EQ(GetResString(TextId::HerdNumberCaption, satellite), "&Besättningsnummer:");
    // An id the satellite lacks gives "<Missing>", not the English text from the built-in table.
    EXPECT_EQ(GetResString(TextId::RemoteConnection, satellite), "<Missing>");
}

// Every text the program shows comes from the language in use: a shipped language file that
// lacks a number of the built-in table would show that one text in English.
TEST(ShippedLanguagesTest, EveryBuiltInTextHasATextInEveryShippedLanguage)
{
    // ORVEX_LANGUAGE_DIR comes from the build. An empty listing fails the test, so a wrong folder
    // can't pass with nothing checked.
    const QDir folder(QStringLiteral(ORVEX_LANGUAGE_DIR));
    const QStringList files = folder.entryList({QStringLiteral("*.lng")}, QDir::Files);
    ASSERT_FALSE(files.isEmpty()) << folder.path().toStdString();
    for (const QString &file : files) {
        QFile in(folder.filePath(file));
        ASSERT_TRUE(in.open(QIODevice::ReadOnly)) << file.toStdString();
        const auto satellite = SatelliteResources::FromBytes(in.readAll());
        ASSERT_TRUE(satellite) << file.toStdString();
        QStringList missing;
        // Ids 0 to 999 are probed, and an id counts only when the built-in table has it, so gaps
        // in the numbering are skipped.
        for (int32_t number = 0; number < 1000; ++number) {
            const std::optional<QString> english = StringTable::Find(number);
            if (english && GetResString(number, satellite) == QLatin1String("<Missing>"))
                missing << QString::number(number) + QLatin1Char('=') + *english;
        }
        // All gaps of one file are reported together, as number=English text.
        EXPECT_TRUE(missing.isEmpty()) << file.toStdString()
                                       << " has no text for: " << missing.join(QStringLiteral(", ")).toStdString();
    }
}

// Of the six loads, only "Name.DLL" succeeds. That file has no Language line, so a matching
// version alone is enough to load.
TEST_F(SatelliteTest, MissingAndWrongVersionAreRefusedWithTheirBoxes)
{
    WriteSatellite("Old.lng", "Version=1.02\r\nLanguage=Old\r\n");
    WriteSatellite("Name.DLL.lng", "Version=2.02\r\n");
    EXPECT_FALSE(LoadSatelliteDll("", 2, true));
    EXPECT_FALSE(LoadSatelliteDll("Missing.dll", 2, true));
    EXPECT_FALSE(LoadSatelliteDll("Old.dll", 2, true));
    EXPECT_FALSE(LoadSatelliteDll("Old.dll", 2, false));
    EXPECT_FALSE(LoadSatelliteDll("../Old.dll", 2, false));
    // Only ".dll" in lower case is removed from the name.
    EXPECT_TRUE(LoadSatelliteDll("Name.DLL", 2, false));
    // Only two boxes appear: the empty name shows none even with the flag true, and loads with the
    // last argument false stay silent.
    ASSERT_EQ(ui->boxes.size(), 2u);
    EXPECT_EQ(ui->boxes[0].text, "Couldn't find/load dll for 'Missing.dll'");
    EXPECT_EQ(ui->boxes[1].text, "Wrong version of dll for 'Old.dll'");
    for (const auto &box : ui->boxes) {
        EXPECT_EQ(box.title, "Error");
        EXPECT_EQ(box.icon, MsgIcon::Critical);
        EXPECT_EQ(box.buttons, MsgButtons::OK);
    }
    // "Name.clsResources" maps to "Name.lng" in the Language folder under the program folder.
    EXPECT_EQ(SatelliteResources::FilePathForClass("Name.clsResources"),
              modCommon::GetAppFolder() + "Language" + QDir::separator() + "Name.lng");
}

TEST(UiServicesTest, DefaultAnswersEndTheWait)
{
    // With no answers queued, each button set resolves to the answer that cancels, declines or
    // aborts, so a test never waits on a box.
    EXPECT_EQ(DefaultAnswer(MsgButtons::OK), MsgResult::OK);
    EXPECT_EQ(DefaultAnswer(MsgButtons::OKCancel), MsgResult::Cancel);
    EXPECT_EQ(DefaultAnswer(MsgButtons::YesNoCancel), MsgResult::Cancel);
    EXPECT_EQ(DefaultAnswer(MsgButtons::RetryCancel), MsgResult::Cancel);
    EXPECT_EQ(DefaultAnswer(MsgButtons::YesNo), MsgResult::No);
    EXPECT_EQ(DefaultAnswer(MsgButtons::AbortRetryIgnore), MsgResult::Abort);

    RecordingUiServices recording;
    recording.answers = {MsgResult::Retry};
    // Queued answers are used first. The second box finds the queue empty and gets the RetryCancel
    // default, Cancel.
    EXPECT_EQ(recording.MessageBox("a", MsgButtons::RetryCancel, MsgIcon::Critical, "t"), MsgResult::Retry);
    EXPECT_EQ(recording.MessageBox("b", MsgButtons::RetryCancel, MsgIcon::Critical, "t"), MsgResult::Cancel);
    EXPECT_EQ(recording.boxes.size(), 2u);
}

TEST(ErrorReportTest, Forms)
{
    EXPECT_EQ(ErrorReport(OrvexError(53, "File not found")), "53 File not found");
    // An exception that is not an OrvexError is reported under number 440 with its what() text.
    EXPECT_EQ(ErrorReport(std::runtime_error("boom")), "440 boom");
}
