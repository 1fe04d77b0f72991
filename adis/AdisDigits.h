#pragma once
// Fixed-width decimal digits for dates and times, written without the formatted-output machinery:
// readers and writers format millions of them.
#include <cstdio>

namespace AdisDigits {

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

}  // namespace AdisDigits
