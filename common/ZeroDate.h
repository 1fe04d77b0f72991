#pragma once
// The zero date of the herd and national programs' date-times, 30 December 1899: day 0 of a
// date-time number, and the day a time of day without a date stands on. modUtils::ZeroDate() gives
// it as a QDate.
#include <QtGlobal>

namespace modUtils {

constexpr int kZeroDateYear = 1899;
constexpr int kZeroDateMonth = 12;
constexpr int kZeroDateDay = 30;
// Its Julian day, as QDate counts days.
constexpr qint64 kZeroDateJulianDay = 2415019;

}  // namespace modUtils
