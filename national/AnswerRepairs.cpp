#include "AnswerRepairs.h"

#include <vector>

#include "Adis.h"
#include "AnswerLines.h"
#include "ValueRules.h"

namespace modNational {

namespace {

// Herd DDs of an animal line.
constexpr int32_t HerdCalvingCount = 303923;
constexpr int32_t HerdDamIdentity = 303924;
constexpr int32_t HerdFirstCalfNo = 300339;
constexpr int32_t HerdSecondCalfNo = 300340;
constexpr int32_t HerdSecondCalfSex = 300343;
constexpr int32_t HerdFirstCalvingEase = 351135;
constexpr int32_t HerdSecondCalvingEase = 351136;
constexpr int32_t HerdFirstCalfUse = 351139;
constexpr int32_t HerdSecondCalfUse = 351140;

// National DDs of the repaired events.
constexpr int32_t Identity = 900080;
constexpr int32_t AnimalNo = 900070;
constexpr int32_t Sex = 50046;
constexpr int32_t CalvingEase = 50052;
constexpr int32_t CalfNo = 50070;
constexpr int32_t CalvingCount = 50084;
constexpr int32_t CalvingCountOfCalving = 50088;
constexpr int32_t CalfUse = 50322;

// In the calf-use table, 6 is a calf born dead or dead within its first day.
const Value DeadCalf(6);

const QString SecondCalfSuffix = QStringLiteral("#calf2");

void EmptyToNull(clsAdisDataLine &line, int32_t ddNo)
{
    if (HoldsValue(line, ddNo) && LineValue(line, ddNo).IsEmpty())
        SetLineValue(line, ddNo, Value::Null());
}

bool IsKnownIdentity(const Value &identity)
{
    if (identity.IsNull())
        return false;
    const QString text = identity.ToText().trimmed();
    return !text.isEmpty() && text != QLatin1String("-");
}

bool HasValue(const Value &value)
{
    return !value.IsNull() && !value.IsEmpty();
}

void RepairAnimalLine(clsAdisDataLine &line, const clsAdisDataFile &herdAnswer)
{
    EmptyToNull(line, CalfUse);
    EmptyToNull(line, CalvingCount);

    const auto animal = FindHerdAnimal(herdAnswer, line.CollectionKey);
    if (!animal || !IsKnownIdentity(LineValue(line, Identity)))
        return;
    SetLineValue(line, CalvingCount, HerdFill(LineValue(*animal, HerdCalvingCount)));

    const Value damIdentity = LineValue(*animal, HerdDamIdentity);
    if (damIdentity.IsNull())
        return;
    const auto dam = FindHerdAnimal(herdAnswer, damIdentity.ToText());
    if (!dam || !LineValue(line, CalfUse).IsNull())
        return;
    const Value animalNo = LineValue(line, AnimalNo);
    if (ValueEquals(LineValue(*dam, HerdFirstCalfNo), animalNo))
        SetLineValue(line, CalfUse, HerdFill(LineValue(*dam, HerdFirstCalfUse)));
    else if (ValueEquals(LineValue(*dam, HerdSecondCalfNo), animalNo))
        SetLineValue(line, CalfUse, HerdFill(LineValue(*dam, HerdSecondCalfUse)));
}

// The line of the second calf of a twin calving: a copy of the first calf's line as repaired,
// with the second calf's number, sex, calving ease and use.
std::shared_ptr<clsAdisDataLine> SecondCalfLine(const clsAdisDataLine &firstCalf, const clsAdisDataLine &dam)
{
    auto values = std::make_shared<clsAdisItemValues>();
    for (const auto &value : *firstCalf.ItemValues())
        values->AddItem(value->DDNo(), value->Value());

    auto line = std::make_shared<clsAdisDataLine>();
    line->CollectionKey = firstCalf.CollectionKey + SecondCalfSuffix;
    line->SetLineType(QStringLiteral("V"));
    line->SetStatus(QStringLiteral("N"));
    line->SetEventNo(firstCalf.EventNo());
    line->SetItemValues(values);

    const Value secondCalfUse = LineValue(dam, HerdSecondCalfUse);
    SetLineValue(*line, CalfNo, ValueEquals(secondCalfUse, DeadCalf) ? Value::Null()
                                                                     : HerdFill(LineValue(dam, HerdSecondCalfNo)));
    SetLineValue(*line, Sex, MapSexCode12ToLetter(LineValue(dam, HerdSecondCalfSex)));
    SetLineValue(*line, CalvingEase, HerdFill(LineValue(dam, HerdSecondCalvingEase)));
    SetLineValue(*line, CalfUse, HerdFill(secondCalfUse));
    return line;
}

// Repairs one calving line; returns the second calf's line when the calving had twins.
std::shared_ptr<clsAdisDataLine> RepairCalvingLine(clsAdisDataLine &line, const clsAdisDataFile &herdAnswer)
{
    EmptyToNull(line, CalvingEase);
    EmptyToNull(line, CalfUse);
    EmptyToNull(line, CalvingCountOfCalving);

    const auto dam = FindHerdAnimal(herdAnswer, line.CollectionKey);
    if (!dam)
        return nullptr;
    const Value calfNo = LineValue(line, CalfNo);
    const Value firstCalfUse = LineValue(*dam, HerdFirstCalfUse);
    const bool firstCalf =
        ValueEquals(calfNo, LineValue(*dam, HerdFirstCalfNo)) ||
        (calfNo.IsNull() && (HasValue(firstCalfUse) || HasValue(LineValue(*dam, HerdFirstCalvingEase))));
    if (!firstCalf)
        return nullptr;

    // A calf born dead gets no calf number.
    if (ValueEquals(firstCalfUse, DeadCalf))
        SetLineValue(line, CalfNo, Value::Null());
    if (LineValue(line, CalvingEase).IsNull())
        SetLineValue(line, CalvingEase, HerdFill(LineValue(*dam, HerdFirstCalvingEase)));
    if (LineValue(line, CalfUse).IsNull())
        SetLineValue(line, CalfUse, HerdFill(firstCalfUse));
    if (LineValue(line, CalvingCountOfCalving).IsNull())
        SetLineValue(line, CalvingCountOfCalving, HerdFill(LineValue(*dam, HerdCalvingCount)));

    if (LineValue(*dam, HerdSecondCalfUse).IsNull())
        return nullptr;
    return SecondCalfLine(line, *dam);
}

void RepairCalvingEvent(clsAdisDataEvent &event, const clsAdisDataFile &herdAnswer)
{
    std::vector<std::shared_ptr<clsAdisDataLine>> secondCalves;
    for (const auto &line : *event.DataLines())
        if (auto twin = RepairCalvingLine(*line, herdAnswer))
            secondCalves.push_back(std::move(twin));
    // Each second calf stands right behind its first calf's line.
    for (const auto &twin : secondCalves) {
        const QString firstCalfKey = twin->CollectionKey.chopped(SecondCalfSuffix.size());
        event.DataLines()->Add(twin, {}, ListIndex(firstCalfKey));
    }
}

}  // namespace

void RepairNationalAnswer(clsAdisDataFile &answer, const clsAdisDataFile &herdAnswer)
{
    for (const auto &event : *answer.DataEvents()) {
        if (event->EventNo() == 55021) {
            for (const auto &line : *event->DataLines())
                RepairAnimalLine(*line, herdAnswer);
        } else if (event->EventNo() == 55036) {
            RepairCalvingEvent(*event, herdAnswer);
        }
    }
}

}  // namespace modNational
