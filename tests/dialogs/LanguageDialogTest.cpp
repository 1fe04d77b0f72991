#include "tests/dialogs/DialogFixture.h"
#include "common/SatelliteResources.h"
#include "common/StringTable.h"
#include "app/frmLanguageDlg.h"
#include "common/modUtils.h"

#include <QDir>
#include <QPushButton>
#include <QRegularExpression>

namespace {

const QString SatelliteValue = "SatelliteDLL";

class LanguageDialogTest : public DialogFixture {
protected:
    void SetUp() override
    {
        DialogFixture::SetUp();
        ASSERT_TRUE(QDir(dir.path()).mkdir("Language"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(ORVEX_LANGUAGE_DIR "/Swedish.lng"), LanguagePath("Swedish.lng")));
        // Listed in name order: "Svensk2" reports the same language as "Swedish" and comes first.
        Write(LanguagePath("Svensk2.lng"), "Version=2.02\r\nLanguage=Svenska\r\n148=OK\r\n");
        Write(LanguagePath("Old.lng"), "Version=1.01\r\nLanguage=Gammal\r\n");  // another version
        Write(LanguagePath("Junk.lng"), "not a satellite\r\n");
        Write(LanguagePath("Notes.txt"), "Version=2.02\r\nLanguage=Text\r\n");
    }

    QString LanguagePath(const char *name) const { return dir.filePath(QStringLiteral("Language/") + name); }

    std::optional<QString> Stored() const
    {
        QString value;
        if (!modUtils::RegReadString(value, RegRoot::CurrentUser, modCommon::ProgramRegistryKey, SatelliteValue))
            return std::nullopt;
        return value;
    }

    // Shows the dialog, picks the entry and presses OK.
    void Choose(int entry)
    {
        frmLanguageDlg dlg;
        ShowActive(dlg);
        Child<QComboBox>(dlg, "cboLanguage")->setCurrentIndex(entry);
        QTest::mouseClick(Child<QPushButton>(dlg, "cmdOk"), Qt::LeftButton);
        EXPECT_EQ(dlg.Tag, "1");
        EXPECT_FALSE(dlg.isVisible());
    }
};

TEST_F(LanguageDialogTest, ListsTheInstalledSatellites)
{
    frmLanguageDlg dlg;
    EXPECT_EQ(dlg.Tag, "2");
    EXPECT_EQ(dlg.windowTitle(), "Select Language");
    auto *list = Child<QComboBox>(dlg, "cboLanguage");
    QStringList entries;
    for (int i = 0; i < list->count(); ++i)
        entries << list->itemText(i);
    EXPECT_EQ(entries, QStringList({"Select a language", "English", "Svenska", "Svenska"}));
    EXPECT_EQ(list->currentIndex(), 0);
    EXPECT_FALSE(list->isEditable());
    EXPECT_EQ(dlg.LanguageFile("SVENSKA"), "Svensk2.dll");
    EXPECT_TRUE(dlg.CurrentSatelliteDll.isEmpty());
    EXPECT_TRUE(ui->boxes.empty());  // satellites that fail are skipped silently

    // Without a language folder only the two fixed entries remain.
    QDir(dir.filePath("Language")).removeRecursively();
    frmLanguageDlg bare;
    EXPECT_EQ(Child<QComboBox>(bare, "cboLanguage")->count(), 2);
}

TEST_F(LanguageDialogTest, OkWritesTheChoiceAndAsksForARestartWhenItChanged)
{
    const QString restart = "You must restart Orvex Deru DO for this setting to take effect!";
    Choose(0);  // "Select a language": nothing written, nothing shown
    EXPECT_FALSE(Stored());
    EXPECT_TRUE(ui->boxes.empty());

    Choose(1);  // English
    EXPECT_EQ(Stored(), "English.dll");
    ASSERT_EQ(ui->boxes.size(), 1u);
    EXPECT_EQ(ui->boxes[0].text, restart);
    EXPECT_EQ(ui->boxes[0].title, "Information");
    EXPECT_EQ(ui->boxes[0].icon, MsgIcon::Information);

    Choose(1);  // the same again: written, no message
    EXPECT_EQ(Stored(), "English.dll");
    EXPECT_EQ(ui->boxes.size(), 1u);

    Choose(3);  // the second "Svenska" selects the file found first
    EXPECT_EQ(Stored(), "Svensk2.dll");
    EXPECT_EQ(ui->boxes.size(), 2u);

    {
        frmLanguageDlg dlg;  // Cancel and Escape write nothing
        EXPECT_EQ(dlg.CurrentSatelliteDll, "Svensk2.dll");
        ShowActive(dlg);
        Child<QComboBox>(dlg, "cboLanguage")->setCurrentIndex(1);
        KeyToFocus(Qt::Key_Escape);
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(dlg.Tag, "2");
    }
    EXPECT_EQ(Stored(), "Svensk2.dll");
}

// The shipped Swedish satellite answers every number of the string table, with the same
// placeholders and at most one access key, and passes the start-up check.
TEST_F(LanguageDialogTest, SwedishSatelliteIsComplete)
{
    const auto swedish = modUtils::LoadSatelliteDll("Swedish.dll", 2, true);
    ASSERT_NE(swedish, nullptr);
    EXPECT_TRUE(ui->boxes.empty());
    EXPECT_EQ(swedish->GetLanguageName(), "Svenska");
    int count = 0;
    for (int32_t number = 100; number <= 302; ++number) {
        const auto english = StringTable::Find(number);
        const QString text = modUtils::GetResString(number, swedish);
        if (!english) {
            EXPECT_EQ(text, "<Missing>") << number;
            continue;
        }
        ++count;
        EXPECT_NE(text, "<Missing>") << number;
        EXPECT_FALSE(text.trimmed().isEmpty()) << number;
        EXPECT_EQ(text.count("%x"), english->count("%x")) << number;
        EXPECT_EQ(text.count('&') > 0, english->count('&') > 0) << number;
        EXPECT_LE(text.count('&'), 1) << number;
    }
    EXPECT_EQ(count, 69);
    EXPECT_EQ(modUtils::GetResString(TextId::Heifers, swedish), QString::fromUtf8("K&vigor"));
    EXPECT_EQ(modUtils::GetResString(TextId::HerdNumberCaption, swedish), QString::fromUtf8("&Besättningsnr:"));
}

}  // namespace
