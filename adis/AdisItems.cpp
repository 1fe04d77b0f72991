/*
 * Implements the ADIS element classes and their keyed lists, and the compact form of
 * clsAdisItemValues. Item definitions and key items keep their DD number as the same text that
 * keys them, while values and search ranges keep it as an integer. A clsAdisItemValues read from a
 * file starts as shared Fields plus a value vector. Its read methods answer from that form
 * directly. The first call that needs real elements turns it, once, into an element list and frees
 * the compact data.
 */
#include "adis/AdisItems.h"

#include "adis/AdisCodec.h"
#include "common/modUtils.h"

#include <algorithm>
#include <limits>
#include <optional>

// Raises error 91 where a required object is absent: a search range whose DD number the item list
// lacks, or a null code table.
[[noreturn]] static void ThrowObjectNotSet()
{
    throw OrvexError(91, QStringLiteral("Object variable or With block variable not set"));
}

// Parses the key text kept in ddNo_, so the DD number read back always matches the list key.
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
    // The DD number's text is the key: one text serves both.
    return AddNew(modADIS::FormatKeyText(ddNo), [&](clsAdisItem &item) {
        // AddNew has already set CollectionKey; copying it lets DDNoStr and the key share one
        // implicitly shared QString.
        item.ddNo_ = item.CollectionKey;
        item.SetDataType(dataType);
        item.SetLength(length);
        item.SetResolution(resolution);
    });
}

std::shared_ptr<clsAdisKeyItem> clsAdisKeyItems::AddItem(int32_t ddNo)
{
    return AddNew(modADIS::FormatKeyText(ddNo), [&](clsAdisKeyItem &item) { item.ddNo_ = item.CollectionKey; });
}

std::shared_ptr<clsAdisSearchItem> clsAdisSearchItems::AddItem(int32_t ddNo, const Value &lowValue,
                                                               const Value &highValue)
{
    return AddNew(modADIS::FormatKeyText(ddNo), [&](clsAdisSearchItem &item) {
        // Unlike clsAdisItem, a search item keeps its DD number as an integer and formats its key
        // on demand.
        item.SetDDNo(ddNo);
        item.SetLowValue(lowValue);
        item.SetHighValue(highValue);
    });
}

QString clsAdisSearchItems::LineString(int32_t eventNo, const clsAdisItems &items) const
{
    // The event number follows "SN". Then each range adds its item definition and both bounds, all
    // sized by the matching definition in `items`.
    QString s = QStringLiteral("SN") + modADIS::FormatEventNo(eventNo);
    for (const auto &search : *this) {
        const auto item = items.Item(search->DDNoStr());
        if (!item)
            ThrowObjectNotSet();
        s += search->ItemString(item->Length(), item->Resolution());
    }
    // An empty or non-numeric maximum leaves the field out. A numeric one such as 50 is padded by
    // PadLeft to six characters.
    if (!maxRecords_.IsEmpty() && modADIS::IsNumeric(maxRecords_))
        s += modUtils::PadLeft(maxRecords_.ToText(), 6);
    return s;
}

std::shared_ptr<clsCodeSetItem> clsCodeSetItems::AddItem(int16_t code, const QString &shortText,
                                                         const QString &longText)
{
    // Code 5 gets key "5" and code -3 gets "-3".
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
    // The key is written into the table before Add, so the stored table carries its own key.
    items->CollectionKey = key;
    Add(items);
    return items;
}

// ---- clsAdisItemValues ---------------------------------------------------------------------------

namespace {

// The DD number a key names when it is the plain decimal text of one (as FormatKeyText writes
// it); none otherwise. Such keys hold no letters, so letter case plays no part.
std::optional<int32_t> KeyDDNo(QStringView key)
{
    // Accepts only canonical decimal text. "0" gives 0. "007", "-0", "-" and "12a" give none. Keys
    // that FormatKeyText could not have written therefore never match a compact field, just as
    // they would match no element.
    qsizetype i = 0;
    const bool negative = !key.isEmpty() && key[0] == QLatin1Char('-');
    if (negative)
        ++i;
    if (i >= key.size() || key.size() - i > 10)
        return std::nullopt;
    if (key[i] == QLatin1Char('0') && (key.size() - i > 1 || negative))
        return std::nullopt;
    // At most ten digits fit in int64 without overflow. The range check then rejects "2147483648"
    // but keeps "-2147483648".
    int64_t n = 0;
    for (; i < key.size(); ++i) {
        const char16_t c = key[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        n = n * 10 + (c - u'0');
    }
    if (negative)
        n = -n;
    if (n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return int32_t(n);
}

// Lines with up to 16 fields are searched linearly. Longer lines get a sorted index for binary
// search.
constexpr size_t kLinearFields = 16;

}  // namespace

clsAdisItemValues::Fields::Fields(std::vector<int32_t> ddNos) : ddNos_(std::move(ddNos))
{
    keys_.reserve(ddNos_.size());
    // Keys are formatted once per block and shared by every line of it.
    for (const int32_t dd : ddNos_)
        keys_.push_back(modADIS::FormatKeyText(dd));
    if (ddNos_.size() > kLinearFields) {
        sorted_.reserve(ddNos_.size());
        for (size_t i = 0; i < ddNos_.size(); ++i)
            sorted_.emplace_back(ddNos_[i], uint32_t(i));
        std::sort(sorted_.begin(), sorted_.end());
    }
}

long clsAdisItemValues::Fields::IndexOf(int32_t ddNo) const
{
    if (sorted_.empty()) {
        for (size_t i = 0; i < ddNos_.size(); ++i)
            if (ddNos_[i] == ddNo)
                return long(i);
        return -1;
    }
    // Pairs sort by index after DD number, so searching from index 0 finds the first position of a
    // repeated DD number. The linear branch does the same, e.g. ddNos {5,7,5} gives 0 either way.
    const auto it = std::lower_bound(sorted_.begin(), sorted_.end(), std::make_pair(ddNo, uint32_t(0)));
    return it != sorted_.end() && it->first == ddNo ? long(it->second) : -1;
}

clsAdisItemValues::clsAdisItemValues() : stamp_(KeyedListDetail::NextStamp()) {}

clsAdisItemValues::clsAdisItemValues(std::shared_ptr<const Fields> fields, std::vector<Value> values)
        : fields_(std::move(fields)),
          values_(std::move(values)),
          stamp_(KeyedListDetail::NextStamp())
{
    // One value per field is required; a null Fields or a count mismatch raises an
    // invalid-argument error.
    if (!fields_ || fields_->Count() != values_.size())
        KeyedListDetail::ThrowInvalidArgument();
}

clsAdisItemValues::~clsAdisItemValues() = default;

clsAdisItemValues::ElementList &clsAdisItemValues::Elements() const
{
    if (!objects_) {
        // The list is built aside and swapped in only when complete. If building raises, the
        // compact form stays intact.
        auto list = std::make_unique<ElementList>();
        if (fields_) {
            list->Reserve(values_.size());
            for (size_t i = 0; i < values_.size(); ++i) {
                auto element = std::make_shared<clsAdisItemValue>();
                element->CollectionKey = fields_->Key(i);
                element->SetDDNo(fields_->DDNo(i));
                element->SetValue(values_[i]);
                list->AppendUnique(fields_->Key(i), std::move(element));
            }
        }
        objects_ = std::move(list);
        // After conversion, only objects_ is set. Every method then takes the element branch, and
        // the compact data is freed.
        fields_.reset();
        values_.clear();
        values_.shrink_to_fit();
    }
    return *objects_;
}

std::shared_ptr<clsAdisItemValue> clsAdisItemValues::AddItem(int32_t ddNo, const Value &value)
{
    // Adding always converts first, since the compact form cannot grow.
    return Elements().AddNew(modADIS::FormatKeyText(ddNo), [&](clsAdisItemValue &item) {
        item.SetDDNo(ddNo);
        item.SetValue(value);
    });
}

bool clsAdisItemValues::Exists(QStringView key) const
{
    if (objects_)
        return objects_->Exists(key);
    if (!fields_)
        return false;
    // In the compact form, a key counts only when it parses to a DD number present among the
    // fields.
    const auto ddNo = KeyDDNo(key);
    return ddNo && fields_->IndexOf(*ddNo) >= 0;
}

void clsAdisItemValues::Clear()
{
    if (objects_) {
        objects_->Clear();
        return;
    }
    // A compact list clears by dropping its data. It takes a new stamp, since its contents changed
    // without an element list to record it.
    fields_.reset();
    values_.clear();
    stamp_ = KeyedListDetail::NextStamp();
}

int32_t clsAdisItemValues::Count() const { return objects_ ? objects_->Count() : int32_t(values_.size()); }

const QString &clsAdisItemValues::KeyAt(size_t index) const
{
    // The compact branch does not check the index.
    return objects_ ? objects_->KeyAt(index) : fields_->Key(index);
}

uint64_t clsAdisItemValues::Stamp() const { return objects_ ? objects_->Stamp() : stamp_; }

void clsAdisItemValues::Reserve(size_t n)
{
    // A list filled one element at a time holds elements anyway.
    if (objects_ || !fields_)
        Elements().Reserve(n);
}

int32_t clsAdisItemValues::DDNoAt(size_t index) const
{
    // In the element form, the DD number is whatever the element at that position now states.
    return objects_ ? objects_->NewEnum()[index]->DDNo() : fields_->DDNo(index);
}

const Value &clsAdisItemValues::ValueAt(size_t index) const
{
    return objects_ ? objects_->NewEnum()[index]->Value() : values_[index];
}

// In the compact form, the pointer addresses values_. Converting the list to elements frees that
// storage.
const Value *clsAdisItemValues::ValueOf(int32_t ddNo) const
{
    if (objects_) {
        const auto item = objects_->Item(modADIS::KeyOf(ddNo));
        return item ? &item->Value() : nullptr;
    }
    if (!fields_)
        return nullptr;
    // With repeated DD numbers, IndexOf yields the first field.
    const long i = fields_->IndexOf(ddNo);
    return i < 0 ? nullptr : &values_[size_t(i)];
}
