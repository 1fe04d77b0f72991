/*
 * Keeps two keyed lists of events: request events, whose item, key-item and search-item lists are
 * filled on demand, and data events, which pair definition items with their value lines. Each
 * entry is stored under a key built from its event number and sub-index. Items read from request
 * or definition lines are typed against the data dictionary before use. A data event answering a
 * request is found under the request's CollectionKey, or under the request's plain event key when
 * that is empty. Renumbering adds a new entry after the old one, then removes the old one.
 */
#include "adis/AdisEvents.h"

#include "adis/clsAdisDataDict.h"
#include "adis/modADIS.h"

namespace {

[[noreturn]] void ThrowObjectNotSet()
{
    throw OrvexError(91, QStringLiteral("Object variable or With block variable not set"));
}

// The key is the formatted event number, with "#n" appended only when subIndex is above 0. For
// example, subIndex 2 gives the number text followed by "#2", while 0 or a negative value gives
// the plain key.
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
    // With no item list, error 91 is raised instead of writing a line that has no field
    // definitions.
    if (!items)
        ThrowObjectNotSet();
    QString s = lineType + status + owner.EventNoStr();
    // The 11 characters per item only size the first reservation; the string still grows if the
    // definitions are longer.
    s.reserve(s.size() + 11 * items->Count());
    for (const auto &item : *items)
        modADIS::AppendItemDef(s, item->DDNo(), item->Length(), item->Resolution());
    return s;
}

// The list a lazily created field holds, made empty on first use.
template <class List>
const std::shared_ptr<List> &Lazy(std::shared_ptr<List> &list)
{
    // Getters built on this never return null, and the empty list they create is kept in the
    // field, so later calls return the same list.
    if (!list)
        list = std::make_shared<List>();
    return list;
}

// Items read from a definition or request line and typed by the dictionary; false when the line
// cannot be read.
bool ReadLineItems(std::shared_ptr<clsAdisItems> &items, const clsAdisDataDict &dataDict, QStringView line)
{
    // Items are replaced before typing, so a failure inside TypeItems still leaves the parsed list
    // in place. A null parse result leaves the field null and returns false.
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
        // The old entry is looked up only under the plain event-number key, so only sub-index 0
        // entries can be moved.
        if (!old || list.Exists(modADIS::EventKeyOf(toEventNo)))
            return false;
        // Adding before removing means that if the add throws, the old entry is kept and false is
        // returned.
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

const std::shared_ptr<clsAdisItems> &clsAdisEvent::Items() const { return Lazy(items_); }

const std::shared_ptr<clsAdisKeyItems> &clsAdisEvent::KeyItems() const { return Lazy(keyItems_); }

const std::shared_ptr<clsAdisSearchItems> &clsAdisEvent::SearchItems() const { return Lazy(searchItems_); }

bool clsAdisEvent::AddReqLineItems(const clsAdisDataDict &dataDict, QStringView rLine)
{
    return ReadLineItems(items_, dataDict, rLine);
}

bool clsAdisEvent::AddSearchLineItems(const clsAdisDataDict &dataDict, QStringView sLine,
                                      std::vector<modADIS::UnreadableBound> *unreadable)
{
    try {
        searchItems_ = modADIS::ParseSearchLine(sLine, *dataDict.Items(), unreadable);
        return searchItems_ != nullptr;
    } catch (const std::exception &) {
        return false;
    }
}

bool clsAdisEvent::InSearchRange(const clsAdisItemValues &itemValues) const
{
    // An event without search items accepts every value line.
    if (!searchItems_)
        return true;
    const size_t count = size_t(itemValues.Count());
    for (size_t i = 0; i < count; ++i) {
        // Values whose DD number has no search range are ignored. A null value for a ranged DD
        // number rejects the line.
        const auto range = searchItems_->Item(modADIS::KeyOf(itemValues.DDNoAt(i)));
        if (!range)
            continue;
        const Value &v = itemValues.ValueAt(i);
        if (v.IsNull())
            return false;
        // A bound only rejects a value when the comparison reports the two values as comparable.
        // For example, a value below LowValue that cannot be compared with it still passes.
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
    return MoveEvent(*this, fromEventNo, toEventNo,
                     [&](const clsAdisEvent &old) { AddItem(toEventNo, old.KeyItems(), 0, old.Items()); });
}

// ---- clsAdisDataEvent ------------------------------------------------------------------------------

QString clsAdisDataEvent::EventNoStr() const { return modADIS::FormatEventNo(eventNo_); }

const std::shared_ptr<clsAdisItems> &clsAdisDataEvent::Items() const { return Lazy(items_); }

const std::shared_ptr<clsAdisDataLines> &clsAdisDataEvent::DataLines() const { return Lazy(dataLines_); }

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
    // The length is 8 plus each item's Length. For example, items of lengths 5 and 10 give 23. A
    // running sum outside the int16 range raises Overflow, checked after each item.
    int32_t sum = 8;
    for (const auto &item : *Items()) {
        sum += item->Length();
        if (sum > 32767 || sum < -32768)
            throw OrvexError::Standard(ErrorNumber::Overflow);
    }
    return int16_t(sum);
}

std::shared_ptr<clsAdisDataEvent> clsAdisDataEvents::AddItem(int32_t eventNo, int16_t subIndex,
                                                             std::shared_ptr<clsAdisItems> items,
                                                             std::shared_ptr<clsAdisDataLines> dataLines)
{
    // When the key is already held, the existing event is returned unchanged, and the items and
    // lines passed in are dropped.
    const QString key = EventKey(eventNo, subIndex);
    if (const auto held = Item(key))
        return held;
    return AddNew(key, [&](clsAdisDataEvent &event) {
        event.SetEventNo(eventNo);
        event.SetItems(std::move(items));
        event.SetDataLines(std::move(dataLines));
    });
}

namespace {

QString AnswerKey(const clsAdisEvent &request)
{
    // An empty CollectionKey falls back to the request's event number with sub-index 0.
    return request.CollectionKey.isEmpty() ? EventKey(request.EventNo(), 0) : request.CollectionKey;
}

}  // namespace

std::shared_ptr<clsAdisDataEvent> clsAdisDataEvents::AnswerTo(const clsAdisEvent &request) const
{
    return Item(AnswerKey(request));
}

std::shared_ptr<clsAdisDataEvent> clsAdisDataEvents::AddAnswerTo(const clsAdisEvent &request,
                                                                 std::shared_ptr<clsAdisItems> items,
                                                                 std::shared_ptr<clsAdisDataLines> dataLines)
{
    const QString key = AnswerKey(request);
    if (const auto held = Item(key))
        return held;
    return AddNew(key, [&](clsAdisDataEvent &event) {
        event.SetEventNo(request.EventNo());
        event.SetItems(std::move(items));
        event.SetDataLines(std::move(dataLines));
    });
}

void clsAdisDataEvents::RemoveAnswerTo(const clsAdisEvent &request)
{
    const QString key = AnswerKey(request);
    // Removing an answer that is not held does nothing.
    if (Exists(key))
        Remove(key);
}

bool clsAdisDataEvents::ChangeEventNo(int32_t fromEventNo, int32_t toEventNo)
{
    return MoveEvent(*this, fromEventNo, toEventNo, [&](const clsAdisDataEvent &old) {
        // The old event's lines are renumbered in place, and the new event shares that same line
        // list, so its lines carry the new number. DataLines() creates an empty list when the old
        // event had none.
        for (const auto &line : *old.DataLines())
            line->SetEventNo(toEventNo);
        AddItem(toEventNo, 0, old.Items(), old.DataLines());
    });
}
