/*
 * Small helpers over ADIS data lines: reading a value by DD number, testing for it, overwriting
 * only an item the line already has, and finding a herd animal line by identity in herd event 1.
 */
#include "national/AnswerLines.h"

#include "adis/Adis.h"

namespace modNational {

Value LineValue(const clsAdisDataLine &line, int32_t ddNo)
{
    // Read without making value elements: a line read from a file keeps its values compact.
    const Value *value = line.ItemValues()->ValueOf(ddNo);
    return value ? *value : Value::Null();
}

bool HoldsValue(const clsAdisDataLine &line, int32_t ddNo) { return line.ItemValues()->ValueOf(ddNo) != nullptr; }

void SetLineValue(clsAdisDataLine &line, int32_t ddNo, const Value &value)
{
    if (const auto item = line.ItemValues()->Item(modADIS::FormatKeyText(ddNo)))
        item->SetValue(value);
}

Value HerdFill(const Value &herdValue) { return herdValue.IsEmpty() ? Value::Null() : herdValue; }

std::shared_ptr<clsAdisDataLine> FindHerdAnimal(const clsAdisDataFile &herdAnswer, const QString &identity)
{
    const auto animals = herdAnswer.DataEvents()->Item(modADIS::FormatEventNo(1));
    if (!animals)
        return nullptr;
    // Identities are cut to 15 characters, so two that differ only after the fifteenth character
    // find the same line.
    return animals->DataLines()->Item(identity.left(15));
}

}  // namespace modNational
