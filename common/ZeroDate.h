#pragma once
// The zero date of the herd and national programs' date-times, 30 December 1899: day 0 of a
// date-time number, and the day a time of day without a date stands on.
#include <QDate>
#include <QtGlobal>

namespace ZeroDate {

constexpr int kYear = 1899;
constexpr int kMonth = 12;
constexpr int kDay = 30;
// Its Julian day, as QDate counts days.
constexpr qint64 kJulianDay = 2415019;

inline QDate Date() { return QDate(kYear, kMonth, kDay); }

}  // namespace ZeroDate
