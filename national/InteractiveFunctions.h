#pragma once
// The functions that the main window's commands start: the identity check (Check), the lookup
// initialisation (Initialize, and the first step of Add animals), Send ADIS data and Add animals.
// They work headless: their progress goes to the status text and their messages to boxes, both
// through UiServices, so they run and are tested without a window. Each returns whether it
// succeeded; an unexpected failure inside one is reported once ("number description" in a
// critical box and the program log), leaves the status text cleared and gives false.
#include <QString>
#include <cstdint>
#include <vector>

#include "national/HerdDatabase.h"  // LookupShowCondition
#include "national/ValueRules.h"    // GetNewAnimalGroup, MapPregnancyCode, MapLetterToSexCode01

class QObject;
class clsAdisDataDict;
class clsAdisDataFile;
class clsAdisDataLines;

namespace modNational {

// Check: asks the herd system for every animal's number and official identity (event 000001 with
// 300001, 300348, 303924) and checks the identities. True when the herd system answered and every
// identity passed. The main window hands in its log view, which the check does not use.
bool CheckHerdAnimalIds(QObject *logView = nullptr);

// Checks the official identities (DD 300348) of the value lines of event 000001 against the
// national form "SE-" + 6 digits + "-" + 4 digits (expectedLength: the trimmed length; 0 accepts
// any length but "" and "-"). Invalid and duplicate identities (duplicates compared without
// letter case) go to the identity-check link log "~link.log". True when both lists are empty.
bool CheckOfficialIds(const clsAdisDataLines &lines, int32_t expectedLength);

// Initialize: hides the entries of the six national lookup collections of Text_Lookup
// (ItemOrder -1), sends the national code tables of NationalDataDict to the herd system and shows
// again (ItemOrder 0) the entries whose codes it sent. True when every step succeeded.
bool InitializeHerdLookups();

// The herd data file of the lookup initialisation: the ten events (390055, 303078 to 303084,
// 303087, 303093) built from the national dictionary's code tables into `file` (whose dictionary
// is the herd one); returns the code list of each collection condition, in statement order.
// A code table that must be there and is not, or an item the herd dictionary lacks, raises.
std::vector<LookupShowCondition> BuildHerdLookupFile(clsAdisDataFile &file, const clsAdisDataDict &nationalDict);

// Why an exchange failed whose ISO application ended with 0 but left no out-file: "the ISO
// application wrote no answer " and the out-file. The functions show it in a box, a command-line
// run writes it to its log.
QString IsoNoAnswerReason(const QString &outFile);

// Send ADIS data: hands the chosen file to the herd system's ISO application unchanged (as
// "~isoin.dat") and reads its answer; the answer's messages are added to LogTexts. True when the
// answer was read and holds no data events.
bool SendAdisFileToHerd(const QString &path);

// Add animals: adds the animals of national event 055501 in the file at path to the herd system
// (event 390001 for animals it does not have yet, 390002 for every animal added), after checking
// the file's items and herd number, and writes the link log of the reading to "~link.log". An error
// line of the reading stops it before anything is sent; where the link log could not be written,
// the reading's own messages are judged, never an earlier log left in its place. True when the
// herd data file was written, the ISO application ran and its answer holds no data events.
bool AddAnimalsFromNationalFile(const QString &path);

}  // namespace modNational
