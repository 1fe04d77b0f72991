/*
 * Lets the user choose the language for the next start. The constructor reads the stored
 * "SatelliteDLL" value and fills a combo with a prompt, built-in English and each satellite that
 * loads. OnOk writes the choice back to that value and tells the user to restart when it differs
 * from the one read.
 */
#include "app/frmLanguageDlg.h"

#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QPushButton>

#include "common/SatelliteResources.h"
#include "common/StringTable.h"
#include "common/UiServices.h"
#include "common/modCommon.h"
#include "common/modUtils.h"

using modCommon::ResText;

namespace {
const QString SatelliteValue = QStringLiteral("SatelliteDLL");
}  // namespace

frmLanguageDlg::frmLanguageDlg(QWidget *parent) : ModalDialog(parent)
{
    setWindowTitle(ResText(TextId::SelectLanguageTitle));
    SetClientSizeTwips(4935, 1335);

    fraSelectLanguage = new QGroupBox(this);
    fraSelectLanguage->setObjectName(QStringLiteral("fraSelectLanguage"));
    Place(fraSelectLanguage, 120, 120, 3372, 1095);

    cboLanguage = new QComboBox(fraSelectLanguage);
    cboLanguage->setObjectName(QStringLiteral("cboLanguage"));
    Place(cboLanguage, 240, 390, 2892, 315);

    CreateOkCancel(3600);

    // A missing value leaves CurrentSatelliteDll empty, so in OnOk any real choice then counts as
    // a change.
    if (!modUtils::RegReadString(CurrentSatelliteDll, RegRoot::CurrentUser, modCommon::ProgramRegistryKey,
                                 SatelliteValue))
        CurrentSatelliteDll.clear();
    FillLanguages();
}

void frmLanguageDlg::FillLanguages()
{
    cboLanguage->addItem(ResText(TextId::SelectALanguage));
    cboLanguage->addItem(ResText(TextId::English));

    // A satellite is a data file; its registry name is the file's base name with ".dll". Files are
    // taken in name order, as the platform's file system lists them.
    const QDir folder(modCommon::GetAppFolder() + QStringLiteral("Language"));
    const QStringList files =
        folder.entryList({QStringLiteral("*.lng")}, QDir::Files | QDir::Readable, QDir::Name | QDir::IgnoreCase);
    for (const QString &file : files) {
        // Example: "Swedish.lng" loses its last four characters and becomes "Swedish.dll".
        const QString satelliteFile = file.chopped(4) + QStringLiteral(".dll");
        const auto satellite = modUtils::LoadSatelliteDll(satelliteFile, 2, false);
        // A satellite that does not load is left out of both the combo and the map.
        if (!satellite)
            continue;
        const QString name = satellite->GetLanguageName();
        cboLanguage->addItem(name);
        // When two satellites report the same name, in any letter case, both show in the combo,
        // but the map keeps the first file found.
        const QString key = name.toCaseFolded();
        if (!languageFiles_.contains(key))
            languageFiles_.insert(key, satelliteFile);
    }
    cboLanguage->setCurrentIndex(0);
}

QString frmLanguageDlg::LanguageFile(const QString &languageName) const
{
    return languageFiles_.value(languageName.toCaseFolded());
}

void frmLanguageDlg::OnOk()
{
    Tag = QStringLiteral("1");
    // Index 0 is the prompt: choosing it writes nothing, yet the dialog still closes accepted with
    // Tag set.
    if (cboLanguage->currentIndex() > 0) {
        QString satelliteFile = LanguageFile(cboLanguage->currentText());
        // A name not in the map stores "English.dll"; the built-in English entry at index 1 is
        // such a name unless a satellite reports the same one.
        if (satelliteFile.isEmpty())
            satelliteFile = QStringLiteral("English.dll");
        // A failed write is not reported; the restart notice still shows when the choice changed.
        modUtils::RegWriteString(satelliteFile, RegRoot::CurrentUser, modCommon::ProgramRegistryKey, SatelliteValue);
        if (satelliteFile != CurrentSatelliteDll)
            Ui().MessageBox(modUtils::FormatStr(ResText(TextId::RestartForSetting), {modUtils::AppTitle()}),
                            MsgButtons::OK, MsgIcon::Information, ResText(TextId::Information));
    }
    accept();
}
