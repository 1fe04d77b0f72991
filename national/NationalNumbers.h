#pragma once
// The national program's event and DD numbers that the link's code refers to, by name, in one
// place. The national dictionary's tables (NationalDataDict.cpp) list every item and event with
// its format; this is where a number's meaning is looked up. Code outside the two never writes a
// national number as a bare literal. Numbers below 100000 are written without their leading zero
// (a leading zero would make an octal literal): 55021 is event 055021.
#include <cstdint>

namespace NationalEvent {
constexpr int32_t AnimalBirth = 55021;  // an animal with its birth data
// The six events answered from the herd's event log, each by the log lines of its type(s).
constexpr int32_t FromLogType1 = 55022;
constexpr int32_t FromLogType2 = 55023;
constexpr int32_t FromLogType4 = 55024;
constexpr int32_t Culling = 55025;  // log types 6, 7 and 8
constexpr int32_t FromLogType5 = 55026;
constexpr int32_t FromLogType3 = 55027;
constexpr int32_t FirstFromLog = FromLogType1;
constexpr int32_t LastFromLog = FromLogType3;
constexpr int32_t Insemination = 55031;
constexpr int32_t PregnancyExamination = 55033;
constexpr int32_t Calving = 55036;
constexpr int32_t MilkSevenDayAverage = 55042;
constexpr int32_t MilkingSessions = 55043;
constexpr int32_t NewAnimal = 55501;
}  // namespace NationalEvent

namespace NationalDD {
constexpr int32_t Identity = 900080;  // official identity
constexpr int32_t AnimalNo = 900070;
constexpr int32_t Sex = 900046;  // "F" or "M"
constexpr int32_t BirthDate = 900053;
constexpr int32_t DamIdentity = 900083;
constexpr int32_t Lactation = 900035;
constexpr int32_t Name = 900045;
constexpr int32_t CalvingDate = 900028;
constexpr int32_t InseminationDate = 900030;
constexpr int32_t ExamDate = 900059;        // the pregnancy examination
constexpr int32_t ExamUnanswered = 900091;  // an item of the pregnancy examination the herd leaves null
constexpr int32_t Strength = 50308;         // of the insemination, code table "050308"
constexpr int32_t PregnancyCode = 50305;
constexpr int32_t CalvingCount = 50084;
constexpr int32_t CalvingCountOfCalving = 50088;
constexpr int32_t CalvingEase = 50052;
constexpr int32_t CalfNo = 50070;
constexpr int32_t CalfUse = 50322;
constexpr int32_t HerdNo = 50011;
constexpr int32_t InseminationCount = 900094;
constexpr int32_t DryOffDate = 900044;
constexpr int32_t CalfSex = 50046;  // of the calving event; 900046 is the animal's

// Dates and texts of the events answered from the herd's event log.
constexpr int32_t FromLogType1Date = 900034;
constexpr int32_t FromLogType2Date = 50134;
constexpr int32_t FromLogType4Date = 50135;
constexpr int32_t CullingDate = 900038;
constexpr int32_t FromLogType5Date = 50138;
constexpr int32_t FromLogType3Date = 50139;
constexpr int32_t FromLogType1Text = 50181;
constexpr int32_t CullingText = 50182;
constexpr int32_t FromLogTypes4And5Text = 50183;
constexpr int32_t FromLogTypes2And3Text = 50184;
constexpr int32_t CullingKind = 50185;  // from the newer edition on: the kind of exit
constexpr int32_t CullingReason = 50186;
constexpr int32_t CullingSecondReason = 50187;

// Milkings (055042, 055043).
constexpr int32_t SampleTubeRack = 900024;
constexpr int32_t SampleTube = 900025;
constexpr int32_t TotalYield = 900042;
constexpr int32_t MilkingDay = 900054;
constexpr int32_t MilkingUnitNumber = 900068;
constexpr int32_t MilkingTime = 900078;
constexpr int32_t MilkDuration = 900079;
constexpr int32_t MilkingStatus = 50151;
constexpr int32_t SevenDayAverage = 50178;
}  // namespace NationalDD

// Keys of the national code tables (a culling table of one group has the group behind a "-").
namespace NationalCodeTable {
constexpr const char *CalvingEase = "050052";
constexpr const char *Breed = "050082";
constexpr const char *Culling = "050185";
constexpr const char *CullingGroup6 = "050185-6";
constexpr const char *CullingGroup7 = "050185-7";
constexpr const char *CullingGroup8 = "050185-8";
constexpr const char *CullingReason = "050186";
constexpr const char *Pregnancy = "050305";
constexpr const char *Strength = "050308";
constexpr const char *CalfUse = "050322";
}  // namespace NationalCodeTable
