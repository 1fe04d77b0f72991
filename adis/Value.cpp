/*
 * Converts between wall-clock dates and times and a signed count of milliseconds since the zero
 * date, produces the text forms of values, tests equality and orders values for CompareValues.
 * Date and time parts are recovered by floor division, so counts before the zero date still give a
 * time of day between 00:00 and 24:00 on the previous day. ToText uses NumberText for numbers and
 * DateTimeChars for date-times. AppendKeyText writes the same characters as KeyText but skips the
 * temporary string for whole numbers and date-times. CompareValues uses AsNumber to put empty,
 * date-time and numeric text values on one numeric scale.
 */
#include "adis/Value.h"

#include <cmath>

#include "adis/AdisDigits.h"
#include "adis/AdisNumbers.h"
#include "common/ZeroDate.h"

namespace {

constexpr qint64 kMsecsPerDay = 86400000;

qint64 ZeroDateJulianDay() { return modUtils::kZeroDateJulianDay; }

// Plain decimal form of a number, fifteen significant digits, never an exponent.
QString NumberText(double d)
{
    // NaN and infinities keep Qt's own form, because the fixed-point path below has no digits for
    // them.
    if (!std::isfinite(d))
        return QString::number(d);
    // Whole numbers below 1e15 convert to qint64 exactly and print with no decimal point.
    if (d == std::trunc(d) && std::fabs(d) < 1e15)
        return QString::number(qint64(d));
    const int exp10 = d == 0 ? 0 : int(std::floor(std::log10(std::fabs(d))));
    // This keeps about fifteen significant digits. For 12.5, exp10 is 1, so decimals is 13 and
    // "12.5000000000000" is trimmed to "12.5". For 0.000123, exp10 is -4 and decimals is 18. The
    // cap of 340 bounds the digit count for the smallest magnitudes.
    const int decimals = std::min(std::max(0, 14 - exp10), 340);
    QString s = QString::number(d, 'f', decimals);
    // Trailing zeros are trimmed only after a decimal point. Otherwise integral digits such as
    // those of 1e16 (printed with 0 decimals) would be cut.
    if (s.contains(QLatin1Char('.'))) {
        qsizetype n = s.size();
        while (n > 0 && s.at(n - 1) == QLatin1Char('0'))
            --n;
        if (n > 0 && s.at(n - 1) == QLatin1Char('.'))
            --n;
        s.truncate(n);
    }
    // A negative number too small to show in the capped decimals rounds to all zeros.
    if (s == QLatin1String("-0"))
        s = QStringLiteral("0");
    return s;
}

}  // namespace

const QString &Value::EmptyText() noexcept
{
    // Text() returns a reference, so non-text kinds need a string that outlives the call.
    static const QString empty;
    return empty;
}

// Starting as null means an invalid argument leaves a null value; a valid one is replaced by the
// assignment.
Value::Value(const QDateTime &dateTime) : kind_(Kind::Null), number_(0)
{
    if (dateTime.isValid())
        *this = FromDateTime(dateTime.date(), dateTime.time());
}

Value::Value(QDate date) : kind_(Kind::Null), number_(0)
{
    if (date.isValid())
        *this = FromDateTime(date, QTime(0, 0));
}

Value::Value(QTime time) : kind_(Kind::Null), number_(0)
{
    // A bare time passes an invalid date, which FromDateTime counts as day 0, the zero date.
    if (time.isValid())
        *this = FromDateTime(QDate(), time);
}

Value Value::FromDateTime(QDate date, QTime time)
{
    Value v;
    v.kind_ = Kind::DateTime;
    const qint64 days = date.isValid() ? date.toJulianDay() - ZeroDateJulianDay() : 0;
    // Example: the day after the zero date at 06:00 gives 1 * 86400000 + 21600000 = 108000000.
    v.msecs_ = days * kMsecsPerDay + (time.isValid() ? time.msecsSinceStartOfDay() : 0);
    return v;
}

QDate Value::DatePart() const
{
    if (kind_ != Kind::DateTime)
        return QDate();
    qint64 days = msecs_ / kMsecsPerDay;
    // Division truncates toward zero, so this turns it into floor division. For -1 ms, days is 0
    // and the remainder is -1, so days becomes -1: the day before, at 23:59:59.999.
    if (msecs_ % kMsecsPerDay < 0)
        --days;
    return QDate::fromJulianDay(ZeroDateJulianDay() + days);
}

QTime Value::TimePart() const
{
    if (kind_ != Kind::DateTime)
        return QTime();
    qint64 ms = msecs_ % kMsecsPerDay;
    if (ms < 0)
        ms += kMsecsPerDay;
    return QTime::fromMSecsSinceStartOfDay(int(ms));
}

QDateTime Value::ToDateTime() const
{
    if (kind_ != Kind::DateTime)
        return QDateTime();
    return QDateTime(DatePart(), TimePart());
}

double Value::DateSerial() const noexcept
{
    // Example: 108000000 ms gives 1.25.
    return kind_ == Kind::DateTime ? double(msecs_) / double(kMsecsPerDay) : 0.0;
}

// There is no kind check here; its only caller, DateTimeChars, is reached for date-time values.
void Value::DateTimeParts(int &year, int &month, int &day, int &hour, int &minute, int &second) const
{
    qint64 days = msecs_ / kMsecsPerDay;
    qint64 ms = msecs_ % kMsecsPerDay;
    if (ms < 0) {
        ms += kMsecsPerDay;
        --days;
    }
    const qint64 civil = days + AdisDigits::kZeroDateDays;
    // Inside this range the arithmetic conversion avoids building a QDate; outside it, DatePart
    // gives the date.
    if (civil >= AdisDigits::kFirstCivilDays && civil <= AdisDigits::kLastCivilDays) {
        AdisDigits::CivilFromDays(civil, year, month, day);
    } else {
        const QDate date = DatePart();
        year = date.year();
        month = date.month();
        day = date.day();
    }
    // Milliseconds are dropped, not rounded.
    const int secs = int(ms / 1000);
    hour = secs / 3600;
    minute = secs / 60 % 60;
    second = secs % 60;
}

int Value::DateTimeChars(char *buffer) const
{
    int year, month, day, hour, minute, second;
    DateTimeParts(year, month, day, hour, minute, second);
    const bool zeroDate =
        year == modUtils::kZeroDateYear && month == modUtils::kZeroDateMonth && day == modUtils::kZeroDateDay;
    const bool midnight = (msecs_ % kMsecsPerDay) == 0;
    int n = 0;
    // The zero date with a time stands for a bare time of day, so the date is omitted. The zero
    // date at midnight still writes the date, and midnight on any date writes only the date.
    if (!(zeroDate && !midnight))
        n += AdisDigits::FormatDate(buffer, year, month, day, '-');
    if (!midnight) {
        if (n > 0)
            buffer[n++] = ' ';
        n += AdisDigits::FormatTime(buffer + n, hour, minute, second, ':');
    }
    return n;
}

QString Value::ToText() const
{
    switch (kind_) {
    case Kind::Text:
        return text_->text;
    case Kind::Number:
        return NumberText(number_);
    case Kind::DateTime: {
        // 48 characters, as DateTimeChars requires.
        char buffer[48];
        const int n = DateTimeChars(buffer);
        return QString::fromLatin1(buffer, n);
    }
    default:
        return QString();
    }
}

QString Value::KeyText() const
{
    if (kind_ == Kind::Empty)
        return QStringLiteral("Empty");
    if (kind_ == Kind::Null)
        return QStringLiteral("Null");
    return ToText();
}

void Value::AppendKeyText(QString &out) const
{
    switch (kind_) {
    case Kind::Empty:
        out += u"Empty";
        return;
    case Kind::Null:
        out += u"Null";
        return;
    case Kind::Text:
        out += text_->text;
        return;
    case Kind::DateTime: {
        char buffer[48];
        modADIS::AppendAscii(out, buffer, DateTimeChars(buffer));
        return;
    }
    case Kind::Number:
        // Whole numbers (NumberText's plain integer form) without a temporary text.
        if (std::isfinite(number_) && number_ == std::trunc(number_) && std::fabs(number_) < 1e15) {
            char buffer[24];
            char *end = buffer + sizeof buffer;
            const qint64 n = qint64(number_);
            // The magnitude is taken as unsigned so that negating a negative qint64 is well
            // defined.
            char *p = AdisDigits::DecimalDigits(n < 0 ? 0 - uint64_t(n) : uint64_t(n), end);
            if (n < 0)
                *--p = '-';
            modADIS::AppendAscii(out, p, end - p);
            return;
        }
        out += ToText();
        return;
    default:
        out += ToText();
        return;
    }
}

bool Value::operator==(const Value &other) const noexcept
{
    if (kind_ != other.kind_)
        return false;
    switch (kind_) {
    case Kind::Number:
        return number_ == other.number_;
    case Kind::DateTime:
        return msecs_ == other.msecs_;
    case Kind::Text:
        // Values sharing one box are equal without comparing characters.
        return text_ == other.text_ || text_->text == other.text_->text;
    default:
        // Two empties, or two nulls, are equal.
        return true;
    }
}

namespace {

int Sign(double d) { return d < 0 ? -1 : (d > 0 ? 1 : 0); }

// The number a value stands for against a number: empty 0, a date-time its date serial.
bool AsNumber(const Value &v, double &out)
{
    switch (v.kind()) {
    case Value::Kind::Empty:
        out = 0;
        return true;
    case Value::Kind::Number:
        out = v.Number();
        return true;
    case Value::Kind::DateTime:
        out = v.DateSerial();
        return true;
    case Value::Kind::Text: {
        const auto n = modADIS::NumericValue(v.Text());
        if (!n)
            return false;
        out = *n;
        return true;
    }
    default:
        return false;
    }
}

}  // namespace

int CompareValues(const Value &a, const Value &b, bool *comparable)
{
    if (comparable)
        *comparable = !(a.IsNull() || b.IsNull());
    if (a.IsNull() || b.IsNull())
        return 0;
    // An empty value counts as text only against a text or another empty, so two empties compare
    // as equal empty texts. Against a number it becomes 0 in AsNumber.
    const bool aText = a.IsText() || (a.IsEmpty() && (b.IsText() || b.IsEmpty()));
    const bool bText = b.IsText() || (b.IsEmpty() && (a.IsText() || a.IsEmpty()));
    if (aText && bText) {
        const int c = a.Text().compare(b.Text(), Qt::CaseSensitive);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    if (a.kind() == Value::Kind::DateTime && b.kind() == Value::Kind::DateTime) {
        // Integer milliseconds avoid the rounding of the double date serial.
        const qint64 x = a.MsecsSinceZeroDate(), y = b.MsecsSinceZeroDate();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    double x = 0, y = 0;
    const bool xn = AsNumber(a, x), yn = AsNumber(b, y);
    // A NaN difference gives 0, as neither comparison in Sign holds.
    if (xn && yn)
        return Sign(x - y);
    // A text that is not a number is greater than any number.
    if (!xn && yn)
        return 1;
    if (xn && !yn)
        return -1;
    return 0;
}
