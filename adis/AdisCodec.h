#pragma once
// The ADIS field codec: the number readings (independent of the locale), event numbers, DD keys,
// item definitions, values in fields, dates and times. It knows values only, so the item lists and
// the value lines kept as read call it (`Value` itself only needs AdisNumbers.h, below it); the line parsers and
// writers above the object model are in modADIS.h. None keeps state.
#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>

#include "adis/AdisNumbers.h"
#include "adis/Value.h"

namespace modADIS {

// ---- reading numbers out of text (independent of the locale) -------------------------------------
// (IsNumeric and NumericValue of a text: AdisNumbers.h)
// A number value, or a text that passes the numeric test.
bool IsNumeric(const Value &value);
// Strict conversion: the text must pass the numeric test, a fraction rounds half to even; raises
// type mismatch (13) for other text and overflow (6) outside the target's range.
int32_t StrictInt32(QStringView text);
int16_t StrictInt16(QStringView text);
// The same without raising: nothing where the strict conversion raises either error.
std::optional<int32_t> TryInt32(QStringView text);
std::optional<int16_t> TryInt16(QStringView text);
// Lenient reading: blanks anywhere are skipped, the longest leading decimal number counts, the
// rest is ignored; 0 when the text does not begin with a number.
double LenientNumber(QStringView text);
int32_t LenientInt32(QStringView text);  // rounded half to even, clamped to 32 bits
// Rounds to the given number of decimals, a value exactly halfway going to the even neighbour.
double RoundHalfEven(double value, int decimals = 0);

// ---- field codec ---------------------------------------------------------------------------------
QString FormatEventNo(int32_t eventNo);             // "000001"; longer numbers whole; "-000001"
void AppendEventNo(QString &out, int32_t eventNo);  // FormatEventNo appended to a buffer
QString FormatKeyText(int32_t number);              // plain decimal ("50082", "-5")
// The text of FormatKeyText or FormatEventNo held in place, for looking a key up without making a
// text on the heap (readers look keys up many times a line).
class KeyText {
public:
    KeyText(const char *chars, qsizetype n);
    QStringView View() const { return QStringView(chars_, size_); }
    operator QStringView() const { return View(); }

private:
    char16_t chars_[16];
    qsizetype size_;
};
KeyText KeyOf(int32_t number);        // as FormatKeyText
KeyText EventKeyOf(int32_t eventNo);  // as FormatEventNo
int32_t ParseLineEventNo(QStringView line);
Value ParseAdisDate(QStringView field);  // a date, or null
Value ParseAdisTime(QStringView field);  // a time of day, or null
QString FormatItemDef(int32_t ddNo, int16_t length, int16_t resolution);
QString FormatAdisValue(const Value &value, int16_t length, int16_t resolution);
// FormatAdisValue appended to a buffer.
void AppendAdisValue(QString &out, const Value &value, int16_t length, int16_t resolution);
// The same straight as Windows-1252 bytes (the data writer's fast path): `length` bytes at most
// are written at `end`, which the caller has room for. The flag carries the encoder's state from
// one field to the next, so a line gives the bytes of its whole text encoded at once.
struct ValueBytes {
    char *end;
    bool afterHighSurrogate = false;
};
void AppendAdisValue(ValueBytes &out, const Value &value, int16_t length, int16_t resolution);
void AppendEventNo(ValueBytes &out, int32_t eventNo);  // at most 11 bytes
void AppendText(ValueBytes &out, QStringView text);    // at most text.size() bytes
void AppendItemDef(QString &out, int32_t ddNo, int16_t length, int16_t resolution);
// The value of a DD number (decimal text) in a value line against its definition line; empty when
// the definition line does not define it. Raises when a length or resolution it reads is not numeric.
Value ExtractLineValue(QStringView defLine, QStringView ddNoText, QStringView valueLine);
// ExtractLineValue in two steps, for reading many value lines against one definition line: where
// the field of the DD number lies (1-based position, length, resolution), and its value.
struct LineField {
    qsizetype position;
    int16_t length;
    int16_t resolution;
};
std::optional<LineField> LocateLineField(QStringView defLine, QStringView ddNoText);
Value LineFieldValue(const LineField &field, QStringView valueLine);
// The value of a field of a value line, read by the item's data type (0 number, 1 date, 2 time of
// day, other: text as it stands): all "?" null, all "|" empty, a non-numeric number field null.
Value ParseFieldValue(QStringView field, int16_t length, int16_t resolution, int16_t dataType);
// The same for a field already known to be neither all "?" nor all "|".
Value ParseTypedFieldValue(QStringView field, int16_t resolution, int16_t dataType);

}  // namespace modADIS
