#pragma once
// Answer events built from the herd's own data: the six herd events 055022 to 055027 from the
// herd event log (herd event 303085), pregnancy examinations from the animal list (herd event
// 000001), and a line without data for every requested event that nothing else answers.
#include <QStringList>

class clsAdisDataDict;
class clsAdisDataFile;

namespace modNational {

// For each request event of the national request, in order, adds the answer event built from the
// herd answer to the national answer, under the request's own key (a request asked twice gets an
// answer event each, as the reader keys repeated blocks); an answer the request already has stays,
// except that the first fitting herd log line of 055022 to 055027 replaces it. Herd log lines of event types 1 and
// 3 whose animal is missing from the animal list add an error line to convertLog. A herd answer
// without animal list counts as a herd without those animals.
void AddHerdDataEvents(const clsAdisDataFile &request, const clsAdisDataFile &herdAnswer,
                       const clsAdisDataDict &nationalDict, clsAdisDataFile &answer, QStringList &convertLog);

}  // namespace modNational
