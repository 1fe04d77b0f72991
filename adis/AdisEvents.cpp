#include "AdisEvents.h"

#include <QSet>
#include <array>

#include "clsAdisDataDict.h"
#include "modADIS.h"

namespace {

[[noreturn]] void ThrowObjectNotSet()
{
    throw OrvexError(91, QStringLiteral("Object variable or With block variable not set"));
}

// One-character texts (line types, status letters) shared by every line that carries them.
QString CharText(QChar c)
{
    static const std::array<QString, 128> table = [] {
        std::array<QString, 128> t;
        for (int i = 0; i < 128; ++i)
            t[size_t(i)] = QString(QChar(i));
        return t;
    }();
    return c.unicode() < 128 ? table[c.unicode()] : QString(c);
}

QString EventKey(int32_t eventNo, int16_t subIndex)
{
    QString key = modADIS::FormatEventNo(eventNo);
    if (subIndex > 0)
        key += QLatin1Char('#') + QString::number(subIndex);
    return key;
}

// Types the items by the dictionary: its data type, or -1 where it lacks the DD number.
void TypeItems(const clsAdisItems &items, const clsAdisDataDict &dataDict)
{
    const auto &dictItems = *dataDict.Items();
    for (const auto &item : items) {
        const auto known = dictItems.Item(item->DDNoStr());
        item->SetDataType(known ? known->DataType() : int16_t(-1));
    }
}

template <class Owner>
QString DefinitionLine(const Owner &owner, const std::shared_ptr<clsAdisItems> &items, const QString &lineType,
                       const QString &status)
{
    if (!items)
        ThrowObjectNotSet();
    QString s = lineType + status + owner.EventNoStr();
    s.reserve(s.size() + 11 * items->Count());
    for (const auto &item : *items)
        modADIS::AppendItemDef(s, item->DDNo(), item->Length(), item->Resolution());
    return s;
}

// The list a lazily created field holds, made empty on first use.
template <class List>
const std::shared_ptr<List> &Lazy(std::shared_ptr<List> &list)
{
    if (!list)
        list = std::make_shared<List>();
    return list;
}

// Items read from a definition or request line and typed by the dictionary; false when the line
// cannot be read.
bool ReadLineItems(std::shared_ptr<clsAdisItems> &items, const clsAdisDataDict &dataDict, QStringView line)
{
    try {
        items = modADIS::ParseDefLineItems(line);
        if (!items)
            return false;
        TypeItems(*items, dataDict);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

// Renumbers an entry of an event list: a new entry for the new number (made by `add` from the
// old one) at the end, the old one removed. False when the old number is missing, the new one
// held, or anything fails.
template <class List, class AddMoved>
bool MoveEvent(List &list, int32_t fromEventNo, int32_t toEventNo, AddMoved &&add)
{
    try {
        const QString from = modADIS::FormatEventNo(fromEventNo);
        const auto old = list.Item(from);
        if (!old || list.Exists(modADIS::FormatEventNo(toEventNo)))
            return false;
        add(*old);
        list.Remove(from);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

}  // namespace

// ---- clsAdisEvent ----------------------------------------------------------------------------------

QString clsAdisEvent::EventNoStr() const { return modADIS::FormatEventNo(eventNo_); }

const std::shared_ptr<clsAdisItems> &clsAdisEvent::Items() const
{
    return Lazy(items_);
}

const std::shared_ptr<clsAdisKeyItems> &clsAdisEvent::KeyItems() const
{
    return Lazy(keyItems_);
}

const std::shared_ptr<clsAdisSearchItems> &clsAdisEvent::SearchItems() const
{
    return Lazy(searchItems_);
}

bool clsAdisEvent::AddReqLineItems(const clsAdisDataDict &dataDict, QStringView rLine)
{
    return ReadLineItems(items_, dataDict, rLine);
}

bool clsAdisEvent::AddSearchLineItems(const clsAdisDataDict &dataDict, QStringView sLine)
{
    try {
        searchItems_ = modADIS::ParseSearchLine(sLine, *dataDict.Items());
        return searchItems_ != nullptr;
    } catch (const std::exception &) {
        return false;
    }
}

bool clsAdisEvent::InSearchRange(const clsAdisItemValues &itemValues) const
{
    if (!searchItems_)
        return true;
    for (const auto &value : itemValues) {
        const auto range = searchItems_->Item(value->DDNoStr());
        if (!range)
            continue;
        const Value &v = value->Value();
        if (v.IsNull())
            return false;
        bool comparable = false;
        if (CompareValues(v, range->LowValue(), &comparable) < 0 && comparable)
            return false;
        if (CompareValues(v, range->HighValue(), &comparable) > 0 && comparable)
            return false;
    }
    return true;
}

QString clsAdisEvent::LineString(const QString &lineType, const QString &status) const
{
    return DefinitionLine(*this, items_, lineType, status);
}

std::shared_ptr<clsAdisEvent> clsAdisEvents::AddItem(int32_t eventNo, std::shared_ptr<clsAdisKeyItems> keyItems,
                                                     int16_t subIndex, std::shared_ptr<clsAdisItems> items)
{
    return AddNew(EventKey(eventNo, subIndex), [&](clsAdisEvent &event) {
        event.SetEventNo(eventNo);
        event.SetKeyItems(std::move(keyItems));
        event.SetItems(std::move(items));
    });
}

bool clsAdisEvents::ChangeEventNo(int32_t fromEventNo, int32_t toEventNo)
{
    // The new event shares the old event's lists themselves.
    return MoveEvent(*this, fromEventNo, toEventNo, [&](const clsAdisEvent &old) {
        AddItem(toEventNo, old.KeyItems(), 0, old.Items());
    });
}

// ---- clsAdisDataLine -------------------------------------------------------------------------------

QString clsAdisDataLine::EventNoStr() const { return modADIS::FormatEventNo(eventNo_); }

const std::shared_ptr<clsAdisItemValues> &clsAdisDataLine::ItemValues() const
{
    return Lazy(itemValues_);
}

void clsAdisDataLine::AppendLineString(QString &out, const clsAdisItems &objItems) const
{
    if (!itemValues_)
        ThrowObjectNotSet();
    out += lineType_;
    out += status_;
    out += modADIS::FormatEventNo(eventNo_);
    for (const auto &value : *itemValues_) {
        const auto item = objItems.Item(value->DDNoStr());
        if (!item)
            ThrowObjectNotSet();
        modADIS::AppendAdisValue(out, value->Value(), item->Length(), item->Resolution());
    }
}

QString clsAdisDataLine::LineString(const clsAdisItems &objItems) const
{
    QString s;
    AppendLineString(s, objItems);
    return s;
}

// ---- clsAdisDataLines ------------------------------------------------------------------------------

// The fields of the last D line that value lines were parsed against, worked out once per D line.
struct clsAdisDataLines::Layout {
    struct Field {
        int32_t ddNo = 0;
        QString key;                      // FormatKeyText(ddNo), shared by every value of the field
        int16_t length = 0;
        int16_t resolution = 0;
        qsizetype start = 0;              // 0-based position in the V line
        clsAdisItem *item = nullptr;      // the block's item of the DD number, none when missing
        bool repeated = false;            // a DD number met before in the D line: skipped
    };
    QString dLine;
    uint64_t itemsStamp = 0;
    bool ok = false;
    std::vector<Field> fields;
    // Key fields of the last event seen: index into fields, -1 where the line has no such value.
    uint64_t keyItemsStamp = 0;
    std::vector<int> keyFields;
};

clsAdisDataLines::clsAdisDataLines() = default;
clsAdisDataLines::~clsAdisDataLines() = default;

std::shared_ptr<clsAdisDataLine> clsAdisDataLines::AddItem(const QString &key, const QString &lineType,
                                                           const QString &status, int32_t eventNo,
                                                           std::shared_ptr<clsAdisItemValues> itemValues)
{
    if (const auto held = Item(key))
        return held;
    return AddNew(key, [&](clsAdisDataLine &line) {
        line.SetLineType(lineType);
        line.SetStatus(status);
        line.SetEventNo(eventNo);
        line.SetItemValues(std::move(itemValues));
    });
}

std::shared_ptr<clsAdisDataLine> clsAdisDataLines::AddItemEx(const clsAdisEvents &events, const clsAdisItems &items,
                                                             QStringView dLine, QStringView vLine)
{
    auto line = std::make_shared<clsAdisDataLine>();
    line->SetLineType(vLine.size() >= 1 ? CharText(vLine[0]) : QString());
    line->SetStatus(vLine.size() >= 2 ? CharText(vLine[1]) : QString());
    const QStringView eventField = vLine.size() > 2 ? vLine.sliced(2, std::min<qsizetype>(6, vLine.size() - 2))
                                                    : QStringView();
    line->SetEventNo(modADIS::IsNumeric(eventField) ? modADIS::StrictInt32(eventField) : -1);
    const auto event = events.Item(line->EventNoStr());
    if (!event)
        return nullptr;

    if (!layout_)
        layout_ = std::make_unique<Layout>();
    Layout &layout = *layout_;
    if (!layout.ok || layout.itemsStamp != items.Stamp() || layout.dLine != dLine) {
        layout.ok = false;
        layout.fields.clear();
        layout.keyItemsStamp = 0;
        layout.dLine = dLine.toString();
        layout.itemsStamp = items.Stamp();
        qsizetype fieldPos = 0;
        std::vector<int32_t> seen;
        QSet<int32_t> seenSet;
        for (qsizetype defPos = 8; defPos + 11 <= dLine.size(); defPos += 11) {
            Layout::Field f;
            f.ddNo = modADIS::LenientInt32(dLine.sliced(defPos, 8));
            f.length = modADIS::StrictInt16(dLine.sliced(defPos + 8, 2));
            f.resolution = modADIS::StrictInt16(dLine.sliced(defPos + 10, 1));
            if (f.length < 0)
                throw OrvexError(ErrorNumber::InvalidArgument, QStringLiteral("Invalid procedure call or argument"));
            f.key = modADIS::FormatKeyText(f.ddNo);
            f.start = fieldPos;
            f.item = items.Item(f.key).get();
            f.repeated = seenSet.contains(f.ddNo);
            seenSet.insert(f.ddNo);
            fieldPos += f.length;
            layout.fields.push_back(std::move(f));
        }
        layout.ok = true;
    }

    auto values = std::make_shared<clsAdisItemValues>();
    values->Reserve(layout.fields.size());
    std::vector<const Value *> fieldValues(layout.fields.size(), nullptr);
    for (size_t i = 0; i < layout.fields.size(); ++i) {
        const Layout::Field &f = layout.fields[i];
        const qsizetype start = 8 + f.start;
        const QStringView field = start < vLine.size() ? vLine.sliced(start, std::min<qsizetype>(f.length, vLine.size() - start))
                                                       : QStringView();
        Value v;
        bool allQ = field.size() == f.length, allBar = field.size() == f.length;
        for (QChar c : field) {
            allQ = allQ && c == QLatin1Char('?');
            allBar = allBar && c == QLatin1Char('|');
        }
        if (allQ)
            v = Value::Null();
        else if (allBar)
            v = Value();
        else if (!f.item)
            ThrowObjectNotSet();
        else
            v = modADIS::ParseFieldValue(field, f.length, f.resolution, f.item->DataType());
        if (f.repeated)
            continue;
        auto iv = std::make_shared<clsAdisItemValue>();
        iv->CollectionKey = f.key;
        iv->SetDDNo(f.ddNo);
        iv->SetValue(v);
        fieldValues[i] = &iv->Value();
        values->AppendUnique(f.key, std::move(iv));
    }
    line->SetItemValues(values);

    // The line key: the key texts of the key items' values joined by "#".
    const auto &keyItems = event->KeyItems();
    if (layout.keyItemsStamp != keyItems->Stamp()) {
        layout.keyFields.clear();
        for (const auto &keyItem : *keyItems) {
            int found = -1;
            for (size_t i = 0; i < layout.fields.size(); ++i)
                if (!layout.fields[i].repeated && KeyedListDetail::KeysEqual(layout.fields[i].key, keyItem->DDNoStr())) {
                    found = int(i);
                    break;
                }
            layout.keyFields.push_back(found);
        }
        layout.keyItemsStamp = keyItems->Stamp();
    }
    QString key;
    if (layout.keyFields.empty()) {
        // Lines of an event without key items are all kept, each under its own number.
        do
            key = QLatin1Char('#') + QString::number(++nextSequence_);
        while (Find(key) >= 0);
    } else if (layout.keyFields.size() == 1 && layout.keyFields[0] >= 0 && fieldValues[size_t(layout.keyFields[0])]->IsText()) {
        key = fieldValues[size_t(layout.keyFields[0])]->Text();
    } else {
        bool first = true;
        for (int index : layout.keyFields) {
            if (!first)
                key += QLatin1Char('#');
            first = false;
            key += index >= 0 ? fieldValues[size_t(index)]->KeyText() : QStringLiteral("Empty");
        }
    }
    line->CollectionKey = key;
    if (Find(key) >= 0)
        return nullptr;
    AppendUnique(key, line);
    return line;
}

// ---- clsAdisDataEvent ------------------------------------------------------------------------------

QString clsAdisDataEvent::EventNoStr() const { return modADIS::FormatEventNo(eventNo_); }

const std::shared_ptr<clsAdisItems> &clsAdisDataEvent::Items() const
{
    return Lazy(items_);
}

const std::shared_ptr<clsAdisDataLines> &clsAdisDataEvent::DataLines() const
{
    return Lazy(dataLines_);
}

QString clsAdisDataEvent::LineString(const QString &lineType, const QString &status) const
{
    return DefinitionLine(*this, items_, lineType, status);
}

bool clsAdisDataEvent::AddDefLineItems(const clsAdisDataDict &dataDict, QStringView dLine)
{
    return ReadLineItems(items_, dataDict, dLine);
}

int16_t clsAdisDataEvent::GetValueLineLength() const
{
    int32_t sum = 8;
    for (const auto &item : *Items()) {
        sum += item->Length();
        if (sum > 32767 || sum < -32768)
            throw OrvexError(ErrorNumber::Overflow, QStringLiteral("Overflow"));
    }
    return int16_t(sum);
}

std::shared_ptr<clsAdisDataEvent> clsAdisDataEvents::AddItem(int32_t eventNo, int16_t subIndex,
                                                             std::shared_ptr<clsAdisItems> items,
                                                             std::shared_ptr<clsAdisDataLines> dataLines)
{
    const QString key = EventKey(eventNo, subIndex);
    if (const auto held = Item(key))
        return held;
    return AddNew(key, [&](clsAdisDataEvent &event) {
        event.SetEventNo(eventNo);
        event.SetItems(std::move(items));
        event.SetDataLines(std::move(dataLines));
    });
}

bool clsAdisDataEvents::ChangeEventNo(int32_t fromEventNo, int32_t toEventNo)
{
    return MoveEvent(*this, fromEventNo, toEventNo, [&](const clsAdisDataEvent &old) {
        for (const auto &line : *old.DataLines())
            line->SetEventNo(toEventNo);
        AddItem(toEventNo, 0, old.Items(), old.DataLines());
    });
}
