/*
 * Tests how LoadSettings fills the globals LinkSettings and CurrentHerdNo from link.ini in the
 * program folder, falling back key by key to registry values held by the fixture's store. Also
 * tests how SaveSettings writes that file back. SetUp clears both globals and seeds stale values,
 * so a test passes only if loading overwrites each field it checks. MachineValues writes three
 * machine-wide registry values; tests call it before LoadSettings when a fallback should find
 * something.
 */
#include "tests/common/CommonFixture.h"
#include "common/modUtils.h"

#include <QCoreApplication>
#include <QDir>

using namespace modCommon;

namespace {
// Registry path under which the machine-wide fallback values are written and read.
const QString Key = "Software\\Kavrel\\Orvex Deru DO";
}

class SettingsTest : public CommonFixture {
protected:
    void SetUp() override
    {
        CommonFixture::SetUp();
        CurrentHerdNo.clear();
        LinkSettings = DeruDottings{};
        LinkSettings.AddCowsGroup1 = 77;  // loading must overwrite every field
        LinkSettings.AddCows = true;
        LinkSettings.HerdNo = "stale";
    }
    void MachineValues()
    {
        ASSERT_TRUE(modUtils::RegWriteString("12-345", RegRoot::LocalMachine, Key, "HerdNo"));
        ASSERT_TRUE(modUtils::RegWriteDword(1, RegRoot::LocalMachine, Key, "RemoteConnection"));
        ASSERT_TRUE(modUtils::RegWriteDword(3, RegRoot::LocalMachine, Key, "AddCowsGroup2"));
    }
};

TEST_F(SettingsTest, NothingAnywhereGivesDefaults)
{
    // With no file and no registry values, groups default to 1, flags to false and the herd number
    // to empty. Loading creates no link.ini.
    LoadSettings();
    EXPECT_EQ(LinkSettings.HerdNo, "");
    EXPECT_FALSE(LinkSettings.AddCows);
    EXPECT_EQ(LinkSettings.AddCowsGroup1, 1);
    EXPECT_EQ(CurrentHerdNo, "");
    EXPECT_FALSE(QFile::exists(GetLinkIniPath()));
}

TEST_F(SettingsTest, RegistryFallbackWithAndWithoutWriteRights)
{
    MachineValues();
    LoadSettings();
    EXPECT_EQ(LinkSettings.HerdNo, "12-345");
    EXPECT_EQ(CurrentHerdNo, "12-345");
    EXPECT_TRUE(LinkSettings.RemoteConnection);
    EXPECT_EQ(LinkSettings.AddCowsGroup2, 3);
    EXPECT_EQ(LinkSettings.AddCowsGroup1, 1);

    const QString machine = store->FilePath(RegRoot::LocalMachine);
    // Every path counts as writable except the machine-wide file. After that, RemoteConnection and
    // AddCowsGroup2 return to their defaults while HerdNo still reads "12-345".
    store->SetWritableCheck([machine](const QString &path) { return path != machine; });
    CurrentHerdNo.clear();
    LoadSettings();
    EXPECT_EQ(LinkSettings.HerdNo, "12-345");
    EXPECT_EQ(CurrentHerdNo, "12-345");
    EXPECT_FALSE(LinkSettings.RemoteConnection);
    EXPECT_EQ(LinkSettings.AddCowsGroup2, 1);
}

TEST_F(SettingsTest, IniKeysWinAndOddValuesFollowTheRules)
{
    MachineValues();
    // The file overrides the registry key by key. A flag needs a number ("yes" reads false, 2
    // reads true), and a non-numeric group reads 0.
    Write(GetLinkIniPath(), "[Settings]\r\nHerdNo=1-2\r\nAddCowsGroup2=4\r\nAddCows=yes\r\nAddBulls=2\r\n"
                            "AddSteers=\r\nAddBullsGroup=x\r\n");
    LoadSettings();
    EXPECT_EQ(LinkSettings.HerdNo, "1-2");
    EXPECT_EQ(LinkSettings.AddCowsGroup2, 4);
    EXPECT_FALSE(LinkSettings.AddCows);
    EXPECT_TRUE(LinkSettings.AddBulls);
    EXPECT_FALSE(LinkSettings.AddSteers);  // empty: registry, which has no such value
    EXPECT_EQ(LinkSettings.AddBullsGroup, 0);
    EXPECT_TRUE(LinkSettings.RemoteConnection);  // missing key: registry
    // Every registry fallback refreshed the herd number from the machine-wide value.
    EXPECT_EQ(CurrentHerdNo, "12-345");
}

TEST_F(SettingsTest, EmptyHerdNumberFallsBack)
{
    // An empty HerdNo takes CurrentHerdNo when the registry has nothing. Once MachineValues has
    // run, the registry value wins and also overwrites CurrentHerdNo.
    Write(GetLinkIniPath(), "[Settings]\r\nHerdNo=\r\n");
    CurrentHerdNo = "7-1";
    LoadSettings();
    EXPECT_EQ(LinkSettings.HerdNo, "7-1");
    EXPECT_EQ(CurrentHerdNo, "7-1");

    MachineValues();
    LoadSettings();
    EXPECT_EQ(LinkSettings.HerdNo, "12-345");
    EXPECT_EQ(CurrentHerdNo, "12-345");
}

TEST_F(SettingsTest, MissingHerdKeyTakesCurrentHerdNo)
{
    // A missing HerdNo key is handled like an empty one when the registry has nothing.
    Write(GetLinkIniPath(), "[Settings]\r\nAddCows=1\r\n");
    CurrentHerdNo = "9-9";
    LoadSettings();
    EXPECT_EQ(LinkSettings.HerdNo, "9-9");
}

TEST_F(SettingsTest, SaveWritesAllKeysInOrderAndLoadsBack)
{
    LinkSettings = DeruDottings{};
    LinkSettings.HerdNo = "55-1";
    LinkSettings.AddHeifers = true;
    LinkSettings.AddSteersGroup = -3;
    // Keys are written in a fixed order with CRLF endings, flags as 0 or 1 and groups as signed
    // numbers.
    SaveSettings();
    EXPECT_EQ(Read(GetLinkIniPath()),
              "[Settings]\r\nHerdNo=55-1\r\nLookupShortText=0\r\nRemoteConnection=0\r\nAddCows=0\r\n"
              "AddHeifers=1\r\nAddInseminatedHeifers=0\r\nAddPregnantHeifers=0\r\nAddBulls=0\r\nAddSteers=0\r\n"
              "AddCowsGroup1=1\r\nAddCowsGroup2=1\r\nAddHeifersGroup1=1\r\nAddHeifersGroup2=1\r\n"
              "AddHeifersGroup3=1\r\nAddBullsGroup=1\r\nAddSteersGroup=-3\r\n");
    MachineValues();  // must not be consulted
    const DeruDottings saved = LinkSettings;
    LinkSettings = DeruDottings{};
    // Every key is present in the file, so nothing is taken from the registry: RemoteConnection
    // stays false and CurrentHerdNo stays empty.
    LoadSettings();
    EXPECT_EQ(LinkSettings.HerdNo, saved.HerdNo);
    EXPECT_EQ(LinkSettings.AddHeifers, saved.AddHeifers);
    EXPECT_EQ(LinkSettings.AddSteersGroup, saved.AddSteersGroup);
    EXPECT_FALSE(LinkSettings.RemoteConnection);
    EXPECT_EQ(CurrentHerdNo, "");
}

TEST_F(SettingsTest, PathsInTheProgramFolder)
{
    // The fixture points the program folder at its temporary folder, with a native trailing
    // separator.
    EXPECT_EQ(GetAppFolder(), QDir::toNativeSeparators(dir.path()) + QDir::separator());
    EXPECT_EQ(GetLinkIniPath(), GetAppFolder() + "link.ini");
    EXPECT_EQ(GetHerdDictFilePath(), GetAppFolder() + "dd.ini");
    // An empty folder falls back to the executable's folder, and an empty name falls back to the
    // test binary's name.
    SetAppFolder(QString());
    EXPECT_EQ(GetAppFolder(), QDir::toNativeSeparators(QCoreApplication::applicationDirPath()) + QDir::separator());
    SetAppName(QString());
    EXPECT_EQ(GetAppName(), "common_tests");
}
