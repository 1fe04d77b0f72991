#pragma once
// The settings dialog: the herd number and whether the herd system's ISO application runs through
// the remote runner. Loading reads the settings afresh; OK stores both fields and saves all
// settings. The herd number is not checked: up to 9 characters, stored as typed.
#include "app/ModalDialog.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;

class frmSettingsDlg : public ModalDialog {
    Q_OBJECT
public:
    explicit frmSettingsDlg(QWidget *parent = nullptr);

    QString HerdNo() const;
    void SetHerdNo(const QString &herdNo);
    bool RemoteConnection() const;
    void SetRemoteConnection(bool remote);

protected:
    void OnOk() override;

private:
    // Makes the herd-number box wide enough for its 9 characters in the font in use.
    void WidenToShowNineDigits();

    QGroupBox *fraSettings = nullptr;
    QLabel *lblHerdNo = nullptr;
    QLineEdit *txtHerdNo = nullptr;
    QCheckBox *chkRemoteConnection = nullptr;
};
