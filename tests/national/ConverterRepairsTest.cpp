// The repairs of the ISO application's answer and the answer events built from herd data, on
// small fixture answers: twin calves, a dead calf, culling in both editions with the carried
// reason, pregnancy examinations, and herd answers that lack values or the animal list.
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "national/AnswerRepairs.h"
#include "tests/national/ConverterTestSupport.h"
#include "national/HerdEvents.h"
#include "national/NationalNumbers.h"

using namespace convertertest;
using namespace modNational;

namespace {

const QString Dam1 = QStringLiteral("SE0001000000001 ");
const QString Dam2 = QStringLiteral("SE0001000000002 ");
const QString Dam3 = QStringLiteral("SE0001000000003 ");
const QString Calf1 = QStringLiteral("SE0001000000201 ");
const QString Calf2 = QStringLiteral("SE0001000000202 ");
const QString Unknown = QStringLiteral("SE0001000000777 ");

struct Expect {
    QString key;
    int32_t ddNo;
    const char *value;
};

void ExpectValues(const clsAdisDataFile &file, int32_t eventNo, const std::vector<Expect> &cases)
{
    for (const auto &c : cases)
        EXPECT_EQ(ValueText(file, eventNo, c.key, c.ddNo), QString::fromUtf8(c.value))
            << eventNo << " " << qPrintable(c.key) << " DD " << c.ddNo;
}

class RepairsTest : public ::testing::Test {
protected:
    std::shared_ptr<clsAdisDataDict> national = NationalDict();
    std::shared_ptr<clsAdisDataFile> herd = ReadHerd("herd-answer.dat");
};

}  // namespace

TEST_F(RepairsTest, AnimalLinesGetCalvingCountAndCalfUseFromTheHerd)
{
    auto answer = ReadNational("national-answer.dat", national);
    RepairNationalAnswer(*answer, *herd);
    ExpectValues(*answer, NationalEvent::AnimalBirth,
                 {
                     // the herd's calving count replaces the answer's; the first calf of its dam
                     {Calf1, NationalDD::CalvingCount, "7"},
                     {Calf1, NationalDD::CalfUse, "1"},
                     // the second calf of its dam: the dam's second calf use
                     {Calf2, NationalDD::CalvingCount, "0"},
                     {Calf2, NationalDD::CalfUse, "3"},
                     // an animal the herd does not hold: empty becomes null
                     {Unknown, NationalDD::CalvingCount, "Null"},
                     {Unknown, NationalDD::CalfUse, "Null"},
                 });
}

TEST_F(RepairsTest, TwinCalvingGetsSecondCalfLineBehindTheFirst)
{
    auto answer = ReadNational("national-answer.dat", national);
    RepairNationalAnswer(*answer, *herd);

    // Two dams with twins: each second calf stands right behind its own first calf.
    EXPECT_EQ(LineKeys(*answer, NationalEvent::Calving),
              QStringList({Dam1 + "#3", Dam1 + "#3#calf2", Dam1 + "#2", Dam2 + "#2", Dam3 + "#1", Dam3 + "#1#calf2"}));
    ExpectValues(*answer, NationalEvent::Calving,
                 {
                     // the first calf completed from the dam
                     {Dam1 + "#3", NationalDD::CalfNo, "201"},
                     {Dam1 + "#3", NationalDD::CalvingEase, "1"},
                     {Dam1 + "#3", NationalDD::CalfUse, "1"},
                     {Dam1 + "#3", NationalDD::CalvingCountOfCalving, "3"},
                     // the second calf: number, sex, calving ease and use of the dam's second calf
                     {Dam1 + "#3#calf2", NationalDD::CalfNo, "202"},
                     {Dam1 + "#3#calf2", NationalDD::CalfSex, "F"},
                     {Dam1 + "#3#calf2", NationalDD::CalvingEase, "2"},
                     {Dam1 + "#3#calf2", NationalDD::CalfUse, "3"},
                     {Dam1 + "#3#calf2", NationalDD::CalvingCountOfCalving, "3"},
                     {Dam1 + "#3#calf2", NationalDD::Lactation, "3"},
                     {Dam1 + "#3#calf2", NationalDD::CalvingDate, "2021-01-05"},
                     // a calving whose calf number is neither of the dam's calves: only empty to null
                     {Dam1 + "#2", NationalDD::CalfNo, "999"},
                     {Dam1 + "#2", NationalDD::CalvingEase, "Null"},
                     {Dam1 + "#2", NationalDD::CalfUse, "Null"},
                     {Dam1 + "#2", NationalDD::CalvingCountOfCalving, "4"},
                     // a calf born dead loses its number; no second calf
                     {Dam2 + "#2", NationalDD::CalfNo, "Null"},
                     {Dam2 + "#2", NationalDD::CalvingEase, "3"},
                     {Dam2 + "#2", NationalDD::CalfUse, "6"},
                     {Dam2 + "#2", NationalDD::CalvingCountOfCalving, "2"},
                     // twins whose second calf was born dead: the first keeps its number
                     {Dam3 + "#1", NationalDD::CalfNo, "204"},
                     {Dam3 + "#1#calf2", NationalDD::CalfNo, "Null"},
                     {Dam3 + "#1#calf2", NationalDD::CalfSex, "M"},
                     {Dam3 + "#1#calf2", NationalDD::CalvingEase, "1"},
                     {Dam3 + "#1#calf2", NationalDD::CalfUse, "6"},
                 });
}

TEST_F(RepairsTest, WrittenAnswerHoldsTwinLineAndQuestionMarksForUnknownValues)
{
    auto request = ReadNational("request.dat", national);
    auto answer = ReadNational("national-answer.dat", national);
    RepairNationalAnswer(*answer, *herd);
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("answer.txt"));
    ASSERT_TRUE(answer->WriteData(request->RequestEvents(), out));
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromLatin1(file.readAll()).split(QStringLiteral("\r\n"));
    EXPECT_TRUE(lines.contains(QStringLiteral("VN055021SE0001000000777    77720200101F||||||||||||||||?????")));
    const int first = lines.indexOf(QStringLiteral("VN055036SE0001000000001    10120210105 3 1   201F 1  3"));
    ASSERT_GE(first, 0);
    EXPECT_EQ(lines.value(first + 1), QStringLiteral("VN055036SE0001000000001    10120210105 3 2   202F 3  3"));
}

TEST_F(RepairsTest, ValuesTheAnswerLacksCountAsNullAndAreNotAdded)
{
    // The calving block lacks 050322 and 050088: the repairs go on without them.
    auto answer = ReadNational("national-answer-short.dat", national);
    ASSERT_NO_THROW(RepairNationalAnswer(*answer, *herd));
    ExpectValues(*answer, NationalEvent::Calving,
                 {
                     {Dam1 + "#3", NationalDD::CalvingEase, "1"},
                     {Dam1 + "#3", NationalDD::CalfUse, "missing"},
                     {Dam1 + "#3", NationalDD::CalvingCountOfCalving, "missing"},
                     {Dam1 + "#3#calf2", NationalDD::CalfNo, "202"},
                     {Dam1 + "#3#calf2", NationalDD::CalfUse, "missing"},
                 });
}

namespace {

class HerdEventsTest : public ::testing::Test {
protected:
    // The herd-event step on the fixture request after the repairs, as the converter runs it.
    // A null isoAnswer stands for a conversion whose remaining request got no answer.
    std::shared_ptr<clsAdisDataFile> Build(const char *herdAnswer, const QString &edition = QStringLiteral("SORVO22 "),
                                           const char *isoAnswer = "national-answer.dat",
                                           const char *requestFile = "request.dat")
    {
        const auto dict = NationalDict(edition);
        const auto request = ReadNational(requestFile, dict);
        auto answer = isoAnswer ? ReadNational(isoAnswer, dict) : std::make_shared<clsAdisDataFile>();
        AddHerdDataEvents(*request, *ReadHerd(herdAnswer), *dict, *answer, log);
        return answer;
    }

    QStringList log;
};

}  // namespace

TEST_F(HerdEventsTest, EventLogAnswersHerdEventsAndReportsMissingAnimals)
{
    const auto answer = Build("herd-answer.dat");
    // A purchase of a known animal, with the animal's data; the unknown animal's one is an error.
    EXPECT_EQ(LineKeys(*answer, NationalEvent::FromLogType1), QStringList({"SE0001000000001"}));
    const QString dam1 = QStringLiteral("SE0001000000001");
    ExpectValues(*answer, NationalEvent::FromLogType1,
                 {{dam1, NationalDD::AnimalNo, "101"},
                  {dam1, NationalDD::Sex, "F"},
                  {dam1, NationalDD::CalvingCount, "3"},
                  {dam1, NationalDD::BirthDate, "2015-03-01"},
                  {dam1, NationalDD::Lactation, "3"},
                  {dam1, NationalDD::Name, "Rosa"},
                  {dam1, NationalDD::FromLogType1Date, "2021-03-01"},
                  {dam1, NationalDD::FromLogType1Text, "Bought"}});
    EXPECT_EQ(log, QStringList({"  Error in event 303085 (1): Cow 999 with cow id 'SE0001000000999' not found in "
                                "database"}));
    // A birth (type 3) with the animal's sex.
    const QString calf1 = QStringLiteral("SE0001000000201");
    ExpectValues(*answer, NationalEvent::FromLogType3,
                 {{calf1, NationalDD::FromLogType3Date, "2021-01-10"},
                  {calf1, NationalDD::Sex, "F"},
                  {calf1, NationalDD::FromLogTypes2And3Text, "Born"}});
    // Events the ISO application answered stay; events nothing answers get one line without data.
    EXPECT_EQ(LineKeys(*answer, NationalEvent::AnimalBirth).size(), 3);
    EXPECT_EQ(LineKeys(*answer, NationalEvent::Insemination), QStringList({"Null"}));
    ExpectValues(*answer, NationalEvent::Insemination,
                 {{"Null", NationalDD::Identity, "Null"}, {"Null", NationalDD::Strength, "Null"}});
    // With the event log present, the pregnancy examinations get the log pass's "Null" line.
    EXPECT_EQ(LineKeys(*answer, NationalEvent::PregnancyExamination), QStringList({"Null"}));
}

TEST_F(HerdEventsTest, CullingInTheNewerEditionCarriesTheReason)
{
    const auto answer = Build("herd-answer.dat");
    // The stillborn calf's line has no values and fails the range on 900038.
    EXPECT_EQ(LineKeys(*answer, NationalEvent::Culling),
              QStringList({"SE0001000000002", "SE0001000000003", "SE0001000000201", "SE0001000000202"}));
    struct Row {
        const char *key, *kind, *reason, *second;
    };
    for (const Row &r : {Row{"SE0001000000002", "32", "4", "12"}, Row{"SE0001000000003", "32", "13", "Null"},
                         Row{"SE0001000000201", "51", "Null", "Null"}, Row{"SE0001000000202", "Empty", "3", "7"}}) {
        ExpectValues(*answer, NationalEvent::Culling,
                     {{r.key, NationalDD::CullingKind, r.kind},
                      {r.key, NationalDD::CullingReason, r.reason},
                      {r.key, NationalDD::CullingSecondReason, r.second}});
    }
}

TEST_F(HerdEventsTest, CullingInTheOlderEditionCopiesTheHerdCodes)
{
    const auto answer = Build("herd-answer.dat", QStringLiteral("SORVO19 "));
    struct Row {
        const char *key, *first, *second;
    };
    for (const Row &r : {Row{"SE0001000000002", "4", "12"}, Row{"SE0001000000003", "32", "13"},
                         Row{"SE0001000000201", "51", "Empty"}, Row{"SE0001000000202", "3", "7"}}) {
        ExpectValues(*answer, NationalEvent::Culling,
                     {{r.key, NationalDD::CullingKind, r.first},
                      {r.key, NationalDD::CullingReason, r.second},
                      {r.key, NationalDD::CullingSecondReason, "Null"}});
    }
}

TEST_F(HerdEventsTest, AnimalListAnswersPregnancyExaminationsWithoutEventLog)
{
    const auto answer = Build("herd-answer-animals-only.dat");
    // Only the animal examined inside the requested range.
    EXPECT_EQ(LineKeys(*answer, NationalEvent::PregnancyExamination), QStringList({"SE0001000000005"}));
    ExpectValues(*answer, NationalEvent::PregnancyExamination,
                 {{"SE0001000000005", NationalDD::AnimalNo, "5"},
                  {"SE0001000000005", NationalDD::ExamDate, "2021-03-10"},
                  {"SE0001000000005", NationalDD::PregnancyCode, "2"},
                  {"SE0001000000005", NationalDD::ExamUnanswered, "Null"}});
    EXPECT_EQ(LineKeys(*answer, NationalEvent::FromLogType1), QStringList({"Null"}));
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(HerdEventsTest, EventLogWithoutAnimalListCountsAsHerdWithoutThoseAnimals)
{
    const auto answer = Build("herd-answer-log-only.dat");
    EXPECT_EQ(log, QStringList({"  Error in event 303085 (1): Cow 101 with cow id 'SE0001000000001' not found in "
                                "database",
                                "  Error in event 303085 (1): Cow 999 with cow id 'SE0001000000999' not found in "
                                "database",
                                "  Error in event 303085 (3): Cow 201 with cow id 'SE0001000000201' not found in "
                                "database"}));
    EXPECT_EQ(LineKeys(*answer, NationalEvent::FromLogType1), QStringList({"Null"}));
    EXPECT_EQ(LineKeys(*answer, NationalEvent::FromLogType3), QStringList({"Null"}));
    EXPECT_EQ(LineKeys(*answer, NationalEvent::Culling).size(), 4);
}

TEST_F(HerdEventsTest, FirstFittingLogLineWinsAndEachRequestOfAnEventGetsItsOwnAnswer)
{
    const auto answer =
        Build("herd-answer-log-edges.dat", QStringLiteral("SORVO22 "), nullptr, "request-log-edges.dat");
    const QString animal = QStringLiteral("SE0001000000001");
    // Two type-2 lines of the animal inside the range: the first in herd order.
    EXPECT_EQ(LineKeys(*answer, NationalEvent::FromLogType2), QStringList({animal}));
    ExpectValues(
        *answer, NationalEvent::FromLogType2,
        {{animal, NationalDD::FromLogType2Date, "2021-02-01"}, {animal, NationalDD::FromLogTypes2And3Text, "First"}});
    // The only type-5 line lies after the range on 050138.
    EXPECT_EQ(LineKeys(*answer, NationalEvent::FromLogType5), QStringList({"Null"}));
    // 055024 asked twice: each request has its own answer, with its own items, under its own key.
    const auto heat = answer->DataEvents()->Item(QStringLiteral("055024"));
    const auto heatAgain = answer->DataEvents()->Item(QStringLiteral("055024#1"));
    ASSERT_TRUE(heat && heatAgain);
    EXPECT_EQ(heat->Items()->Count(), 2);
    EXPECT_EQ(heatAgain->Items()->Count(), 3);
    ExpectValues(*answer, NationalEvent::FromLogType4,
                 {{animal, NationalDD::AnimalNo, "101"}, {animal, NationalDD::FromLogType4Date, "missing"}});
    const auto again = heatAgain->DataLines()->Item(animal);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->ItemValues()->Count(), 3);
    EXPECT_EQ(again->ItemValues()->Item(modADIS::FormatKeyText(NationalDD::FromLogType4Date))->Value().KeyText(),
              QStringLiteral("2021-04-01"));
    EXPECT_EQ(again->ItemValues()
                  ->Item(modADIS::FormatKeyText(NationalDD::FromLogTypes4And5Text))
                  ->Value()
                  .KeyText()
                  .trimmed(),
              QStringLiteral("Heat"));
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(HerdEventsTest, IsoAnsweredEventUnansweredByTheIsoApplicationGetsTheLineWithoutData)
{
    // 055021 and 055036 are never built from the event log, whether the item the national
    // dictionary lacks comes first (055021) or later (055036): the line without data, never a line
    // of the empty values gathered before the walk stops (shorter than its definition).
    const auto answer =
        Build("herd-answer-log-edges.dat", QStringLiteral("SORVO22 "), nullptr, "request-unknown-item-first.dat");
    for (const int32_t eventNo : {NationalEvent::AnimalBirth, NationalEvent::Calving}) {
        SCOPED_TRACE(eventNo);
        EXPECT_EQ(LineKeys(*answer, eventNo), QStringList({"Null"}));
        ExpectValues(*answer, eventNo, {{"Null", NationalDD::Identity, "Null"}, {"Null", 999999, "Empty"}});
    }
    EXPECT_TRUE(log.isEmpty());
}
