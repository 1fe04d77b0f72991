#pragma once
// Repairs of the ISO application's answer to the remaining national request: values of the animal
// event 055021 and the calving event 055036 that the answer leaves empty or null are completed
// from the herd's animal list (herd event 000001), and the second calf of a twin calving gets a
// line of its own.

class clsAdisDataFile;

namespace modNational {

// Repairs events 055021 and 055036 of the answer in place; every other event stays as it is.
// An animal or dam the herd answer lacks (or a herd answer without animal list) is no error:
// its lines keep only the empty-to-null repair.
void RepairNationalAnswer(clsAdisDataFile &answer, const clsAdisDataFile &herdAnswer);

}  // namespace modNational
