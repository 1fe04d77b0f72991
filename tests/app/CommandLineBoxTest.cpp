// A message box on a display during a command-line run closes itself with its default answer, so
// a conversion never waits for ever on a screen nobody watches; outside such a run it waits.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

#include "app/frmMain.h"
#include "common/modCommon.h"

namespace {

class CommandLineBoxTest : public ::testing::Test {
protected:
    void SetUp() override { MainWindowUiServices::SetCommandLineBoxTimeout(std::chrono::milliseconds(50)); }
    void TearDown() override
    {
        modCommon::CommandLineMode = false;
        MainWindowUiServices::SetCommandLineBoxTimeout(std::chrono::seconds(60));
    }

    // Runs on the box's own event loop once it shows: whether it is the modal widget, and what
    // it says.
    void WatchTheBox()
    {
        QTimer::singleShot(0, [this] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
                shownText = box->text();
        });
    }

    frmMain window;
    MainWindowUiServices ui{window, false};
    QString shownText;
};

}  // namespace

TEST_F(CommandLineBoxTest, ClosesItselfWithItsDefaultAnswer)
{
    modCommon::CommandLineMode = true;
    const std::pair<MsgButtons, MsgResult> cases[] = {
        {MsgButtons::OK, MsgResult::OK},
        {MsgButtons::RetryCancel, MsgResult::Cancel},
        {MsgButtons::YesNo, MsgResult::No},
        {MsgButtons::AbortRetryIgnore, MsgResult::Abort},
    };
    for (const auto &[buttons, answer] : cases) {
        shownText.clear();
        WatchTheBox();
        EXPECT_EQ(ui.MessageBox(QStringLiteral("Permission denied:\r/srv/answer.txt"), buttons, MsgIcon::Critical,
                                QStringLiteral("Error")),
                  answer);
        // It was on the screen for a person at the PC to see.
        EXPECT_EQ(shownText, QStringLiteral("Permission denied:\r/srv/answer.txt"));
    }
}

TEST_F(CommandLineBoxTest, WaitsForTheUserOutsideACommandLineRun)
{
    modCommon::CommandLineMode = false;
    // Long after the command-line timeout the box is still open; then the user chooses Retry.
    QTimer::singleShot(std::chrono::milliseconds(400), [] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
            box->button(QMessageBox::Retry)->click();
    });
    EXPECT_EQ(ui.MessageBox(QStringLiteral("Permission denied:\r/srv/answer.txt"), MsgButtons::RetryCancel,
                            MsgIcon::Critical, QStringLiteral("Error")),
              MsgResult::Retry);
}
