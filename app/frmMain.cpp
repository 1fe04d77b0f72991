#include "frmMain.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QStatusBar>

#include "HerdDataDict.h"
#include "NationalDataDict.h"
#include "RegistryStore.h"
#include "SatelliteResources.h"
#include "TarvoCom.h"
#include "clsAdisDataDict.h"
#include "clsAdisDataFile.h"
#include "modCommon.h"
#include "modUtils.h"

namespace {
const QString kSatelliteValue = QStringLiteral("SatelliteDLL");
}  // namespace

frmMain::frmMain(QWidget *parent) : QMainWindow(parent)
{
    setWindowTitle(modUtils::AppTitle());
    statusPanel_ = new QLabel(this);
    herdNoPanel_ = new QLabel(this);
    statusBar()->addWidget(statusPanel_, 1);
    statusBar()->addPermanentWidget(herdNoPanel_);
    tmrInitialize_.setInterval(1);
    tmrInitialize_.setSingleShot(true);
    connect(&tmrInitialize_, &QTimer::timeout, this, &frmMain::OnInitializeTimer);
}

void frmMain::SetStatusText(const QString &text)
{
    statusPanel_->setText(text);
}

QString frmMain::StatusText() const
{
    return statusPanel_->text();
}

void frmMain::LoadLanguageSatellite()
{
    QString name;
    if (!modUtils::RegReadString(name, RegRoot::CurrentUser, modCommon::ProgramRegistryKey, kSatelliteValue))
        return;  // no value: the built-in English texts
    if (name.isEmpty()) {
        name = QStringLiteral("Swedish.dll");
        modUtils::RegWriteString(name, RegRoot::CurrentUser, modCommon::ProgramRegistryKey, kSatelliteValue);
    }
    if (name != QLatin1String("English.dll"))
        modCommon::SatelliteResources = modUtils::LoadSatelliteDll(name, 2, true);
}

void frmMain::HandleStartupOptions(bool &rebuildHerdDict, bool &rebuildNationalDict)
{
    QStringList pieces;
    const int count = modUtils::SplitCommandLine(pieces, QString());
    for (int i = 1; i <= count && i < pieces.size(); ++i) {
        const QString &piece = pieces.at(i);
        if (piece.left(2).toLower() != QLatin1String("s "))
            continue;
        const QString value = piece.mid(1).toLower().trimmed();
        if (value == QLatin1String("tarvo_dd"))
            rebuildHerdDict = true;
        else if (value == QLatin1String("sorvo_dd"))
            rebuildNationalDict = true;
    }
}

void frmMain::CreateDictionaries(bool rebuildHerdDict, bool rebuildNationalDict)
{
    modCommon::HerdDataDict = std::make_shared<clsAdisDataDict>();
    if (rebuildHerdDict) {
        modTarvoCom::BuildHerdDataDict(QStringLiteral("DD20071"));
        modCommon::HerdDataDict->Save(modCommon::GetHerdDictFilePath());
    } else if (!modCommon::HerdDataDict->Load(modCommon::GetHerdDictFilePath())) {
        modTarvoCom::BuildHerdDataDict(QStringLiteral("DD20071"));
    }

    modCommon::HerdAnswerFile = std::make_shared<clsAdisDataFile>();
    // Index 0 the current national edition, index 1 the older one.
    modCommon::NationalDictVersions = QStringList{QStringLiteral("SORVO22 "), QStringLiteral("SORVO19 ")};

    modCommon::NationalDataDict = std::make_shared<clsAdisDataDict>();
    if (rebuildNationalDict) {
        modNational::BuildNationalDataDict(modCommon::NationalDictVersions.at(0));
        modCommon::NationalDataDict->Save(modTarvoCom::GetNationalDictFilePath());
    } else if (!modCommon::NationalDataDict->Load(modTarvoCom::GetNationalDictFilePath())) {
        modNational::BuildNationalDataDict(modCommon::NationalDictVersions.at(0));
    }
    modNational::AddNationalNotSupportedItems();

    modCommon::NationalDataFile = std::make_shared<clsAdisDataFile>();
    modCommon::LogTexts.clear();
}

void frmMain::Initialize()
{
    LoadLanguageSatellite();
    bool rebuildHerdDict = false;
    bool rebuildNationalDict = false;
    HandleStartupOptions(rebuildHerdDict, rebuildNationalDict);
    CreateDictionaries(rebuildHerdDict, rebuildNationalDict);

    modCommon::LoadSettings();
    modCommon::CurrentHerdNo = modCommon::LinkSettings.HerdNo;
    Busy = false;
    herdNoPanel_->setText(modCommon::CurrentHerdNo);

    modUtils::WriteProgramLog(QStringLiteral("New session ") + QString(76, QLatin1Char('-')));
    tmrInitialize_.start();
}

void frmMain::OnInitializeTimer()
{
    tmrInitialize_.stop();
    // An empty herd number asks for the settings. Without a display a dialog counts as cancelled,
    // so a headless run goes on; the settings dialog itself belongs to the interactive window.
}

MsgResult MainWindowUiServices::MessageBox(const QString &text, MsgButtons buttons, MsgIcon icon,
                                           const QString &title)
{
    if (noDisplay_)
        return headless_.MessageBox(text, buttons, icon, title);

    QMessageBox box(&window_);
    box.setText(text);
    box.setWindowTitle(title);
    switch (icon) {
    case MsgIcon::Critical: box.setIcon(QMessageBox::Critical); break;
    case MsgIcon::Question: box.setIcon(QMessageBox::Question); break;
    case MsgIcon::Exclamation: box.setIcon(QMessageBox::Warning); break;
    case MsgIcon::Information: box.setIcon(QMessageBox::Information); break;
    case MsgIcon::None: break;
    }
    struct Choice {
        QMessageBox::StandardButton button;
        MsgResult result;
    };
    std::vector<Choice> choices;
    switch (buttons) {
    case MsgButtons::OK: choices = {{QMessageBox::Ok, MsgResult::OK}}; break;
    case MsgButtons::OKCancel: choices = {{QMessageBox::Ok, MsgResult::OK}, {QMessageBox::Cancel, MsgResult::Cancel}}; break;
    case MsgButtons::AbortRetryIgnore:
        choices = {{QMessageBox::Abort, MsgResult::Abort}, {QMessageBox::Retry, MsgResult::Retry}, {QMessageBox::Ignore, MsgResult::Ignore}};
        break;
    case MsgButtons::YesNoCancel:
        choices = {{QMessageBox::Yes, MsgResult::Yes}, {QMessageBox::No, MsgResult::No}, {QMessageBox::Cancel, MsgResult::Cancel}};
        break;
    case MsgButtons::YesNo: choices = {{QMessageBox::Yes, MsgResult::Yes}, {QMessageBox::No, MsgResult::No}}; break;
    case MsgButtons::RetryCancel: choices = {{QMessageBox::Retry, MsgResult::Retry}, {QMessageBox::Cancel, MsgResult::Cancel}}; break;
    }
    QMessageBox::StandardButtons standard;
    for (const Choice &c : choices)
        standard |= c.button;
    box.setStandardButtons(standard);
    const int pressed = box.exec();
    for (const Choice &c : choices)
        if (pressed == c.button)
            return c.result;
    return DefaultAnswer(buttons);
}

void MainWindowUiServices::SetWaitCursor(bool on)
{
    if (noDisplay_)
        return;
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}
