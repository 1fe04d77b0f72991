#include "AdisItems.h"

#include "modADIS.h"
#include "modUtils.h"

[[noreturn]] static void ThrowObjectNotSet()
{
    throw OrvexError(91, QStringLiteral("Object variable or With block variable not set"));
}

int32_t clsAdisItem::DDNo() const { return modADIS::StrictInt32(ddNo_); }
void clsAdisItem::SetDDNo(int32_t ddNo) { ddNo_ = modADIS::FormatKeyText(ddNo); }
QString clsAdisItem::ItemString() const { return modADIS::FormatItemDef(DDNo(), length_, resolution_); }

int32_t clsAdisKeyItem::DDNo() const { return modADIS::StrictInt32(ddNo_); }
void clsAdisKeyItem::SetDDNo(int32_t ddNo) { ddNo_ = modADIS::FormatKeyText(ddNo); }

QString clsAdisItemValue::DDNoStr() const { return modADIS::FormatKeyText(ddNo_); }
QString clsAdisItemValue::ItemString(int16_t length, int16_t resolution) const
{
    return modADIS::FormatAdisValue(value_, length, resolution);
}

QString clsAdisSearchItem::DDNoStr() const { return modADIS::FormatKeyText(ddNo_); }
QString clsAdisSearchItem::ItemString(int16_t length, int16_t resolution) const
{
    QString s = modADIS::FormatItemDef(ddNo_, length, resolution);
    modADIS::AppendAdisValue(s, low_, length, resolution);
    modADIS::AppendAdisValue(s, high_, length, resolution);
    return s;
}

std::shared_ptr<clsAdisItem> clsAdisItems::AddItem(int32_t ddNo, int16_t dataType, int16_t length, int16_t resolution)
{
    return AddNew(modADIS::FormatKeyText(ddNo), [&](clsAdisItem &item) {
        item.SetDDNo(ddNo);
        item.SetDataType(dataType);
        item.SetLength(length);
        item.SetResolution(resolution);
    });
}

std::shared_ptr<clsAdisKeyItem> clsAdisKeyItems::AddItem(int32_t ddNo)
{
    return AddNew(modADIS::FormatKeyText(ddNo), [&](clsAdisKeyItem &item) { item.SetDDNo(ddNo); });
}

std::shared_ptr<clsAdisItemValue> clsAdisItemValues::AddItem(int32_t ddNo, const Value &value)
{
    return AddNew(modADIS::FormatKeyText(ddNo), [&](clsAdisItemValue &item) {
        item.SetDDNo(ddNo);
        item.SetValue(value);
    });
}

std::shared_ptr<clsAdisSearchItem> clsAdisSearchItems::AddItem(int32_t ddNo, const Value &lowValue,
                                                               const Value &highValue)
{
    return AddNew(modADIS::FormatKeyText(ddNo), [&](clsAdisSearchItem &item) {
        item.SetDDNo(ddNo);
        item.SetLowValue(lowValue);
        item.SetHighValue(highValue);
    });
}

QString clsAdisSearchItems::LineString(int32_t eventNo, const clsAdisItems &items) const
{
    QString s = QStringLiteral("SN") + modADIS::FormatEventNo(eventNo);
    for (const auto &search : *this) {
        const auto item = items.Item(search->DDNoStr());
        if (!item)
            ThrowObjectNotSet();
        s += search->ItemString(item->Length(), item->Resolution());
    }
    if (!maxRecords_.IsEmpty() && modADIS::IsNumeric(maxRecords_))
        s += modUtils::PadLeft(maxRecords_.ToText(), 6);
    return s;
}

std::shared_ptr<clsCodeSetItem> clsCodeSetItems::AddItem(int16_t code, const QString &shortText,
                                                         const QString &longText)
{
    return AddNew(QString::number(code), [&](clsCodeSetItem &item) {
        item.SetCode(code);
        item.SetShortText(shortText);
        item.SetLongText(longText);
    });
}

std::shared_ptr<clsCodeSetItems> clsCodeSets::AddItem(const QString &key, const std::shared_ptr<clsCodeSetItems> &items)
{
    if (!items)
        ThrowObjectNotSet();
    items->CollectionKey = key;
    Add(items);
    return items;
}
