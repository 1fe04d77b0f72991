#pragma once
// Value lines (one V line of a block) and the value-line list of a block, which holds the lines
// of a read compactly until an element is asked for.
#include <QString>
#include <QStringView>
#include <cstdint>
#include <memory>
#include <vector>

#include "adis/AdisItems.h"
#include "adis/KeyedList.h"
#include "adis/RawValueLines.h"

class AdisArena;
class clsAdisEvent;
class clsAdisEvents;
namespace modADIS {
struct ValueBytes;
}

// One value line: line type, status, event number (-1 when its event field was not numeric) and
// the values keyed by DD number text, in line order. A line read from a file keeps its text until
// its values are first asked for (see RawValueLines).
class clsAdisDataLine {
public:
    QString CollectionKey;

    clsAdisDataLine() = default;
    // A line still held as its text (see SetRawValues): line type and status are its first two
    // characters.
    clsAdisDataLine(const QString &key, int32_t eventNo, const RawValueLines::Text &text,
                    const RawValueLines::Layout *layout);
    // A copy shares the value list as the line holds it; a line still holding its text works out
    // its values first (the text lives in the memory of the list that read it, which a copy does
    // not keep).
    clsAdisDataLine(const clsAdisDataLine &other)
            : CollectionKey(other.CollectionKey),
              lineType_(other.lineType_),
              status_(other.status_),
              eventNo_(other.eventNo_),
              itemValues_(other.HasItemValues() ? other.ItemValues() : nullptr)
    {
    }
    clsAdisDataLine &operator=(const clsAdisDataLine &other)
    {
        if (this != &other) {
            CollectionKey = other.CollectionKey;
            lineType_ = other.lineType_;
            status_ = other.status_;
            eventNo_ = other.eventNo_;
            SetItemValues(other.HasItemValues() ? other.ItemValues() : nullptr);
        }
        return *this;
    }

    const QString &LineType() const { return lineType_; }
    void SetLineType(const QString &lineType) { lineType_ = lineType; }
    const QString &Status() const { return status_; }
    void SetStatus(const QString &status) { status_ = status; }
    QString EventNoStr() const;
    int32_t EventNo() const { return eventNo_; }
    void SetEventNo(int32_t eventNo) { eventNo_ = eventNo; }
    const std::shared_ptr<clsAdisItemValues> &ItemValues() const;
    void SetItemValues(std::shared_ptr<clsAdisItemValues> itemValues)
    {
        itemValues_ = std::move(itemValues);
        raw_ = {};
    }
    bool HasItemValues() const { return itemValues_ != nullptr || raw_.IsSet(); }
    // The V line, each value in the width of the item of objItems under its DDNoStr (an item the
    // list lacks, or a line without value list, raises an error).
    QString LineString(const clsAdisItems &objItems) const;
    // The same appended to a buffer (the writer's fast path).
    void AppendLineString(QString &out, const clsAdisItems &objItems) const;
    // The items of a block's shared value fields, kept from one line to the next.
    struct WidthCache {
        std::shared_ptr<const clsAdisItemValues::Fields> fields;
        uint64_t itemsStamp = 0;
        std::vector<std::shared_ptr<clsAdisItem>> items;
        qsizetype room = 0;            // the most bytes the values of `fields` take
        RawValueLines::WritePlan raw;  // for lines whose values are still their text
    };
    void AppendLineString(QString &out, const clsAdisItems &objItems, WidthCache &widths) const;
    // The same straight as Windows-1252 bytes at out.end; the caller has room for line type,
    // status, 11 bytes of event number and the line's widths plus 8 bytes a field.
    void AppendLineBytes(modADIS::ValueBytes &out, const clsAdisItems &objItems, WidthCache &widths) const;
    // The most bytes AppendLineBytes takes for the values (see WidthCache); raises as it does.
    qsizetype ValueRoom(const clsAdisItems &objItems, WidthCache &widths) const;

    // The line's values as its text still holds them (until they are asked for), the text
    // living in the memory of the list that read it.
    void SetRawValues(const RawValueLines::Text &text, const RawValueLines::Layout *layout)
    {
        raw_ = text;
        rawLayout_ = layout;
        itemValues_.reset();
    }

private:
    template <class Out>
    void AppendLine(Out &out, const clsAdisItems &objItems, WidthCache &widths) const;

    QString lineType_;
    QString status_;
    int32_t eventNo_ = 0;
    mutable std::shared_ptr<clsAdisItemValues> itemValues_;
    mutable RawValueLines::Text raw_;
    const RawValueLines::Layout *rawLayout_ = nullptr;
};

// The value lines of a block. Lines read from a file are held compactly, as their text and key,
// until an element is asked for (Item, Add, Remove, enumeration); the list then holds elements
// like any keyed list from that moment on. Counting, testing for a key and writing the lines
// back make no elements.
class clsAdisDataLines : public OnDemandKeyedList<clsAdisDataLines, clsAdisDataLine> {
public:
    clsAdisDataLines();
    clsAdisDataLines(const clsAdisDataLines &) = delete;
    clsAdisDataLines &operator=(const clsAdisDataLines &) = delete;
    ~clsAdisDataLines();

    // A new line under the key; the line already held under it (unchanged) when the key is held.
    std::shared_ptr<clsAdisDataLine> AddItem(const QString &key, const QString &lineType, const QString &status,
                                             int32_t eventNo, std::shared_ptr<clsAdisItemValues> itemValues = nullptr);
    // A line parsed from a V line and the D line of its block, stored under its line key. None when
    // the line's event is not in `events` or the key is already held. A D line that cannot be read
    // or a field of a DD number that `items` lacks raise an error; nothing is stored then.
    std::shared_ptr<clsAdisDataLine> AddItemEx(const clsAdisEvents &events, const clsAdisItems &items,
                                               QStringView dLine, QStringView vLine);
    // The same for the file reader, which has the line's Windows-1252 bytes as well (one per
    // character of vLine): the line is kept compactly and no element is made. False where
    // AddItemEx gives none.
    bool AddReadLine(const clsAdisEvents &events, const clsAdisItems &items, QStringView dLine, QStringView vLine,
                     const char *vLineBytes);

    // A line the program made as the writer writes it: its V line as Windows-1252 bytes (line type,
    // status, six-digit event number, then the fields of the D line dLine, typed by `items` as a
    // read line's are), stored under `key` like a line read from a file: no element is made, and
    // its values are worked out from its bytes when first asked for, so a list of many such lines
    // costs little more than their bytes. Stored only when the writer, writing the line in the
    // widths of `widths`, copies every byte of it (the file then holds exactly these bytes); false,
    // and nothing stored, when it would not or when the key is already held.
    bool AddLineBytes(const QString &key, QStringView dLine, const clsAdisItems &items, const clsAdisItems &widths,
                      int32_t eventNo, const char *vLine, uint32_t size);

    // The keyed-list operations (see KeyedList and OnDemandKeyedList).
    using OnDemandKeyedList::Exists;
    bool Exists(QStringView key) const;
    int32_t Count() const;
    const QString &KeyAt(size_t index) const { return Elements().KeyAt(index); }
    uint64_t Stamp() const;
    void Reserve(size_t n);

    // A line as the writer reads it, without making its element: the element when the list holds
    // elements, else the line as read.
    struct LineView {
        const clsAdisDataLine *element = nullptr;
        RawValueLines::Text text;  // the whole V line
        const RawValueLines::Layout *layout = nullptr;
        int32_t eventNo = 0;
    };
    LineView View(int32_t index) const;  // 0-based

private:
    friend class OnDemandKeyedList<clsAdisDataLines, clsAdisDataLine>;
    class ElementList : public KeyedList<clsAdisDataLine> {
    public:
        using KeyedList<clsAdisDataLine>::AddNew;
        using KeyedList<clsAdisDataLine>::AppendUnique;
    };
    bool HoldsElements() const { return objects_ != nullptr; }
    struct Parser;
    struct Compact;
    // The list as elements, made from the compact lines on first use.
    ElementList &Elements() const;
    // Parses the line and stores it compactly or as an element; the element when one was made.
    bool Append(const clsAdisEvents &events, const clsAdisItems &items, QStringView dLine, QStringView vLine,
                const char *vLineBytes, Element *made);
    // The layout of the D line's fields typed by the items (the last one made while they stay the same).
    const RawValueLines::Layout &LayoutOf(QStringView dLine, const clsAdisItems &items);
    // Stores the line (compactly unless the list holds elements or the text is UTF-16) under a key
    // it does not hold yet; false when the key is held.
    bool Store(const QString &key, const RawValueLines::Layout &layout, int32_t eventNo,
               const RawValueLines::Text &vLine, Element *made);

    std::unique_ptr<Parser> parser_;            // the parsed D line and caches of the last line added
    std::shared_ptr<AdisArena> arena_;          // memory of the lines' texts and keys
    mutable std::unique_ptr<Compact> compact_;  // lines as read, while no element was asked for
    mutable std::unique_ptr<ElementList> objects_;
    int32_t nextSequence_ = 0;  // keys of lines of events without key items
    uint64_t stamp_;            // of the list while it holds no elements
};
