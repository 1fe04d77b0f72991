/*
 * Tests the Settings dialog against a settings file written in SetUp with a known herd number,
 * remote switch and bulls group. LinkSettings is then cleared, so the dialog must read the file
 * itself. The tests check the loaded values and the twips layout, and that OK by button or Enter
 * stores the herd number cut to 9 characters and saves the file. They also check that the herd box
 * shows 9 digits without scrolling in English and Swedish, and that Cancel, Escape and closing
 * leave file and memory as loaded.
 */
#include "tests/dialogs/DialogFixture.h"
#include "app/frmSettingsDlg.h"
#include "common/modUtils.h"

#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

namespace {

class SettingsDialogTest : public DialogFixture {
protected:
    void SetUp() override
    {
        DialogFixture::SetUp();
        modCommon::LinkSettings.HerdNo = "123456";
        modCommon::LinkSettings.RemoteConnection = false;
        // This dialog does not show AddBullsGroup; finding it after loading and after OK shows the
        // whole file is read and rewritten, not just the two fields the dialog edits.
        modCommon::LinkSettings.AddBullsGroup = 42;
        modCommon::SaveSettings();
        // The cancel test compares the file with these bytes after each way of closing.
        saved = Read(modCommon::GetLinkIniPath());
        // What the dialog must load afresh rather than take from memory.
        modCommon::LinkSettings = DeruDottings();
    }
    QByteArray saved;
};

TEST_F(SettingsDialogTest, LoadsSettingsAfreshAndLaysOutInTwips)
{
    frmSettingsDlg dlg;
    EXPECT_EQ(dlg.Tag, "2");
    EXPECT_EQ(dlg.windowTitle(), "Settings");
    EXPECT_EQ(dlg.HerdNo(), "123456");
    EXPECT_FALSE(dlg.RemoteConnection());
    EXPECT_EQ(modCommon::LinkSettings.AddBullsGroup, 42);  // loading replaced every field
    EXPECT_EQ(Child<QLabel>(dlg, "lblHerdNo")->text(), "&Herd number:");
    EXPECT_EQ(Child<QCheckBox>(dlg, "chkRemoteConnection")->text(), "&Remote connection");
    EXPECT_EQ(Child<QPushButton>(dlg, "cmdCancel")->text(), "Cancel");
    EXPECT_TRUE(Child<QPushButton>(dlg, "cmdOk")->isDefault());

    // At 96 DPI the 4920 by 1680 twips client is 328 by 112 pixels.
    EXPECT_EQ(dlg.size(), TwipsRect(&dlg, 0, 0, 4920, 1680).size());
    EXPECT_EQ(dlg.minimumSize(), dlg.maximumSize());
    EXPECT_FALSE(dlg.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(Child<QGroupBox>(dlg, "fraSettings")->geometry(), TwipsRect(&dlg, 120, 120, 3252, 1452));
    // The herd-number box at its place, at least as wide as laid out (wider where 9 digits need it).
    const QRect box = Child<QLineEdit>(dlg, "txtHerdNo")->geometry();
    const QRect laidOut = TwipsRect(&dlg, 2160, 360, 852, 315);
    EXPECT_EQ(box.top(), laidOut.top());
    EXPECT_EQ(box.height(), laidOut.height());
    EXPECT_GE(box.width(), laidOut.width());
    EXPECT_EQ(Child<QPushButton>(dlg, "cmdCancel")->geometry(), TwipsRect(&dlg, 3600, 600, 1215, 345));
}

TEST_F(SettingsDialogTest, OkStoresTypedValuesAndSavesEverySetting)
{
    // One pass types nothing and presses the OK button; the other types 12 letters and presses
    // Return.
    for (const bool byEnter : {false, true}) {
        frmSettingsDlg dlg;
        ShowActive(dlg);
        auto *txt = Child<QLineEdit>(dlg, "txtHerdNo");
        txt->setFocus();
        txt->selectAll();
        QTest::keyClick(txt, Qt::Key_Delete);
        QTest::keyClicks(txt, byEnter ? "ABCDEFGHIJKL" : "");  // at most 9 characters; empty is fine
        QTest::mouseClick(Child<QCheckBox>(dlg, "chkRemoteConnection"), Qt::LeftButton);
        if (byEnter) {
            // Focus goes back to the text box after the check-box click, so Return is pressed from
            // the box and reaches the default OK button.
            Child<QLineEdit>(dlg, "txtHerdNo")->setFocus();
            KeyToFocus(Qt::Key_Return);
        } else {
            QTest::mouseClick(Child<QPushButton>(dlg, "cmdOk"), Qt::LeftButton);
        }
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(dlg.Tag, "1");

        // The 12 typed letters cut to 9 give ABCDEFGHI; an empty number is stored as empty.
        const QString expected = byEnter ? "ABCDEFGHI" : "";
        EXPECT_EQ(modCommon::LinkSettings.HerdNo, expected);
        // Clearing memory and loading again shows the values reached the file, not only
        // LinkSettings.
        modCommon::LinkSettings = DeruDottings();
        modCommon::LoadSettings();
        EXPECT_EQ(modCommon::LinkSettings.HerdNo, expected);
        EXPECT_TRUE(modCommon::LinkSettings.RemoteConnection);
        EXPECT_EQ(modCommon::LinkSettings.AddBullsGroup, 42);
        // Turns the switch off in the file again, so the next pass's click turns it on and the
        // check stays meaningful.
        modUtils::IniWriteBool(false, "Settings", "RemoteConnection", modCommon::GetLinkIniPath());
    }
}

// The herd-number box shows its 9 characters whole, in English and in Swedish, beside its label
// and inside the frame.
TEST_F(SettingsDialogTest, HerdNumberBoxShowsNineDigitsInBothLanguages)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir("Language"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(ORVEX_LANGUAGE_DIR "/Swedish.lng"), Path("Language/Swedish.lng")));
    for (const bool swedish : {false, true}) {
        SCOPED_TRACE(swedish ? "Swedish" : "English");
        // A null SatelliteResources gives the English texts; each pass saves 123456789 first, so
        // the dialog loads all nine digits.
        modCommon::SatelliteResources = swedish ? modUtils::LoadSatelliteDll("Swedish.dll", 2, true) : nullptr;
        ASSERT_EQ(modCommon::SatelliteResources != nullptr, swedish);
        modCommon::LinkSettings.HerdNo = "123456789";
        modCommon::SaveSettings();
        frmSettingsDlg dlg;
        ShowActive(dlg);
        auto *txt = Child<QLineEdit>(dlg, "txtHerdNo");
        ASSERT_EQ(txt->text(), "123456789");
        // The text does not scroll: from its first to its last position the cursor moves by the
        // whole text's width.
        auto cursor = [txt](int position) {
            txt->setCursorPosition(position);
            return txt->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        };
        const QRect first = cursor(0);
        const QRect last = cursor(9);
        // If the box scrolled, the cursor would move less than the full text width between the
        // first and last positions.
        EXPECT_EQ(last.left() - first.left(), txt->fontMetrics().horizontalAdvance("123456789"));
        EXPECT_LE(last.left(), txt->contentsRect().right());
        auto *label = Child<QLabel>(dlg, "lblHerdNo");
        // The label's text width, without the access-key ampersand, must end left of the box, so a
        // longer Swedish label does not overlap it.
        EXPECT_LT(label->x() + label->fontMetrics().horizontalAdvance(label->text().remove('&')), txt->x());
        EXPECT_LE(txt->geometry().right(), Child<QGroupBox>(dlg, "fraSettings")->width());
    }
    // Resets the global so later tests start in English.
    modCommon::SatelliteResources = nullptr;
}

TEST_F(SettingsDialogTest, CancelAndEscapeChangeNothing)
{
    enum Way { CancelButton, Escape, CloseButton };
    for (const Way way : {CancelButton, Escape, CloseButton}) {
        frmSettingsDlg dlg;
        ShowActive(dlg);
        auto *txt = Child<QLineEdit>(dlg, "txtHerdNo");
        txt->setFocus();
        // Typing 99 and clicking the switch create changes that each way of closing must throw
        // away.
        QTest::keyClicks(txt, "99");
        QTest::mouseClick(Child<QCheckBox>(dlg, "chkRemoteConnection"), Qt::LeftButton);
        switch (way) {
        case CancelButton:
            QTest::mouseClick(Child<QPushButton>(dlg, "cmdCancel"), Qt::LeftButton);
            break;
        case Escape:
            KeyToFocus(Qt::Key_Escape);
            break;
        case CloseButton:
            dlg.close();
            break;
        }
        EXPECT_FALSE(dlg.isVisible()) << way;
        EXPECT_EQ(dlg.Tag, "2") << way;
        // The file must match SetUp's bytes exactly: no way of closing writes it.
        EXPECT_EQ(Read(modCommon::GetLinkIniPath()), saved) << way;
        EXPECT_EQ(modCommon::LinkSettings.HerdNo, "123456") << way;  // as loaded
        EXPECT_FALSE(modCommon::LinkSettings.RemoteConnection) << way;
    }
}

}  // namespace
