#pragma once
// The national program's data dictionary, built in code when "sorvo_dd.ini" cannot be loaded, a
// rebuild is asked for, or Initialize sends the code tables of each national edition; and the
// DD numbers that the reader notes as not supported.
#include <QString>

class clsAdisDataDict;

namespace modNational {

// The manufacturer versions of the two national editions: the current one and the older one.
inline constexpr QLatin1String kNationalEdition("SORVO22 ");
inline constexpr QLatin1String kOlderNationalEdition("SORVO19 ");

// True when the manufacturer version selects the older national edition ("SORVO19 "): it sorts
// below "SORVO20 " by character codes, letter case counting. "SORVO22 " is the newer edition.
bool IsOlderEdition(const QString &ManufacturerVersion);

// Fills the process-wide modCommon::NationalDataDict (created empty by the caller): items, events
// and the code tables of the edition the manufacturer version selects. A failure is shown in a
// critical box and written to the program log; the result is then false and what was added stays.
bool BuildNationalDataDict(const QString &ManufacturerVersion);

// The same on a dictionary of the caller's.
bool BuildNationalDataDict(clsAdisDataDict &dict, const QString &ManufacturerVersion);

// Marks the 38 DD numbers that the reader notes as not supported in the process-wide
// modCommon::NationalDataDict. Failures are reported like the builder's; the result is then false.
bool AddNationalNotSupportedItems();

}  // namespace modNational
