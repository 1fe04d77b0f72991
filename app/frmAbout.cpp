/*
 * Builds the About box from the version texts read out of the given program file, placing each
 * control in twips: icon, bold title, version line, wrapped legal notice and a default OK button
 * that accepts the dialog.
 */
#include "app/frmAbout.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include "app/AppVersionInfo.h"
#include "common/StringTable.h"
#include "app/Twips.h"
#include "common/modCommon.h"
#include "common/modUtils.h"

using modCommon::ResText;

frmAbout::frmAbout(QWidget *parent, const QString &programPath) : ModalDialog(parent)
{
    const AppVersionTexts version = ReadAppVersionTexts(programPath);
    setWindowTitle(ResText(TextId::About) + QLatin1Char(' ') + modUtils::AppTitle());
    SetClientSizeTwips(5400, 1920);

    // The icon falls back from the application's window icon to the parent's, then to the style's
    // standard computer icon.
    QIcon icon = QApplication::windowIcon();
    if (icon.isNull() && parent)
        icon = parent->windowIcon();
    if (icon.isNull())
        icon = style()->standardIcon(QStyle::SP_ComputerIcon);
    picIcon = new QLabel(this);
    picIcon->setObjectName(QStringLiteral("picIcon"));
    Place(picIcon, 240, 240, 480, 480);
    // The pixmap takes the label's size, so Place must set the geometry before this line.
    picIcon->setPixmap(icon.pixmap(picIcon->size()));

    lblTitle = new QLabel(modUtils::AppTitle(), this);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    QFont titleFont = lblTitle->font();
    titleFont.setBold(true);
    lblTitle->setFont(titleFont);
    Place(lblTitle, 960, 240, 4200, 300);

    lblVersion = new QLabel(ResText(TextId::Version) + QLatin1Char(' ') + version.version, this);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    Place(lblVersion, 960, 600, 4200, 300);

    lblCopyright = new QLabel(version.legalNotice, this);
    lblCopyright->setObjectName(QStringLiteral("lblCopyright"));
    // The notice may take several lines within its 2640 by 720 twip area.
    lblCopyright->setWordWrap(true);
    Place(lblCopyright, 960, 960, 2640, 720);

    cmdOk = new QPushButton(ResText(TextId::Ok), this);
    cmdOk->setObjectName(QStringLiteral("cmdOk"));
    // As the default button, OK also answers the Enter key.
    cmdOk->setDefault(true);
    Place(cmdOk, 3945, 1440, 1215, 345);
    connect(cmdOk, &QPushButton::clicked, this, &QDialog::accept);
}
