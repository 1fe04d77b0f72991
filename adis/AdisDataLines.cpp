/*
 * Keeps a block's value lines. Each line is either a clsAdisDataLine object or, while no object
 * has been asked for, a compact record in a shared arena. A clsAdisDataLine holds its line type,
 * status and event number, plus either the raw line text with a field layout or parsed item
 * values. ItemValues turns the text into values on first use and drops the text. Append reads a
 * value line against its D line: it works out the event number, finds the event, reuses or builds
 * the layout, and makes the key from the event's key items. Store then keeps the line in compact
 * or object form. Elements converts compact lines into objects once and for all. The Parser caches
 * what the previous line worked out and checks stamps before reusing it. Layouts, line texts and
 * line objects all live as long as the arena.
 */
#include "adis/AdisDataLines.h"

#include <QSet>
#include <array>
#include <bit>
#include <cstring>
#include <type_traits>

#include "adis/AdisArena.h"
#include "adis/AdisCodec.h"
#include "adis/AdisEvents.h"

namespace {

// Error 91 is raised where a line has no values or a field has no item.
[[noreturn]] void ThrowObjectNotSet()
{
    throw OrvexError(91, QStringLiteral("Object variable or With block variable not set"));
}

// One-character texts (line types, status letters) shared by every line that carries them.
QString CharText(QChar c)
{
    // The 128 ASCII texts are built once, and copies of them share their data. Characters from 128
    // up get a new string on each call.
    static const std::array<QString, 128> table = [] {
        std::array<QString, 128> t;
        for (int i = 0; i < 128; ++i)
            t[size_t(i)] = QString(QChar(i));
        return t;
    }();
    return c.unicode() < 128 ? table[c.unicode()] : QString(c);
}

}  // namespace

// ---- clsAdisDataLine -------------------------------------------------------------------------------

clsAdisDataLine::clsAdisDataLine(const QString &key, int32_t eventNo, const RawValueLines::Text &text,
                                 const RawValueLines::Layout *layout)
        : CollectionKey(key),
          lineType_(text.size >= 1 ? CharText(QChar(text.At(0))) : QString()),
          status_(text.size >= 2 ? CharText(QChar(text.At(1))) : QString()),
          eventNo_(eventNo),
          raw_(text),
          rawLayout_(layout)
{
}

// The event number is always at least six digits, zero-padded, with a leading '-' for negatives.
QString clsAdisDataLine::EventNoStr() const { return modADIS::FormatEventNo(eventNo_); }

// The first call parses the raw text through its layout and then clears it. From then on only the
// values are used, and the byte writer can no longer copy the text unchanged. A line with neither
// text nor values gets an empty value list, so callers always receive a list.
const std::shared_ptr<clsAdisItemValues> &clsAdisDataLine::ItemValues() const
{
    if (!itemValues_ && raw_.IsSet()) {
        itemValues_ = RawValueLines::Values(raw_, *rawLayout_);
        // Dropping the raw text here marks the line as parsed. Later calls skip the parse because
        // itemValues_ is set.
        raw_ = {};
    }
    // A line made without values gets an empty list rather than a null pointer.
    if (!itemValues_)
        itemValues_ = std::make_shared<clsAdisItemValues>();
    return itemValues_;
}

// A fresh cache is made for each call, so nothing is shared. Callers writing many lines use the
// overload that takes a cache.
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

// The items of a compact value list's fields, looked up once for all lines sharing the fields.
void RefreshWidths(clsAdisDataLine::WidthCache &widths, const std::shared_ptr<const clsAdisItemValues::Fields> &fields,
                   const clsAdisItems &objItems)
{
    // The cache stays valid while the lines share the same field list object and the items list
    // keeps its stamp. Any change to the items list renews its stamp and rebuilds the cache.
    if (widths.fields == fields && widths.itemsStamp == objItems.Stamp())
        return;
    widths.fields = fields;
    widths.itemsStamp = objItems.Stamp();
    widths.items.clear();
    widths.room = 0;
    // Each field's item is looked up once. A missing item stays null here and raises only when a
    // line is written.
    for (size_t i = 0; i < fields->Count(); ++i) {
        widths.items.push_back(objItems.Item(fields->Key(i)));
        const auto &item = widths.items.back();
        // The room is each item's length (a missing item or a negative length counts 0) plus 8 per
        // field.
        widths.room += (item ? std::max<qsizetype>(item->Length(), 0) : 0) + 8;
    }
}
}  // namespace

// Returns how many bytes to set aside for the line's values. A raw line uses its prepared plan.
// Parsed values are measured by their items, with the same per-field sum as RefreshWidths.
qsizetype clsAdisDataLine::ValueRoom(const clsAdisItems &objItems, WidthCache &widths) const
{
    // A line still in its text form is measured without being parsed.
    if (!itemValues_ && raw_.IsSet()) {
        RawValueLines::PreparePlan(widths.raw, *rawLayout_, objItems);
        return widths.raw.bytes;
    }
    if (!itemValues_)
        ThrowObjectNotSet();
    const clsAdisItemValues &values = *itemValues_;
    if (const auto fields = values.CompactFields()) {
        RefreshWidths(widths, fields, objItems);
        return widths.room;
    }
    qsizetype room = 0;
    const size_t count = size_t(values.Count());
    for (size_t i = 0; i < count; ++i) {
        const auto item = objItems.Item(modADIS::KeyOf(values.DDNoAt(i)));
        room += (item ? std::max<qsizetype>(item->Length(), 0) : 0) + 8;
    }
    return room;
}

// The byte path can copy a still-raw line through the plan without parsing it. Every other case
// parses if needed and writes each value with its item's length and resolution. If an item is
// missing, error 91 is raised mid-line, and whatever was written so far stays in `out`.
template <class Out>
void clsAdisDataLine::AppendLine(Out &out, const clsAdisItems &objItems, WidthCache &widths) const
{
    // The branch is decided at compile time, so text output never takes the copy path.
    if constexpr (std::is_same_v<Out, modADIS::ValueBytes>) {
        // Values still in the line's text are copied where they come out unchanged.
        if (!itemValues_ && raw_.IsSet()) {
            RawValueLines::PreparePlan(widths.raw, *rawLayout_, objItems);
            AppendText(out, lineType_);
            AppendText(out, status_);
            modADIS::AppendEventNo(out, eventNo_);
            RawValueLines::AppendValues(out, raw_, widths.raw);
            return;
        }
    }
    // Text output parses a raw line first, which also drops its raw text.
    if (!itemValues_ && raw_.IsSet())
        ItemValues();
    if (!itemValues_)
        ThrowObjectNotSet();
    AppendText(out, lineType_);
    AppendText(out, status_);
    modADIS::AppendEventNo(out, eventNo_);
    const clsAdisItemValues &values = *itemValues_;
    const size_t count = size_t(values.Count());
    // The widths of a block's shared fields are looked up once for all of its lines.
    const auto fields = values.CompactFields();
    if (fields)
        RefreshWidths(widths, fields, objItems);
    for (size_t i = 0; i < count; ++i) {
        std::shared_ptr<clsAdisItem> looked;
        const clsAdisItem *item;
        // With shared fields, value i belongs to widths.items[i], because RefreshWidths built them
        // from the same field list.
        if (fields) {
            item = widths.items[i].get();
        } else {
            looked = objItems.Item(modADIS::KeyOf(values.DDNoAt(i)));
            item = looked.get();
        }
        // A value whose DD number has no item raises instead of being skipped, so the fields after
        // it never shift.
        if (!item)
            ThrowObjectNotSet();
        // Each field is written exactly as FormatAdisValue writes it.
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

// The parsed D line of the last line added, and what was worked out for the lines before.
struct clsAdisDataLines::Parser {
    // This is a copy of the last D line, compared in full to decide whether the layout can be
    // reused.
    QString dLine;
    // This is the items list's stamp when the layout was made. Any change to the items list forces
    // a new layout.
    uint64_t itemsStamp = 0;
    const RawValueLines::Layout *layout = nullptr;  // kept alive by the list's arena
    // The plan is prepared again by AddLineBytes for each line, against the widths list it is
    // given.
    RawValueLines::WritePlan writePlan;             // of lines the program made (AddLineBytes)
    // Key fields of the last event seen: field index, -1 where the line has no such value.
    const RawValueLines::Layout *keyLayout = nullptr;
    // The key fields are recomputed when either the layout or the event's key items list changes.
    uint64_t keyItemsStamp = 0;
    // Each entry indexes layout.fields, or holds -1 when the D line lacks that key item.
    std::vector<int> keyFields;
    // The key buffer is reused for every line, so its storage grows once rather than being
    // allocated each time.
    QString keyBuffer;
    // The event field of the last line and its number (-1: not numeric); size -1: none yet.
    char16_t eventField[6] = {};
    // Starting at -1 means the first line never matches the cache.
    qsizetype eventFieldSize = -1;
    int32_t eventFieldNo = -1;
    // The event of the last line: found again only when the event number or the list changes.
    uint64_t eventsStamp = 0;
    int32_t eventNo = 0;
    std::shared_ptr<clsAdisEvent> event;
};

// Lines as read: each line's bytes with its key behind them in the arena, and an index of the
// keys.
struct clsAdisDataLines::Compact {
    // The top bit of keySize marks a key stored as UTF-16. The lower bits are the key's length in
    // characters.
    static constexpr uint32_t kWideKey = 0x80000000u;
    // Three 4-byte fields and a pointer make up the record. The text pointer leads to both the
    // line's bytes and, right behind them, its key.
    struct Line {
        const char *text;  // the V line's Windows-1252 bytes, then the key
        uint32_t size;     // bytes of the V line
        int32_t eventNo;
        uint32_t keySize;  // characters; kWideKey: stored as UTF-16
        uint32_t layout;   // index in `layouts`
    };
    // On 64-bit builds the record is 8 + 4 + 4 + 4 + 4 = 24 bytes with no padding.
    static_assert(sizeof(Line) == 24, "a line as read takes 24 bytes beside its text");
    // Consecutive lines with the same layout share one entry. A layout that comes back after
    // another gets a new entry.
    std::vector<const RawValueLines::Layout *> layouts;  // of the lines, kept by the arena
    // The lines in segments of the arena that never move: the first holds 8 lines, each next
    // one twice as many up to 65,536 (1.5 MB), so a block of a few lines takes little and a large
    // one is never copied or reserved ahead.
    class Lines {
    public:
        size_t size() const { return count_; }
        const Line &operator[](size_t i) const
        {
            size_t seg, at;
            Locate(i, seg, at);
            return segments_[seg][at];
        }
        void push_back(const Line &line, AdisArena &arena)
        {
            size_t seg, at;
            Locate(count_, seg, at);
            // A segment is allocated only when its first line is pushed. Segments never move, so
            // references returned by operator[] stay valid while the arena lives.
            if (seg == segments_.size())
                segments_.push_back(static_cast<Line *>(arena.Allocate(Capacity(seg) * sizeof(Line), alignof(Line))));
            segments_[seg][at] = line;
            ++count_;
        }

    private:
        // The first 14 segments grow from 8 lines to 8<<13 = 65536. Together they hold 8 * (2^14 -
        // 1) = 131064 lines, and every segment after them holds 65536.
        static constexpr size_t kFirst = 8, kGrowing = 14, kLargest = kFirst << (kGrowing - 1);
        static constexpr size_t kGrown = kFirst * ((size_t(1) << kGrowing) - 1);  // lines of the growing segments
        static size_t Capacity(size_t seg) { return seg < kGrowing ? kFirst << seg : kLargest; }
        // This maps a line number to its segment and the slot within it.
        static void Locate(size_t i, size_t &seg, size_t &at)
        {
            if (i >= kGrown) {
                seg = kGrowing + (i - kGrown) / kLargest;
                at = (i - kGrown) % kLargest;
                return;
            }
            // Segment s starts at 8 * (2^s - 1). For i = 23, i/8 + 1 is 3 with bit width 2, so the
            // segment is 1 and the slot is 23 - 8 = 15 (the last of its 16). For i = 24, the
            // segment is 2 and the slot is 0.
            seg = size_t(std::bit_width(i / kFirst + 1) - 1);
            at = i - kFirst * ((size_t(1) << seg) - 1);
        }
        std::vector<Line *> segments_;
        size_t count_ = 0;
    };
    Lines lines;
    KeyedListDetail::SlotIndex index;
    // The key follows the line's bytes directly. A wide key is rounded up to an even address so
    // its UTF-16 units are aligned, and Store reserves one spare byte for this: text at 0x1000
    // with 7 bytes puts a wide key at 0x1008.
    static const char *KeyData(const Line &line)
    {
        const uintptr_t at = reinterpret_cast<uintptr_t>(line.text) + line.size;
        return reinterpret_cast<const char *>((line.keySize & kWideKey) ? (at + 1) & ~uintptr_t(1) : at);
    }
    // A narrow key holds only characters below 0x100, one byte each, so reading it back as Latin-1
    // restores it exactly.
    static QString Key(const Line &line)
    {
        const uint32_t n = line.keySize & ~kWideKey;
        if (line.keySize & kWideKey)
            return QString(reinterpret_cast<const QChar *>(KeyData(line)), qsizetype(n));
        return QString::fromLatin1(KeyData(line), qsizetype(n));
    }
    // Lengths must match first. Narrow keys are then compared one character at a time, equal as
    // stored or equal after FoldChar, and wide keys go through KeysEqual.
    static bool KeyEquals(const Line &line, QStringView key)
    {
        const uint32_t n = line.keySize & ~kWideKey;
        if (qsizetype(n) != key.size())
            return false;
        if (line.keySize & kWideKey)
            return KeyedListDetail::KeysEqual(QStringView(reinterpret_cast<const char16_t *>(KeyData(line)), n), key);
        const uchar *stored = reinterpret_cast<const uchar *>(KeyData(line));
        const char16_t *k = key.utf16();
        // The direct comparison spares FoldChar for characters that already match.
        for (uint32_t i = 0; i < n; ++i)
            if (stored[i] != k[i] && KeyedListDetail::FoldChar(stored[i]) != KeyedListDetail::FoldChar(k[i]))
                return false;
        return true;
    }
    // The index yields the line numbers stored under the hash, and KeyEquals picks the one whose
    // key matches. A result below 0 means the key is absent.
    long Find(QStringView key, uint32_t hash) const
    {
        return index.Find(hash, [&](uint32_t i) { return KeyEquals(lines[i], key); });
    }
};

namespace {

// The layout of a D line's fields, typed by the items; raises when a length or resolution
// cannot be read.
std::shared_ptr<RawValueLines::Layout> MakeLayout(QStringView dLine, const clsAdisItems &items)
{
    // Entries start at 0-based offset 8 and take 11 characters each, and a cut-off entry at the
    // end is ignored. The field starts count from the first value character, 0-based. A DD number
    // repeated in the D line gets a value slot only for its first field: 50082, 50083, 50082 give
    // value DD numbers [50082, 50083] and value fields [0, 1].
    auto layout = std::make_shared<RawValueLines::Layout>();
    std::vector<int32_t> ddNos;
    QSet<int32_t> seen;
    int32_t fieldPos = 0;
    for (qsizetype defPos = 8; defPos + 11 <= dLine.size(); defPos += 11) {
        RawValueLines::Layout::Field f;
        // The DD number is read leniently, so a damaged one becomes a number anyway, while the
        // length and resolution must be numeric.
        f.ddNo = modADIS::LenientInt32(dLine.sliced(defPos, 8));
        f.length = modADIS::StrictInt16(dLine.sliced(defPos + 8, 2));
        f.resolution = modADIS::StrictInt16(dLine.sliced(defPos + 10, 1));
        // A negative length raises invalid argument rather than moving the later fields backwards.
        if (f.length < 0)
            throw OrvexError::Standard(ErrorNumber::InvalidArgument);
        f.start = fieldPos;
        // A field without an item keeps its default type and marks the whole layout as missing
        // items.
        if (const auto item = items.Item(modADIS::KeyOf(f.ddNo))) {
            f.hasItem = true;
            f.dataType = item->DataType();
        } else {
            layout->missingItems = true;
        }
        // A value slot is made only the first time a DD number appears.
        if (!seen.contains(f.ddNo)) {
            f.valueIndex = int(ddNos.size());
            ddNos.push_back(f.ddNo);
            layout->valueFields.push_back(uint32_t(layout->fields.size()));
            seen.insert(f.ddNo);
        }
        fieldPos += f.length;
        layout->fields.push_back(f);
    }
    // Sharing this list lets every line of the layout use the same field list object, which
    // RefreshWidths compares by pointer.
    layout->valueDDNos = std::make_shared<const clsAdisItemValues::Fields>(std::move(ddNos));
    return layout;
}

}  // namespace

// Each list starts with a stamp of its own, so a new empty list never matches a stamp cached from
// another list.
clsAdisDataLines::clsAdisDataLines() : stamp_(KeyedListDetail::NextStamp()) {}
clsAdisDataLines::~clsAdisDataLines() = default;

// A key already held returns that line unchanged and ignores the arguments. Otherwise the list
// switches to object form and a new line is set up from the arguments.
std::shared_ptr<clsAdisDataLine> clsAdisDataLines::AddItem(const QString &key, const QString &lineType,
                                                           const QString &status, int32_t eventNo,
                                                           std::shared_ptr<clsAdisItemValues> itemValues)
{
    // This check comes before Elements, so finding an existing key does not convert a compact
    // list.
    if (const auto held = Item(key))
        return held;
    return Elements().AddNew(key, [&](clsAdisDataLine &line) {
        line.SetLineType(lineType);
        line.SetStatus(status);
        line.SetEventNo(eventNo);
        line.SetItemValues(std::move(itemValues));
    });
}

// Returns the new line, or null when its event is unknown or its key is already held. Parse errors
// raise.
std::shared_ptr<clsAdisDataLine> clsAdisDataLines::AddItemEx(const clsAdisEvents &events, const clsAdisItems &items,
                                                             QStringView dLine, QStringView vLine)
{
    // The list switches to object form first, so Store takes the object path and can hand the line
    // back through `made`.
    Elements();
    Element made;
    return Append(events, items, dLine, vLine, nullptr, &made) ? made : nullptr;
}

// This is the reader's path. When the line's Windows-1252 bytes are given, they are stored instead
// of the UTF-16 text, so the line can stay compact.
bool clsAdisDataLines::AddReadLine(const clsAdisEvents &events, const clsAdisItems &items, QStringView dLine,
                                   QStringView vLine, const char *vLineBytes)
{
    return Append(events, items, dLine, vLine, vLineBytes, nullptr);
}

// The steps are: work out the event number, find the event, reuse or build the layout, check the
// fields, build the key from the event's key items, and store. It returns false for an unknown
// event or a duplicate key. A line is read as its type and status in two characters, then the
// event field in six.
bool clsAdisDataLines::Append(const clsAdisEvents &events, const clsAdisItems &items, QStringView dLine,
                              QStringView vLine, const char *vLineBytes, Element *made)
{
    if (!parser_)
        parser_ = std::make_unique<Parser>();
    Parser &parser = *parser_;

    // The event field is 0-based characters 2 to 7, fewer on a short line, and empty when the line
    // has two characters or fewer.
    const QStringView eventField =
        vLine.size() > 2 ? vLine.sliced(2, std::min<qsizetype>(6, vLine.size() - 2)) : QStringView();
    // Consecutive lines mostly carry the same event field: its number is worked out once.
    int32_t eventNo;
    // A repeated event field reuses the number found for it. A size of -1 never matches, so the
    // first line always works it out.
    if (parser.eventFieldSize == eventField.size()
        && std::memcmp(parser.eventField, eventField.utf16(), size_t(eventField.size()) * sizeof(char16_t)) == 0) {
        eventNo = parser.eventFieldNo;
    } else {
        // A non-numeric field gives -1, which is then looked up as the key "-000001".
        eventNo = modADIS::IsNumeric(eventField) ? modADIS::StrictInt32(eventField) : -1;
        std::memcpy(parser.eventField, eventField.utf16(), size_t(eventField.size()) * sizeof(char16_t));
        parser.eventFieldSize = eventField.size();
        parser.eventFieldNo = eventNo;
    }
    // The event is looked up again only when none is cached, the events list's stamp changed, or
    // the number differs.
    if (!parser.event || parser.eventsStamp != events.Stamp() || parser.eventNo != eventNo) {
        parser.event = events.Item(modADIS::EventKeyOf(eventNo));
        parser.eventsStamp = events.Stamp();
        parser.eventNo = eventNo;
    }
    const auto &event = parser.event;
    // Lines of an unknown event are dropped without an error.
    if (!event)
        return false;

    // The layout is reused while the D line and the items list are unchanged, and it is built
    // otherwise.
    const RawValueLines::Layout &layout = LayoutOf(dLine, items);
    // The UTF-16 view is used for checking and for the key even when bytes are given for storing.
    const RawValueLines::Text lineText{vLine.utf16(), uint32_t(vLine.size()), true};
    RawValueLines::CheckFields(lineText, layout);

    // The line key: the key texts of the key items' values joined by "#".
    const auto &keyItems = event->KeyItems();
    // A key item is matched by its DD number text against the layout's value DD numbers. The field
    // found is the first field of that DD number.
    if (parser.keyLayout != &layout || parser.keyItemsStamp != keyItems->Stamp()) {
        parser.keyFields.clear();
        const auto &ddNos = *layout.valueDDNos;
        for (const auto &keyItem : *keyItems) {
            int found = -1;
            for (size_t i = 0; i < ddNos.Count(); ++i)
                if (KeyedListDetail::KeysEqual(ddNos.Key(i), keyItem->DDNoStr())) {
                    found = int(layout.valueFields[i]);
                    break;
                }
            parser.keyFields.push_back(found);
        }
        parser.keyLayout = &layout;
        parser.keyItemsStamp = keyItems->Stamp();
    }
    QString &key = parser.keyBuffer;
    key.resize(0);
    char16_t buf[RawValueLines::kMaxField + 1];
    // An event without key items keeps every line, keyed "#1", "#2" and so on, skipping any number
    // already held.
    if (parser.keyFields.empty()) {
        // Lines of an event without key items are all kept, each under its own number.
        do {
            // The buffer is cleared on each retry, because the previous attempt left a taken key
            // in it.
            key.resize(0);
            key += QLatin1Char('#');
            key += QString::number(++nextSequence_);
        } while (Exists(key));
    } else {
        // Key texts are joined by "#", and a key item the D line lacks adds "Empty": key items
        // 50082 and 50083 with only the first in the D line give "<text of 50082>#Empty".
        bool first = true;
        for (int index : parser.keyFields) {
            if (!first)
                key += QLatin1Char('#');
            first = false;
            if (index >= 0) {
                const auto &f = layout.fields[size_t(index)];
                RawValueLines::AppendKeyText(key, RawValueLines::FieldChars(lineText, f, buf), f);
            } else {
                key += u"Empty";
            }
        }
    }

    // The bytes are stored when given, otherwise the UTF-16 text. The choice decides which form
    // Store can use.
    return Store(key, layout, eventNo,
                 vLineBytes ? RawValueLines::Text{vLineBytes, uint32_t(vLine.size()), false} : lineText, made);
}

// Creates the parser and the arena on first use. The returned layout lives as long as the arena,
// because the arena keeps it, so the raw pointers in the parser, the compact lines and the line
// objects stay valid.
const RawValueLines::Layout &clsAdisDataLines::LayoutOf(QStringView dLine, const clsAdisItems &items)
{
    if (!parser_)
        parser_ = std::make_unique<Parser>();
    Parser &parser = *parser_;
    if (!arena_)
        arena_ = std::make_shared<AdisArena>();
    // The pointer test catches the common case of the same text being passed again, before the
    // full comparison.
    const bool sameDLine =
        parser.dLine.size() == dLine.size()
        && (parser.dLine.constData() == dLine.data()
            || std::memcmp(parser.dLine.constData(), dLine.data(), size_t(dLine.size()) * sizeof(QChar)) == 0);
    if (!parser.layout || parser.itemsStamp != items.Stamp() || !sameDLine) {
        // The layout is cleared first, so a MakeLayout that raises leaves no layout cached and the
        // next call builds again.
        parser.layout = nullptr;
        auto layout = MakeLayout(dLine, items);
        // Replaced layouts stay in the arena, because lines stored earlier still point at them.
        arena_->Keep(layout);
        parser.layout = layout.get();
        parser.dLine = dLine.toString();
        parser.itemsStamp = items.Stamp();
    }
    return *parser.layout;
}

// Stores a line the program made as bytes. It returns false, storing nothing, when the line does
// not come out unchanged under a plan made against `widths`, or when its key is held.
bool clsAdisDataLines::AddLineBytes(const QString &key, QStringView dLine, const clsAdisItems &items,
                                    const clsAdisItems &widths, int32_t eventNo, const char *vLine, uint32_t size)
{
    const RawValueLines::Layout &layout = LayoutOf(dLine, items);
    RawValueLines::PreparePlan(parser_->writePlan, layout, widths);
    const RawValueLines::Text text{vLine, size, false};
    // Only lines that copy through whole are kept in text form.
    if (!RawValueLines::CopiesWhole(text, parser_->writePlan))
        return false;
    return Store(key, layout, eventNo, text, nullptr);
}

// Object form is used when objects already exist or the text is UTF-16. Otherwise the line goes
// into the compact store with its key behind its bytes. Both forms return false for a key already
// held, and only the object form fills `made`.
bool clsAdisDataLines::Store(const QString &key, const RawValueLines::Layout &layout, int32_t eventNo,
                             const RawValueLines::Text &vLine, Element *made)
{
    // The line's text (and, for a compact line, its key) goes into the list's arena.
    const size_t textBytes = size_t(vLine.size) * (vLine.wide ? 2 : 1);
    // The text is copied into the arena with `extra` bytes behind it for a compact key, plus
    // `extraAlign` spare bytes for aligning a wide key. UTF-16 text is 2-aligned.
    auto storeText = [&](size_t extra, size_t extraAlign) -> char * {
        char *at = static_cast<char *>(arena_->Allocate(textBytes + extra + extraAlign, vLine.wide ? 2 : 1));
        std::memcpy(at, vLine.data, textBytes);
        return at;
    };
    // UTF-16 text cannot be a compact line, because the compact record's text is read back as
    // Windows-1252 bytes.
    if (objects_ || vLine.wide) {
        ElementList &elements = Elements();
        if (elements.Exists(key))
            return false;
        const char *text = storeText(0, 0);
        // The line and its control block are allocated in the arena through the allocator, which
        // also holds the arena alive. The key is a copy of its own and does not share the buffer
        // Append reuses for every key.
        auto line = std::allocate_shared<clsAdisDataLine>(AdisArenaAllocator<clsAdisDataLine>(arena_),
                                                          QString(key.constData(), key.size()), eventNo,
                                                          RawValueLines::Text{text, vLine.size, vLine.wide}, &layout);
        // Insertion relies on the Exists check above for uniqueness.
        elements.AppendUnique(line->CollectionKey, line);
        if (made)
            *made = std::move(line);
        return true;
    }

    if (!compact_)
        compact_ = std::make_unique<Compact>();
    Compact &compact = *compact_;
    // The same hash is used for the lookup here and for placing the line in the index below.
    const uint32_t hash = uint32_t(KeyedListDetail::KeyHash(key));
    if (compact.Find(key, hash) >= 0)
        return false;
    // A key with every character below 0x100 is stored at one byte per character. Any other key is
    // stored as UTF-16.
    bool narrowKey = true;
    for (QChar c : key)
        narrowKey = narrowKey && c.unicode() < 0x100;
    // Only a change of layout from the previous line adds an entry, so a long run of lines shares
    // one index.
    if (compact.layouts.empty() || compact.layouts.back() != &layout)
        compact.layouts.push_back(&layout);
    Compact::Line line{nullptr, vLine.size, eventNo, uint32_t(key.size()), uint32_t(compact.layouts.size() - 1)};
    // A narrow key needs its length in bytes. A wide key needs twice that plus one byte, so
    // KeyData can round it up to an even address.
    char *text = storeText(narrowKey ? size_t(key.size()) : size_t(key.size()) * 2, narrowKey ? 0 : 1);
    line.text = text;
    if (!narrowKey)
        line.keySize |= Compact::kWideKey;
    // The key's location is computed from the record, with the same rounding that KeyData uses for
    // reading.
    char *keyAt = const_cast<char *>(Compact::KeyData(line));
    if (narrowKey) {
        for (qsizetype i = 0; i < key.size(); ++i)
            keyAt[i] = char(key[i].unicode());
    } else {
        std::memcpy(keyAt, key.utf16(), size_t(key.size()) * 2);
    }
    // Every stored compact line renews the list's stamp, so caches keyed by the stamp notice the
    // change.
    stamp_ = KeyedListDetail::NextStamp();
    compact.lines.push_back(line, *arena_);
    compact.index.Place(uint32_t(compact.lines.size() - 1), hash);
    return true;
}

// Switches the list to object form on first call. Each compact line becomes an object in the
// original order, keeping its key, bytes, event number and layout, and the compact store is then
// freed. There is no way back to compact form, and later lines are stored as objects.
clsAdisDataLines::ElementList &clsAdisDataLines::Elements() const
{
    if (!objects_) {
        auto list = std::make_unique<ElementList>();
        if (compact_) {
            list->Reserve(compact_->lines.size());
            for (size_t i = 0; i < compact_->lines.size(); ++i) {
                const Compact::Line &c = compact_->lines[i];
                const QString key = Compact::Key(c);
                list->AppendUnique(key, std::allocate_shared<clsAdisDataLine>(
                                            AdisArenaAllocator<clsAdisDataLine>(arena_), key, c.eventNo,
                                            RawValueLines::Text{c.text, c.size, false}, compact_->layouts[c.layout]));
            }
            // The lines' bytes and layouts stay in the arena, where the new objects point.
            compact_.reset();
        }
        objects_ = std::move(list);
    }
    return *objects_;
}

// In compact form, lookup goes through the hash index without making any objects.
bool clsAdisDataLines::Exists(QStringView key) const
{
    if (objects_)
        return objects_->Exists(key);
    return compact_ && compact_->Find(key, uint32_t(KeyedListDetail::KeyHash(key))) >= 0;
}

int32_t clsAdisDataLines::Count() const
{
    if (objects_)
        return objects_->Count();
    return compact_ ? int32_t(compact_->lines.size()) : 0;
}

// After conversion, the object list's stamp is used. Before it, the list's own stamp is used,
// which Store renews for each compact line.
uint64_t clsAdisDataLines::Stamp() const { return objects_ ? objects_->Stamp() : stamp_; }

// In object form the object list is reserved. Otherwise only the key index is sized, and only
// while no line is stored, since compact lines take their memory segment by segment.
void clsAdisDataLines::Reserve(size_t n)
{
    if (objects_) {
        objects_->Reserve(n);
        return;
    }
    // Lines kept as read take their room as they come (see Compact::Lines); an empty list sizes
    // its key index once instead of growing it step by step.
    if (!compact_)
        compact_ = std::make_unique<Compact>();
    // Resetting the index is done only on an empty list, because a reset would lose lines already
    // placed.
    if (compact_->lines.size() == 0)
        compact_->index.Reset(n);
}

// Gives one line's data without converting the list. In object form it returns the element. In
// compact form it returns the bytes, layout and event number.
clsAdisDataLines::LineView clsAdisDataLines::View(int32_t index) const
{
    LineView view;
    if (objects_) {
        view.element = objects_->NewEnum()[size_t(index)].get();
        return view;
    }
    // Compact lines are always narrow bytes, so the view's text is marked as not wide.
    const Compact::Line &c = compact_->lines[size_t(index)];
    view.text = RawValueLines::Text{c.text, c.size, false};
    view.layout = compact_->layouts[c.layout];
    view.eventNo = c.eventNo;
    return view;
}
