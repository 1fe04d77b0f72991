/*
 * Converts ADIS numeric text to double without the locale. ScanNumber validates a trimmed text and
 * copies it to ASCII. ParseAsciiNumber converts that copy, handling short whole numbers itself and
 * passing anything else to std::from_chars. NumericValue first tries its own whole-number path on
 * the UTF-16 text, so most fields need no ASCII copy.
 */
#include "adis/AdisNumbers.h"

#include <charconv>
#include <limits>

#include "common/modUtils.h"

namespace modADIS {

namespace {

using modUtils::TrimBlanks;

// The numeric test on an already trimmed text; fills the ASCII form for the conversion.
bool ScanNumber(QStringView t, std::string *ascii)
{
    // "+.5", "3." and "-7" pass. "+", ".", "1.2.3" and "1e5" fail.
    if (t.isEmpty())
        return false;
    qsizetype i = 0;
    if (t[0] == QLatin1Char('+') || t[0] == QLatin1Char('-'))
        ++i;
    bool digit = false, point = false;
    for (qsizetype k = i; k < t.size(); ++k) {
        const char16_t c = t[k].unicode();
        if (c >= u'0' && c <= u'9')
            digit = true;
        else if (c == u'.' && !point)
            point = true;
        else
            return false;
    }
    if (!digit)
        return false;
    if (ascii) {
        ascii->clear();
        ascii->reserve(size_t(t.size()));
        // A leading "+" is dropped, because ParseAsciiNumber expects none.
        for (qsizetype k = (t[0] == QLatin1Char('+') ? 1 : 0); k < t.size(); ++k)
            ascii->push_back(char(t[k].unicode()));
    }
    return true;
}

}  // namespace

double ParseAsciiNumber(const std::string &s)
{
    // Short whole numbers need no general conversion.
    if (s.size() <= 16) {
        bool simple = true;
        qint64 n = 0;
        size_t k = 0;
        const bool neg = !s.empty() && s[0] == '-';
        if (neg)
            k = 1;
        for (; k < s.size(); ++k) {
            if (s[k] < '0' || s[k] > '9') {
                simple = false;
                break;
            }
            n = n * 10 + (s[k] - '0');
        }
        if (simple)
            return neg ? -double(n) : double(n);
    }
    double d = 0;
    const char *first = s.data();
    const char *last = s.data() + s.size();
    // On out-of-range input, from_chars leaves d untouched, so the sign is taken from the text.
    const auto r = std::from_chars(first, last, d, std::chars_format::fixed);
    if (r.ec == std::errc::result_out_of_range)
        return (!s.empty() && s[0] == '-') ? -std::numeric_limits<double>::infinity()
                                           : std::numeric_limits<double>::infinity();
    return d;
}

bool IsNumeric(QStringView text) { return ScanNumber(TrimBlanks(text), nullptr); }

std::optional<double> NumericValue(QStringView text)
{
    const QStringView t = TrimBlanks(text);
    // The usual field, a short whole number, without the general conversion.
    if (!t.isEmpty() && t.size() <= 16) {
        qsizetype i = (t[0] == QLatin1Char('+') || t[0] == QLatin1Char('-')) ? 1 : 0;
        if (i < t.size()) {
            int64_t n = 0;
            for (; i < t.size(); ++i) {
                const char16_t c = t[i].unicode();
                if (c < u'0' || c > u'9')
                    break;
                n = n * 10 + (c - u'0');
            }
            if (i == t.size())
                return t[0] == QLatin1Char('-') ? -double(n) : double(n);
        }
    }
    // Each thread reuses its own buffer, so calls need no fresh allocation and do not share state.
    thread_local std::string ascii;
    if (!ScanNumber(TrimBlanks(text), &ascii))
        return std::nullopt;
    return ParseAsciiNumber(ascii);
}

void AppendAscii(QString &out, const char *chars, qsizetype n)
{
    const qsizetype at = out.size();
    // The buffer grows once. Each byte then becomes the Latin-1 code point of the same value.
    out.resize(at + n);
    QChar *dst = out.data() + at;
    for (qsizetype i = 0; i < n; ++i)
        dst[i] = QLatin1Char(chars[i]);
}

}  // namespace modADIS
