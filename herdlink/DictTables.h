#pragma once
// Fills a data dictionary from fixed tables: item rows in the short format notation (N8, N6/2,
// D, T, X20) and event rows with their key items and items. The herd and the national dictionary
// are both built this way, so the tables stay plain data and the filling logic exists once.
#include <QString>
#include <cstdint>
#include <span>
#include <vector>

class clsAdisDataDict;

namespace DictTables {

// Data type codes of a dictionary item.
constexpr int16_t TypeNumber = 0;
constexpr int16_t TypeDate = 1;
constexpr int16_t TypeTime = 2;
constexpr int16_t TypeText = 3;

struct ItemFormat {
    int16_t DataType = TypeNumber;
    int16_t Length = 0;
    int16_t Resolution = 0;
};

// "N6" number of length 6, "N6/2" the same with two decimals, "D" date (length 8), "T" time of
// day (length 6), "X15" text of length 15. Anything else is an invalid argument.
ItemFormat ParseItemFormat(const char *format);

// One item, or a run of consecutive DD numbers of one format: "300001" or "300033-300035".
struct ItemRow {
    const char *DDNos;
    const char *Format;
};

// Whether a table entry applies to a manufacturer version (exact, case-sensitive comparison).
struct Condition {
    enum Kind { Always, OnlyWhen, OnlyUnless };
    Kind kind = Always;
    const char *version = nullptr;
    bool Holds(const QString &manufacturerVersion) const;
};
inline Condition OnlyWhen(const char *version) { return {Condition::OnlyWhen, version}; }
inline Condition OnlyUnless(const char *version) { return {Condition::OnlyUnless, version}; }

struct EventItem {
    EventItem(int32_t ddNo, Condition condition = {}) : DDNo(ddNo), When(condition) {}
    int32_t DDNo;
    Condition When;
};

struct EventRow {
    int32_t EventNo;
    std::vector<int32_t> KeyItems;  // in key order; may be empty
    std::vector<EventItem> Items;   // in the order the items stand in the event's lines
    Condition When = {};
};

// Adds every item of the rows, in row order (ascending within a run).
void AddItemRows(clsAdisDataDict &dict, std::span<const ItemRow> rows);

// Creates the events whose condition holds, in row order: the key items first, then each item
// whose own condition holds. An event without key items is created by its first item.
void AddEventRows(clsAdisDataDict &dict, std::span<const EventRow> rows, const QString &manufacturerVersion);

}  // namespace DictTables
