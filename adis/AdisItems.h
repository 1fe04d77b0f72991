#pragma once
// The small element classes of the ADIS object model and their keyed lists: item definitions,
// key items, line values, search ranges, codes and code tables.
#include <QString>
#include <cstdint>
#include <memory>

#include "adis/KeyedList.h"
#include "adis/Value.h"

// A DD item definition: DD number, data type code (0 number, 1 date, 2 time of day, 3 text,
// -1 not in the dictionary), field length and resolution (decimals).
class clsAdisItem {
public:
    QString CollectionKey;

    int32_t DDNo() const;  // strict conversion of the stored text; raises when never set
    void SetDDNo(int32_t ddNo);
    const QString &DDNoStr() const { return ddNo_; }
    int16_t DataType() const { return dataType_; }
    void SetDataType(int16_t dataType) { dataType_ = dataType; }
    int16_t Length() const { return length_; }
    void SetLength(int16_t length) { length_ = length; }
    int16_t Resolution() const { return resolution_; }
    void SetResolution(int16_t resolution) { resolution_ = resolution; }
    // The eleven-character definition of D and R lines.
    QString ItemString() const;

private:
    friend class clsAdisItems;  // shares the key text it has just made
    QString ddNo_;
    int16_t dataType_ = 0;
    int16_t length_ = 0;
    int16_t resolution_ = 0;
};

// A key DD number of an event.
class clsAdisKeyItem {
public:
    QString CollectionKey;

    int32_t DDNo() const;  // strict conversion of the stored text; raises when never set
    void SetDDNo(int32_t ddNo);
    const QString &DDNoStr() const { return ddNo_; }

private:
    friend class clsAdisKeyItems;  // shares the key text it has just made
    QString ddNo_;
};

// One value of a value line.
class clsAdisItemValue {
public:
    QString CollectionKey;

    void SetDDNo(int32_t ddNo) { ddNo_ = ddNo; }
    int32_t DDNo() const { return ddNo_; }
    QString DDNoStr() const;
    void SetValue(const ::Value &value) { value_ = value; }
    const ::Value &Value() const { return value_; }
    // The value's field in a V line, in the length and resolution of the line's item definition.
    QString ItemString(int16_t length, int16_t resolution) const;

private:
    int32_t ddNo_ = 0;
    ::Value value_;
};

// One search range of an S line: low and high bound (null: no limit on that side).
class clsAdisSearchItem {
public:
    QString CollectionKey;

    void SetDDNo(int32_t ddNo) { ddNo_ = ddNo; }
    int32_t DDNo() const { return ddNo_; }
    QString DDNoStr() const;
    void SetLowValue(const Value &value) { low_ = value; }
    const Value &LowValue() const { return low_; }
    void SetHighValue(const Value &value) { high_ = value; }
    const Value &HighValue() const { return high_; }
    // One item of an S line: definition, low field and high field.
    QString ItemString(int16_t length, int16_t resolution) const;

private:
    int32_t ddNo_ = 0;
    Value low_;
    Value high_;
};

// A code with its short and long text.
class clsCodeSetItem {
public:
    QString CollectionKey;

    int16_t Code() const { return code_; }
    void SetCode(int16_t code) { code_ = code; }
    const QString &ShortText() const { return shortText_; }
    void SetShortText(const QString &text) { shortText_ = text; }
    const QString &LongText() const { return longText_; }
    void SetLongText(const QString &text) { longText_ = text; }

private:
    int16_t code_ = 0;
    QString shortText_;
    QString longText_;
};

// ---- keyed lists ---------------------------------------------------------------------------------

class clsAdisItems : public KeyedList<clsAdisItem> {
public:
    // Key FormatKeyText(DDNo); none when the DD number is already held.
    std::shared_ptr<clsAdisItem> AddItem(int32_t ddNo, int16_t dataType, int16_t length, int16_t resolution);
};

class clsAdisKeyItems : public KeyedList<clsAdisKeyItem> {
public:
    std::shared_ptr<clsAdisKeyItem> AddItem(int32_t ddNo);
};

// The values of one value line, keyed by the DD number's decimal text, with the keyed-list
// operations of every other list. A file holds millions of values, so a list read from a file
// keeps them compactly: the DD numbers and keys once per block (shared by its lines), the values
// inline. clsAdisItemValue elements are made only when one is asked for (Item, Add, AddItem,
// enumeration); the list then holds elements like any keyed list from that moment on, so changes
// through an element are the list's changes.
class clsAdisItemValues : public OnDemandKeyedList<clsAdisItemValues, clsAdisItemValue> {
public:
    // The DD numbers of a block's fields, shared by the compact lists of its lines.
    class Fields {
    public:
        explicit Fields(std::vector<int32_t> ddNos);
        size_t Count() const { return ddNos_.size(); }
        int32_t DDNo(size_t i) const { return ddNos_[i]; }
        const QString &Key(size_t i) const { return keys_[i]; }
        long IndexOf(int32_t ddNo) const;  // -1 when missing

    private:
        std::vector<int32_t> ddNos_;
        std::vector<QString> keys_;
        std::vector<std::pair<int32_t, uint32_t>> sorted_;  // for long lines: DD number -> index
    };

    clsAdisItemValues();
    clsAdisItemValues(const clsAdisItemValues &) = delete;
    clsAdisItemValues &operator=(const clsAdisItemValues &) = delete;
    ~clsAdisItemValues();

    // A compact list of the fields' values (one value per field, in field order).
    clsAdisItemValues(std::shared_ptr<const Fields> fields, std::vector<Value> values);

    // Key FormatKeyText(ddNo); none when the DD number is already held.
    std::shared_ptr<clsAdisItemValue> AddItem(int32_t ddNo, const Value &value);

    // The keyed-list operations (see KeyedList and OnDemandKeyedList).
    using OnDemandKeyedList::Exists;
    bool Exists(QStringView key) const;
    void Clear();
    int32_t Count() const;
    const QString &KeyAt(size_t index) const;
    uint64_t Stamp() const;
    void Reserve(size_t n);

    // Reading without making elements: the DD number and value at a 0-based index (as the element
    // there states them), and the value under the key FormatKeyText(ddNo) (none when missing).
    int32_t DDNoAt(size_t index) const;
    const Value &ValueAt(size_t index) const;
    const Value *ValueOf(int32_t ddNo) const;
    // The shared fields of a compact list; none once the list holds elements.
    std::shared_ptr<const Fields> CompactFields() const { return objects_ ? nullptr : fields_; }

private:
    friend class OnDemandKeyedList<clsAdisItemValues, clsAdisItemValue>;
    bool HoldsElements() const { return objects_ != nullptr; }
    class ElementList : public KeyedList<clsAdisItemValue> {
    public:
        using KeyedList<clsAdisItemValue>::AddNew;
        using KeyedList<clsAdisItemValue>::AppendUnique;
    };
    // The list as elements, made from the compact values on first use.
    ElementList &Elements() const;

    mutable std::shared_ptr<const Fields> fields_;
    mutable std::vector<Value> values_;
    mutable std::unique_ptr<ElementList> objects_;
    uint64_t stamp_;
};

class clsAdisSearchItems : public KeyedList<clsAdisSearchItem> {
public:
    std::shared_ptr<clsAdisSearchItem> AddItem(int32_t ddNo, const Value &lowValue, const Value &highValue);
    // The maximum number of records of the search as the S line gives it (empty at creation).
    const Value &MaxRecords() const { return maxRecords_; }
    void SetMaxRecords(const Value &value) { maxRecords_ = value; }
    // The S line of a request event; widths from the item of `items` under each DDNoStr (an item
    // the list lacks raises an error).
    QString LineString(int32_t eventNo, const clsAdisItems &items) const;

private:
    Value maxRecords_;
};

// A code table; itself an element of clsCodeSets.
class clsCodeSetItems : public KeyedList<clsCodeSetItem> {
public:
    QString CollectionKey;
    // Key: the plain decimal text of the code; none when held.
    std::shared_ptr<clsCodeSetItem> AddItem(int16_t code, const QString &shortText, const QString &longText);
};

// The code tables of a dictionary, keyed by the caller's key.
class clsCodeSets : public KeyedList<clsCodeSetItems> {
public:
    // Sets items->CollectionKey to key, stores it and returns it; a held key or no table raise errors.
    std::shared_ptr<clsCodeSetItems> AddItem(const QString &key, const std::shared_ptr<clsCodeSetItems> &items);
};
