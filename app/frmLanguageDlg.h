#pragma once
// The language dialog: lists the installed language satellites (Language/<Name>.lng in the program
// folder, registry name "<Name>.dll") and stores the choice in "SatelliteDLL" for the next start.
#include <QHash>

#include "app/ModalDialog.h"

class QComboBox;
class QGroupBox;

class frmLanguageDlg : public ModalDialog {
    Q_OBJECT
public:
    explicit frmLanguageDlg(QWidget *parent = nullptr);

    // The "SatelliteDLL" value read when the dialog loaded (empty when missing).
    QString CurrentSatelliteDll;
    // The satellite file ("<Name>.dll") of a listed language name; empty when none is known.
    // Names compare without regard to letter case; a name listed twice keeps its first file.
    QString LanguageFile(const QString &languageName) const;

protected:
    void OnOk() override;

private:
    void FillLanguages();

    QGroupBox *fraSelectLanguage = nullptr;
    QComboBox *cboLanguage = nullptr;
    QHash<QString, QString> languageFiles_;  // case-folded language name -> satellite file name
};
