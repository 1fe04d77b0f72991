#include "AnswerLines.h"

#include "Adis.h"

namespace modNational {

Value LineValue(const clsAdisDataLine &line, int32_t ddNo)
{
    const auto item = line.ItemValues()->Item(modADIS::FormatKeyText(ddNo));
    return item ? item->Value() : Value::Null();
}

bool HoldsValue(const clsAdisDataLine &line, int32_t ddNo)
{
    return line.ItemValues()->Exists(modADIS::FormatKeyText(ddNo));
}

void SetLineValue(clsAdisDataLine &line, int32_t ddNo, const Value &value)
{
    if (const auto item = line.ItemValues()->Item(modADIS::FormatKeyText(ddNo)))
        item->SetValue(value);
}

Value HerdFill(const Value &herdValue)
{
    return herdValue.IsEmpty() ? Value::Null() : herdValue;
}

std::shared_ptr<clsAdisDataLine> FindHerdAnimal(const clsAdisDataFile &herdAnswer, const QString &identity)
{
    const auto animals = herdAnswer.DataEvents()->Item(modADIS::FormatEventNo(1));
    if (!animals)
        return nullptr;
    return animals->DataLines()->Item(identity.left(15));
}

}  // namespace modNational
