#pragma once
// Fixed-width decimal digits for dates and times, written without the formatted-output machinery:
// readers and writers format millions of them.
#include <QStringView>

#include <cstdint>
#include <cstdio>

#include "common/ZeroDate.h"

namespace AdisDigits {

// The decimal digits of a number into the end of a buffer; returns where they start.
inline char *DecimalDigits(uint64_t n, char *end)
{
    do {
        *--end = char('0' + n % 10);
        n /= 10;
    } while (n != 0);
    return end;
}

// "yyyy<sep>MM<sep>dd" (no separator when sep is 0) into buf (at least 32 chars); returns the
// length. Years outside 0..9999 take the printf form ("%04d").
inline int FormatDate(char *buf, int year, int month, int day, char sep)
{
    if (year < 0 || year > 9999 || month < 0 || month > 99 || day < 0 || day > 99)
        return sep ? std::snprintf(buf, 32, "%04d%c%02d%c%02d", year, sep, month, sep, day)
                   : std::snprintf(buf, 32, "%04d%02d%02d", year, month, day);
    int n = 0;
    buf[n++] = char('0' + year / 1000);
    buf[n++] = char('0' + year / 100 % 10);
    buf[n++] = char('0' + year / 10 % 10);
    buf[n++] = char('0' + year % 10);
    if (sep)
        buf[n++] = sep;
    buf[n++] = char('0' + month / 10);
    buf[n++] = char('0' + month % 10);
    if (sep)
        buf[n++] = sep;
    buf[n++] = char('0' + day / 10);
    buf[n++] = char('0' + day % 10);
    return n;
}

// "hh<sep>mm<sep>ss" for a valid time of day.
inline int FormatTime(char *buf, int hour, int minute, int second, char sep)
{
    int n = 0;
    const int parts[3] = {hour, minute, second};
    for (int i = 0; i < 3; ++i) {
        if (i > 0 && sep)
            buf[n++] = sep;
        buf[n++] = char('0' + parts[i] / 10 % 10);
        buf[n++] = char('0' + parts[i] % 10);
    }
    return n;
}

// Days from 1 January 1970 of a date of the proleptic Gregorian calendar (years 1 to 9999 here,
// where it agrees with QDate), without the calendar machinery.
constexpr long long DaysFromCivil(int year, int month, int day)
{
    year -= month <= 2;
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yoe = unsigned(year - era * 400);
    const unsigned doy = unsigned((153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1);
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + (long long)doe - 719468;
}

// The date of a day count from 1 January 1970 (the inverse of DaysFromCivil).
constexpr void CivilFromDays(long long days, int &year, int &month, int &day)
{
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned doe = unsigned(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = int(doy - (153 * mp + 2) / 5 + 1);
    month = int(mp < 10 ? mp + 3 : mp - 9);
    year = int((long long)yoe + era * 400 + (month <= 2));
}

// The zero date (ZeroDate.h) as a day count from 1 January 1970, and the day counts of the first
// and last day of the years 1 to 9999, where the two functions above serve.
constexpr long long kZeroDateDays =
    DaysFromCivil(modUtils::kZeroDateYear, modUtils::kZeroDateMonth, modUtils::kZeroDateDay);
constexpr long long kFirstCivilDays = DaysFromCivil(1, 1, 1);
constexpr long long kLastCivilDays = DaysFromCivil(9999, 12, 31);
static_assert(kZeroDateDays == -25569, "the zero date lies 25569 days before 1970");
static_assert(kZeroDateDays + 2440588 == modUtils::kZeroDateJulianDay, "1 January 1970 is Julian day 2440588");

// The value of the n characters of a text from position from (0-based) when all are digits; -1
// when any is not a digit or the text is too short.
inline int LeadingDigits(QStringView text, qsizetype from, qsizetype n)
{
    if (text.size() < from + n)
        return -1;
    int value = 0;
    for (qsizetype i = from; i < from + n; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

}  // namespace AdisDigits
