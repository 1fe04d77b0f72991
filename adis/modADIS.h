#pragma once
// Free functions of the ADIS library: the field codec (event numbers, DD keys, item definitions,
// values in fields, dates and times), the number readings, the line parsers, the header and
// request writers, the value-line builders and the log severity scan. None keeps state.
#include <QString>
#include <QStringView>
#include <cstdint>
#include <memory>
#include <optional>

#include "AdisEvents.h"
#include "TextFile.h"
#include "Value.h"

class clsAdisDataDict;

namespace modADIS {

// ---- reading numbers out of text (independent of the locale) -------------------------------------
// Numeric test: blanks aside, an optional sign, digits and an optional decimal point (at least one
// digit). An empty or blank text is not numeric.
bool IsNumeric(QStringView text);
// A number value, or a text that passes the numeric test.
bool IsNumeric(const Value &value);
inline bool IsNumeric(const QString &text) { return IsNumeric(QStringView(text)); }
// The number of a text that passes the numeric test; nothing otherwise.
std::optional<double> NumericValue(QStringView text);
// Strict conversion: the text must pass the numeric test, a fraction rounds half to even; raises
// type mismatch (13) for other text and overflow (6) outside the target's range.
int32_t StrictInt32(QStringView text);
int16_t StrictInt16(QStringView text);
// Lenient reading: blanks anywhere are skipped, the longest leading decimal number counts, the
// rest is ignored; 0 when the text does not begin with a number.
double LenientNumber(QStringView text);
int32_t LenientInt32(QStringView text);  // rounded half to even, clamped to 32 bits
// Rounds to the given number of decimals, a value exactly halfway going to the even neighbour.
double RoundHalfEven(double value, int decimals = 0);

// ---- field codec ---------------------------------------------------------------------------------
QString FormatEventNo(int32_t eventNo);   // "000001"; longer numbers whole; "-000001"
void AppendEventNo(QString &out, int32_t eventNo);  // FormatEventNo appended to a buffer
QString FormatKeyText(int32_t number);    // plain decimal ("50082", "-5")
int32_t ParseLineEventNo(QStringView line);
Value ParseAdisDate(QStringView field);   // a date, or null
Value ParseAdisTime(QStringView field);   // a time of day, or null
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
void AppendEventNo(ValueBytes &out, int32_t eventNo);   // at most 11 bytes
void AppendText(ValueBytes &out, QStringView text);     // at most text.size() bytes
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
// Appends Latin-1 characters to a buffer without a temporary text.
void AppendAscii(QString &out, const char *chars, qsizetype n);
// The value of a field of a value line, read by the item's data type (0 number, 1 date, 2 time of
// day, other: text as it stands): all "?" null, all "|" empty, a non-numeric number field null.
Value ParseFieldValue(QStringView field, int16_t length, int16_t resolution, int16_t dataType);
// The same for a field already known to be neither all "?" nor all "|".
Value ParseTypedFieldValue(QStringView field, int16_t resolution, int16_t dataType);

// ---- line parsers ----------------------------------------------------------------------------------
// The item definitions of an R or D line (data type 0); none when the line cannot be read.
std::shared_ptr<clsAdisItems> ParseDefLineItems(QStringView line);
// The ranges and maximum of an S line, typed by the items; none when the line cannot be read.
std::shared_ptr<clsAdisSearchItems> ParseSearchLine(QStringView sLine, const clsAdisItems &items);

// ---- writers -------------------------------------------------------------------------------------
// The sender of written headers: company name, one blank, program title.
QString HeaderSender();
// Appends the "DH990001" and "VH990001" lines (each ended by CR LF) to the text stream.
void WriteAdisHeader(QString &stream, const QString &version, const QString &nationalVersion,
                     const QString &manufacturerVersion);
// Writes a request file for the events (search ranges measured by the dictionary's items).
bool WriteRequestFile(const clsAdisEvents &requestEvents, const QString &filePath, const clsAdisDataDict &dataDict,
                      const QString &version, const QString &nationalVersion, const QString &manufacturerVersion);
// Saves the bytes to the path, replacing it atomically; on failure asks Retry/Cancel ("Permission
// denied:" box) and returns false on Cancel.
bool SaveFileWithRetry(const QString &filePath, const QByteArray &bytes);
// The same for content made piece by piece (see TextFile::WriteStreamAtomic): produce runs again
// on Retry; content it cannot make returns false without a box, the old file as it was.
bool SaveStreamWithRetry(const QString &filePath, const TextFile::StreamProducer &produce);

// ---- value-line builders and severity scan ---------------------------------------------------------
void AddValueLine2(const clsAdisDataEvent &dataEvent, const Value &value1, const Value &value2);
void AddValueLine3(const clsAdisDataEvent &dataEvent, const Value &value1, const Value &value2, const Value &value3);
// 0 none, 1 note, 2 warning, 3 error: the worst message line of a log file.
int16_t GetLogSeverity(const QString &filePath);

}  // namespace modADIS
