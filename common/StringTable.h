#pragma once
// The program's own English texts, by number.
#include <QString>
#include <cstdint>
#include <optional>

// The numbers of the texts, by name: the built-in table below and every language satellite use
// them. Captions carry "&" before the access key.
namespace TextId {
constexpr int32_t HerdNumberCaption = 101;  // "&Herd number:"
constexpr int32_t RemoteConnection = 102;
constexpr int32_t AddAnimalsTitle = 104;
constexpr int32_t Group = 105;
constexpr int32_t Lactation1 = 106;
constexpr int32_t Lactation2AndLater = 107;
constexpr int32_t Cows = 108;
constexpr int32_t Heifers = 109;
constexpr int32_t Inseminated = 110;
constexpr int32_t Pregnant = 111;
constexpr int32_t Bulls = 112;
constexpr int32_t Steers = 113;
constexpr int32_t NewHerdTitle = 114;
constexpr int32_t RemoveHerdQuestion = 115;
constexpr int32_t MenuFile = 118;
constexpr int32_t MenuNewHerd = 119;
constexpr int32_t MenuRemoveHerd = 120;
constexpr int32_t MenuSelectHerd = 121;
constexpr int32_t MenuPrint = 122;
constexpr int32_t MenuExit = 123;
constexpr int32_t MenuFunction = 124;
constexpr int32_t MenuInitialize = 125;
constexpr int32_t MenuCheck = 126;
constexpr int32_t MenuSendAdisData = 127;
constexpr int32_t MenuAddAnimals = 128;
constexpr int32_t MenuOptions = 130;
constexpr int32_t MenuSettings = 131;
constexpr int32_t MenuSelectLanguage = 132;
constexpr int32_t MenuViewLog = 133;
constexpr int32_t MenuHelp = 134;
constexpr int32_t MenuAbout = 135;
constexpr int32_t HerdNumberLabel = 136;  // "Herd number:"
constexpr int32_t Exit = 138;
constexpr int32_t Print = 139;
constexpr int32_t Initialize = 140;
constexpr int32_t Check = 141;
constexpr int32_t Settings = 143;
constexpr int32_t ViewLog = 144;
constexpr int32_t About = 145;
constexpr int32_t Version = 147;
constexpr int32_t Ok = 148;
constexpr int32_t Cancel = 149;
constexpr int32_t Information = 150;
constexpr int32_t Confirm = 151;
constexpr int32_t RestartForSetting = 152;  // "You must restart %x for this setting to take effect!"
constexpr int32_t InitializationFailed = 156;
constexpr int32_t AllIdsCorrect = 158;
constexpr int32_t NoDataAvailable = 159;
constexpr int32_t SendingData = 161;
constexpr int32_t ReceivingData = 162;
constexpr int32_t ErrorRunningIso = 166;
constexpr int32_t DataTransferred = 167;
constexpr int32_t Error = 168;
constexpr int32_t FileNotFound = 170;
constexpr int32_t PermissionDenied = 171;
constexpr int32_t ProcessingAdisFile = 172;
constexpr int32_t ErrorsFound = 174;
constexpr int32_t InvalidAdisFile = 177;
constexpr int32_t WrongHerdNumber = 178;
constexpr int32_t RequiredDataMissing = 179;
constexpr int32_t SelectLanguageTitle = 180;
constexpr int32_t SelectALanguage = 181;
constexpr int32_t English = 182;
constexpr int32_t ValueOutOfRange = 192;  // "Value out of range, allowed range is %x to %x."
constexpr int32_t AllFiles = 244;
constexpr int32_t AdisFiles = 245;
constexpr int32_t InvalidIds = 300;
constexpr int32_t DuplicateIds = 301;
constexpr int32_t CowWithId = 302;         // "Cow %x with id: '%x'"
constexpr int32_t LinkLogUnwritten = 303;  // "The link log could not be written:", then the path
}  // namespace TextId

namespace StringTable {
std::optional<QString> Find(int32_t number);
}  // namespace StringTable
