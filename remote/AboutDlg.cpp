/*
 * Builds the About box at a fixed size measured in dialog units of its own font, so it grows with
 * the font. It shows the window icon at the style's large icon size, fills three labels from the
 * version information, and adds an OK button that accepts. The three accessors read the label
 * texts back.
 */
#include "remote/AboutDlg.h"

#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include "remote/DialogUnits.h"
#include "common/FileVersionInfo.h"

CAboutDlg::CAboutDlg(const CFileVersionInfo &versionInfo, QWidget *parent)
        : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(QStringLiteral("About"));
    // Measured from the dialog's current font, so every size and position below scales with it.
    const DialogUnits du(*this);
    setFixedSize(du.X(235), du.Y(54));

    auto *icon = new QLabel(this);
    const int iconSize = style()->pixelMetric(QStyle::PM_LargeIconSize);
    icon->setPixmap(windowIcon().pixmap(iconSize, iconSize));
    icon->setGeometry(du.X(12), du.Y(11), iconSize, iconSize);

    product_ = new QLabel(this);
    version_ = new QLabel(this);
    legal_ = new QLabel(this);
    product_->setGeometry(du.Rect(37, 11, 119, 8));
    version_->setGeometry(du.Rect(37, 22, 119, 8));
    legal_->setGeometry(du.Rect(37, 33, 119, 8));
    if (versionInfo.IsLoaded()) {
        product_->setText(versionInfo.GetValue(CFileVersionInfo::ProductName));
        // "Version " is only prefixed when the information is loaded, so all three labels stay
        // empty otherwise.
        version_->setText(QStringLiteral("Version ") + versionInfo.GetValue(CFileVersionInfo::ProductVersion));
        legal_->setText(versionInfo.GetValue(CFileVersionInfo::LegalCopyright));
    }

    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setGeometry(du.Rect(178, 7, 50, 14));
    // Default button, so Enter closes the box as OK.
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

QString CAboutDlg::ProductText() const { return product_->text(); }
QString CAboutDlg::VersionText() const { return version_->text(); }
QString CAboutDlg::LegalText() const { return legal_->text(); }
