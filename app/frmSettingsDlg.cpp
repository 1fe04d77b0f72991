/*
 * Builds the settings dialog in twip coordinates, fills it from the settings as just loaded, and
 * writes both fields back on OK. The constructor places the group box, the herd-number label and
 * box and the check box, then widens the box if the font needs more room. OnOk copies the fields
 * into modCommon::LinkSettings, saves them and accepts with Tag "1".
 */
#include "app/frmSettingsDlg.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>

#include "common/StringTable.h"
#include "app/Twips.h"
#include "common/modCommon.h"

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
    // The widening runs after Place so that it measures the pixel geometry Place has given.
    WidenToShowNineDigits();
    lblHerdNo->setBuddy(txtHerdNo);

    chkRemoteConnection = new QCheckBox(ResText(TextId::RemoteConnection), fraSettings);
    chkRemoteConnection->setObjectName(QStringLiteral("chkRemoteConnection"));
    Place(chkRemoteConnection, 240, 960, 2772, 252);

    // This must come before the tab-order calls, which use the cmdOk and cmdCancel it creates.
    CreateOkCancel(3600);
    setTabOrder(txtHerdNo, chkRemoteConnection);
    setTabOrder(chkRemoteConnection, cmdOk);
    setTabOrder(cmdOk, cmdCancel);

    // LinkSettings is reloaded before the two fields are filled from it.
    modCommon::LoadSettings();
    SetHerdNo(modCommon::LinkSettings.HerdNo);
    SetRemoteConnection(modCommon::LinkSettings.RemoteConnection);
}

void frmSettingsDlg::WidenToShowNineDigits()
{
    // 852 twips hold only 7 digits in the usual desktop fonts: the box grows to the width the
    // style asks for 9 digits, to the left into the room the label's text leaves, then to the
    // right up to the frame's edge.
    QStyleOptionFrame option;
    option.initFrom(txtHerdNo);
    option.rect = txtHerdNo->rect();
    option.lineWidth = txtHerdNo->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, txtHerdNo);
    const QMargins text = txtHerdNo->textMargins();
    constexpr int kInnerMargin = 2;  // the line edit's own margin at each side of its text
    const QFontMetrics metrics = txtHerdNo->fontMetrics();
    const QSize content(metrics.horizontalAdvance(QString(9, QLatin1Char('9'))) + 2 * kInnerMargin + text.left()
                            + text.right() + 1,
                        metrics.height());
    const int needed = txtHerdNo->style()->sizeFromContents(QStyle::CT_LineEdit, &option, content, txtHerdNo).width();
    QRect box = txtHerdNo->geometry();
    if (needed <= box.width())
        return;
    const int gap = Twips::ToPixelsX(60, this);
    // A mnemonic's '&' is not drawn, so it is removed before the label's text is measured.
    const int labelEnd =
        lblHerdNo->x() + lblHerdNo->fontMetrics().horizontalAdvance(lblHerdNo->text().remove(QLatin1Char('&'))) + gap;
    const int frameEnd = fraSettings->width() - Twips::ToPixelsX(120, this);
    // Example: with the box's right edge at 180, needed 100 and labelEnd 90, left is max(90, 81) =
    // 90, and the width is 100 if frameEnd allows it.
    const int left = qMax(labelEnd, box.right() + 1 - needed);
    box.setLeft(left);
    box.setWidth(qMin(needed, frameEnd - left));
    txtHerdNo->setGeometry(box);
    // The label ends one gap before the box and is at least 1 pixel wide.
    lblHerdNo->resize(qMax(1, box.left() - gap - lblHerdNo->x()), lblHerdNo->height());
}

QString frmSettingsDlg::HerdNo() const { return txtHerdNo->text(); }

void frmSettingsDlg::SetHerdNo(const QString &herdNo) { txtHerdNo->setText(herdNo); }

bool frmSettingsDlg::RemoteConnection() const { return chkRemoteConnection->isChecked(); }

void frmSettingsDlg::SetRemoteConnection(bool remote) { chkRemoteConnection->setChecked(remote); }

void frmSettingsDlg::OnOk()
{
    // Tag "1" tells the caller that OK was pressed.
    Tag = QStringLiteral("1");
    modCommon::LinkSettings.HerdNo = HerdNo();
    modCommon::LinkSettings.RemoteConnection = RemoteConnection();
    modCommon::SaveSettings();
    accept();
}
