/*
 * Repairs the national answer in place against the herd answer's animal lines. Animal lines have
 * empty values turned into null, then get their calving count from the herd animal and their calf
 * use from its dam's first or second calf. Calving lines get the same empty-to-null step, then a
 * missing calving ease, calf use and calving count from the dam's first calf. When the dam holds a
 * second calf use, a copied line for that calf is built and, after all the event's lines are
 * walked, placed after its first calf's line.
 */
#include "national/AnswerRepairs.h"

#include <vector>

#include "adis/Adis.h"
#include "national/AnswerLines.h"
#include "herdlink/HerdNumbers.h"
#include "national/NationalNumbers.h"
#include "national/ValueRules.h"

namespace modNational {

namespace {

// In the calf-use table, 6 is a calf born dead or dead within its first day.
const Value DeadCalf(6);

// Appended to the first calf's collection key to form the twin's key; RepairCalvingEvent chops it
// off again to find the first calf.
const QString SecondCalfSuffix = QStringLiteral("#calf2");

// Only items the line holds are touched; making an empty value null lets the later IsNull checks
// treat it as missing and fill it.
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
    // A blank identity or a lone "-" counts as unknown, so such an animal line gets no herd fill.
    return !text.isEmpty() && text != QLatin1String("-");
}

bool HasValue(const Value &value) { return !value.IsNull() && !value.IsEmpty(); }

void RepairAnimalLine(clsAdisDataLine &line, const clsAdisDataFile &herdAnswer)
{
    EmptyToNull(line, NationalDD::CalfUse);
    EmptyToNull(line, NationalDD::CalvingCount);

    // The herd animal is found by the line's collection key; the identity value only has to be
    // known.
    const auto animal = FindHerdAnimal(herdAnswer, line.CollectionKey);
    if (!animal || !IsKnownIdentity(LineValue(line, NationalDD::Identity)))
        return;
    // Overwrites the calving count even when the line already has one; an empty herd value becomes
    // null.
    SetLineValue(line, NationalDD::CalvingCount, HerdFill(LineValue(*animal, HerdDD::CalvingCount)));

    const Value damIdentity = LineValue(*animal, HerdDD::DamIdentity);
    if (damIdentity.IsNull())
        return;
    const auto dam = FindHerdAnimal(herdAnswer, damIdentity.ToText());
    // Calf use is filled only when the dam is in the herd answer and the use is still null after
    // the empty-to-null step.
    if (!dam || !LineValue(line, NationalDD::CalfUse).IsNull())
        return;
    const Value animalNo = LineValue(line, NationalDD::AnimalNo);
    // The national animal number is compared with the dam's first calf number, then its second; if
    // neither matches, calf use stays null.
    if (ValueEquals(LineValue(*dam, HerdDD::FirstCalfNo), animalNo))
        SetLineValue(line, NationalDD::CalfUse, HerdFill(LineValue(*dam, HerdDD::FirstCalfUse)));
    else if (ValueEquals(LineValue(*dam, HerdDD::SecondCalfNo), animalNo))
        SetLineValue(line, NationalDD::CalfUse, HerdFill(LineValue(*dam, HerdDD::SecondCalfUse)));
}

// The line of the second calf of a twin calving: a copy of the first calf's line as repaired,
// with the second calf's number, sex, calving ease and use.
std::shared_ptr<clsAdisDataLine> SecondCalfLine(const clsAdisDataLine &firstCalf, const clsAdisDataLine &dam)
{
    // A new item list with the same DD numbers as the first calf's line, so SetLineValue below
    // finds every item it changes.
    auto values = std::make_shared<clsAdisItemValues>();
    for (const auto &value : *firstCalf.ItemValues())
        values->AddItem(value->DDNo(), value->Value());

    auto line = std::make_shared<clsAdisDataLine>();
    line->CollectionKey = firstCalf.CollectionKey + SecondCalfSuffix;
    line->SetLineType(QStringLiteral("V"));
    line->SetStatus(QStringLiteral("N"));
    line->SetEventNo(firstCalf.EventNo());
    line->SetItemValues(values);

    const Value secondCalfUse = LineValue(dam, HerdDD::SecondCalfUse);
    // A dead second calf gets no calf number, as the first calf does in RepairCalvingLine; sex
    // goes through MapSexCode12ToLetter, not HerdFill.
    SetLineValue(*line, NationalDD::CalfNo,
                 ValueEquals(secondCalfUse, DeadCalf) ? Value::Null() : HerdFill(LineValue(dam, HerdDD::SecondCalfNo)));
    SetLineValue(*line, NationalDD::CalfSex, MapSexCode12ToLetter(LineValue(dam, HerdDD::SecondCalfSex)));
    SetLineValue(*line, NationalDD::CalvingEase, HerdFill(LineValue(dam, HerdDD::SecondCalvingEase)));
    SetLineValue(*line, NationalDD::CalfUse, HerdFill(secondCalfUse));
    return line;
}

// Repairs one calving line; returns the second calf's line when the calving had twins.
std::shared_ptr<clsAdisDataLine> RepairCalvingLine(clsAdisDataLine &line, const clsAdisDataFile &herdAnswer)
{
    EmptyToNull(line, NationalDD::CalvingEase);
    EmptyToNull(line, NationalDD::CalfUse);
    EmptyToNull(line, NationalDD::CalvingCountOfCalving);

    const auto dam = FindHerdAnimal(herdAnswer, line.CollectionKey);
    if (!dam)
        return nullptr;
    const Value calfNo = LineValue(line, NationalDD::CalfNo);
    const Value firstCalfUse = LineValue(*dam, HerdDD::FirstCalfUse);
    // Example: a line with no calf number, for a dam whose first calf use is 6, counts as the
    // first calf and keeps no calf number; a line whose number matches neither case gets no fill
    // and no twin.
    const bool firstCalf =
        ValueEquals(calfNo, LineValue(*dam, HerdDD::FirstCalfNo))
        || (calfNo.IsNull() && (HasValue(firstCalfUse) || HasValue(LineValue(*dam, HerdDD::FirstCalvingEase))));
    if (!firstCalf)
        return nullptr;

    // A calf born dead gets no calf number.
    if (ValueEquals(firstCalfUse, DeadCalf))
        SetLineValue(line, NationalDD::CalfNo, Value::Null());
    // Each fill replaces only null, so values the answer already had win over herd data.
    if (LineValue(line, NationalDD::CalvingEase).IsNull())
        SetLineValue(line, NationalDD::CalvingEase, HerdFill(LineValue(*dam, HerdDD::FirstCalvingEase)));
    if (LineValue(line, NationalDD::CalfUse).IsNull())
        SetLineValue(line, NationalDD::CalfUse, HerdFill(firstCalfUse));
    if (LineValue(line, NationalDD::CalvingCountOfCalving).IsNull())
        SetLineValue(line, NationalDD::CalvingCountOfCalving, HerdFill(LineValue(*dam, HerdDD::CalvingCount)));

    // Only a null second calf use means no twin; an empty one still makes a twin line.
    if (LineValue(*dam, HerdDD::SecondCalfUse).IsNull())
        return nullptr;
    return SecondCalfLine(line, *dam);
}

void RepairCalvingEvent(clsAdisDataEvent &event, const clsAdisDataFile &herdAnswer)
{
    // Twins are gathered first and inserted after the walk, so the list is not changed while it is
    // being walked.
    std::vector<std::shared_ptr<clsAdisDataLine>> secondCalves;
    for (const auto &line : *event.DataLines())
        if (auto twin = RepairCalvingLine(*line, herdAnswer))
            secondCalves.push_back(std::move(twin));
    // Each second calf stands right behind its first calf's line.
    for (const auto &twin : secondCalves) {
        // Example: key "A1#calf2" loses the suffix's six characters and becomes "A1", the first
        // calf's key.
        const QString firstCalfKey = twin->CollectionKey.chopped(SecondCalfSuffix.size());
        event.DataLines()->Add(twin, {}, ListIndex(firstCalfKey));
    }
}

}  // namespace

// Lines are changed through their shared pointers, so the answer itself is repaired; other events
// are skipped.
void RepairNationalAnswer(clsAdisDataFile &answer, const clsAdisDataFile &herdAnswer)
{
    for (const auto &event : *answer.DataEvents()) {
        if (event->EventNo() == NationalEvent::AnimalBirth) {
            for (const auto &line : *event->DataLines())
                RepairAnimalLine(*line, herdAnswer);
        } else if (event->EventNo() == NationalEvent::Calving) {
            RepairCalvingEvent(*event, herdAnswer);
        }
    }
}

}  // namespace modNational
