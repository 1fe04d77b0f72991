/*
 * Drives the Add Animals dialog with the fixture's keys and clicks. The dialog works on
 * modCommon::LinkSettings, which SetUp fills with known switches and groups and copies into
 * loaded. The tests cover loading into six boxes and seven editable lists of 1 to 199, SetMode
 * hiding rows and resizing, and the rule that enables each list from its box. They also check
 * validation when focus leaves a list or Enter reaches OK. OK copies the fields back and sets Tag
 * from "2" to "1"; Cancel, Escape and a refused value leave the settings as loaded.
 */
#include "tests/dialogs/DialogFixture.h"
#include "app/frmAddAnimalsDlg.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

namespace {

// The check boxes, in the order of the switch fields AddCows to AddSteers; the checked array in
// the load test pairs with them by index.
const char *const Boxes[] = {"chkCows",  "chkHeifers", "chkInseminatedHeifers", "chkPregnantHeifers",
                             "chkBulls", "chkSteers"};
// The lists, in the order of the group fields: two for cows, three for heifers, one each for bulls
// and steers; the texts array in the load test pairs with them by index.
const char *const Lists[] = {"cboCowsGroup1",    "cboCowsGroup2", "cboHeifersGroup1", "cboHeifersGroup2",
                             "cboHeifersGroup3", "cboBullsGroup", "cboSteersGroup"};
// The message every refused group text must raise, whichever way it is refused.
const QString RangeText = "Value out of range, allowed range is 1 to 199.";

class AddAnimalsDialogTest : public DialogFixture {
protected:
    // Each group gets a distinct value from 3 to 8, so a list bound to the wrong field shows in
    // the load test; pregnant heifers and bulls are off, so enabled and disabled lists both occur.
    void SetUp() override
    {
        DialogFixture::SetUp();
        DeruDottings &s = modCommon::LinkSettings;
        s.AddCows = true;
        s.AddHeifers = true;
        s.AddInseminatedHeifers = true;
        s.AddPregnantHeifers = false;
        s.AddBulls = false;
        s.AddSteers = true;
        s.AddCowsGroup1 = 3;
        s.AddCowsGroup2 = 4;
        s.AddHeifersGroup1 = 5;
        s.AddHeifersGroup2 = 6;
        s.AddHeifersGroup3 = 7;
        s.AddBullsGroup = 8;
        s.AddSteersGroup = 250;  // outside 1 to 199, as a settings file may hold it
        // The loop tests restore LinkSettings from this copy before each pass and compare against
        // it with Same.
        loaded = s;
    }

    static QCheckBox *Box(const QDialog &dlg, const char *name) { return Child<QCheckBox>(dlg, name); }
    static QComboBox *List(const QDialog &dlg, const char *name) { return Child<QComboBox>(dlg, name); }
    // Compares only the thirteen Add fields, six switches and seven groups; other DeruDottings
    // fields, such as HerdNo, are not checked.
    static bool Same(const DeruDottings &a, const DeruDottings &b)
    {
        return a.AddCows == b.AddCows && a.AddHeifers == b.AddHeifers
               && a.AddInseminatedHeifers == b.AddInseminatedHeifers && a.AddPregnantHeifers == b.AddPregnantHeifers
               && a.AddBulls == b.AddBulls && a.AddSteers == b.AddSteers && a.AddCowsGroup1 == b.AddCowsGroup1
               && a.AddCowsGroup2 == b.AddCowsGroup2 && a.AddHeifersGroup1 == b.AddHeifersGroup1
               && a.AddHeifersGroup2 == b.AddHeifersGroup2 && a.AddHeifersGroup3 == b.AddHeifersGroup3
               && a.AddBullsGroup == b.AddBullsGroup && a.AddSteersGroup == b.AddSteersGroup;
    }

    DeruDottings loaded;
};

TEST_F(AddAnimalsDialogTest, LoadsSwitchesGroupsAndLists)
{
    frmAddAnimalsDlg dlg;
    // Tag stays "2" until OK succeeds.
    EXPECT_EQ(dlg.Tag, "2");
    EXPECT_EQ(dlg.windowTitle(), "Add Animals");
    EXPECT_EQ(Child<QLabel>(dlg, "lblLactation2")->text(), "Lactation 2-");
    EXPECT_EQ(Box(dlg, "chkInseminatedHeifers")->text(), "&Inseminated");
    const bool checked[] = {true, true, true, false, false, true};
    for (size_t i = 0; i < std::size(Boxes); ++i)
        EXPECT_EQ(Box(dlg, Boxes[i])->isChecked(), checked[i]) << Boxes[i];
    // The list shows 250 even though it is not one of its items, because the lists are editable.
    const char *texts[] = {"3", "4", "5", "6", "7", "8", "250"};
    for (size_t i = 0; i < std::size(Lists); ++i) {
        QComboBox *list = List(dlg, Lists[i]);
        EXPECT_EQ(list->currentText(), texts[i]) << Lists[i];
        // ASSERT ends the loop if a list lacks exactly 199 items, since the index 198 read next
        // would then mean something else.
        ASSERT_EQ(list->count(), 199);
        EXPECT_EQ(list->itemText(0), "1");
        EXPECT_EQ(list->itemText(198), "199");
        EXPECT_TRUE(list->isEditable());
    }
    // TwipsRect converts at the dialog's logical DPI, 1440 twips per inch: at 96 DPI the 6600 by
    // 3720 twips client is 440 by 248 pixels.
    EXPECT_EQ(dlg.size(), TwipsRect(&dlg, 0, 0, 6600, 3720).size());
    EXPECT_EQ(List(dlg, "cboHeifersGroup2")->geometry(), TwipsRect(&dlg, 3840, 1680, 855, 315));
    EXPECT_EQ(Box(dlg, "chkSteers")->geometry(), TwipsRect(&dlg, 240, 3030, 1335, 255));
}

TEST_F(AddAnimalsDialogTest, ModeShowsRowsAndSetsHeights)
{
    // Mode heights are outer heights; the client area is 456 twips lower (4176 outer, 3720 client).
    struct Case {
        int mode;
        bool bulls, steers;
        int frame, client;
    } cases[] = {
        {0, true, true, 3492, 4176 - 456},
        {1, true, false, 3012, 3696 - 456},
        {2, false, false, 2532, 3204 - 456},
    };
    // Mode 0 shows the bulls and steers rows, mode 1 hides steers, and mode 2 hides both; each
    // step takes 480 twips off the frame (3492, 3012, 2532).
    for (const Case &c : cases) {
        frmAddAnimalsDlg dlg;
        dlg.SetMode(c.mode);
        EXPECT_EQ(!Box(dlg, "chkBulls")->isHidden(), c.bulls) << c.mode;
        EXPECT_EQ(!List(dlg, "cboBullsGroup")->isHidden(), c.bulls) << c.mode;
        EXPECT_EQ(!Box(dlg, "chkSteers")->isHidden(), c.steers) << c.mode;
        EXPECT_EQ(!List(dlg, "cboSteersGroup")->isHidden(), c.steers) << c.mode;
        EXPECT_EQ(Child<QGroupBox>(dlg, "fraAddAnimals")->geometry(), TwipsRect(&dlg, 120, 120, 4935, c.frame));
        EXPECT_EQ(dlg.size(), TwipsRect(&dlg, 0, 0, 6600, c.client).size()) << c.mode;
        // Equal minimum and maximum sizes fix the window at the mode's size.
        EXPECT_EQ(dlg.minimumSize(), dlg.maximumSize());
        // The lowest shown row and the buttons stay inside the window.
        EXPECT_LE(Child<QGroupBox>(dlg, "fraAddAnimals")->geometry().bottom(), dlg.height());
    }
    // Modes outside 0 to 2 change nothing: after mode 1 the size stays and the steers row stays
    // hidden.
    for (const int other : {-1, 3, 7}) {
        frmAddAnimalsDlg dlg;
        dlg.SetMode(1);
        const QSize before = dlg.size();
        dlg.SetMode(other);
        EXPECT_EQ(dlg.size(), before) << other;
        EXPECT_TRUE(Box(dlg, "chkSteers")->isHidden()) << other;
    }
}

TEST_F(AddAnimalsDialogTest, EnabledRule)
{
    {
        frmAddAnimalsDlg dlg;
        // Cows, heifers, inseminated and steers on; pregnant and bulls off.
        EXPECT_TRUE(List(dlg, "cboCowsGroup1")->isEnabled());
        EXPECT_TRUE(List(dlg, "cboHeifersGroup2")->isEnabled());
        // Group 3 goes with the pregnant switch, which is off, so it is disabled, while group 2
        // goes with the inseminated switch, which is on.
        EXPECT_FALSE(List(dlg, "cboHeifersGroup3")->isEnabled());
        EXPECT_FALSE(List(dlg, "cboBullsGroup")->isEnabled());
        EXPECT_TRUE(List(dlg, "cboSteersGroup")->isEnabled());

        ShowActive(dlg);
        QTest::mouseClick(Box(dlg, "chkHeifers"), Qt::LeftButton);  // off: the heifer controls go
        for (const char *name : {"chkInseminatedHeifers", "chkPregnantHeifers"})
            EXPECT_FALSE(Box(dlg, name)->isEnabled()) << name;
        for (const char *name : {"cboHeifersGroup1", "cboHeifersGroup2", "cboHeifersGroup3"})
            EXPECT_FALSE(List(dlg, name)->isEnabled()) << name;
        EXPECT_TRUE(Box(dlg, "chkInseminatedHeifers")->isChecked());  // marks kept
        QTest::mouseClick(Child<QPushButton>(dlg, "cmdOk"), Qt::LeftButton);
        EXPECT_EQ(dlg.Tag, "1");
        EXPECT_FALSE(modCommon::LinkSettings.AddHeifers);
        EXPECT_TRUE(modCommon::LinkSettings.AddInseminatedHeifers);  // stored as it stands
        EXPECT_FALSE(modCommon::LinkSettings.AddPregnantHeifers);
    }
    {
        modCommon::LinkSettings = DeruDottings();  // every switch off: nothing disabled at first
        frmAddAnimalsDlg dlg;
        for (const char *name : Boxes)
            EXPECT_TRUE(Box(dlg, name)->isEnabled()) << name;
        for (const char *name : Lists)
            EXPECT_TRUE(List(dlg, name)->isEnabled()) << name;
        ShowActive(dlg);
        QTest::mouseClick(Box(dlg, "chkBulls"), Qt::LeftButton);  // once a box is clicked the rule holds
        EXPECT_TRUE(List(dlg, "cboBullsGroup")->isEnabled());
        // After the click only bulls is checked, so every other list is disabled, and so is the
        // pregnant box, which depends on heifers.
        for (const char *name : {"cboCowsGroup1", "cboCowsGroup2", "cboHeifersGroup1", "cboSteersGroup"})
            EXPECT_FALSE(List(dlg, name)->isEnabled()) << name;
        EXPECT_FALSE(Box(dlg, "chkPregnantHeifers")->isEnabled());
        // Checking heifers re-enables its sub-boxes; checking pregnant then enables group 3, while
        // group 2 stays disabled because inseminated is unchecked.
        QTest::mouseClick(Box(dlg, "chkHeifers"), Qt::LeftButton);
        QTest::mouseClick(Box(dlg, "chkPregnantHeifers"), Qt::LeftButton);
        EXPECT_TRUE(List(dlg, "cboHeifersGroup3")->isEnabled());
        EXPECT_FALSE(List(dlg, "cboHeifersGroup2")->isEnabled());
    }
}

// Leaving a list (Tab, a click on another control, an access key) validates it.
TEST_F(AddAnimalsDialogTest, LeavingAListValidatesIt)
{
    // stored is the group OK saves for an accepted text. Decimals round (12.4 to 12, 0.6 to 1) and
    // blanks are trimmed; 0, 200, negatives, letters and empty text are refused.
    struct Case {
        const char *typed;
        bool accepted;
        int stored;
    } cases[] = {{"0", false, 0},    {"200", false, 0},  {"-3", false, 0}, {"x", false, 0}, {"", false, 0},
                 {"12.4", true, 12}, {"199", true, 199}, {" 1 ", true, 1}, {"0.6", true, 1}};
    enum Leave { Tab, ClickBox, AccessKey };
    for (const Case &c : cases) {
        for (const Leave leave : {Tab, ClickBox, AccessKey}) {
            // Each text is tried with each of the three ways of leaving, each time on a new
            // dialog, restored settings and an empty box record.
            SCOPED_TRACE(std::string(c.typed) + " leave " + std::to_string(leave));
            modCommon::LinkSettings = loaded;
            ui->boxes.clear();
            frmAddAnimalsDlg dlg;
            ShowActive(dlg);
            QComboBox *list = List(dlg, "cboCowsGroup2");
            TypeInto(list, QString::fromLatin1(c.typed));
            switch (leave) {
            case Tab:
                KeyToFocus(Qt::Key_Tab);
                break;
            case ClickBox:
                QTest::mouseClick(Box(dlg, "chkBulls"), Qt::LeftButton);
                break;
            case AccessKey:
                KeyToFocus(Qt::Key_B, Qt::AltModifier);
                break;  // "&Bulls"
            }
            if (c.accepted) {
                EXPECT_TRUE(ui->boxes.empty());
                EXPECT_NE(FocusedControl(), list);
                // An access key clicks its box a moment later.
                EXPECT_TRUE(QTest::qWaitFor([&] { return Box(dlg, "chkBulls")->isChecked() == (leave != Tab); }));
                QTest::mouseClick(Child<QPushButton>(dlg, "cmdOk"), Qt::LeftButton);
                EXPECT_EQ(dlg.Tag, "1");
                EXPECT_EQ(modCommon::LinkSettings.AddCowsGroup2, c.stored);
            } else {
                // A refused value raises exactly one box, keeps the focus in the list and leaves
                // its text as typed.
                ASSERT_EQ(ui->boxes.size(), 1u);
                EXPECT_EQ(ui->boxes[0].text, RangeText);
                EXPECT_EQ(ui->boxes[0].title, "Information");
                EXPECT_EQ(ui->boxes[0].icon, MsgIcon::Information);
                EXPECT_EQ(ui->boxes[0].buttons, MsgButtons::OK);
                EXPECT_EQ(FocusedControl(), list);
                EXPECT_FALSE(Box(dlg, "chkBulls")->isChecked());  // the refused click did nothing
                EXPECT_EQ(list->currentText(), QString::fromLatin1(c.typed));
                // Once the list holds a valid number, the same click goes through.
                TypeInto(list, "5");
                // Lets the events from the typing run before the second click, so that click is
                // judged on the new text.
                QCoreApplication::processEvents();
                QTest::mouseClick(Box(dlg, "chkBulls"), Qt::LeftButton);
                EXPECT_TRUE(Box(dlg, "chkBulls")->isChecked());
                // Still one box: the valid 5 raised no further message.
                EXPECT_EQ(ui->boxes.size(), 1u);
            }
        }
    }
}

// OK taken with the Enter key while the focus stays in a list validates the lists first.
TEST_F(AddAnimalsDialogTest, EnterValidatesTheListsBeforeOk)
{
    for (const char *typed : {"0", "200", "-3", "x"}) {
        SCOPED_TRACE(typed);
        modCommon::LinkSettings = loaded;
        ui->boxes.clear();
        frmAddAnimalsDlg dlg;
        // Mode 1 hides the steers row, whose loaded group 250 lies outside 1 to 199; the end of
        // the test shows OK stores it unchanged.
        dlg.SetMode(1);
        ShowActive(dlg);
        QComboBox *list = List(dlg, "cboHeifersGroup1");
        TypeInto(list, QString::fromLatin1(typed));
        // Return reaches the list's line edit. The lists are checked before OK acts, so the dialog
        // stays open, Tag stays "2" and LinkSettings still equals loaded.
        KeyToFocus(Qt::Key_Return);
        ASSERT_EQ(ui->boxes.size(), 1u);
        EXPECT_EQ(ui->boxes[0].text, RangeText);
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_EQ(dlg.Tag, "2");
        EXPECT_EQ(FocusedControl(), list);
        EXPECT_TRUE(Same(modCommon::LinkSettings, loaded));

        TypeInto(list, "12.4");
        // The keypad Enter key is a second way to reach OK; 12.4 is stored as 12.
        KeyToFocus(Qt::Key_Enter);
        // The count stays at the one box from the refused attempt.
        EXPECT_EQ(ui->boxes.size(), 1u);
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(dlg.Tag, "1");
        EXPECT_EQ(modCommon::LinkSettings.AddHeifersGroup1, 12);
        // The hidden steers row is copied back as loaded, its out-of-range group too.
        EXPECT_TRUE(modCommon::LinkSettings.AddSteers);
        EXPECT_EQ(modCommon::LinkSettings.AddSteersGroup, 250);
    }
}

TEST_F(AddAnimalsDialogTest, CancelAndEscapeLeaveSettingsWithoutABox)
{
    for (const bool escape : {false, true}) {
        modCommon::LinkSettings = loaded;
        ui->boxes.clear();
        frmAddAnimalsDlg dlg;
        dlg.SetMode(1);
        ShowActive(dlg);
        // A changed box and an invalid list text are both present when the dialog closes; neither
        // may raise the range box or reach LinkSettings.
        QTest::mouseClick(Box(dlg, "chkBulls"), Qt::LeftButton);
        TypeInto(List(dlg, "cboCowsGroup1"), "x");
        if (escape)
            KeyToFocus(Qt::Key_Escape);
        else
            QTest::mouseClick(Child<QPushButton>(dlg, "cmdCancel"), Qt::LeftButton);
        EXPECT_TRUE(ui->boxes.empty()) << escape;
        EXPECT_FALSE(dlg.isVisible()) << escape;
        EXPECT_EQ(dlg.Tag, "2") << escape;
        EXPECT_TRUE(Same(modCommon::LinkSettings, loaded)) << escape;
    }
}

TEST_F(AddAnimalsDialogTest, OkStoresEverySwitchAndGroup)
{
    frmAddAnimalsDlg dlg;
    ShowActive(dlg);
    QTest::mouseClick(Box(dlg, "chkCows"), Qt::LeftButton);
    QTest::mouseClick(Box(dlg, "chkBulls"), Qt::LeftButton);
    List(dlg, "cboBullsGroup")->setFocus();
    List(dlg, "cboBullsGroup")->setCurrentIndex(10);  // picked from the list: "11"
    TypeInto(List(dlg, "cboHeifersGroup2"), "13.5");  // half to even
    QTest::mouseClick(Child<QPushButton>(dlg, "cmdOk"), Qt::LeftButton);
    EXPECT_EQ(dlg.Tag, "1");
    // Starting from loaded and changing only the fields clicked or typed lets Same show that every
    // other Add field kept its value.
    DeruDottings expected = loaded;
    expected.AddCows = false;
    expected.AddBulls = true;
    expected.AddBullsGroup = 11;
    expected.AddHeifersGroup2 = 14;
    EXPECT_TRUE(Same(modCommon::LinkSettings, expected));
    // Nothing saved: the caller saves.
    EXPECT_FALSE(QFile::exists(modCommon::GetLinkIniPath()));
}

}  // namespace
