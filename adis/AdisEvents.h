#pragma once
// Events (as a dictionary defines them or a request asks for them) and data events (one D block
// of a data file), with their keyed lists. The value lines of a block are in AdisDataLines.h.
#include <QString>
#include <QStringView>
#include <cstdint>
#include <memory>
#include <vector>

#include "adis/AdisDataLines.h"
#include "adis/AdisItems.h"

class clsAdisDataDict;
namespace modADIS {
struct UnreadableBound;
}

// An event of a dictionary (items and key items) or of a request (items of its R line and the
// ranges of its S line).
class clsAdisEvent {
public:
    QString CollectionKey;

    int32_t EventNo() const { return eventNo_; }
    void SetEventNo(int32_t eventNo) { eventNo_ = eventNo; }
    QString EventNoStr() const;
    // Reading a list creates an empty one when none is held; setting stores the list itself.
    const std::shared_ptr<clsAdisItems> &Items() const;
    void SetItems(std::shared_ptr<clsAdisItems> items) { items_ = std::move(items); }
    const std::shared_ptr<clsAdisKeyItems> &KeyItems() const;
    void SetKeyItems(std::shared_ptr<clsAdisKeyItems> keyItems) { keyItems_ = std::move(keyItems); }
    const std::shared_ptr<clsAdisSearchItems> &SearchItems() const;
    void SetSearchItems(std::shared_ptr<clsAdisSearchItems> searchItems) { searchItems_ = std::move(searchItems); }
    int16_t SubItems() const { return subItems_; }
    void SetSubItems(int16_t subItems) { subItems_ = subItems; }
    bool HasItems() const { return items_ != nullptr; }  // without creating the list
    bool HasSearchItems() const { return searchItems_ != nullptr; }

    // Items from an R (or D) line, typed by the dictionary (-1 where it lacks the DD number).
    bool AddReqLineItems(const clsAdisDataDict &dataDict, QStringView rLine);
    // Search ranges from an S line, read with the types of the dictionary's items; bounds that
    // read as null without being written so go to `unreadable` when given.
    bool AddSearchLineItems(const clsAdisDataDict &dataDict, QStringView sLine,
                            std::vector<modADIS::UnreadableBound> *unreadable = nullptr);
    // True when the values of one value line lie in the event's search ranges.
    bool InSearchRange(const clsAdisItemValues &itemValues) const;
    // lineType & status & EventNoStr & each item's ItemString; raises when the event holds no items.
    QString LineString(const QString &lineType, const QString &status) const;

private:
    int32_t eventNo_ = 0;
    mutable std::shared_ptr<clsAdisItems> items_;
    mutable std::shared_ptr<clsAdisKeyItems> keyItems_;
    mutable std::shared_ptr<clsAdisSearchItems> searchItems_;
    int16_t subItems_ = 0;
};

class clsAdisEvents : public KeyedList<clsAdisEvent> {
public:
    // Key FormatEventNo(eventNo), with "#" and the sub-index when it is above 0; none when held.
    std::shared_ptr<clsAdisEvent> AddItem(int32_t eventNo, std::shared_ptr<clsAdisKeyItems> keyItems = nullptr,
                                          int16_t subIndex = 0, std::shared_ptr<clsAdisItems> items = nullptr);
    bool ChangeEventNo(int32_t fromEventNo, int32_t toEventNo);
};

// One event block of a data file: its item definitions and value lines.
class clsAdisDataEvent {
public:
    QString CollectionKey;

    int32_t EventNo() const { return eventNo_; }
    void SetEventNo(int32_t eventNo) { eventNo_ = eventNo; }
    QString EventNoStr() const;
    const std::shared_ptr<clsAdisItems> &Items() const;
    void SetItems(std::shared_ptr<clsAdisItems> items) { items_ = std::move(items); }
    const std::shared_ptr<clsAdisDataLines> &DataLines() const;
    void SetDataLines(std::shared_ptr<clsAdisDataLines> dataLines) { dataLines_ = std::move(dataLines); }
    int16_t SubItems() const { return subItems_; }
    void SetSubItems(int16_t subItems) { subItems_ = subItems; }
    bool HasItems() const { return items_ != nullptr; }
    bool HasDataLines() const { return dataLines_ != nullptr; }

    // The block's D line; raises when the block holds no item list.
    QString LineString(const QString &lineType, const QString &status) const;
    // Items from the D line, typed by the dictionary (-1 where it lacks the DD number).
    bool AddDefLineItems(const clsAdisDataDict &dataDict, QStringView dLine);
    // 8 plus the sum of the item lengths; raises above 32767.
    int16_t GetValueLineLength() const;

private:
    int32_t eventNo_ = 0;
    mutable std::shared_ptr<clsAdisItems> items_;
    mutable std::shared_ptr<clsAdisDataLines> dataLines_;
    int16_t subItems_ = 0;
};

class clsAdisDataEvents : public KeyedList<clsAdisDataEvent> {
public:
    // Key as clsAdisEvents; the element already held (unchanged) when the key is held.
    std::shared_ptr<clsAdisDataEvent> AddItem(int32_t eventNo, int16_t subIndex = 0,
                                              std::shared_ptr<clsAdisItems> items = nullptr,
                                              std::shared_ptr<clsAdisDataLines> dataLines = nullptr);
    // The answer to one request event is the data event under the request's own key: its event
    // number, with "#" and the sub-index for a repeated request, as the reader keys the blocks of
    // a file. So every request of an event asked twice has a block of its own, whoever builds it.
    std::shared_ptr<clsAdisDataEvent> AnswerTo(const clsAdisEvent &request) const;
    // Adds the answer to a request with its items and lines; the element already held (unchanged)
    // when the request has an answer.
    std::shared_ptr<clsAdisDataEvent> AddAnswerTo(const clsAdisEvent &request, std::shared_ptr<clsAdisItems> items,
                                                  std::shared_ptr<clsAdisDataLines> dataLines);
    // Removes the answer to a request, where there is one.
    void RemoveAnswerTo(const clsAdisEvent &request);
    bool ChangeEventNo(int32_t fromEventNo, int32_t toEventNo);
};
