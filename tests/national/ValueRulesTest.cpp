// The value rules as tables: sex and pregnancy mappings, the culling rules, and the herd group of
// a new animal.
#include <gtest/gtest.h>

#include <vector>

#include "adis/Adis.h"
#include "national/NationalNumbers.h"
#include "national/ValueRules.h"
#include "common/modCommon.h"

using namespace modNational;

namespace {

struct MapCase {
    Value input;
    Value expected;
};

// Runs every case rather than stopping at the first miss, since EXPECT_EQ does not abort, and
// names the rule and the input's KeyText so a failing row can be found in its table.
void ExpectMapping(Value (*rule)(const Value &), const std::vector<MapCase> &cases, const char *name)
{
    for (const auto &c : cases) {
        const Value result = rule(c.input);
        EXPECT_EQ(result, c.expected) << name << "(" << qPrintable(c.input.KeyText()) << ") gave "
                                      << qPrintable(result.KeyText());
    }
}

// Null and Empty are different inputs in the tables below; for example, MapSexCode01ToLetter turns
// Empty into "M" but Null into Null.
const Value Null = Value::Null();
const Value Empty = Value::Empty();

}  // namespace

TEST(ValueRules, SexMappings)
{
    // Only 0 or Empty give "M" and only 1 gives "F"; letters, 2 and negative codes give Null.
    ExpectMapping(MapSexCode01ToLetter,
                  {{0, "M"}, {Empty, "M"}, {1, "F"}, {2, Null}, {"M", Null}, {"F", Null}, {Null, Null}, {-1, Null}},
                  "MapSexCode01ToLetter");
    ExpectMapping(MapSexCode12ToLetter,
                  {{0, Null}, {Empty, Null}, {1, "M"}, {2, "F"}, {"M", Null}, {"F", Null}, {Null, Null}},
                  "MapSexCode12ToLetter");
    // Only the exact upper-case letters map; "f", "m" and "F " with a trailing space give Null.
    ExpectMapping(MapLetterToSexCode01,
                  {{0, Null},
                   {1, Null},
                   {2, Null},
                   {"M", 0},
                   {"F", 1},
                   {"f", Null},
                   {"m", Null},
                   {Empty, Null},
                   {Null, Null},
                   {"F ", Null}},
                  "MapLetterToSexCode01");
}

TEST(ValueRules, PregnancyCode)
{
    // Codes 1 and 21 map to 0 and codes 2 and 22 map to 1; every other code, and Empty or Null,
    // gives Null.
    ExpectMapping(MapPregnancyCode,
                  {{1, 0},
                   {21, 0},
                   {2, 1},
                   {22, 1},
                   {3, Null},
                   {31, Null},
                   {43, Null},
                   {53, Null},
                   {0, Null},
                   {Empty, Null},
                   {Null, Null}},
                  "MapPregnancyCode");
}

TEST(ValueRules, CullingRules)
{
    // The range runs one below and several above the listed codes, so each neighbour of a kind or
    // reason code is checked too.
    for (int code = -1; code <= 60; ++code) {
        // The kind codes are 1, 32, 46 and 51 to 54 inclusive.
        const bool kind = code == 1 || code == 32 || code == 46 || (code >= 51 && code <= 54);
        EXPECT_EQ(IsCullKindCode(Value(code)), kind) << code;
        const std::vector<int> reasons{2, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 18, 19, 31, 34, 35, 50};
        const bool reason = std::find(reasons.begin(), reasons.end(), code) != reasons.end();
        EXPECT_EQ(MapCullReasonToKind(Value(code)), reason ? Value(32) : Empty) << code;
    }
    EXPECT_FALSE(IsCullKindCode(Empty));
    EXPECT_FALSE(IsCullKindCode(Null));
    EXPECT_EQ(MapCullReasonToKind(Null), Null);
    EXPECT_EQ(MapCullReasonToKind(Empty), Null);
}

namespace {

// A 055501 line with the four values the group choice reads; a missing entry leaves the DD out.
std::shared_ptr<clsAdisDataLine> AnimalLine(const Value &sex, const Value &lactation, const Value &insemination,
                                            const Value &pregnancy)
{
    auto line = std::make_shared<clsAdisDataLine>();
    line->ItemValues()->AddItem(NationalDD::Sex, sex);
    line->ItemValues()->AddItem(NationalDD::Lactation, lactation);
    line->ItemValues()->AddItem(NationalDD::InseminationDate, insemination);
    line->ItemValues()->AddItem(NationalDD::PregnancyCode, pregnancy);
    return line;
}

// Turns every add choice on and gives each group its own number, so the group a case expects shows
// which branch chose it: 11 and 12 for cows, 21 to 23 for heifers, 31 for bulls.
DeruDottings AllOn()
{
    DeruDottings s;
    s.AddCows = s.AddHeifers = s.AddInseminatedHeifers = s.AddPregnantHeifers = s.AddBulls = s.AddSteers = true;
    s.AddCowsGroup1 = 11;
    s.AddCowsGroup2 = 12;
    s.AddHeifersGroup1 = 21;
    s.AddHeifersGroup2 = 22;
    s.AddHeifersGroup3 = 23;
    s.AddBullsGroup = 31;
    s.AddSteersGroup = 41;
    return s;
}

}  // namespace

TEST(ValueRules, NewAnimalGroup)
{
    // Any non-null value will do here, and the Empty case below shows that an Empty date counts as
    // well.
    const Value date(QDate(2021, 3, 1));
    struct Case {
        const char *what;
        Value sex, lactation, insemination, pregnancy;
        // Switches one choice off after AllOn; nullptr leaves every choice on.
        void (*choose)(DeruDottings &);
        // Zero means the animal is put in no group.
        int32_t expected;
    };
    // Lactation 1 picks the first cow group and 2 or more picks the second; a lactation that is
    // Empty, 0, negative or Null makes a heifer. Pregnancy code 2 or 22 picks the pregnant group
    // even with no date, and with that choice off the result is 0, not the inseminated group.
    const std::vector<Case> cases{
        {"cow, first lactation", "F", 1, Null, Null, nullptr, 11},
        {"cow, second lactation", "F", 2, Null, Null, nullptr, 12},
        {"cow, seventh lactation", "F", 7, date, 2, nullptr, 12},
        {"cow with cows off", "F", 1, Null, Null, [](DeruDottings &s) { s.AddCows = false; }, 0},
        {"older cow with cows off", "F", 2, Null, Null, [](DeruDottings &s) { s.AddCows = false; }, 0},
        {"heifer", "F", Empty, Null, Null, nullptr, 21},
        {"heifer, lactation 0", "F", 0, Null, Null, nullptr, 21},
        {"heifer, negative lactation", "F", -1, Null, Null, nullptr, 21},
        {"heifer, null lactation", "F", Null, Null, Null, nullptr, 21},
        {"heifer, pregnancy uncertain", "F", Empty, Null, 3, nullptr, 21},
        {"heifer with heifers off", "F", Empty, Null, Null, [](DeruDottings &s) { s.AddHeifers = false; }, 0},
        {"inseminated heifer", "F", Empty, date, Null, nullptr, 22},
        {"empty insemination date counts as a date", "F", Empty, Empty, Null, nullptr, 22},
        {"inseminated heifer, choice off", "F", Empty, date, Null,
         [](DeruDottings &s) { s.AddInseminatedHeifers = false; }, 0},
        {"pregnant heifer (2)", "F", Empty, date, 2, nullptr, 23},
        {"pregnant heifer (22)", "F", Empty, Null, 22, nullptr, 23},
        {"pregnant heifer, choice off, inseminated on", "F", Empty, date, 22,
         [](DeruDottings &s) { s.AddPregnantHeifers = false; }, 0},
        {"bull", "M", 3, Null, Null, nullptr, 31},
        {"bull with bulls off", "M", Empty, Null, Null, [](DeruDottings &s) { s.AddBulls = false; }, 0},
        {"lower-case f", "f", 1, Null, Null, nullptr, 0},
        {"empty sex", Empty, 1, Null, Null, nullptr, 0},
        {"null sex", Null, 1, Null, Null, nullptr, 0},
        {"other text", "X", 1, Null, Null, nullptr, 0},
    };
    for (const auto &c : cases) {
        // LinkSettings is shared global state, so it is reset for each case; without this, one
        // case's choose would carry into the next.
        modCommon::LinkSettings = AllOn();
        if (c.choose)
            c.choose(modCommon::LinkSettings);
        EXPECT_EQ(GetNewAnimalGroup(*AnimalLine(c.sex, c.lactation, c.insemination, c.pregnancy)), c.expected)
            << c.what;
    }

    // A line without the sex letter counts it as null.
    modCommon::LinkSettings = AllOn();
    // A default line holds no items at all.
    EXPECT_EQ(GetNewAnimalGroup(clsAdisDataLine()), 0);
    // Puts back default settings so later tests do not run with every choice on.
    modCommon::LinkSettings = DeruDottings();
}
