#pragma once
// Value lines kept as they were read: the line's own text and the layout of its block's D line.
// A data file holds millions of value lines, and most of them are only written back or looked up
// by key, so a line's values are worked out from its text when they are first asked for; until
// then the line costs little more than its bytes. Writing such a line copies every field that
// would come out unchanged and works out only the others.
#include <QString>
#include <QStringView>
#include <cstdint>
#include <memory>
#include <vector>

#include "adis/AdisItems.h"

namespace modADIS {
struct ValueBytes;
}

namespace RawValueLines {

// The fields of a D line, typed by the block's items when the layout was made. Never changed
// once lines refer to it.
struct Layout {
    struct Field {
        int32_t ddNo = 0;
        int16_t length = 0;
        int16_t resolution = 0;
        int16_t dataType = 3;
        bool hasItem = false;  // the block's items hold the DD number
        int32_t start = 0;     // 0-based position in the V line (after the eight leading characters)
        int valueIndex = -1;   // index in the line's values; -1: a repeated DD number, skipped
    };
    std::vector<Field> fields;
    std::vector<uint32_t> valueFields;                            // the field of each value, in value order
    std::shared_ptr<const clsAdisItemValues::Fields> valueDDNos;  // shared by the lines' value lists
    bool missingItems = false;                                    // some field's DD number lacks its item
};

// The text of one V line: Windows-1252 bytes as the file holds them, or UTF-16 characters.
struct Text {
    const void *data = nullptr;
    uint32_t size = 0;  // characters
    bool wide = false;

    bool IsSet() const { return data != nullptr; }
    char16_t At(uint32_t i) const;
};

// The longest field a D line can define (two digits of length).
constexpr int kMaxField = 99;

// The characters of a field (fewer when the line ends early), in buf when they must be decoded.
QStringView FieldChars(const Text &text, const Layout::Field &field, char16_t (&buf)[kMaxField + 1]);
// Whether a field is all "?" (null; *isNull set) or all "|" (empty; *isNull cleared).
bool IsNullOrEmpty(QStringView chars, const Layout::Field &field, bool *isNull);
// The value of a field: null when all "?", empty when all "|", else read by the field's data type
// (raises "object not set" for a field whose DD number the block's items lack).
Value FieldValue(QStringView chars, const Layout::Field &field);
// The key text of the field's value (see Value::KeyText) appended to a line key.
void AppendKeyText(QString &key, QStringView chars, const Layout::Field &field);
// Raises "object not set" when a field of a DD number the block's items lack holds a value.
void CheckFields(const Text &text, const Layout &layout);
// The line's values, as a list of the layout's value fields.
std::shared_ptr<clsAdisItemValues> Values(const Text &text, const Layout &layout);

// How a block's values go into a written V line: for each value, the width it is written in and
// whether its field, when already in its written form, can be copied. Worked out once per layout
// and item list.
struct WritePlan {
    const Layout *layout = nullptr;
    uint64_t itemsStamp = 0;
    struct Out {
        int16_t length;
        int16_t resolution;
        bool sameWidth;  // written in the width and resolution it was read in
    };
    std::vector<Out> out;
    int32_t bytes = 0;  // the most bytes the values take
};
// Makes the plan current for the layout and items; raises "object not set" when the items lack a
// value's DD number.
void PreparePlan(WritePlan &plan, const Layout &layout, const clsAdisItems &items);
// Appends the values of the line in the widths of the plan (which is current for its layout).
void AppendValues(modADIS::ValueBytes &out, const Text &text, const WritePlan &plan);
// Whether AppendValues copies every field of the line as it stands, the line holding nothing
// beyond its fields and the layout repeating no DD number: the written values are then exactly
// the line's own bytes after its first eight.
bool CopiesWhole(const Text &text, const WritePlan &plan);

}  // namespace RawValueLines
