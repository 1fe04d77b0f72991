#pragma once
// The About box: the program's icon, title, version and legal notice. OK and Escape close it.
#include "app/ModalDialog.h"

class QLabel;

class frmAbout : public ModalDialog {
    Q_OBJECT
public:
    // programPath: the program file whose version information is shown (the running one by default).
    explicit frmAbout(QWidget *parent = nullptr, const QString &programPath = QString());

private:
    QLabel *picIcon = nullptr;
    QLabel *lblTitle = nullptr;
    QLabel *lblVersion = nullptr;
    QLabel *lblCopyright = nullptr;
};
