#pragma once
// The About box of the remote runner: the product name, "Version " and the product version, and
// the legal notice, all from the program's own version information.
#include <QDialog>

class CFileVersionInfo;
class QLabel;

class CAboutDlg : public QDialog {
    Q_OBJECT

public:
    // The texts stay empty when the version information is not loaded.
    CAboutDlg(const CFileVersionInfo &versionInfo, QWidget *parent = nullptr);

    QString ProductText() const;
    QString VersionText() const;
    QString LegalText() const;

private:
    QLabel *product_ = nullptr;
    QLabel *version_ = nullptr;
    QLabel *legal_ = nullptr;
};
