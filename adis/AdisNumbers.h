#pragma once
// Numbers in ADIS text, independent of the locale, and ASCII appended to a text: what `Value` and
// the field codec (AdisCodec.h) both need, below both of them.
#include <QString>
#include <QStringView>
#include <optional>
#include <string>

namespace modADIS {

// Numeric test: blanks aside, an optional sign, digits and an optional decimal point (at least one
// digit). An empty or blank text is not numeric.
bool IsNumeric(QStringView text);
inline bool IsNumeric(const QString &text) { return IsNumeric(QStringView(text)); }
// The number of a text that passes the numeric test; nothing otherwise.
std::optional<double> NumericValue(QStringView text);
// The number of an ASCII decimal text ("-" and digits, at most one point) without a leading "+";
// out of the range of a double: infinity of its sign.
double ParseAsciiNumber(const std::string &ascii);
// Appends Latin-1 characters to a buffer without a temporary text.
void AppendAscii(QString &out, const char *chars, qsizetype n);

}  // namespace modADIS
