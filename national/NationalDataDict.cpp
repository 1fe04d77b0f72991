/*
 * Builds the national program's data dictionary in code: the formats of its DD numbers, its events
 * with their lists of DD numbers, and the code tables of one of two editions, chosen from the
 * manufacturer version. BuildNationalDataDict sets the dictionary's version and manufacturer
 * version, then adds items, then events, then code tables. Each row of a code table is parsed into
 * a numeric code, a short text and a long text. The entry points without a dictionary argument
 * reach modCommon::NationalDataDict through ProcessWideDict; each public function catches
 * std::exception, reports it through modUtils::ReportFailure and returns false, leaving whatever
 * was already added in place.
 */
#include "national/NationalDataDict.h"

#include <algorithm>
#include <span>
#include <vector>

#include "herdlink/DictTables.h"
#include "common/OrvexError.h"
#include "common/UiServices.h"
#include "adis/clsAdisDataDict.h"
#include "common/modCommon.h"
#include "common/modUtils.h"

namespace modNational {

using DictTables::EventRow;
using DictTables::ItemRow;

namespace {

// DD numbers and event numbers below 100000 are written without their leading zero in the number
// lists below (a leading zero would make an octal literal): 55021 is event 055021.

const ItemRow kItems[] = {
    {"900024", "N6"},          {"900025", "N15"},       {"900028", "D"},           {"900030", "D"},
    {"900031", "N4/2"},        {"900032", "D"},         {"900034", "D"},           {"900035", "N2"},
    {"900038-900039", "D"},    {"900040", "N4"},        {"900042", "N3/1"},        {"900044", "D"},
    {"900045", "X24"},         {"900046", "X1"},        {"900053-900054", "D"},    {"900059", "D"},
    {"900068", "N4"},          {"900070", "N6"},        {"900073", "N6/2"},        {"900075", "N6/2"},
    {"900076", "N16"},         {"900077", "N4/2"},      {"900078-900079", "T"},    {"900080", "X16"},
    {"900082", "X8"},          {"900083", "X16"},       {"900087", "N5"},          {"900091", "X5"},
    {"900094", "N2"},          {"900096", "X5"},

    {"351402", "D"},           {"351449", "T"},

    {"050011", "X8"},          {"050039", "T"},         {"050040", "D"},           {"050041", "N3/2"},
    {"050046", "X1"},          {"050052", "N2"},        {"050070", "N6"},          {"050081", "X8"},
    {"050082-050084", "N3"},   {"050085", "X16"},       {"050086", "N6"},          {"050087", "X16"},
    {"050088", "N3"},          {"050151", "N2"},        {"050171-050172", "N3/1"}, {"050178", "N3/1"},
    {"050181-050184", "X8"},   {"050185-050187", "N3"}, {"050134-050135", "D"},    {"050138-050139", "D"},
    {"050201", "D"},           {"050202", "N3"},        {"050203", "X5"},          {"050301-050302", "D"},
    {"050303", "N6"},          {"050305", "N2"},        {"050308", "N2"},          {"050322", "N2"},
    {"050331", "D"},           {"050501", "N6"},        {"050502", "N2"},          {"050503-050504", "N4"},
    {"050505", "N3/1"},        {"050506", "N1"},        {"050507", "N3"},          {"050508", "N5"},
    {"050509-050510", "N7/2"}, {"050511", "N4"},        {"050512", "N7/1"},        {"050513-050514", "N7/2"},
    {"050515", "N4"},          {"050520-050529", "N3"}, {"050531", "N7"},          {"050532", "N9/1"},
    {"050533-050534", "N9/2"}, {"050541", "N2"},        {"050542", "D"},
};

// Each row holds an event number, a first list of DD numbers and a second one; where the first
// list is not empty, each of its numbers also appears in the second. Every DD number in these
// lists has a format row in kItems, on its own or inside a range such as 900078-900079. Event
// 055503 has an empty first list, and the rows are not in numeric order of event number.
const EventRow kEvents[] = {
    {55021, {900080}, {900080, 900070, 900053, 900046, 900083, 50322, 50084}},
    {55022, {900080}, {900080, 900070, 900046, 50084, 900053, 900035, 900045, 900034, 50181}},
    {55025, {900080}, {900080, 900070, 900038, 50185, 50186, 50187, 50182}},
    {55026, {900080}, {900080, 900070, 50138, 50183}},
    {55023, {900080}, {900080, 900070, 50134, 50184}},
    {55027, {900080}, {900080, 900070, 50139, 900046, 50184}},
    {55024, {900080}, {900080, 900070, 50135, 50183}},
    {55031, {900080, 900030}, {900080, 900070, 900030, 50308, 50085, 900096}},
    {55032, {900080}, {900080, 900070, 50301, 50302, 900076, 50082, 50086}},
    {55033, {900080, 900059}, {900080, 900070, 900059, 50305, 900091}},
    {55034, {900080}, {900080, 900070, 900044}},
    {55035, {900080, 50201}, {900080, 900070, 50201, 50202, 50203}},
    {55036, {900080, 900035}, {900080, 900070, 900028, 900035, 50052, 50070, 50046, 50322, 50088}},
    {55042, {900080}, {900080, 900070, 900054, 900078, 50178, 900068, 900024, 900025}},
    {55043, {900080, 900054, 900078}, {900080, 900070, 900054, 900078, 900079, 900042, 900068, 900024, 900025, 50151}},
    {55050, {900080, 900039, 50039}, {900080, 900070, 900039, 50039, 900040}},
    {55051, {900080, 50040}, {900080, 900070, 50040, 50041}},
    {55501, {900080}, {900080, 900070, 900046, 50084,  900053, 900045, 50011, 900034, 50081,  900083, 50083,
                       900082, 50082,  50087,  900035, 900028, 900030, 50305, 900059, 900094, 900044, 50331}},
    {55502, {900080}, {900080, 900070, 50011, 900032, 50501, 50502, 50171, 900077, 900031, 50504,  50503,
                       50505,  50506,  50507, 50508,  50509, 50510, 50541, 50542,  900087, 900075, 900073}},
    {55503, {}, {50011, 900032, 50501, 50511, 50512, 50513, 50514, 50515, 50520, 50521, 50522,
                 50523, 50524,  50525, 50526, 50527, 50528, 50529, 50531, 50532, 50533, 50534}},
    {55504, {900070}, {900070, 900080, 900046}},
};

// Code tables. Each row is given by its long text: the code as the national program writes it,
// one blank and the text. The short text is the long text up to its first blank, the code its number.
using CodeRows = std::span<const char *const>;

// ---- newer edition ----
const char *const kCalvingNewer[] = {
    "11 Lätt, utan hjälp", "12 Lätt, med hjälp",      "13 Svår, utan veterinärhjälp",     "14 Svår, med veterinärhjälp",
    "15 Uppgift saknas",   "8 Kastning (<215 dagar)", "9 Tidig kalvning (215-240 dagar)",
};
// Codes here and in the other tables have gaps. A code written with a leading zero keeps it in the
// short text but not in the number: "01 SRB" gives short text "01" and code 1.
const char *const kBreedNewer[] = {
    "01 SRB",
    "02 SLB",
    "03 SKB",
    "04 SJB",
    "05 SAB",
    "06 RB",
    "08 Hereford",
    "09 Charolais",
    "11 Aberdeen Angus",
    "12 Limousin",
    "14 Simmental",
    "16 Highland Cattle",
    "17 Belted Galloway",
    "18 Blonde d'Aquitaine",
    "19 Dexter",
    "20 Galloway",
    "21 Tiroler Grauvieh",
    "22 Piemontese",
    "23 Belgisk blå och vit boskap",
    "24 Gelbvieh",
    "25 Chianina",
    "26 South Devon",
    "27 Montbéliard",
    "28 Fleckvieh",
    "29 Wagyu",
    "30 Dansk korthorn",
    "31 Brown Swiss",
    "32 Texas Longhorn",
    "33 Salers",
    "34 Bazadaise",
    "35 Murray Grey",
    "36 Stabilizer",
    "37 Guernsey",
    "38 Lakenvelder",
    "40 Rödkulla",
    "41 Fjällko",
    "42 Väneko",
    "43 Bohuskulla",
    "44 Ringamålako",
    "50 Telemarkfe",
    "51 Vestlandsk fjordfe",
    "52 Dølafe",
    "53 Pinzgauer",
    "54 Finsk boskap",
    "55 Pustertal",
    "90 Bison bison (amerikansk bison)",
    "91 Bubalus bubalus (buffel, vattenbuffel)",
    "92 Zebu",
    "93 Jak",
    "99 Korsning/obestämbar ras",
};
// Sale for life, slaughter and culling reasons.
const char *const kCullingGroup6[] = {
    "01 Såld till liv",
    "02 Nedsatt fruktsamhet",
    "04 Mastit/juverfel",
    "05 Juver/spenskada",
    "06 Förlossningssvårigheter",
    "07 Kalvningsförlamning",
    "08 Klövsjukdom",
    "09 Benlidande",
    "11 Kastning",
    "12 Hög ålder",
    "13 Låg avkastning",
    "14 Lynnesfel",
    "15 Olycksfall",
    "16 Ämnesoms.sjukdom/acetonemi/foderleda",
    "17 Annan sjukdom",
    "18 Svårmjölkad, exteriör",
    "19 Svårmjölkad, nedsläpp",
    "31 Missbildning, spenar/juver",
    "32 Slakt",
    "34 BVD-kroniker",
    "35 Högt celltal",
    "50 Övrig utgångsorsak",
};
// Death or euthanasia, with or without destruction.
const char *const kCullingGroup7[] = {
    "51 Självdöd, destruktion",
    "52 Avlivad, destruktion",
    "53 Självdöd, ej destruktion",
    "54 Avlivad, ej destruktion",
};
// One row; code 46 also appears in kCullingOlder among the other exit codes.
const char *const kCullingGroup8[] = {
    "46 Hemslakt",
};
// Codes come in groups 1-3, 21-22, 31-33, 41-43 and 51-53; MapPregnancyCode turns only 1, 2, 21
// and 22 into a pregnancy flag, so every other code of this table maps to null there.
const char *const kPregnancyNewer[] = {
    "01 Ej dräktig (undersökt)",
    "02 Dräktig (undersökt)",
    "03 Dräktig? (undersökt)",
    "21 Ej dräktig (ej undersökt)",
    "22 Dräktig (ej undersökt)",
    "31 Ej dräktig, tjurbetäckt",
    "32 Dräktig, tjurbetäckt",
    "33 Dräktig?, tjurbetäckt",
    "41 Ej dräktig (ins i annan besättning)",
    "42 Dräktig (ins i annan besättning",
    "43 Dräktig? (ins i annan besättning)",
    "51 Ej dräktig PAG",
    "52 Dräktig PAG",
    "53 Dräktig? PAG",
};
// Codes 1 to 7 without gaps, against 1, 2, 3, 6 and 7 in kCalfFateOlder.
const char *const kCalfFateNewer[] = {
    "1 Avsedd till liv",
    "2 Avsedd till slakt, köttproduktion",
    "3 Missbildad",
    "4 Uppföds av amko, köttdjur",
    "5 Uppföds med spann, köttdjur",
    "6 Dödfödd eller död första dygnet",
    "7 Självdöd, ej första dygnet",
};

// ---- both editions ----
const char *const kStrength[] = {
    "1 Mycket svaga", "2 Svaga", "3 Tydliga", "4 Starka", "5 Mycket starka",
};

// ---- older edition ----
const char *const kCalvingOlder[] = {
    "1 Normal förlossning", "2 Svår förlossning",      "3 Felläge",
    "4 Uppgift saknas",     "8 Kastning (<215 dagar)", "9 Tidig kalvning (215-240 dagar)",
};
// Has codes that kBreedNewer lacks (07, 13, 15) and lacks several of its codes, so the two breed
// tables are not interchangeable.
const char *const kBreedOlder[] = {
    "01 SRB",
    "02 SLB",
    "03 SKB",
    "04 SJB",
    "05 SAB",
    "06 RB",
    "07 MB",
    "08 Hereford",
    "09 Charolais",
    "11 Aberdeen Angus",
    "12 Limousin",
    "13 Schweizisk Brun Boskap",
    "14 Simmental",
    "15 Polled Hereford",
    "16 Highland Cattle",
    "18 Blond de Aquitaine",
    "19 Dexter",
    "21 Tiroler Grauvieh",
    "22 Piemontese",
    "23 Belgisk vit och blå",
    "24 Gelbvieh",
    "25 Chianina",
    "26 South Devon",
    "31 Brown Swiss",
    "40 Rödkulla",
    "41 Fjällko",
    "42 Väneko",
    "43 Bohuskulla",
    "44 Ringemålako",
    "50 Telemarkfe",
    "51 Vesterlandsk fjordfe",
    "52 Dolafe",
    "99 Korsning/övriga raser",
};
// Used whole for both keys 050185 and 050186 of the older edition, where exit kinds and detailed
// reasons share one table.
const char *const kCullingOlder[] = {
    "01 Såld till liv",
    "02 Nedsatt fruktsamhet",
    "03 Ej dräktig",
    "04 Mastit",
    "05 Spenskada",
    "06 Förlossningssvårigheter",
    "07 Kalvningsförlamning",
    "08 Klövsjukdom",
    "09 Benlidande",
    "10 Svårmjölkad",
    "11 Kastning",
    "12 Hög ålder",
    "13 Låg avkastning",
    "14 Lynnesfel",
    "15 Olycksfall",
    "16 Foderleda",
    "17 Annan sjukdom",
    "31 Missbildning i spenar/juver",
    "32 Såld till slakt",
    "33 Leukos",
    "34 BVD kroniker",
    "35 Hög cellhalt",
    "46 Hemslakt",
    "47 Avlivning/självdöd destruerad",
    "48 Avlivning/självdöd ej destruerad",
    "50 Övrig utgångsorsak",
    "61 Såld till liv, handjur",
    "62 Slakt/slaktdjur, handjur",
    "66 Handjur hemslakt",
    "67 Handjur avlivning/självdöd destruerad",
    "68 Handjur avlivning/självdöd ej destruerad",
};
// Exactly the four codes that MapPregnancyCode translates.
const char *const kPregnancyOlder[] = {
    "01 Undersökt, Ej dräktig",
    "02 Undersökt, Dräktig",
    "21 Ej undersökt, Ej dräktig",
    "22 Ej undersökt, Dräktig",
};
const char *const kCalfFateOlder[] = {
    "1 Avsedd för Mjölkprod/avel",          "2 Slaktdjur / Köttprod. djur", "3 Missbildad",
    "6 Dödfödd eller självdöd första dygn", "7 Självdöd ej första dygn",
};

// A code table to add under Key: its rows, less the codes in LeftOut, which lets one row array
// serve two keys.
struct CodeTable {
    // Converted with QString::fromLatin1 when added; a culling table of a single group has "-" and
    // the group number after the DD number.
    const char *Key;
    // A view over one of the static arrays above, read row by row in AddCodeTables.
    CodeRows Rows;
    // Matched against the parsed code, so 1 here leaves out the row written "01".
    std::vector<int16_t> LeftOut = {};  // codes of Rows that this table does not take
};

// The exit kinds are split into three group tables under 050185-6, -7 and -8, and key 050186
// reuses group 6 without codes 1 and 32, keeping 20 of its 22 rows. Those 20 codes are exactly the
// ones MapCullReasonToKind maps to 32, and 1, 32, 46 and 51 to 54 are the codes IsCullKindCode
// accepts. This edition has no plain 050185 table.
const CodeTable kNewerEdition[] = {
    {"050052", kCalvingNewer},
    {"050082", kBreedNewer},
    {"050185-6", kCullingGroup6},
    {"050185-7", kCullingGroup7},
    {"050185-8", kCullingGroup8},
    {"050186", kCullingGroup6, {1, 32}},  // the culling reasons without sale for life and slaughter
    {"050305", kPregnancyNewer},
    {"050308", kStrength},
    {"050322", kCalfFateNewer},
};

// One table per key with nothing left out, and no group tables.
const CodeTable kOlderEdition[] = {
    {"050052", kCalvingOlder},   {"050082", kBreedOlder}, {"050185", kCullingOlder},  {"050186", kCullingOlder},
    {"050305", kPregnancyOlder}, {"050308", kStrength},   {"050322", kCalfFateOlder},
};

// All 38 numbers have format rows in kItems, many inside a range, and several also appear in
// kEvents.
const int32_t kNotSupported[] = {
    900073, 900075, 50011, 50081, 50082, 50087, 50172, 50186, 50187, 50201, 50301, 50501, 50502,
    50503,  50506,  50507, 50509, 50510, 50511, 50512, 50513, 50514, 50515, 50521, 50522, 50523,
    50524,  50525,  50526, 50527, 50528, 50529, 50531, 50532, 50533, 50534, 50541, 50542,
};

void AddCodeTables(clsAdisDataDict &dict, std::span<const CodeTable> tables)
{
    for (const CodeTable &table : tables) {
        // A fresh set per table, so two keys that share a row array, such as 050185 and 050186 in
        // the older edition, get separate sets.
        auto items = std::make_shared<clsCodeSetItems>();
        for (const char *row : table.Rows) {
            const QString longText = QString::fromUtf8(row);
            // The text before the first blank: "11 Aberdeen Angus" gives "11"; a row with no blank
            // would give the whole text.
            const QString shortText = longText.section(QLatin1Char(' '), 0, 0);
            bool ok = false;
            const int code = shortText.toInt(&ok);
            // A prefix that is not an integer throws TypeMismatch and stops the whole build; sets
            // added for earlier tables stay, and the current table's set is never added.
            if (!ok)
                throw OrvexError::Standard(ErrorNumber::TypeMismatch);
            // Leaving out happens after parsing, so a left-out row must still have a numeric
            // prefix.
            if (std::find(table.LeftOut.begin(), table.LeftOut.end(), code) != table.LeftOut.end())
                continue;
            items->AddItem(static_cast<int16_t>(code), shortText, longText);
        }
        dict.CodeSets()->AddItem(QString::fromLatin1(table.Key), items);
    }
}

// The dictionary that BuildNationalDataDict(QString) and AddNationalNotSupportedItems work on;
// throws ObjectRequired when modCommon::NationalDataDict is not set, and never creates it.
clsAdisDataDict &ProcessWideDict()
{
    if (!modCommon::NationalDataDict)
        throw OrvexError::Standard(ErrorNumber::ObjectRequired);
    return *modCommon::NationalDataDict;
}

}  // namespace

// QString compares by UTF-16 code units; a version that is a proper prefix of the threshold text
// also sorts below it and selects the older edition.
bool IsOlderEdition(const QString &ManufacturerVersion) { return ManufacturerVersion < QStringLiteral("SORVO20 "); }

bool BuildNationalDataDict(clsAdisDataDict &dict, const QString &ManufacturerVersion)
{
    try {
        // A fixed eight-character text padded with blanks, the same width as the manufacturer
        // versions in NationalDataDict.h.
        dict.SetVersion(QStringLiteral("2000    "));
        dict.SetManufacturerVersion(ManufacturerVersion);
        // Items go in before events and code tables; if a later step throws, the items and events
        // already added stay in dict.
        DictTables::AddItemRows(dict, kItems);
        DictTables::AddEventRows(dict, kEvents, ManufacturerVersion);
        if (IsOlderEdition(ManufacturerVersion))
            AddCodeTables(dict, kOlderEdition);
        else
            AddCodeTables(dict, kNewerEdition);
        return true;
    } catch (const std::exception &e) {
        modUtils::ReportFailure(ErrorReport(e));
        return false;
    }
}

bool BuildNationalDataDict(const QString &ManufacturerVersion)
{
    try {
        // The inner call reports its own failures and returns false; this catch handles a throw
        // from ProcessWideDict, so each failure is reported once.
        return BuildNationalDataDict(ProcessWideDict(), ManufacturerVersion);
    } catch (const std::exception &e) {
        modUtils::ReportFailure(ErrorReport(e));
        return false;
    }
}

bool AddNationalNotSupportedItems()
{
    try {
        clsAdisDataDict &dict = ProcessWideDict();
        // Numbers are marked in list order with no duplicate check; a throw stops the loop and
        // leaves the numbers before it marked.
        for (int32_t ddNo : kNotSupported)
            dict.AddNotSupportedItem(ddNo);
        return true;
    } catch (const std::exception &e) {
        modUtils::ReportFailure(ErrorReport(e));
        return false;
    }
}

}  // namespace modNational
