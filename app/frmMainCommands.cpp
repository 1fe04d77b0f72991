// The commands of the main window: its menu items and toolbar buttons.
#include <QAction>
#include <QDir>
#include <QPrinter>
#include <QTextCursor>
#include <QTextEdit>
#include <optional>

#include "national/NationalDataDict.h"
#include "common/StringTable.h"
#include "herdlink/TarvoCom.h"
#include "app/WindowDialogs.h"
#include "adis/clsAdisDataDict.h"
#include "app/frmAbout.h"
#include "app/frmAddAnimalsDlg.h"
#include "app/frmLanguageDlg.h"
#include "app/frmMain.h"
#include "app/frmSettingsDlg.h"
#include "adis/modADIS.h"
#include "common/modCommon.h"
#include "common/modUtils.h"
#include "platform/FileNames.h"
#include "platform/FileStamp.h"

using modCommon::ResText;

namespace {

std::optional<Platform::FileStamp> LinkLogStamp() { return Platform::StampOf(modTarvoCom::GetLinkLogFilePath()); }

// What a function left in the link log, told by the file's stamp taken before it ran: no log, a
// log it wrote in this run, or an earlier one that it could neither delete nor write again, whose
// text says nothing of this run and is never shown as its outcome.
enum class RunLog { None, Written, Earlier };

RunLog LinkLogOfRun(const std::optional<Platform::FileStamp> &before)
{
    const std::optional<Platform::FileStamp> now = LinkLogStamp();
    if (!now)
        return RunLog::None;
    return now == before ? RunLog::Earlier : RunLog::Written;
}

// The box of a function whose link log could not be written: after a failure "Errors found!" with
// the reason the log is not shown, after a success the reason alone.
void ReportUnwrittenLinkLog(bool failed)
{
    const QString unwritten = ResText(TextId::LinkLogUnwritten) + QLatin1Char(' ')
                              + QDir::toNativeSeparators(modTarvoCom::GetLinkLogFilePath());
    Ui().MessageBox(failed ? ResText(TextId::ErrorsFound) + QStringLiteral("\r\n\r\n") + unwritten : unwritten,
                    MsgButtons::OK, MsgIcon::Exclamation, ResText(TextId::Error));
}

// The open-file dialog of Send ADIS data and Add animals: every file, and ADIS files preselected.
bool ChooseAdisFile(frmMain &window, QString &path)
{
    const QString everyFile = QStringLiteral(" (") + Platform::EveryFilePattern() + QStringLiteral(")");
    const QStringList filters{ResText(TextId::AllFiles) + everyFile,
                              ResText(TextId::AdisFiles) + QStringLiteral(" (*.dat)")};
    return window.Dialogs().GetOpenFileName(&window, filters, 1, path);
}

}  // namespace

void frmMain::tbrToolbar_ButtonClick(const QString &key)
{
    const std::pair<const char *, void (frmMain::*)()> buttons[] = {
        {"Exit", &frmMain::mnuFileExit_Click},
        {"Print", &frmMain::mnuFilePrint_Click},
        {"Initialize", &frmMain::mnuFunctionInitialize_Click},
        {"Check", &frmMain::mnuFunctionCheck_Click},
        {"Settings", &frmMain::mnuOptionsSettings_Click},
        {"ViewLog", &frmMain::mnuOptionsViewLog_Click},
    };
    for (const auto &[name, handler] : buttons)
        if (key == QLatin1String(name)) {
            (this->*handler)();
            return;
        }
}

void frmMain::mnuFilePrint_Click()
{
    // The whole log is printed, never a selection: the selection is dropped, the text stays.
    QTextCursor cursor = rtbLogfile_->textCursor();
    cursor.clearSelection();
    rtbLogfile_->setTextCursor(cursor);
    try {
        QPrinter printer;
        if (!Dialogs().SetUpPrinter(this, printer))
            return;
        rtbLogfile_->print(&printer);
    } catch (...) {
        // The printer dialog's failures and the printing's end the command without a message.
    }
}

void frmMain::mnuFileExit_Click() { close(); }

void frmMain::mnuFunctionInitialize_Click()
{
    RunBusy([this] {
        Ui().SetWaitCursor(true);
        struct NormalPointer {
            ~NormalPointer() { Ui().SetWaitCursor(false); }
        } normalPointer;
        // The edition test ignores trailing blanks: a dictionary loaded from its INI file reports
        // "SORVO22" without the blank of "SORVO22 " and is of the current edition all the same.
        bool outcome = false;
        const QStringList &versions = modCommon::NationalDictVersions;
        // Between the two editions the national dictionary is the older one: no conversion may
        // run before the newer one is back.
        UsingWorkingFiles([&] {
            if (modCommon::NationalDataDict && versions.size() >= 2
                && modCommon::NationalDataDict->ManufacturerVersion().trimmed() == versions.at(0).trimmed()) {
                for (const int index : {1, 0}) {
                    modCommon::NationalDataDict = std::make_shared<clsAdisDataDict>();
                    if (modNational::BuildNationalDataDict(versions.at(index)))
                        outcome = functions.initializeHerdLookups();
                }
            }
        });
        if (!outcome)
            Box(TextId::InitializationFailed, MsgIcon::Exclamation, TextId::Error);
    });
}

void frmMain::mnuFunctionCheck_Click()
{
    RunBusy([this] {
        // The check deletes the link log before it asks the herd system.
        const std::optional<Platform::FileStamp> before = LinkLogStamp();
        bool correct = false;
        UsingWorkingFiles([&] { correct = functions.checkHerdAnimalIds(rtbLogfile_); });
        if (correct) {
            Box(TextId::AllIdsCorrect, MsgIcon::Information, TextId::Information);
            return;
        }
        const RunLog log = LinkLogOfRun(before);
        if (log == RunLog::None)
            return;
        SetStatusText(QString());
        if (log == RunLog::Earlier) {
            ReportUnwrittenLinkLog(true);
            return;
        }
        LoadLinkLog();
        Box(TextId::ErrorsFound, MsgIcon::Exclamation, TextId::Error);
        ShowLogViewAfterErrors();
    });
}

void frmMain::mnuFunctionSendAdisData_Click()
{
    QString path;
    if (!ChooseAdisFile(*this, path))
        return;
    RunBusy([this, &path] {
        // Send ADIS data writes no link log of its own: one that was there before it ran is an
        // earlier function's and is not shown as this run's outcome.
        const std::optional<Platform::FileStamp> before = LinkLogStamp();
        bool sent = false;
        UsingWorkingFiles([&] { sent = functions.sendAdisFileToHerd(path); });
        if (sent) {
            Box(TextId::DataTransferred, MsgIcon::Information, TextId::Information);
            SetStatusText(QString());
        }
        if (LinkLogOfRun(before) == RunLog::Written) {
            SetStatusText(QString());
            ReportLinkLogErrors();
        }
    });
}

void frmMain::mnuFunctionAddAnimals_Click()
{
    QString path;
    if (!ChooseAdisFile(*this, path))
        return;
    frmAddAnimalsDlg dialog(this);
    dialog.SetMode(1);
    Dialogs().ShowModal(dialog);
    if (dialog.Tag == QLatin1String("1")) {
        modCommon::SaveSettings();
        RunBusy([this, &path] {
            bool initialized = false;
            UsingWorkingFiles([&] { initialized = functions.initializeHerdLookups(); });
            if (!initialized) {
                Box(TextId::InitializationFailed, MsgIcon::Exclamation, TextId::Error);
                return;
            }
            // Add animals deletes the link log and writes it anew with the reading of the file.
            const std::optional<Platform::FileStamp> before = LinkLogStamp();
            bool added = false;
            UsingWorkingFiles([&] { added = functions.addAnimalsFromNationalFile(path); });
            if (added) {
                Box(TextId::DataTransferred, MsgIcon::Information, TextId::Information);
                SetStatusText(QString());
            }
            const RunLog log = LinkLogOfRun(before);
            if (log == RunLog::Written)
                ReportLinkLogErrors();
            else if (log == RunLog::Earlier)
                ReportUnwrittenLinkLog(!added);
        });
    }
    UpdateControls();
}

void frmMain::ReportLinkLogErrors()
{
    LoadLinkLog();
    if (modADIS::GetLogSeverity(modTarvoCom::GetLinkLogFilePath()) == 3) {
        Box(TextId::ErrorsFound, MsgIcon::Exclamation, TextId::Error);
        ShowLogViewAfterErrors();
    }
}

void frmMain::ShowLogViewAfterErrors()
{
    MenuItem(QStringLiteral("mnuOptionsViewLog"))->setEnabled(true);
    viewLogChecked_ = false;
    mnuOptionsViewLog_Click();
}

void frmMain::mnuOptionsViewLog_Click()
{
    ShowLogView(!viewLogChecked_);
    viewLogChecked_ = !viewLogChecked_;
    UpdateControls();
}

void frmMain::mnuOptionsSettings_Click()
{
    {
        frmSettingsDlg dialog(this);
        Dialogs().ShowModal(dialog);
    }
    modCommon::CurrentHerdNo = modCommon::LinkSettings.HerdNo;
    UpdateControls();
}

void frmMain::mnuOptionsSelectLanguage_Click()
{
    frmLanguageDlg dialog(this);
    Dialogs().ShowModal(dialog);
}

void frmMain::mnuHelpAbout_Click()
{
    frmAbout dialog(this);
    Dialogs().ShowModal(dialog);
}
