/*
 * Implements the shared base of modal dialogs: a fixed-size window with a title bar and close
 * button, laid out in twips, and OK and Cancel buttons wired to the Tag protocol.
 */
#include "app/ModalDialog.h"

#include <QPushButton>

#include "common/StringTable.h"
#include "app/Twips.h"
#include "common/modCommon.h"
#include "common/modUtils.h"

using modCommon::ResText;

ModalDialog::ModalDialog(QWidget *parent)
        : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                              | Qt::MSWindowsFixedSizeDialogHint)
{
    setModal(true);
}

void ModalDialog::SetClientSizeTwips(int width, int height)
{
    setFixedSize(Twips::ToPixelsX(width, this), Twips::ToPixelsY(height, this));
}

void ModalDialog::Place(QWidget *control, int left, int top, int width, int height) const
{
    control->setGeometry(Twips::ToPixels(left, top, width, height, this));
}

void ModalDialog::CreateOkCancel(int left)
{
    cmdOk = new QPushButton(ResText(TextId::Ok), this);
    cmdOk->setObjectName(QStringLiteral("cmdOk"));
    cmdOk->setDefault(true);
    Place(cmdOk, left, 120, 1215, 345);
    // OK goes through the virtual OnOk, so a dialog can check its input before AcceptWithTag;
    // Cancel rejects directly and leaves Tag as it was.
    connect(cmdOk, &QPushButton::clicked, this, [this] { OnOk(); });

    cmdCancel = new QPushButton(ResText(TextId::Cancel), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    Place(cmdCancel, left, 600, 1215, 345);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void ModalDialog::AcceptWithTag()
{
    // Tag is set before accept, so it already reads "1" when the modal display returns.
    Tag = QStringLiteral("1");
    accept();
}
