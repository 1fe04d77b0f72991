#pragma once
// The herd system's own data dictionary, built in code when "dd.ini" cannot be loaded or a rebuild
// is asked for. Its items, lengths and resolutions are the contract with the herd system's ISO
// application: they fix every field of the files exchanged with it.
#include <QString>

class clsAdisDataDict;

namespace modTarvoCom {

// The manufacturer version the program always builds the herd dictionary with; it alone carries
// the 001011-001034 items and leaves out the newer events.
inline constexpr QLatin1String kHerdEdition("DD20071");

// Fills the process-wide modCommon::HerdDataDict (created empty by the caller) for the given
// manufacturer version; the program always passes kHerdEdition. Failures pass to the caller.
void BuildHerdDataDict(const QString &ManufacturerVersion);

// The same on a dictionary of the caller's.
void BuildHerdDataDict(clsAdisDataDict &dict, const QString &ManufacturerVersion);

}  // namespace modTarvoCom
