// The run of the ISO application: command line, working files, outcome and its report.
#include "tests/herdlink/LinkTestSupport.h"

using namespace modTarvoCom;

namespace {

class IsoRunnerTest : public LinkTest {};

TEST_F(IsoRunnerTest, DefaultExchangeRunsWithTheWorkingFilesAndDeletesAStaleAnswer)
{
    // Writes an old answer first, so the first run can show that ExecuteIsoApp deletes the default
    // out file before it starts the program.
    ASSERT_TRUE(TextFile::WriteBytesAtomic(app + "~isoout.dat", "stale answer"));
    const QString options = " -f " + app + "~isoin.dat -o " + app + "~isoout.dat -l " + app + "~iso.log";

    // The child writes nothing: the stale answer must not pass for its answer.
    EXPECT_FALSE(ExecuteIsoApp(false, "", "", "", ""));
    // The script is empty, so the program writes nothing. The file being gone shows that the old
    // answer was removed rather than kept as this run's answer.
    EXPECT_FALSE(QFile::exists(app + "~isoout.dat"));
    EXPECT_EQ(Runs(iso), QStringList{options.mid(1)});
    // Exit code 0 is logged, yet the call returns false: a missing answer counts as failure even
    // after a clean exit.
    EXPECT_EQ(ProgramLogTexts(), (QStringList{"ExecuteIsoApp", "Execute: " + iso + options, "Result: 0"}));
    // A clean exit with no answer raises no message box. Boxes come only from the failed runs in
    // the next test.
    EXPECT_TRUE(ui->boxes.empty());

    // The same exchange with an answer succeeds.
    const QString canned = dir.filePath("canned.dat");
    ASSERT_TRUE(TextFile::WriteBytesAtomic(canned, "answer"));
    Script(iso, "answer=" + canned.toLocal8Bit() + "\n");
    EXPECT_TRUE(ExecuteIsoApp(false));
    EXPECT_EQ(ReadAll(app + "~isoout.dat"), "answer");
}

TEST_F(IsoRunnerTest, SecondExchangeKeepsItsOwnOutFileAndNamesTheDatabase)
{
    // A stale second answer is not deleted beforehand, and the first one does not count.
    ASSERT_TRUE(TextFile::WriteBytesAtomic(app + "~~isoout.dat", "earlier"));
    // Only the first exchange's out file holds this. The second call reads "~~isoout.dat", so
    // "first" cannot make it succeed.
    ASSERT_TRUE(TextFile::WriteBytesAtomic(app + "~isoout.dat", "first"));
    // Succeeds although the script writes nothing: the second exchange does not delete its out
    // file beforehand, so the old file is taken as the answer.
    EXPECT_TRUE(ExecuteIsoApp(false, GetSecondIsoInFilePath(), GetSecondIsoOutFilePath(), app + "~~iso.log", "TESSAB"));
    EXPECT_EQ(ReadAll(app + "~~isoout.dat"), "earlier");
    EXPECT_EQ(ReadAll(app + "~isoout.dat"), "first");
    // The database name is passed last as "-d", after the second exchange's three working files.
    EXPECT_EQ(Runs(iso),
              QStringList{"-f " + app + "~~isoin.dat -o " + app + "~~isoout.dat -l " + app + "~~iso.log -d TESSAB"});

    QFile::remove(app + "~~isoout.dat");
    // The same call fails once the old answer is gone, which shows that the success above rested
    // only on that file existing.
    EXPECT_FALSE(
        ExecuteIsoApp(false, GetSecondIsoInFilePath(), GetSecondIsoOutFilePath(), app + "~~iso.log", "TESSAB"));
}

TEST_F(IsoRunnerTest, FailedRunIsLoggedAndShownOnlyWhileTheMainWindowIsVisible)
{
    // A path in the blank-named folder that is never created, so the program cannot start.
    const QString missing = isoDir + "/not there";
    struct Case {
        const char *name;
        QString program;  // registry value; empty: no value at all
        QByteArray script;
        int exitCode;
    };
    // The last two cases expect -1 as the logged result, because no program is started at all.
    const Case cases[] = {
        {"exit code 2", iso, "exit=2\n", 2},
        {"program missing", missing, "", -1},
        {"no registry value", QString(), "", -1},
    };
    // Each failure is run once with the main window shown and once without, to split logging from
    // user messages.
    for (const Case &c : cases) {
        for (const bool visible : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (visible ? ", window visible" : ", headless"));
            // Clears the boxes recorded by the previous round so that the size checks count this
            // round only.
            ui->boxes.clear();
            ui->mainWindowVisible = visible;
            Script(iso, c.script);
            // With the value deleted the program path is empty, so the expected log line becomes
            // "Execute:  -f ..." with two blanks.
            if (c.program.isEmpty())
                Registry().DeleteValue(RegRoot::LocalMachine, IsoRegistryKey, IsoApplicationValue);
            else
                SetIsoApplication(c.program);
            // Truncates rather than removes, because the program log is written only while it
            // exists. Indices 0 to 3 then belong to this run.
            ASSERT_TRUE(QFile::resize(programLog, 0));
            // An answer written anyway is not examined after a failed run.
            ASSERT_TRUE(TextFile::WriteBytesAtomic(app + "answer.dat", "answer"));

            // The answer file exists, yet the call still returns false: a failed run does not look
            // at its answer.
            EXPECT_FALSE(ExecuteIsoApp(false, "", app + "answer.dat", "", ""));

            const QString code = QString::number(c.exitCode);
            const QStringList log = ProgramLogTexts();
            ASSERT_EQ(log.size(), 4);
            EXPECT_EQ(log[1], "Execute: " + c.program + " -f " + app + "~isoin.dat -o " + app + "answer.dat -l " + app
                                  + "~iso.log");
            EXPECT_EQ(log[2], "Result: " + code);
            EXPECT_EQ(log[3], "Error executing ISO application!");
            if (visible) {
                ASSERT_EQ(ui->boxes.size(), 1u);
                // For the exit-2 case this reads "Error running ISO application!\r\n\r\n\"<iso>\"
                // (2)", with the path quoted and the code in brackets.
                EXPECT_EQ(ui->boxes[0].text,
                          "Error running ISO application!\r\n\r\n\"" + c.program + "\" (" + code + ")");
                EXPECT_EQ(ui->boxes[0].icon, MsgIcon::Critical);
                EXPECT_EQ(ui->boxes[0].buttons, MsgButtons::OK);
                EXPECT_EQ(ui->boxes[0].title, "Error");
            } else {
                EXPECT_TRUE(ui->boxes.empty());
            }
        }
    }
}

TEST_F(IsoRunnerTest, QuotedRegistryValueIsTheProgramFollowedByItsOwnArguments)
{
    // The stand-in sits in a folder whose name holds blanks, as under "Program Files".
    const QString options = "-f " + app + "~isoin.dat -o " + app + "~isoout.dat -l " + app + "~iso.log";
    // The registry value's own arguments come before the link's options. The quotes around "two
    // words" are consumed, and the recorded line joins the arguments with blanks. Leading blanks
    // are skipped, and text right after the closing quote still becomes an argument.
    const std::pair<QString, QString> cases[] = {
        {"\"" + iso + "\"", options},
        {"\"" + iso + "\" --batch \"two words\"", "--batch two words " + options},
        {"  \"" + iso + "\"--batch", "--batch " + options},
        {iso, options},  // unquoted: the whole value is one program path
    };
    for (const auto &[value, expected] : cases) {
        SCOPED_TRACE(value.toStdString());
        // Deletes the argument record so that Runs sees only this round's run.
        QFile::remove(iso + ".args");
        SetIsoApplication(value);
        ASSERT_TRUE(QFile::resize(programLog, 0));
        // The result is ignored; only the command line and the log matter here.
        ExecuteIsoApp(false);
        EXPECT_EQ(Runs(iso), QStringList{expected});
        EXPECT_EQ(ProgramLogTexts().value(2), "Result: 0");
        // The log shows the registry value verbatim, quotes included, not the split command line.
        EXPECT_EQ(ProgramLogTexts().value(1), "Execute: " + value + " " + options);
    }
}

TEST_F(IsoRunnerTest, RemoteConnectionStartsTheRemoteRunnerWithTheSameOptions)
{
    // The remote program lives in the program folder. app ends with a native separator, hence the
    // separator added before comparing.
    const QString remote = GetIsoApplicationPath(true);
    EXPECT_EQ(QDir::toNativeSeparators(QFileInfo(remote).absolutePath()) + QDir::separator(), app);
    EXPECT_TRUE(QFileInfo(remote).fileName().startsWith("OrvexIsoRemote"));
    ASSERT_TRUE(QFile::copy(StandInProgram(), remote));
    // Points the normal setting at a missing program, so that only the remote copy could record a
    // run.
    SetIsoApplication(isoDir + "/not there");

    EXPECT_FALSE(ExecuteIsoApp(true));
    EXPECT_EQ(Runs(remote), QStringList{"-f " + app + "~isoin.dat -o " + app + "~isoout.dat -l " + app + "~iso.log"});
    EXPECT_TRUE(Runs(iso).isEmpty());
    // The remote run leaves the registry setting untouched.
    EXPECT_EQ(GetIsoApplicationPath(false), isoDir + "/not there");
}

TEST(IsoHerdNumber, IsPaddedAroundTheFirstHyphen)
{
    // The part before the first hyphen becomes two characters, padded or cut, and the rest becomes
    // six. For example, 5-1234 gives 05+001234, and 123-4567890 gives 12+456789. Without a hyphen,
    // or when empty, the text is returned as it is.
    const std::pair<const char *, const char *> cases[] = {
        {"5-1234", "05001234"}, {"123-4567890", "12456789"}, {"1-2-3", "010002-3"}, {"54321", "54321"}, {"", ""},
    };
    // LinkSettings is shared global state, so it is saved here and restored after the loop.
    const DeruDottings saved = modCommon::LinkSettings;
    for (const auto &[herdNo, expected] : cases) {
        modCommon::LinkSettings.HerdNo = herdNo;
        EXPECT_EQ(GetIsoHerdNumber(), expected) << herdNo;
    }
    modCommon::LinkSettings = saved;
}

TEST(AnswerLinkLogPath, ChangesOnlyTheFileNamesExtension)
{
    // Only the file name's extension becomes ".log". A ".dat" in a folder name stays, and a name
    // without an extension gets ".log" appended.
    const std::pair<const char *, const char *> cases[] = {
        {"/srv/orvex/~isoout.dat", "/srv/orvex/~isoout.log"},
        {"/srv/export.dat/~~isoout.dat", "/srv/export.dat/~~isoout.log"},
        {"C:\\Orvex.dat\\~isoout.dat", "C:\\Orvex.dat\\~isoout.log"},
        {"/srv/a.dat.d/answer", "/srv/a.dat.d/answer.log"},
    };
    for (const auto &[answer, log] : cases)
        EXPECT_EQ(GetAnswerLinkLogPath(answer), log) << answer;
}

}  // namespace
