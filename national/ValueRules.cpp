/*
 * Translates single national values to herd values and back, and picks the herd group of a new
 * animal. Every comparison goes through ValueEquals or ValueGreater, which call CompareValues and
 * count its result only when it reports the pair as comparable; EqualsAny tests one value against
 * a list of integer codes the same way. The translations return Value::Null for an unknown input,
 * and the culling pair keeps null and empty apart.
 */
#include "national/ValueRules.h"

#include <algorithm>
#include <initializer_list>

#include "national/AnswerLines.h"
#include "national/NationalNumbers.h"
#include "common/modCommon.h"

namespace modNational {

namespace {

bool EqualsAny(const Value &value, std::initializer_list<int> codes)
{
    return std::any_of(codes.begin(), codes.end(), [&](int code) { return ValueEquals(value, Value(code)); });
}

}  // namespace

bool ValueEquals(const Value &value, const Value &other)
{
    bool comparable = false;
    const int c = CompareValues(value, other, &comparable);
    // c counts only when comparable is set, so a pair CompareValues cannot compare is neither
    // equal nor greater in either order.
    return comparable && c == 0;
}

bool ValueGreater(const Value &value, const Value &other)
{
    bool comparable = false;
    const int c = CompareValues(value, other, &comparable);
    return comparable && c > 0;
}

int32_t GetNewAnimalGroup(const clsAdisDataLine &line)
{
    const DeruDottings &s = modCommon::LinkSettings;
    const Value sex = LineValue(line, NationalDD::Sex);
    const Value lactation = LineValue(line, NationalDD::Lactation);
    const Value inseminationDate = LineValue(line, NationalDD::InseminationDate);
    const Value pregnancyCode = LineValue(line, NationalDD::PregnancyCode);

    // The letter test is exact: "f" or a null sex falls through both branches and gives 0.
    if (ValueEquals(sex, Value("F"))) {
        // A null lactation is not greater than 0, so that female is treated as a heifer; lactation
        // 1 gives AddCowsGroup1, 2 or more AddCowsGroup2.
        if (ValueGreater(lactation, Value(0))) {
            if (!s.AddCows)
                return 0;
            return ValueEquals(lactation, Value(1)) ? s.AddCowsGroup1 : s.AddCowsGroup2;
        }
        if (!s.AddHeifers)
            return 0;
        // A pregnant heifer goes by the pregnant-heifer choice alone, inseminated or not.
        if (EqualsAny(pregnancyCode, {2, 22}))
            return s.AddPregnantHeifers ? s.AddHeifersGroup3 : 0;
        // Only null means "not inseminated": an empty date ("|"-filled field) counts as a date.
        if (inseminationDate.IsNull())
            return s.AddHeifersGroup1;
        return s.AddInseminatedHeifers ? s.AddHeifersGroup2 : 0;
    }
    if (ValueEquals(sex, Value("M")))
        return s.AddBulls ? s.AddBullsGroup : 0;
    return 0;
}

Value MapPregnancyCode(const Value &code)
{
    if (EqualsAny(code, {1, 21}))
        return Value(0);
    if (EqualsAny(code, {2, 22}))
        return Value(1);
    return Value::Null();
}

Value MapSexCode01ToLetter(const Value &code)
{
    if (ValueEquals(code, Value(0)))
        return Value("M");
    if (ValueEquals(code, Value(1)))
        return Value("F");
    return Value::Null();
}

Value MapSexCode12ToLetter(const Value &code)
{
    if (ValueEquals(code, Value(1)))
        return Value("M");
    if (ValueEquals(code, Value(2)))
        return Value("F");
    return Value::Null();
}

Value MapLetterToSexCode01(const Value &letter)
{
    if (ValueEquals(letter, Value("M")))
        return Value(0);
    if (ValueEquals(letter, Value("F")))
        return Value(1);
    return Value::Null();
}

bool IsCullKindCode(const Value &code)
{
    if (code.IsEmpty())
        return false;
    return EqualsAny(code, {1, 32, 46, 51, 52, 53, 54});
}

Value MapCullReasonToKind(const Value &code)
{
    // Checked first: an empty code would otherwise compare as 0, match no code and give empty
    // instead of null. Code 13 gives 32, while 32 itself gives empty.
    if (code.IsNull() || code.IsEmpty())
        return Value::Null();
    if (EqualsAny(code, {2, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 18, 19, 31, 34, 35, 50}))
        return Value(32);
    return Value::Empty();
}

}  // namespace modNational
