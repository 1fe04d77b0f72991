#include "frmSettingsDlg.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "StringTable.h"
#include "modCommon.h"

using modCommon::ResText;

frmSettingsDlg::frmSettingsDlg(QWidget *parent) : ModalDialog(parent)
{
    setWindowTitle(ResText(TextId::Settings));
    SetClientSizeTwips(4920, 1680);

    fraSettings = new QGroupBox(this);
    fraSettings->setObjectName(QStringLiteral("fraSettings"));
    Place(fraSettings, 120, 120, 3252, 1452);

    lblHerdNo = new QLabel(ResText(TextId::HerdNumberCaption), fraSettings);
    lblHerdNo->setObjectName(QStringLiteral("lblHerdNo"));
    Place(lblHerdNo, 240, 408, 1812, 252);

    txtHerdNo = new QLineEdit(fraSettings);
    txtHerdNo->setObjectName(QStringLiteral("txtHerdNo"));
    txtHerdNo->setMaxLength(9);
    Place(txtHerdNo, 2160, 360, 852, 315);
    lblHerdNo->setBuddy(txtHerdNo);

    chkRemoteConnection = new QCheckBox(ResText(TextId::RemoteConnection), fraSettings);
    chkRemoteConnection->setObjectName(QStringLiteral("chkRemoteConnection"));
    Place(chkRemoteConnection, 240, 960, 2772, 252);

    CreateOkCancel(3600);
    setTabOrder(txtHerdNo, chkRemoteConnection);
    setTabOrder(chkRemoteConnection, cmdOk);
    setTabOrder(cmdOk, cmdCancel);

    modCommon::LoadSettings();
    SetHerdNo(modCommon::LinkSettings.HerdNo);
    SetRemoteConnection(modCommon::LinkSettings.RemoteConnection);
}

QString frmSettingsDlg::HerdNo() const
{
    return txtHerdNo->text();
}

void frmSettingsDlg::SetHerdNo(const QString &herdNo)
{
    txtHerdNo->setText(herdNo);
}

bool frmSettingsDlg::RemoteConnection() const
{
    return chkRemoteConnection->isChecked();
}

void frmSettingsDlg::SetRemoteConnection(bool remote)
{
    chkRemoteConnection->setChecked(remote);
}

void frmSettingsDlg::OnOk()
{
    Tag = QStringLiteral("1");
    modCommon::LinkSettings.HerdNo = HerdNo();
    modCommon::LinkSettings.RemoteConnection = RemoteConnection();
    modCommon::SaveSettings();
    accept();
}
