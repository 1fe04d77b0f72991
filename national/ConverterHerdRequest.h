#pragma once
// The converter's request to the herd system: the animal list, the animal details and the herd
// event log since the earliest date that the national request asks about.
#include <QDateTime>
#include <memory>
#include <vector>

#include "adis/Value.h"

class clsAdisDataDict;
class clsAdisDataFile;
class clsAdisEvents;

namespace modNational {

// Adds request event eventNo (sub-index 0) with the key items and items given by DD number; the
// items are the herd dictionary's own item objects, and a DD number it lacks raises an error.
void AddHerdRequest(clsAdisEvents &requests, const clsAdisDataDict &herdDict, int32_t eventNo,
                    const std::vector<int32_t> &keyDDs, const std::vector<int32_t> &itemDDs);

// The earliest low date of the national request's date ranges (055021/900053, 055022/900034,
// 055023/050134, 055024/050135, 055025/900038, 055026/050138, 055027/050139, 055036/900028), of
// every request of an event asked more than once; the zero date (30 December 1899) when none
// gives one.
Value EarliestRequestDate(const clsAdisDataFile &inFile);

// The four herd request events 000000, 000001, 000002 (only when askAnimalDetails) and 303085
// (event log with DD 355071 from earliestDate to now). Their items are the herd dictionary's own
// item objects; a DD number the dictionary lacks raises an error.
std::shared_ptr<clsAdisEvents> BuildConverterHerdRequests(const clsAdisDataDict &herdDict, const Value &earliestDate,
                                                          bool askAnimalDetails, const QDateTime &now);

}  // namespace modNational
