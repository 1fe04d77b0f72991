/*
 * Holds the program's process-wide state and loads and saves the deru dottings record.
 * LoadSettings reads each setting from the Settings section of link.ini when it is present there,
 * and otherwise from the registry key. SaveSettings writes every setting to link.ini only, so
 * after a save the file decides. One table of names and member pointers per field type drives both
 * directions, in the same order.
 */
#include "common/modCommon.h"

#include "common/modUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace modCommon {

QString CurrentHerdNo;
DeruDottings LinkSettings;
std::shared_ptr<::SatelliteResources> SatelliteResources;
std::shared_ptr<clsAdisDataDict> HerdDataDict;
std::shared_ptr<clsAdisDataDict> NationalDataDict;
std::shared_ptr<clsAdisDataFile> HerdAnswerFile;
std::shared_ptr<clsAdisDataFile> NationalDataFile;
QStringList LogTexts;
bool CommandLineMode = false;
QStringList NationalDictVersions;

namespace {
QString appFolderOverride;
QString appNameOverride;

const RegRoot SettingsRoot = RegRoot::LocalMachine;
}  // namespace

QString GetAppFolder()
{
    // Qt reports "/" on every platform; the program folder reads as the platform writes it, so that
    // working-file paths in command lines and logs use one separator.
    QString folder = QDir::toNativeSeparators(appFolderOverride.isEmpty() ? QCoreApplication::applicationDirPath()
                                                                          : appFolderOverride);
    // Ends the folder with a separator, so file names can be appended directly.
    modUtils::AddBackslash(folder);
    return folder;
}

void SetAppFolder(const QString &folder) { appFolderOverride = folder; }

QString ProgramFolderIfKnown()
{
    // Without an application object and without an override there is no folder to report, so the
    // result is empty rather than the outcome of calling GetAppFolder.
    return appFolderOverride.isEmpty() && !QCoreApplication::instance() ? QString() : GetAppFolder();
}

QString GetAppName()
{
    if (!appNameOverride.isEmpty())
        return appNameOverride;
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

void SetAppName(const QString &name) { appNameOverride = name; }

QString GetLinkIniPath() { return GetAppFolder() + QStringLiteral("link.ini"); }

QString GetHerdDictFilePath() { return GetAppFolder() + QStringLiteral("dd.ini"); }

QString GetSettingsSection() { return QStringLiteral("Settings"); }

QString GetSettingsRegistryKey()
{
    const QString key = QStringLiteral("Software\\Kavrel\\Orvex Deru DO");
    // On each call this also refreshes CurrentHerdNo from the key's HerdNo value before returning
    // the fixed key path.
    modUtils::RegReadString(CurrentHerdNo, SettingsRoot, key, QStringLiteral("HerdNo"));
    return key;
}

namespace {

struct BoolField {
    const char *name;
    // Pointer to a member, so one table entry both reads and writes the same field of
    // LinkSettings.
    bool DeruDottings::*field;
};

struct GroupField {
    const char *name;
    int32_t DeruDottings::*field;
};

// In the order of loading and saving.
const BoolField BoolFields[] = {
    {"LookupShortText", &DeruDottings::LookupShortText},
    {"RemoteConnection", &DeruDottings::RemoteConnection},
    {"AddCows", &DeruDottings::AddCows},
    {"AddHeifers", &DeruDottings::AddHeifers},
    {"AddInseminatedHeifers", &DeruDottings::AddInseminatedHeifers},
    {"AddPregnantHeifers", &DeruDottings::AddPregnantHeifers},
    {"AddBulls", &DeruDottings::AddBulls},
    {"AddSteers", &DeruDottings::AddSteers},
};

const GroupField GroupFields[] = {
    {"AddCowsGroup1", &DeruDottings::AddCowsGroup1},       {"AddCowsGroup2", &DeruDottings::AddCowsGroup2},
    {"AddHeifersGroup1", &DeruDottings::AddHeifersGroup1}, {"AddHeifersGroup2", &DeruDottings::AddHeifersGroup2},
    {"AddHeifersGroup3", &DeruDottings::AddHeifersGroup3}, {"AddBullsGroup", &DeruDottings::AddBullsGroup},
    {"AddSteersGroup", &DeruDottings::AddSteersGroup},
};

// A key counts as present only with a non-empty value.
bool KeyPresent(const QString &key, const QString &ini)
{
    QString value;
    // Reads with an empty default and discards the text; only the returned result is used.
    return modUtils::IniReadString(value, GetSettingsSection(), key, QString(), ini);
}

}  // namespace

void LoadSettings()
{
    const QString ini = GetLinkIniPath();
    const QString section = GetSettingsSection();
    const QString herdKey = QStringLiteral("HerdNo");

    QString herdNo;
    // Order of sources: link.ini, then the registry, then CurrentHerdNo.
    if (modUtils::IniReadString(herdNo, section, herdKey, CurrentHerdNo, ini)) {
        LinkSettings.HerdNo = herdNo;
    } else {
        // This call refreshes CurrentHerdNo from the registry, so the fallback two lines below
        // uses that value.
        const QString registryKey = GetSettingsRegistryKey();
        if (!modUtils::RegReadString(LinkSettings.HerdNo, SettingsRoot, registryKey, herdKey))
            LinkSettings.HerdNo = CurrentHerdNo;
    }

    for (const BoolField &f : BoolFields) {
        const QString key = QString::fromLatin1(f.name);
        if (KeyPresent(key, ini)) {
            // A key present in the ini wins over the registry even when the registry holds a
            // different value.
            LinkSettings.*f.field = modUtils::IniReadBool(section, key, false, ini);
        } else {
            const QString registryKey = GetSettingsRegistryKey();
            modUtils::RegReadBool(LinkSettings.*f.field, SettingsRoot, registryKey, key);
        }
    }

    for (const GroupField &f : GroupFields) {
        const QString key = QString::fromLatin1(f.name);
        if (KeyPresent(key, ini)) {
            LinkSettings.*f.field = modUtils::IniReadInt(section, key, 0, ini);
        } else {
            const QString registryKey = GetSettingsRegistryKey();
            // Starts at 1 and is stored whatever the read reports, so the field gets whatever this
            // variable holds after the read.
            int32_t group = 1;
            modUtils::RegReadDword(group, SettingsRoot, registryKey, key);
            LinkSettings.*f.field = group;
        }
    }
}

void SaveSettings()
{
    const QString ini = GetLinkIniPath();
    const QString section = GetSettingsSection();
    // Writes every field to link.ini and nothing to the registry, so the next LoadSettings reads
    // them all from the file.
    modUtils::IniWriteString(LinkSettings.HerdNo, section, QStringLiteral("HerdNo"), ini);
    for (const BoolField &f : BoolFields)
        modUtils::IniWriteBool(LinkSettings.*f.field, section, QString::fromLatin1(f.name), ini);
    for (const GroupField &f : GroupFields)
        modUtils::IniWriteLong(LinkSettings.*f.field, section, QString::fromLatin1(f.name), ini);
}

// Looks the text up in the satellite resources currently set in the shared state.
QString ResText(int32_t number) { return modUtils::GetResString(number, SatelliteResources); }

}  // namespace modCommon
