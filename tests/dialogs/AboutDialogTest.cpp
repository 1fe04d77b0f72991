#include "DialogFixture.h"
#include "frmAbout.h"

#include <QLabel>
#include <QPushButton>

namespace {

using AboutDialogTest = DialogFixture;

TEST_F(AboutDialogTest, ShowsTitleVersionAndLegalNotice)
{
    frmAbout dlg;
    EXPECT_EQ(dlg.windowTitle(), "About Orvex Deru DO");
    EXPECT_EQ(Child<QLabel>(dlg, "lblTitle")->text(), "Orvex Deru DO");
    EXPECT_EQ(Child<QLabel>(dlg, "lblVersion")->text(), "Version 2.02");
    EXPECT_EQ(Child<QLabel>(dlg, "lblCopyright")->text(), "Copyright (C) Kavrel. All rights reserved.");
    EXPECT_FALSE(Child<QLabel>(dlg, "picIcon")->pixmap().isNull());
}

TEST_F(AboutDialogTest, OkAndEscapeClose)
{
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
