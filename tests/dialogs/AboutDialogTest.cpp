#include "tests/dialogs/DialogFixture.h"
#include "common/FileVersionInfo.h"
#include "app/frmAbout.h"

#include <QLabel>
#include <QPushButton>

namespace {

using AboutDialogTest = DialogFixture;

// The texts come from the version information that the program file carries.
TEST_F(AboutDialogTest, ShowsTitleVersionAndLegalNoticeOfTheProgramFile)
{
    const QString program = QStringLiteral(ORVEX_LINK_PROGRAM);
    CFileVersionInfo info;
    ASSERT_TRUE(info.Load(program));
    ASSERT_FALSE(info.GetValue(CFileVersionInfo::LegalCopyright).isEmpty());

    frmAbout dlg(nullptr, program);
    EXPECT_EQ(dlg.windowTitle(), "About Orvex Deru DO");
    EXPECT_EQ(Child<QLabel>(dlg, "lblTitle")->text(), "Orvex Deru DO");
    EXPECT_EQ(Child<QLabel>(dlg, "lblVersion")->text(), "Version 2.02");
    EXPECT_EQ(Child<QLabel>(dlg, "lblCopyright")->text(), info.GetValue(CFileVersionInfo::LegalCopyright));
    EXPECT_FALSE(Child<QLabel>(dlg, "picIcon")->pixmap().isNull());

    // A file without version information: the built-in version text, no legal notice.
    Write(Path("plain"), "not a program");
    frmAbout plain(nullptr, Path("plain"));
    EXPECT_EQ(Child<QLabel>(plain, "lblVersion")->text(), "Version 2.02");
    EXPECT_EQ(Child<QLabel>(plain, "lblCopyright")->text(), "");
}

TEST_F(AboutDialogTest, OkAndEscapeClose)
{
    // Each pass builds a new dialog, so the Escape case never starts from one the click already
    // hid.
    for (const bool escape : {false, true}) {
        frmAbout dlg;
        ShowActive(dlg);
        if (escape)
            KeyToFocus(Qt::Key_Escape);
        else
            QTest::mouseClick(Child<QPushButton>(dlg, "cmdOk"), Qt::LeftButton);
        EXPECT_FALSE(dlg.isVisible()) << escape;
    }
}

}  // namespace
