#pragma once
// Reading and changing the values of answer lines and finding the herd's animal lines, the way
// the converter's repair and herd-event steps need them. A value a line does not hold reads as
// null (unknown) and is never added by a change: a value outside the line's definition would
// shift every field after it.
#include <QString>
#include <cstdint>
#include <memory>

#include "adis/Value.h"

class clsAdisDataFile;
class clsAdisDataLine;

namespace modNational {

// The value of a DD number in the line; null when the line does not hold it.
Value LineValue(const clsAdisDataLine &line, int32_t ddNo);
bool HoldsValue(const clsAdisDataLine &line, int32_t ddNo);
// Changes the value of a DD number the line holds; a DD number it lacks is left out.
void SetLineValue(clsAdisDataLine &line, int32_t ddNo, const Value &value);
// A value filled in from herd data: the herd value, or null where it is empty.
Value HerdFill(const Value &herdValue);

// The animal line (herd event 000001) under the first 15 characters of an official identity;
// none when the herd answer holds no such animal or no animal list at all.
std::shared_ptr<clsAdisDataLine> FindHerdAnimal(const clsAdisDataFile &herdAnswer, const QString &identity);

}  // namespace modNational
