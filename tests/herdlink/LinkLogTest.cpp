// The herd data request and the two link-log layouts, compared byte for byte with fixtures.
#include "tests/herdlink/LinkTestSupport.h"
#include "herdlink/HerdNumbers.h"
#include "adis/clsAdisDataFile.h"

using namespace modTarvoCom;

namespace {

const QString DataDir = QStringLiteral(ORVEX_TEST_DATA_DIR) + QLatin1Char('/');

// A box double that can change the world while the box is open, like a user would.
class InteractiveUi : public RecordingUiServices {
public:
    MsgResult MessageBox(const QString &text, MsgButtons buttons, MsgIcon icon, const QString &title) override
    {
        if (onBox)
            onBox();
        return RecordingUiServices::MessageBox(text, buttons, icon, title);
    }
    std::function<void()> onBox;
};

class LinkLogTest : public LinkTest {
protected:
    void SetUp() override
    {
        LinkTest::SetUp();

        // A small herd dictionary: the animal list keyed by the animal number, with one text item.
        auto dict = std::make_shared<clsAdisDataDict>();
        dict->SetVersion("2000");
        dict->SetManufacturerVersion("DD20071");
        dict->AddItem(HerdDD::AnimalNo, 0, 8, 0);
        dict->AddItem(HerdDD::EmptyNumber, 3, 10, 0);
        dict->AddEventKeyDDNo(HerdEvent::AnimalList, {HerdDD::AnimalNo});
        dict->AddEventDDNo(HerdEvent::AnimalList, HerdDD::AnimalNo);
        dict->AddEventDDNo(HerdEvent::AnimalList, HerdDD::EmptyNumber);
        modCommon::HerdDataDict = dict;
        modCommon::HerdAnswerFile = std::make_shared<clsAdisDataFile>();
        modCommon::LogTexts.clear();

        const auto event = dict->Events()->Item("000001");
        requests = std::make_shared<clsAdisEvents>();
        requests->AddItem(HerdEvent::AnimalList, event->KeyItems(), 0, event->Items());
    }

    void TearDown() override
    {
        modCommon::HerdDataDict.reset();
        modCommon::HerdAnswerFile.reset();
        modCommon::LogTexts.clear();
        LinkTest::TearDown();
    }

    // A fixture with the program folder put in for "{APP}" and the title's moment for "{DATE}".
    QByteArray Expected(const char *name) const
    {
        QByteArray bytes;
        EXPECT_TRUE(TextFile::ReadBytes(DataDir + name, bytes)) << name;
        return WithGeneralDate(bytes.replace("{APP}", TextFile::EncodeWindows1252(app)));
    }

    std::shared_ptr<clsAdisEvents> requests;
};

TEST_F(LinkLogTest, HerdRequestReadsTheAnswerAndLogsOnlyErrors)
{
    struct Case {
        const char *name;
        QByteArray script;
        bool result;
        QStringList logTexts;
        const char *linkLog;  // fixture of "~link.log"; none: no link log
    };
    const Case cases[] = {
        {"warnings and notes only",
         "answer=" + (DataDir + "herd-answer-warnings.dat").toLocal8Bit(),
         true,
         {"Warning in line:     4 Unknown DD-number <300099>",
          "   Note in line:     6 Key item is not unique, line skipped."},
         nullptr},
        {"an error line",
         "answer=" + (DataDir + "herd-answer-error.dat").toLocal8Bit(),
         false,
         {"  Error in line:     6 String length in D- and V-lines don't match."},
         "link-log-error.txt"},
        {"no answer written", "", false, {}, nullptr},
        {"failed run", "exit=2", false, {}, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Script(iso, c.script);
        // Left by an earlier function: gone whatever the outcome.
        ASSERT_TRUE(TextFile::WriteBytesAtomic(GetLinkLogFilePath(), "earlier link log"));
        modCommon::LogTexts = QStringList{"message of an earlier answer"};
        modCommon::HerdAnswerFile->SetFilePath("earlier answer");

        EXPECT_EQ(RequestHerdData(requests, false), c.result);
        EXPECT_EQ(modCommon::LogTexts, c.logTexts);
        if (c.linkLog)
            EXPECT_EQ(ReadAll(GetLinkLogFilePath()), Expected(c.linkLog));
        else
            EXPECT_FALSE(QFile::exists(GetLinkLogFilePath()));
        if (c.script.isEmpty() || c.script.startsWith("exit")) {
            EXPECT_EQ(modCommon::HerdAnswerFile->FilePath(), "earlier answer");  // not read again
        }
    }

    // The request went to the application as "~isoin.dat" in the herd dictionary.
    const QByteArray request = ReadAll(GetIsoInFilePath());
    EXPECT_TRUE(request.startsWith("DH990001")) << request.constData();
    EXPECT_TRUE(request.contains("\r\nRN000001")) << request.constData();
    EXPECT_EQ(Runs(iso).last(), "-f " + app + "~isoin.dat -o " + app + "~isoout.dat -l " + app + "~iso.log");
}

TEST_F(LinkLogTest, MessageLayoutShowsTheAnswersHeaderOnlyWhenReadFromAFile)
{
    // A header without sender, computer type and sender version leaves out the sender line;
    // messages are written unchanged, in Windows-1252.
    const QString answer = app + "herd-answer-no-sender.dat";
    ASSERT_TRUE(QFile::copy(DataDir + "herd-answer-no-sender.dat", answer));
    clsAdisDataFile read;
    ASSERT_TRUE(read.Read(answer, nullptr, modCommon::HerdDataDict, requests, {.checkEventNo = false}));
    const QStringList messages{"Warning in line:    12 Unknown DD-number <300099>",
                               QString::fromUtf8("Zuchtbetrieb Müller: no error here")};
    EXPECT_TRUE(WriteLinkLog(app + "answer.log", read, messages));
    EXPECT_EQ(ReadAll(app + "answer.log"), Expected("link-log-no-sender.txt"));

    // Never read from a file, no messages: title, empty line, closing line; an old file is replaced.
    clsAdisDataFile built;
    EXPECT_TRUE(WriteLinkLog(app + "answer.log", built, {}));
    EXPECT_EQ(ReadAll(app + "answer.log"), Expected("link-log-unread.txt"));
}

TEST_F(LinkLogTest, IdCheckLayoutListsTheFailedIdentities)
{
    const QList<QVariantList> invalid{{17, "SE 123456-7890"}, {18, QVariant()}};
    const QList<QVariantList> duplicates{{21, "SE 555"}, {22, "SE 555"}};

    EXPECT_TRUE(WriteIdCheckLog(invalid, duplicates));
    EXPECT_EQ(ReadAll(GetLinkLogFilePath()), Expected("id-check-both.txt"));

    EXPECT_TRUE(WriteIdCheckLog({}, duplicates));
    EXPECT_EQ(ReadAll(GetLinkLogFilePath()), Expected("id-check-duplicates.txt"));

    // Nothing to report: no file is written and the earlier one stays.
    EXPECT_FALSE(WriteIdCheckLog({}, {}));
    EXPECT_EQ(ReadAll(GetLinkLogFilePath()), Expected("id-check-duplicates.txt"));

    // Only invalid entries without identity: the heading alone.
    EXPECT_TRUE(WriteIdCheckLog({{18, QVariant()}}, {}));
    EXPECT_EQ(ReadAll(GetLinkLogFilePath()),
              Expected("id-check-both.txt").left(Expected("id-check-both.txt").indexOf("Cow 17")));
}

TEST_F(LinkLogTest, UnwritableLinkLogIsOfferedForRetryAndKeptOnCancel)
{
    // A folder in the file's place cannot be replaced by a file, not even by an administrator.
    auto interactiveUi = std::make_shared<InteractiveUi>();
    SetUi(interactiveUi);
    const QString path = GetLinkLogFilePath();
    ASSERT_TRUE(QDir().mkpath(path));
    clsAdisDataFile built;

    interactiveUi->answers = {MsgResult::Cancel};
    EXPECT_FALSE(WriteLinkLog(path, built, {}));
    ASSERT_EQ(interactiveUi->boxes.size(), 1u);
    EXPECT_EQ(interactiveUi->boxes[0].text, "Folder, not a file:\r" + path);
    EXPECT_EQ(interactiveUi->boxes[0].buttons, MsgButtons::RetryCancel);
    EXPECT_EQ(interactiveUi->boxes[0].icon, MsgIcon::Critical);
    EXPECT_EQ(interactiveUi->boxes[0].title, "Error");
    EXPECT_TRUE(QFileInfo(path).isDir());

    // The user clears the way while the box is open, then retries.
    interactiveUi->boxes.clear();
    interactiveUi->answers = {MsgResult::Retry};
    interactiveUi->onBox = [&] { QDir(path).removeRecursively(); };
    EXPECT_TRUE(WriteLinkLog(path, built, {}));
    EXPECT_EQ(interactiveUi->boxes.size(), 1u);
    EXPECT_EQ(ReadAll(path), Expected("link-log-unread.txt"));
}

}  // namespace
