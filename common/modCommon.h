#pragma once
// The process-wide state of the program and the deru dottings record with its loading and saving.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

class SatelliteResources;
class clsAdisDataDict;
class clsAdisDataFile;

struct DeruDottings {
    QString HerdNo;
    bool LookupShortText = false;
    bool RemoteConnection = false;
    bool AddCows = false;
    bool AddHeifers = false;
    bool AddInseminatedHeifers = false;
    bool AddPregnantHeifers = false;
    bool AddBulls = false;
    bool AddSteers = false;
    int32_t AddCowsGroup1 = 1;
    int32_t AddCowsGroup2 = 1;
    int32_t AddHeifersGroup1 = 1;
    int32_t AddHeifersGroup2 = 1;
    int32_t AddHeifersGroup3 = 1;
    int32_t AddBullsGroup = 1;
    int32_t AddSteersGroup = 1;
};

namespace modCommon {

// ---- process-wide state (all empty, false, 0 or none at start) ----
extern QString CurrentHerdNo;
extern DeruDottings LinkSettings;
extern std::shared_ptr<SatelliteResources> SatelliteResources;
extern std::shared_ptr<clsAdisDataDict> HerdDataDict;
extern std::shared_ptr<clsAdisDataDict> NationalDataDict;
extern std::shared_ptr<clsAdisDataFile> HerdAnswerFile;
extern std::shared_ptr<clsAdisDataFile> NationalDataFile;
extern QStringList LogTexts;
extern bool CommandLineMode;
// The national editions the program knows: index 0 the current one, index 1 the older one.
extern QStringList NationalDictVersions;

// ---- program folder and settings ----
// The running program's folder with the native separator appended. Tests may point it elsewhere.
QString GetAppFolder();
void SetAppFolder(const QString &folder);  // empty: back to the running program's folder
// The same, or empty where there is no program yet (no application object, no folder set).
QString ProgramFolderIfKnown();
// Name of the running program without folder and extension ("OrvexLink"); tests may set it.
QString GetAppName();
void SetAppName(const QString &name);
QString GetLinkIniPath();
QString GetHerdDictFilePath();
QString GetSettingsSection();
QString GetSettingsRegistryKey();
// The program's registry key path, without the side effect of GetSettingsRegistryKey.
inline const QString ProgramRegistryKey = QStringLiteral("Software\\Kavrel\\Orvex Deru DO");
void LoadSettings();
void SaveSettings();

// ---- texts ----
// A text of the string table by its number (TextId), in the language of the satellite in use.
QString ResText(int32_t number);

}  // namespace modCommon
