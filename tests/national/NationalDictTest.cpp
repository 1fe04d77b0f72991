// The built-in national dictionary: items and events, the code tables of both editions, the
// not-supported marks, the failure report, and a save/load round trip of "sorvo_dd.ini" with its
// Swedish texts as Windows-1252 bytes.
#include <QFile>
#include <gtest/gtest.h>
#include <map>

#include "tests/common/CommonFixture.h"
#include "tests/support/DictDump.h"
#include "national/NationalDataDict.h"
#include "national/NationalNumbers.h"
#include "common/UiServices.h"
#include "common/modCommon.h"
#include "common/modUtils.h"

namespace {

class NationalDictTest : public CommonFixture {
protected:
    // Opening the program log write-only creates it empty, so a test's failure report reaches it
    // and ExpectFailureReport finds only text written during this test.
    void SetUp() override
    {
        CommonFixture::SetUp();
        // The program log is written only when it exists.
        QFile log(modUtils::ProgramLogPath());
        ASSERT_TRUE(log.open(QIODevice::WriteOnly));
        // A fresh empty shared dictionary for the overloads that take no dictionary argument, so
        // no test sees marks or items left by another.
        modCommon::NationalDataDict = std::make_shared<clsAdisDataDict>();
    }
    void TearDown() override
    {
        // Dropping the shared object here keeps a dictionary from outliving its test.
        modCommon::NationalDataDict.reset();
        CommonFixture::TearDown();
    }
    // The one critical box of a caught failure, and the same text in the program log.
    void ExpectFailureReport(const QString &report)
    {
        // The assertion stops before boxes[0] is read, and it also fails when one failure was
        // reported twice.
        ASSERT_EQ(ui->boxes.size(), 1u);
        EXPECT_EQ(ui->boxes[0].text, report);
        EXPECT_EQ(ui->boxes[0].icon, MsgIcon::Critical);
        EXPECT_EQ(ui->boxes[0].buttons, MsgButtons::OK);
        EXPECT_EQ(ui->boxes[0].title, QStringLiteral("Orvex Deru DO"));
        // Only containment is checked: the report's UTF-8 bytes must appear somewhere in the raw
        // log.
        EXPECT_TRUE(Read(modUtils::ProgramLogPath()).contains(report.toUtf8()));
    }
};

using Tables = std::vector<std::pair<QString, int>>;  // key and row count, in list order

// Tables are read in iteration order, so comparing the result with kNewer or kOlder checks order,
// keys and row counts at once.
Tables TablesOf(const clsAdisDataDict &dict)
{
    Tables tables;
    for (const auto &table : *dict.CodeSets())
        tables.emplace_back(table->CollectionKey, table->Count());
    return tables;
}

// The newer edition splits 050185 into three tables (-6, -7, -8): nine tables holding
// 7+50+22+4+1+20+14+5+7 = 130 rows.
const Tables kNewer{{"050052", 7},  {"050082", 50}, {"050185-6", 22}, {"050185-7", 4}, {"050185-8", 1},
                    {"050186", 20}, {"050305", 14}, {"050308", 5},    {"050322", 7}};
// The older edition has seven tables holding 6+33+31+31+4+5+5 = 115 rows, the total checked again
// in RowsCarryCodeShortAndLongText.
const Tables kOlder{{"050052", 6}, {"050082", 33}, {"050185", 31}, {"050186", 31},
                    {"050305", 4}, {"050308", 5},  {"050322", 5}};

TEST_F(NationalDictTest, ItemsAndEventsAreTheSameForEveryEdition)
{
    // The empty string is included so items and events are shown not to depend on any edition code
    // at all.
    for (const char *version : {"SORVO22 ", "SORVO19 ", ""}) {
        SCOPED_TRACE(version);
        clsAdisDataDict dict;
        ASSERT_TRUE(modNational::BuildNationalDataDict(dict, QString::fromLatin1(version)));
        // The built version keeps four trailing spaces; Save and Load turn it into "2000".
        EXPECT_EQ(dict.Version(), QStringLiteral("2000    "));
        EXPECT_TRUE(dict.NationalVersion().isEmpty());
        EXPECT_EQ(dict.ManufacturerVersion(), QString::fromLatin1(version));
        EXPECT_EQ(dict.Items()->Count(), 106);
        std::map<int, int> perType;
        int withResolution = 0;
        for (const auto &item : *dict.Items()) {
            ++perType[item->DataType()];
            withResolution += item->Resolution() > 0;
        }
        // 64+21+4+17 = 106, so every item falls into one of these four data types.
        EXPECT_EQ(perType, (std::map<int, int>{{0, 64}, {1, 21}, {2, 4}, {3, 17}}));
        EXPECT_EQ(withResolution, 18);
        EXPECT_EQ(dict.Events()->Count(), 21);
        EXPECT_EQ(EventItemCount(dict), 171);
        // A fresh build carries no marks; marks are only added by AddNationalNotSupportedItems.
        EXPECT_EQ(dict.NotSupportedList()->Count(), 0);

        // Four items belong to no event.
        for (const char *dd : {"351402", "351449", "50172", "50303"})
            for (const auto &event : *dict.Events())
                EXPECT_FALSE(event->Items()->Exists(dd)) << dd << " in " << event->CollectionKey.toStdString();
    }

    clsAdisDataDict dict;
    ASSERT_TRUE(modNational::BuildNationalDataDict(dict, QStringLiteral("SORVO22 ")));
    const auto first = *dict.Events()->begin();
    EXPECT_EQ(first->CollectionKey, QStringLiteral("055021"));
    // An event may have items but no key items: 055503 has 22 items and none of them are keys.
    const auto noKeys = dict.Events()->Item("055503");
    ASSERT_TRUE(noKeys);
    EXPECT_EQ(noKeys->KeyItems()->Count(), 0);
    EXPECT_EQ(noKeys->Items()->Count(), 22);
    const auto event = dict.Events()->Item("055043");
    QStringList keys;
    for (const auto &key : *event->KeyItems())
        keys << key->CollectionKey;
    EXPECT_EQ(keys, (QStringList{"900080", "900054", "900078"}));
    EXPECT_EQ(DumpItem(*event->Items()->Item("900042")), QStringLiteral("900042 900042 0 3 1"));
    EXPECT_EQ(DumpItem(*dict.Items()->Item("50533")), QStringLiteral("50533 50533 0 9 2"));
    EXPECT_EQ(DumpItem(*dict.Items()->Item("900078")), QStringLiteral("900078 900078 2 6 0"));
}

TEST_F(NationalDictTest, TheEditionCodeSelectsTheCodeTables)
{
    // "SORVO22 " and "SORVO20 " pick the newer tables, while "", "SORVO2" and "DD20071" pick the
    // older ones; lower-case "sorvo19 " also gets the newer tables, so the older edition code is
    // matched case-sensitively.
    const std::pair<const char *, const Tables *> cases[] = {
        {"SORVO22 ", &kNewer}, {"SORVO19 ", &kOlder}, {"SORVO20 ", &kNewer}, {"", &kOlder},
        {"SORVO2", &kOlder},   {"DD20071", &kOlder},  {"sorvo19 ", &kNewer},
    };
    for (const auto &[version, tables] : cases) {
        SCOPED_TRACE(version);
        clsAdisDataDict dict;
        ASSERT_TRUE(modNational::BuildNationalDataDict(dict, QString::fromLatin1(version)));
        EXPECT_EQ(TablesOf(dict), *tables);
        // The pointer comparison tells which table was expected, so IsOlderEdition must agree with
        // the tables each build chose.
        EXPECT_EQ(modNational::IsOlderEdition(QString::fromLatin1(version)), tables == &kOlder);
    }
}

TEST_F(NationalDictTest, RowsCarryCodeShortAndLongText)
{
    clsAdisDataDict newer;
    ASSERT_TRUE(modNational::BuildNationalDataDict(newer, QStringLiteral("SORVO22 ")));
    const auto breed = newer.CodeSets()->Item("050082");
    // Rows are keyed by the code without leading zeros ("1"), while the short text is padded to
    // two digits ("01").
    const auto srb = breed->Item("1");
    ASSERT_TRUE(srb);
    EXPECT_EQ(srb->Code(), 1);
    EXPECT_EQ(srb->ShortText(), QStringLiteral("01"));
    EXPECT_EQ(srb->LongText(), QStringLiteral("01 SRB"));
    EXPECT_EQ(breed->Item("52")->LongText(), QString::fromUtf8("52 Dølafe"));

    QList<int> codes;
    for (const auto &row : *newer.CodeSets()->Item("050052"))
        codes << row->Code();
    // Rows keep the order in which they were added rather than sorting by code: 11 to 15 come
    // first, then 8 and 9.
    EXPECT_EQ(codes, (QList<int>{11, 12, 13, 14, 15, 8, 9}));
    const auto kastning = newer.CodeSets()->Item("050052")->Item("8");
    // In this table the short text is not padded: code 8 gives "8", not "08".
    EXPECT_EQ(kastning->ShortText(), QStringLiteral("8"));
    EXPECT_EQ(kastning->LongText(), QStringLiteral("8 Kastning (<215 dagar)"));

    // The newer culling reasons are group 6 without sale for life (01) and slaughter (32).
    const auto reasons = newer.CodeSets()->Item("050186");
    EXPECT_FALSE(reasons->Exists("1"));
    EXPECT_FALSE(reasons->Exists("32"));
    EXPECT_EQ((*reasons->begin())->LongText(), QStringLiteral("02 Nedsatt fruktsamhet"));
    // The row reached through Count() is expected to be code 50.
    EXPECT_EQ(reasons->Item(reasons->Count())->LongText(), QString::fromUtf8("50 Övrig utgångsorsak"));

    clsAdisDataDict older;
    ASSERT_TRUE(modNational::BuildNationalDataDict(older, QStringLiteral("SORVO19 ")));
    int rows = 0;
    for (const auto &table : *older.CodeSets())
        rows += table->Count();
    // This equals the 115 rows listed in kOlder.
    EXPECT_EQ(rows, 115);
    EXPECT_EQ(older.CodeSets()->Item("050185")->Item("68")->LongText(),
              QString::fromUtf8("68 Handjur avlivning/självdöd ej destruerad"));
}

TEST_F(NationalDictTest, NotSupportedMarksAndTheirFailureReport)
{
    // The overload without a dictionary builds into the shared object created in SetUp.
    ASSERT_TRUE(modNational::BuildNationalDataDict(QStringLiteral("SORVO22 ")));
    EXPECT_EQ(modCommon::NationalDataDict->Items()->Count(), 106);
    ASSERT_TRUE(modNational::AddNationalNotSupportedItems());
    const clsAdisDataDict &dict = *modCommon::NationalDataDict;
    EXPECT_EQ(dict.NotSupportedList()->Count(), 38);
    for (int32_t dd : {50082, 900073, 50172, 50542})
        EXPECT_TRUE(dict.NotSupported(dd)) << dd;
    // Items of the dictionary and NationalDD::Identity must stay unmarked after the 38 marks are
    // added.
    for (int32_t dd : {50520, 50504, 50505, 50508, NationalDD::Identity})
        EXPECT_FALSE(dict.NotSupported(dd)) << dd;
    EXPECT_TRUE(ui->boxes.empty());

    // A second run meets its first number already marked: reported and false, the marks stay.
    EXPECT_FALSE(modNational::AddNationalNotSupportedItems());
    ASSERT_EQ(ui->boxes.size(), 1u);
    // Both duplicate cases in this file report under the number 457.
    EXPECT_TRUE(ui->boxes[0].text.startsWith(QStringLiteral("457 ")));
    ExpectFailureReport(ui->boxes[0].text);
    EXPECT_EQ(dict.NotSupportedList()->Count(), 38);

    // A dictionary loaded from a file of its own still gets all 38 marks.
    modCommon::NationalDataDict = std::make_shared<clsAdisDataDict>();
    // The object holds no items at all, yet all marks are still added, so marking does not need
    // the items to be present.
    EXPECT_TRUE(modNational::AddNationalNotSupportedItems());
    EXPECT_EQ(modCommon::NationalDataDict->NotSupportedList()->Count(), 38);
}

TEST_F(NationalDictTest, ABuildThatFailsIsReportedAndKeepsWhatItAdded)
{
    clsAdisDataDict dict;
    ASSERT_TRUE(modNational::BuildNationalDataDict(dict, QStringLiteral("SORVO22 ")));
    EXPECT_TRUE(ui->boxes.empty());
    // Built twice on one object: the first code table key is held already.
    EXPECT_FALSE(modNational::BuildNationalDataDict(dict, QStringLiteral("SORVO22 ")));
    ASSERT_EQ(ui->boxes.size(), 1u);
    EXPECT_TRUE(ui->boxes[0].text.startsWith(QStringLiteral("457 ")));
    ExpectFailureReport(ui->boxes[0].text);
    // Item and table counts still match a single build after the failed second build.
    EXPECT_EQ(dict.Items()->Count(), 106);
    EXPECT_EQ(dict.CodeSets()->Count(), 9);
}

TEST_F(NationalDictTest, WithoutTheSharedObjectBothProceduresReportAndFail)
{
    // With a null shared pointer, both procedures must report "424 Object required" and return
    // false rather than dereference it.
    modCommon::NationalDataDict.reset();
    EXPECT_FALSE(modNational::BuildNationalDataDict(QStringLiteral("SORVO22 ")));
    ExpectFailureReport(QStringLiteral("424 Object required"));
    // Clearing the boxes lets the second ExpectFailureReport demand exactly one box again.
    ui->boxes.clear();
    EXPECT_FALSE(modNational::AddNationalNotSupportedItems());
    ExpectFailureReport(QStringLiteral("424 Object required"));
}

TEST_F(NationalDictTest, SaveAndLoadRoundTripWithWindows1252Texts)
{
    const QString path = dir.filePath(QStringLiteral("sorvo_dd.ini"));
    for (const char *version : {"SORVO22 ", "SORVO19 "}) {
        SCOPED_TRACE(version);
        clsAdisDataDict built;
        ASSERT_TRUE(modNational::BuildNationalDataDict(built, QString::fromLatin1(version)));
        // The built dictionary has no marks, so any mark seen after Load would have come from the
        // loaded object itself.
        ASSERT_TRUE(built.NotSupportedList()->Count() == 0);
        built.Save(path);

        const QByteArray bytes = Read(path);
        // Either the trimmed or the padded version may be written, but the line must end in CR LF.
        EXPECT_TRUE(bytes.contains("Version=2000\r\n") || bytes.contains("Version=2000    \r\n"));
        // The byte E4 is "ä" in Windows-1252, so "Fjällko" must be stored as a single byte per
        // letter.
        EXPECT_TRUE(bytes.contains("41 Fj\xE4llko")) << "Swedish letters as Windows-1252 bytes";
        // C3 A4 is the UTF-8 encoding of "ä"; finding it would mean the text was written as UTF-8.
        EXPECT_FALSE(bytes.contains("Fj\xC3\xA4llko")) << "no UTF-8 on disk";

        // Loading a dictionary empties its marks and trims the versions.
        clsAdisDataDict loaded;
        // The mark is set only so Load has a mark to drop.
        loaded.AddNotSupportedItem(50082);
        ASSERT_TRUE(loaded.Load(path));
        EXPECT_EQ(loaded.Version(), QStringLiteral("2000"));
        EXPECT_EQ(loaded.ManufacturerVersion(), QString::fromLatin1(version).trimmed());
        // Copying the trimmed versions into built makes the dump comparison test everything except
        // the trimming, which is checked just above.
        built.SetVersion(loaded.Version());
        built.SetManufacturerVersion(loaded.ManufacturerVersion());
        EXPECT_EQ(DumpDict(loaded), DumpDict(built));
    }
    // The newer edition's Norwegian letter too.
    clsAdisDataDict newer;
    ASSERT_TRUE(modNational::BuildNationalDataDict(newer, QStringLiteral("SORVO22 ")));
    newer.Save(path);
    // The byte F8 is "ø" in Windows-1252, from the newer breed row 52 "Dølafe".
    EXPECT_TRUE(Read(path).contains("52 D\xF8lafe"));
}

}  // namespace
