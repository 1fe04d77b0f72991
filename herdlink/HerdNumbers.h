#pragma once
// The herd system's event and DD numbers that the link's code refers to, by name, in one place.
// The herd dictionary's tables (HerdDataDict.cpp) list every item and event with its format;
// this is where a number's meaning is looked up. Code outside the two never writes a herd number
// as a bare literal.
#include <cstdint>

namespace HerdEvent {
constexpr int32_t HerdValues = 0;     // 000000: values of the herd as a whole (308503-308505)
constexpr int32_t AnimalList = 1;     // 000001: one line per animal, keyed by its identity
constexpr int32_t AnimalDetails = 2;  // 000002: the animal's eight groups of test-day values
constexpr int32_t EventLog = 303085;  // one line per recorded herd event
constexpr int32_t NewAnimals = 390001;
constexpr int32_t AnimalIdentities = 390002;
constexpr int32_t LinkStatus = 390055;
// The national code tables as the herd system takes them: one line per code with its text (and
// the culling tables with the code's group).
constexpr int32_t CodesWithoutTableA = 303078;  // no national table: one null line
constexpr int32_t CalvingEaseCodes = 303079;
constexpr int32_t CodesWithoutTableB = 303080;  // no national table: one null line
constexpr int32_t CalfUseCodes = 303081;
constexpr int32_t PregnancyCodes = 303082;
constexpr int32_t BreedCodes = 303083;
constexpr int32_t CullingCodes = 303084;
constexpr int32_t StrengthCodes = 303087;
constexpr int32_t CullingReasonCodes = 303093;
}  // namespace HerdEvent

namespace HerdDD {
// Animal list (000001), new animals (390001) and identities (390002).
constexpr int32_t AnimalNo = 300001;
constexpr int32_t Group = 300003;
constexpr int32_t BirthDate = 300033;
constexpr int32_t CalvingDate = 300035;
constexpr int32_t Lactation = 300036;
constexpr int32_t InseminationCount = 300037;
constexpr int32_t DryOffDate = 300194;
constexpr int32_t InseminationDate = 300357;
constexpr int32_t NewAnimalNo = 303910;
constexpr int32_t PregnancyFlag = 303911;  // 0/1
constexpr int32_t FirstCalfNo = 300339;
constexpr int32_t SecondCalfNo = 300340;
constexpr int32_t FirstCalfSex = 300342;
constexpr int32_t SecondCalfSex = 300343;
constexpr int32_t Identity = 300348;  // official identity, the key of an animal line
constexpr int32_t CalvingCount = 303923;
constexpr int32_t DamIdentity = 303924;
constexpr int32_t Sex = 303926;  // coded 0/1
constexpr int32_t FirstCalvingEase = 351135;
constexpr int32_t SecondCalvingEase = 351136;
constexpr int32_t FirstCalfUse = 351139;
constexpr int32_t SecondCalfUse = 351140;
constexpr int32_t ExamDate = 351141;  // the pregnancy examination
constexpr int32_t ExamResult = 351142;
constexpr int32_t Name = 351150;
// Items of the new-animal and identity lines that the link always sends null.
constexpr int32_t EmptyNumber = 300002;
constexpr int32_t EmptyDate = 300034;
constexpr int32_t EmptyFlag = 303912;
constexpr int32_t EmptyText = 303925;

// Link status (390055).
constexpr int32_t LinkStatusCode = 370010;

// Code tables: the code, its text and (culling tables) its group.
constexpr int32_t CodesWithoutTableAItems[] = {354006, 354007};
constexpr int32_t CalvingEaseCodeItems[] = {354011, 354012};
constexpr int32_t CodesWithoutTableBItems[] = {354016, 354017};
constexpr int32_t CalfUseCodeItems[] = {354021, 354022};
constexpr int32_t PregnancyCodeItems[] = {355061, 355062};
constexpr int32_t BreedCodeItems[] = {355066, 355067};
constexpr int32_t CullingCodeItems[] = {355091, 355092, 355093};
constexpr int32_t StrengthCodeItems[] = {355121, 355122};
constexpr int32_t CullingReasonCodeItems[] = {355391, 355392, 355393};

// Event log (303085); key items LogIdentity, LogType, LogRecordDate, LogRecordTime.
constexpr int32_t LogDate = 355071;  // the event's date
constexpr int32_t LogType = 355072;  // 1 to 8: which national event the line feeds
constexpr int32_t LogCullCode = 355073;
constexpr int32_t LogText = 355074;
constexpr int32_t LogIdentity = 355078;
constexpr int32_t LogRecordDate = 355079;
constexpr int32_t LogSecondCullCode = 355080;
constexpr int32_t LogRecordTime = 355089;

// Values of the herd as a whole (000000).
constexpr int32_t HerdValueItems[] = {308503, 308504, 308505};

// Animal details (000002): eight groups of three parallel lists, taken position by position,
// before and after the item 300127.
constexpr int32_t AnimalDetailsFirstGroups[3][8] = {{300370, 300371, 300372, 300373, 300366, 300367, 300368, 300369},
                                                    {300123, 300124, 300125, 300126, 300119, 300120, 300121, 300122},
                                                    {300142, 300145, 300148, 300151, 300130, 300133, 300136, 300139}};
constexpr int32_t AnimalDetailsMiddleItem = 300127;
constexpr int32_t AnimalDetailsLastGroups[3][8] = {  // 001011-001034
    {1023, 1026, 1029, 1032, 1011, 1014, 1017, 1020},
    {1024, 1027, 1030, 1033, 1012, 1015, 1018, 1021},
    {1025, 1028, 1031, 1034, 1013, 1016, 1019, 1022}};
}  // namespace HerdDD
