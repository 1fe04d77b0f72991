/*
 * Reads and writes the values of ADIS fixed-width fields, and keeps no state between calls.
 * Numbers come in three readings. The strict and Try forms share ReadWhole, which reports errors
 * by code, so only the strict form raises. The lenient form keeps whatever leading number it
 * finds. Writing runs through the templates WriteZeroPadded and WriteAdisValue with one of two
 * sinks. TextSink appends to a QString. ByteSink writes Windows-1252 bytes at a caller-owned
 * pointer and carries the encoder's surrogate flag from field to field. A value line is read
 * either field by field by data type (ParseFieldValue), or by locating a DD number's field in a
 * definition line once (LocateLineField) and reading it from each value line (LineFieldValue).
 */
#include "adis/AdisCodec.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "adis/AdisDigits.h"
#include "common/OrvexError.h"
#include "common/TextFile.h"
#include "common/modUtils.h"

namespace modADIS {

namespace {

using modUtils::TrimBlanks;

// Each helper raises the library error for its number, and [[noreturn]] lets callers skip a return
// after it.
[[noreturn]] void ThrowTypeMismatch() { throw OrvexError::Standard(ErrorNumber::TypeMismatch); }
[[noreturn]] void ThrowOverflow() { throw OrvexError::Standard(ErrorNumber::Overflow); }
[[noreturn]] void ThrowInvalidCall() { throw OrvexError::Standard(ErrorNumber::InvalidArgument); }

// The table is exact for 10^0 to 10^15. Any other exponent, negative ones included, goes to
// std::pow, so Pow10(-2) is pow(10, -2).
double Pow10(int exponent)
{
    static constexpr double kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    if (exponent >= 0 && exponent < 16)
        return kPowers[exponent];
    return std::pow(10.0, double(exponent));
}

// Text of a whole number (already rounded) in plain decimal digits.
QString WholeNumberText(double r)
{
    // Below 9e18 the value fits a qint64, so integer formatting gives exact digits. Larger values
    // print with 'f' and 0 decimals, which writes all the integer digits of the double.
    if (std::fabs(r) < 9.0e18)
        return QString::number(qint64(r));
    return QString::number(r, 'f', 0);
}

// A count of zero or less adds nothing, so callers may pass "width minus digits" unchecked: width
// 6 with 7 digits gives -1 and no padding.
void AppendRepeated(QString &out, QChar c, int n)
{
    if (n > 0)
        out.resize(out.size() + n, c);
}

// The characters of a line from a 1-based position, at most n of them (fewer at the line's end).
QStringView Mid(QStringView line, qsizetype position, qsizetype n)
{
    // A negative count raises invalid argument.
    if (n < 0)
        ThrowInvalidCall();
    // The position is 1-based, and a start past the end gives an empty view: Mid("ABCD", 3, 6) is
    // "CD", while Mid("AB", 5, 2) is empty.
    const qsizetype start = position - 1;
    if (start >= line.size())
        return QStringView();
    return line.sliced(start, std::min(n, line.size() - start));
}

// The field matches only when its length is exactly `length`, so a field cut short by the line's
// end never counts as all "?" or all "|". An empty field with length 0 does match.
bool AllChar(QStringView field, qsizetype length, QChar c)
{
    if (field.size() != length)
        return false;
    for (QChar x : field)
        if (x != c)
            return false;
    return true;
}

}  // namespace

// ---- numbers -------------------------------------------------------------------------------------

bool IsNumeric(const Value &value)
{
    // Number values always count. Text goes through the text test, and every other kind (empty,
    // null, date) counts as not numeric.
    if (value.IsNumber())
        return true;
    return value.IsText() && IsNumeric(QStringView(value.Text()));
}

// std::nearbyint rounds in the current floating-point mode, which by default goes to nearest with
// ties to even. RoundHalfEven(2.5) is 2, and RoundHalfEven(0.125, 2) scales to 12.5 and gives
// 0.12. Infinities and NaN pass through unchanged, as does a value whose scaling overflows.
double RoundHalfEven(double value, int decimals)
{
    if (!std::isfinite(value))
        return value;
    if (decimals == 0)
        return std::nearbyint(value);
    const double scale = Pow10(decimals);
    const double scaled = value * scale;
    if (!std::isfinite(scaled))
        return value;
    return std::nearbyint(scaled) / scale;
}

namespace {
// None marks success; the other two pick which error StrictWhole raises.
enum class WholeError { None, TypeMismatch, Overflow };

// The strict conversion without raising: readers try many fields that are no numbers (a damaged
// line, a date read part by part), and an exception for each is most of what reading them costs.
template <class Int>
Int ReadWhole(QStringView text, WholeError &error)
{
    // Not numeric by the shared test gives TypeMismatch and 0.
    const auto n = NumericValue(text);
    if (!n) {
        error = WholeError::TypeMismatch;
        return 0;
    }
    // Rounding happens before the range test. For int16, "32767.4" becomes 32767 and fits, while
    // "32767.5" ties to the even 32768 and overflows.
    const double r = std::nearbyint(*n);
    // The test is written as a negation, so any failed comparison, NaN included, reports overflow.
    if (!(r >= double(std::numeric_limits<Int>::min()) && r <= double(std::numeric_limits<Int>::max()))) {
        error = WholeError::Overflow;
        return 0;
    }
    error = WholeError::None;
    return Int(r);
}

// Turns the error code into the standard error: type mismatch for non-numeric text, overflow for a
// value out of range.
template <class Int>
Int StrictWhole(QStringView text)
{
    WholeError error;
    const Int n = ReadWhole<Int>(text, error);
    if (error == WholeError::TypeMismatch)
        ThrowTypeMismatch();
    if (error == WholeError::Overflow)
        ThrowOverflow();
    return n;
}

// Any error becomes an empty optional, so callers can fall back with value_or.
template <class Int>
std::optional<Int> TryWhole(QStringView text)
{
    WholeError error;
    const Int n = ReadWhole<Int>(text, error);
    return error == WholeError::None ? std::optional<Int>(n) : std::nullopt;
}
}  // namespace

int32_t StrictInt32(QStringView text) { return StrictWhole<int32_t>(text); }
int16_t StrictInt16(QStringView text) { return StrictWhole<int16_t>(text); }
std::optional<int32_t> TryInt32(QStringView text) { return TryWhole<int32_t>(text); }
std::optional<int16_t> TryInt16(QStringView text) { return TryWhole<int16_t>(text); }

// Blanks anywhere are dropped, and a sign counts only before anything else has been collected. The
// number stops at the first other character or at a second point: " - 12.5x" reads -12.5, "1 000"
// reads 1000, "1.2.3" reads 1.2, and "--5" reads 0. Text without any digit, such as "." or "-",
// gives 0. A leading "+" is removed before the ASCII text is parsed.
double LenientNumber(QStringView text)
{
    std::string ascii;
    bool point = false, digit = false;
    for (QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r')
            continue;
        // A second sign, or a sign after digits, falls to the else branch below and ends the
        // number.
        if ((c == u'-' || c == u'+') && ascii.empty() && !digit) {
            if (c == u'-')
                ascii.push_back('-');
            else
                ascii.push_back('+');
            continue;
        }
        if (c >= u'0' && c <= u'9') {
            digit = true;
            ascii.push_back(char(c));
        } else if (c == u'.' && !point) {
            point = true;
            ascii.push_back('.');
        } else {
            break;
        }
        // After 400 collected characters the rest is dropped, so a very long field still parses in
        // bounded time.
        if (ascii.size() > 400)
            break;  // enough digits for any double; the rest changes nothing that matters
    }
    // Without a digit the result is 0, not a parse error.
    if (!digit)
        return 0;
    if (!ascii.empty() && ascii[0] == '+')
        ascii.erase(0, 1);
    return ParseAsciiNumber(ascii);
}

// The lenient value is rounded half to even and clamped: "3000000000" gives 2147483647, and "2.5"
// gives 2.
int32_t LenientInt32(QStringView text)
{
    const double r = std::nearbyint(LenientNumber(text));
    // Both bounds are written as negations, so a NaN reading clamps to the minimum.
    if (!(r >= -2147483648.0))
        return std::numeric_limits<int32_t>::min();
    if (!(r <= 2147483647.0))
        return std::numeric_limits<int32_t>::max();
    return int32_t(r);
}

// ---- field codec ---------------------------------------------------------------------------------

namespace {

// Where a field's characters go: a text being built, or Windows-1252 bytes.
struct TextSink {
    // The text sink appends to a QString, which grows as needed.
    QString &out;
    void Ascii(const char *chars, qsizetype n) { AppendAscii(out, chars, n); }
    void Repeat(char c, int n) { AppendRepeated(out, QLatin1Char(c), n); }
    void Text(QStringView t) { out.append(t); }
};

// The byte sink writes with no bounds check. The caller must already have room at `end` for the
// whole field.
struct ByteSink {
    ValueBytes &out;
    // Writing any ASCII bytes clears the surrogate flag, since the last character written is then
    // no high surrogate.
    void Ascii(const char *chars, qsizetype n)
    {
        std::memcpy(out.end, chars, size_t(n));
        out.end += n;
        if (n > 0)
            out.afterHighSurrogate = false;
    }
    void Repeat(char c, int n)
    {
        if (n > 0) {
            std::memset(out.end, c, size_t(n));
            out.end += n;
            out.afterHighSurrogate = false;
        }
    }
    // The encoder advances `end` and updates the flag itself, so a surrogate pair split across two
    // Text calls still encodes as one character.
    void Text(QStringView t)
    {
        out.end = TextFile::EncodeWindows1252(t.utf16(), t.size(), out.end, &out.afterHighSurrogate);
    }
};

// The sign comes first, then zeros up to `width` counting digits only. -1 at width 6 gives
// "-000001" (seven characters), and 1234567 at width 6 is written whole. The buffer of 24 bytes
// holds the 20 digits of any uint64.
template <class Sink>
void WriteZeroPadded(Sink out, int64_t number, int width)
{
    if (number < 0)
        out.Ascii("-", 1);
    char buffer[24];
    char *end = buffer + sizeof buffer;
    // The magnitude is taken in unsigned arithmetic, so INT64_MIN does not overflow. The digits
    // are written backwards from `end`.
    const char *digits = AdisDigits::DecimalDigits(number < 0 ? 0 - uint64_t(number) : uint64_t(number), end);
    // Padding is width minus digit count, and AppendRepeated ignores a negative count.
    out.Repeat('0', width - int(end - digits));
    out.Ascii(digits, end - digits);
}
void AppendZeroPadded(QString &out, int64_t number, int width) { WriteZeroPadded(TextSink{out}, number, width); }

}  // namespace

QString FormatEventNo(int32_t eventNo)
{
    QString s;
    AppendZeroPadded(s, eventNo, 6);
    return s;
}

void AppendEventNo(QString &out, int32_t eventNo) { AppendZeroPadded(out, eventNo, 6); }
void AppendEventNo(ValueBytes &out, int32_t eventNo) { WriteZeroPadded(ByteSink{out}, eventNo, 6); }
void AppendText(ValueBytes &out, QStringView text) { ByteSink{out}.Text(text); }

// At most 16 characters are kept and longer input is cut. Each byte is widened as Latin-1. The
// longest int32 text, "-2147483648", takes 11.
KeyText::KeyText(const char *chars, qsizetype n) : size_(std::min<qsizetype>(n, qsizetype(std::size(chars_))))
{
    for (qsizetype i = 0; i < size_; ++i)
        chars_[i] = char16_t(uchar(chars[i]));
}

// The digits are written backwards into the buffer, then a '-' is put in front: KeyOf(-5) is "-5"
// and KeyOf(50082) is "50082".
KeyText KeyOf(int32_t number)
{
    // Plain decimal digits, without the general number formatting (keys are made by the million).
    char buffer[16];
    char *end = buffer + sizeof buffer;
    // Widening to int64 before the unsigned negation keeps INT32_MIN exact.
    char *digits = AdisDigits::DecimalDigits(number < 0 ? 0 - uint64_t(int64_t(number)) : uint64_t(number), end);
    if (number < 0)
        *--digits = '-';
    return KeyText(digits, end - digits);
}

// This gives the same characters as FormatEventNo, written as bytes into a stack buffer. At most
// 11 bytes are written, so 16 is enough.
KeyText EventKeyOf(int32_t eventNo)
{
    char buffer[16];
    ValueBytes out{buffer};
    AppendEventNo(out, eventNo);
    return KeyText(buffer, out.end - buffer);
}

QString FormatKeyText(int32_t number) { return KeyOf(number).View().toString(); }

// Characters 3 to 8 (1-based), after the line type and status, are read leniently: " 00012" gives
// 12, and a non-numeric field gives 0.
int32_t ParseLineEventNo(QStringView line) { return LenientInt32(Mid(line, 3, 6)); }

using AdisDigits::LeadingDigits;

// Eight leading digits give the parts directly. Otherwise each part is read with TryInt16 at its
// 1-based position, and a part that is not numeric counts as 0, which makes the date null.
Value ParseAdisDate(QStringView field)
{
    // Eight digits are the usual field; anything else is read part by part.
    const bool digits = LeadingDigits(field, 0, 8) >= 0;
    // A year read part by part may reach 32767. The test after the century step turns anything
    // above 9999 into null.
    int year = digits ? LeadingDigits(field, 0, 4) : TryInt16(Mid(field, 1, 4)).value_or(0);
    const int month = digits ? LeadingDigits(field, 4, 2) : TryInt16(Mid(field, 5, 2)).value_or(0);
    const int day = digits ? LeadingDigits(field, 6, 2) : TryInt16(Mid(field, 7, 2)).value_or(0);
    // Only the month and the day-of-month range 1..31 are checked here. The day is not checked
    // against the month's length.
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > 31)
        return Value::Null();
    // Two-digit years are windowed: 0..29 become 2000..2029 and 30..99 become 1930..1999, so
    // "00250315" is 15 March 2025.
    if (year <= 29)
        year += 2000;
    else if (year <= 99)
        year += 1900;
    if (year > 9999)
        return Value::Null();
    // A day past the month's end runs on into the next month.
    const long long days = AdisDigits::DaysFromCivil(year, month, 1) + (day - 1) - AdisDigits::kZeroDateDays;
    // The days are counted from the first of the month, so "19990231" gives 3 March 1999. The
    // result is milliseconds since the zero date.
    return Value::FromMsecsSinceZeroDate(days * 86400000LL);
}

Value ParseAdisTime(QStringView field)
{
    // The first-character test only avoids the two full comparisons for ordinary fields.
    if (field.size() == 6 && (field[0] == u'|' || field[0] == u'?') && (field == u"||||||" || field == u"??????"))
        return Value::Null();
    const bool digits = LeadingDigits(field, 0, 6) >= 0;
    const int h = digits ? LeadingDigits(field, 0, 2) : TryInt16(Mid(field, 1, 2)).value_or(0);
    const int m = digits ? LeadingDigits(field, 2, 2) : TryInt16(Mid(field, 3, 2)).value_or(0);
    const int s = digits ? LeadingDigits(field, 4, 2) : TryInt16(Mid(field, 5, 2)).value_or(0);
    if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59)
        return Value::Null();
    // The time is stored as a value on the zero date, with no day part.
    return Value::FromMsecsSinceZeroDate((h * 3600LL + m * 60 + s) * 1000);
}

// This writes eleven characters, DD number in 8, length in 2 and resolution in 1, which is the
// entry layout LocateLineField reads: (50082, 4, 0) gives "00050082040".
void AppendItemDef(QString &out, int32_t ddNo, int16_t length, int16_t resolution)
{
    AppendZeroPadded(out, ddNo, 8);
    AppendZeroPadded(out, length, 2);
    AppendZeroPadded(out, resolution, 1);
}

QString FormatItemDef(int32_t ddNo, int16_t length, int16_t resolution)
{
    QString s;
    s.reserve(11);
    AppendItemDef(s, ddNo, length, resolution);
    return s;
}

namespace {

// Empty values fill the field with "|". Values that cannot be shown, including other kinds, dates
// in other widths, years outside 1..9999 and numbers too wide, fill it with "?". A negative length
// raises before anything is written.
template <class Sink>
void WriteAdisValue(Sink out, const Value &value, int16_t length, int16_t resolution)
{
    if (length < 0)
        ThrowInvalidCall();
    switch (value.kind()) {
    case Value::Kind::Empty:
        out.Repeat('|', length);
        return;
    case Value::Kind::DateTime:
        // Only widths 8 (date) and 6 (time) have a format. The format helpers return the character
        // count that is written.
        if (length == 8 || length == 6) {
            int year, month, day, hour, minute, second;
            value.DateTimeParts(year, month, day, hour, minute, second);
            // A date whose year takes more than four digits (or none) does not fit its field: it
            // is unknown, as a number too wide for its field is, and never shifts the fields after it.
            if (length == 8 && (year < 1 || year > 9999)) {
                out.Repeat('?', length);
                return;
            }
            char buffer[40];
            out.Ascii(buffer, length == 8 ? AdisDigits::FormatDate(buffer, year, month, day, 0)
                                          : AdisDigits::FormatTime(buffer, hour, minute, second, 0));
        } else {
            out.Repeat('?', length);
        }
        return;
    case Value::Kind::Text: {
        const QString &t = value.Text();
        // Text is cut to the field, or padded with blanks on the right.
        if (t.size() >= length) {
            out.Text(QStringView(t).first(length));
        } else {
            out.Text(t);
            out.Repeat(' ', length - int(t.size()));
        }
        return;
    }
    case Value::Kind::Number: {
        const double r = std::nearbyint(value.Number() * Pow10(resolution));
        if (std::fabs(r) < 9.0e18) {
            // The usual case, without a temporary text.
            const int64_t whole = r == 0 ? 0 : int64_t(r);
            char buffer[24];
            char *end = buffer + sizeof buffer;
            char *digits = AdisDigits::DecimalDigits(whole < 0 ? 0 - uint64_t(whole) : uint64_t(whole), end);
            if (whole < 0)
                *--digits = '-';
            // The digit count includes the sign, so -123 needs a field of at least 4.
            if (end - digits <= length) {
                out.Repeat(' ', length - int(end - digits));
                out.Ascii(digits, end - digits);
                return;
            }
        } else if (std::isfinite(r)) {
            // Between 9e18 and infinity, the digits come from the double's own formatting.
            const QString digits = WholeNumberText(r == 0 ? 0.0 : r);
            // A number that does not fit its field is unknown, never a cut (and so wrong) number.
            if (digits.size() <= length) {
                out.Repeat(' ', length - int(digits.size()));
                out.Text(digits);
                return;
            }
        }
        // Reached when the digits do not fit, or when the scaled value is infinite or NaN.
        out.Repeat('?', length);
        return;
    }
    // Null and other kinds cannot be shown in a field, so they are written as unknown.
    default:
        out.Repeat('?', length);
        return;
    }
}

}  // namespace

void AppendAdisValue(QString &out, const Value &value, int16_t length, int16_t resolution)
{
    WriteAdisValue(TextSink{out}, value, length, resolution);
}

void AppendAdisValue(ValueBytes &out, const Value &value, int16_t length, int16_t resolution)
{
    WriteAdisValue(ByteSink{out}, value, length, resolution);
}

QString FormatAdisValue(const Value &value, int16_t length, int16_t resolution)
{
    QString s;
    AppendAdisValue(s, value, length, resolution);
    return s;
}

namespace {
// A field's value by the item's data type: 0 number (null when not numeric), 1 date, 2 time of
// day, any other the text as it stands.
// A field of digits with blanks around it (at most 15 digits, so exact in a double); none for
// anything else, which the general conversion reads.
std::optional<double> BlankPaddedWhole(QStringView field)
{
    // Blanks are trimmed and only digits are accepted. Fifteen digits at most stay below 10^15, so
    // the value is exact in a double: "  042 " gives 42. A sign or a point returns nothing, and
    // the caller falls back to the general reading.
    const QStringView digits = modUtils::TrimBlanks(field);
    if (digits.isEmpty() || digits.size() > 15)
        return std::nullopt;
    int64_t n = 0;
    for (const QChar c : digits) {
        // The subtraction is unsigned, so characters below '0' wrap to large values and fail the d
        // > 9 test as well.
        const unsigned d = unsigned(c.unicode()) - u'0';
        if (d > 9)
            return std::nullopt;
        n = n * 10 + d;
    }
    return double(n);
}

// The data type picks the reading. For 0, "  1234" at resolution 2 reads 12.34. A type without a
// case keeps the field's text, blanks included.
Value TypedFieldValue(QStringView field, int16_t resolution, int16_t dataType)
{
    switch (dataType) {
    case 0: {
        // The usual field, blanks and digits, read at once; whole numbers need no rounding.
        if (const auto whole = BlankPaddedWhole(field))
            return resolution == 0 ? Value(*whole) : Value(RoundHalfEven(*whole / Pow10(resolution), resolution));
        // The general reading handles signs and points, and a non-numeric number field becomes
        // null.
        const auto n = NumericValue(field);
        return n ? Value(RoundHalfEven(*n / Pow10(resolution), resolution)) : Value::Null();
    }
    case 1:
        return ParseAdisDate(field);
    case 2:
        return ParseAdisTime(field);
    default:
        return Value(field.toString());
    }
}
}  // namespace

// "?" is tested before "|", and both need the full length. Anything else is read by data type.
Value ParseFieldValue(QStringView field, int16_t length, int16_t resolution, int16_t dataType)
{
    if (AllChar(field, length, QLatin1Char('?')))
        return Value::Null();
    // An all-"|" field is an empty value, which is different from null.
    if (AllChar(field, length, QLatin1Char('|')))
        return Value();
    return TypedFieldValue(field, resolution, dataType);
}

Value ParseTypedFieldValue(QStringView field, int16_t resolution, int16_t dataType)
{
    return TypedFieldValue(field, resolution, dataType);
}

// The DD text is left-padded with zeros to 8 characters and cut to 8: "50082" looks for
// "00050082". Definition entries start at 1-based position 9 and take 11 characters each. The
// value fields also start at position 9 and move on by each entry's length. With a first entry
// "00050082040", DD 50082 is at 9 with length 4 and resolution 0, and the next field starts at 13.
std::optional<LineField> LocateLineField(QStringView defLine, QStringView ddNoText)
{
    QString wanted;
    // Texts of 8 or more characters give a negative count, which adds nothing.
    AppendRepeated(wanted, QLatin1Char('0'), 8 - int(ddNoText.size()));
    wanted.append(ddNoText.first(std::min<qsizetype>(ddNoText.size(), 8)));
    // Both positions skip the 8-character head of their lines.
    qsizetype defPos = 9, fieldPos = 9;
    // Only complete 11-character entries are read, and a cut-off entry at the end is ignored.
    while (defPos + 10 <= defLine.size()) {
        const QStringView dd = defLine.sliced(defPos - 1, 8);
        // The length of every entry up to the match is read strictly, so a non-numeric length
        // raises. The resolution is read only for the matched entry.
        const int16_t length = StrictInt16(defLine.sliced(defPos - 1 + 8, 2));
        if (dd == wanted)
            return LineField{fieldPos, length, StrictInt16(defLine.sliced(defPos - 1 + 10, 1))};
        fieldPos += length;
        // Negative lengths that would put a field before the line's start raise invalid argument.
        if (fieldPos < 1)
            ThrowInvalidCall();
        defPos += 11;
    }
    return std::nullopt;
}

// A numeric field is scaled down by the resolution and rounded. Anything else comes back as its
// text, blanks included. A field past the line's end reads as an empty view.
Value LineFieldValue(const LineField &field, QStringView valueLine)
{
    const QStringView text = Mid(valueLine, field.position, field.length);
    // NumericValue decides, not the item's data type, so dates and texts that look numeric also
    // come back as numbers.
    if (const auto n = NumericValue(text))
        return Value(RoundHalfEven(*n / Pow10(field.resolution), field.resolution));
    return Value(text.toString());
}

// When the definition line lacks the DD number, the result is an empty Value, not null.
Value ExtractLineValue(QStringView defLine, QStringView ddNoText, QStringView valueLine)
{
    const auto field = LocateLineField(defLine, ddNoText);
    return field ? LineFieldValue(*field, valueLine) : Value();
}

}  // namespace modADIS
