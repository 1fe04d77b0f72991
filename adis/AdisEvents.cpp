#include "AdisEvents.h"

#include <QSet>
#include <array>
#include <cstring>

#include "AdisArena.h"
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
    const size_t count = size_t(itemValues.Count());
    for (size_t i = 0; i < count; ++i) {
        const auto range = searchItems_->Item(modADIS::FormatKeyText(itemValues.DDNoAt(i)));
        if (!range)
            continue;
        const Value &v = itemValues.ValueAt(i);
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
    WidthCache widths;
    AppendLineString(out, objItems, widths);
}

void clsAdisDataLine::AppendLineString(QString &out, const clsAdisItems &objItems, WidthCache &widths) const
{
    AppendLine(out, objItems, widths);
}

void clsAdisDataLine::AppendLineBytes(modADIS::ValueBytes &out, const clsAdisItems &objItems, WidthCache &widths) const
{
    AppendLine(out, objItems, widths);
}

namespace {
void AppendText(QString &out, const QString &text) { out += text; }
void AppendText(modADIS::ValueBytes &out, const QString &text) { modADIS::AppendText(out, text); }
}  // namespace

template <class Out>
void clsAdisDataLine::AppendLine(Out &out, const clsAdisItems &objItems, WidthCache &widths) const
{
    if (!itemValues_)
        ThrowObjectNotSet();
    AppendText(out, lineType_);
    AppendText(out, status_);
    modADIS::AppendEventNo(out, eventNo_);
    const clsAdisItemValues &values = *itemValues_;
    const size_t count = size_t(values.Count());
    // The widths of a block's shared fields are looked up once for all of its lines.
    const auto fields = values.CompactFields();
    if (fields && (widths.fields != fields || widths.itemsStamp != objItems.Stamp())) {
        widths.fields = fields;
        widths.itemsStamp = objItems.Stamp();
        widths.items.clear();
        for (size_t i = 0; i < count; ++i)
            widths.items.push_back(objItems.Item(fields->Key(i)));
    }
    for (size_t i = 0; i < count; ++i) {
        std::shared_ptr<clsAdisItem> looked;
        const clsAdisItem *item;
        if (fields) {
            item = widths.items[i].get();
        } else {
            looked = objItems.Item(modADIS::FormatKeyText(values.DDNoAt(i)));
            item = looked.get();
        }
        if (!item)
            ThrowObjectNotSet();
        modADIS::AppendAdisValue(out, values.ValueAt(i), item->Length(), item->Resolution());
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
        int16_t length = 0;
        int16_t resolution = 0;
        qsizetype start = 0;              // 0-based position in the V line
        clsAdisItem *item = nullptr;      // the block's item of the DD number, none when missing
        int valueIndex = -1;              // index in the line's values; -1: a repeated DD number, skipped
    };
    QString dLine;
    uint64_t itemsStamp = 0;
    bool ok = false;
    std::vector<Field> fields;
    std::shared_ptr<const clsAdisItemValues::Fields> valueFields;  // shared by the lines' value lists
    // Key fields of the last event seen: value index, -1 where the line has no such value.
    uint64_t keyItemsStamp = 0;
    std::vector<int> keyFields;
    QString keyBuffer;
    // The event field of the last line and its number (-1: not numeric); size -1: none yet.
    char16_t eventField[6] = {};
    qsizetype eventFieldSize = -1;
    int32_t eventFieldNo = -1;
    // The event of the last line: found again only when the event number or the list changes.
    uint64_t eventsStamp = 0;
    int32_t eventNo = 0;
    std::shared_ptr<clsAdisEvent> event;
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
    if (!layout_)
        layout_ = std::make_unique<Layout>();
    Layout &layout = *layout_;

    const QStringView eventField = vLine.size() > 2 ? vLine.sliced(2, std::min<qsizetype>(6, vLine.size() - 2))
                                                    : QStringView();
    // Consecutive lines mostly carry the same event field: its number is worked out once.
    int32_t eventNo;
    if (layout.eventFieldSize == eventField.size()
        && std::memcmp(layout.eventField, eventField.utf16(), size_t(eventField.size()) * sizeof(char16_t)) == 0) {
        eventNo = layout.eventFieldNo;
    } else {
        eventNo = modADIS::IsNumeric(eventField) ? modADIS::StrictInt32(eventField) : -1;
        std::memcpy(layout.eventField, eventField.utf16(), size_t(eventField.size()) * sizeof(char16_t));
        layout.eventFieldSize = eventField.size();
        layout.eventFieldNo = eventNo;
    }
    if (!layout.event || layout.eventsStamp != events.Stamp() || layout.eventNo != eventNo) {
        layout.event = events.Item(modADIS::FormatEventNo(eventNo));
        layout.eventsStamp = events.Stamp();
        layout.eventNo = eventNo;
    }
    const auto &event = layout.event;
    if (!event)
        return nullptr;

    const bool sameDLine = layout.dLine.size() == dLine.size()
                           && (layout.dLine.constData() == dLine.data()
                               || std::memcmp(layout.dLine.constData(), dLine.data(),
                                              size_t(dLine.size()) * sizeof(QChar)) == 0);
    if (!layout.ok || layout.itemsStamp != items.Stamp() || !sameDLine) {
        layout.ok = false;
        layout.fields.clear();
        layout.valueFields.reset();
        layout.keyItemsStamp = 0;
        layout.dLine = dLine.toString();
        layout.itemsStamp = items.Stamp();
        qsizetype fieldPos = 0;
        std::vector<int32_t> ddNos;
        QSet<int32_t> seenSet;
        for (qsizetype defPos = 8; defPos + 11 <= dLine.size(); defPos += 11) {
            Layout::Field f;
            f.ddNo = modADIS::LenientInt32(dLine.sliced(defPos, 8));
            f.length = modADIS::StrictInt16(dLine.sliced(defPos + 8, 2));
            f.resolution = modADIS::StrictInt16(dLine.sliced(defPos + 10, 1));
            if (f.length < 0)
                throw OrvexError(ErrorNumber::InvalidArgument, QStringLiteral("Invalid procedure call or argument"));
            f.start = fieldPos;
            f.item = items.Item(modADIS::FormatKeyText(f.ddNo)).get();
            if (!seenSet.contains(f.ddNo)) {
                f.valueIndex = int(ddNos.size());
                ddNos.push_back(f.ddNo);
            }
            seenSet.insert(f.ddNo);
            fieldPos += f.length;
            layout.fields.push_back(f);
        }
        layout.valueFields = std::make_shared<const clsAdisItemValues::Fields>(std::move(ddNos));
        layout.ok = true;
    }

    if (!arena_)
        arena_ = std::make_shared<AdisArena>();
    std::pmr::vector<Value> values(layout.valueFields->Count(), arena_.get());
    for (const Layout::Field &f : layout.fields) {
        const qsizetype start = 8 + f.start;
        const QStringView field = start < vLine.size() ? vLine.sliced(start, std::min<qsizetype>(f.length, vLine.size() - start))
                                                       : QStringView();
        // All "?" or all "|": the first character tells which one to look for.
        bool allQ = false, allBar = false;
        if (field.size() == f.length && f.length > 0) {
            const char16_t first = field[0].unicode();
            if (first == u'?' || first == u'|') {
                qsizetype i = 1;
                while (i < field.size() && field[i].unicode() == first)
                    ++i;
                allQ = i == field.size() && first == u'?';
                allBar = i == field.size() && first == u'|';
            }
        } else if (field.size() == f.length) {
            allQ = allBar = true;  // an empty field of length 0 is both
        }
        Value v;
        if (allQ)
            v = Value::Null();
        else if (allBar)
            v = Value();
        else if (!f.item)
            ThrowObjectNotSet();
        else
            v = modADIS::ParseTypedFieldValue(field, f.resolution, f.item->DataType());
        if (f.valueIndex >= 0)
            values[size_t(f.valueIndex)] = std::move(v);
    }

    // The line key: the key texts of the key items' values joined by "#".
    const auto &keyItems = event->KeyItems();
    if (layout.keyItemsStamp != keyItems->Stamp()) {
        layout.keyFields.clear();
        const auto &valueFields = *layout.valueFields;
        for (const auto &keyItem : *keyItems) {
            int found = -1;
            for (size_t i = 0; i < valueFields.Count(); ++i)
                if (KeyedListDetail::KeysEqual(valueFields.Key(i), keyItem->DDNoStr())) {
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
    } else if (layout.keyFields.size() == 1 && layout.keyFields[0] >= 0 && values[size_t(layout.keyFields[0])].IsText()) {
        key = values[size_t(layout.keyFields[0])].Text();
    } else {
        // Joined in a reused buffer; the key keeps only what it needs.
        QString &joined = layout.keyBuffer;
        joined.resize(0);
        bool first = true;
        for (int index : layout.keyFields) {
            if (!first)
                joined += QLatin1Char('#');
            first = false;
            if (index >= 0)
                values[size_t(index)].AppendKeyText(joined);
            else
                joined += u"Empty";
        }
        key = QString(joined.constData(), joined.size());
    }
    // The line, its value list and its values come from the list's arena: no allocation of their own.
    auto line = std::allocate_shared<clsAdisDataLine>(AdisArenaAllocator<clsAdisDataLine>(arena_));
    line->SetLineType(vLine.size() >= 1 ? CharText(vLine[0]) : QString());
    line->SetStatus(vLine.size() >= 2 ? CharText(vLine[1]) : QString());
    line->SetEventNo(eventNo);
    line->SetItemValues(std::allocate_shared<clsAdisItemValues>(AdisArenaAllocator<clsAdisItemValues>(arena_),
                                                                layout.valueFields, std::move(values)));
    line->CollectionKey = key;
    if (!AppendIfFree(key, line))
        return nullptr;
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
