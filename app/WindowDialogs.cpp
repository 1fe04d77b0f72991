#include "app/WindowDialogs.h"

#include <QDialog>
#include <QFileDialog>
#include <QPrintDialog>
#include <QPrinter>

bool WindowDialogs::GetOpenFileName(QWidget *parent, const QStringList &filters, int selectedFilter, QString &path)
{
    if (noDisplay_)
        return false;
    QFileDialog dialog(parent);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilters(filters);
    if (selectedFilter >= 0 && selectedFilter < filters.size())
        dialog.selectNameFilter(filters.at(selectedFilter));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    path = dialog.selectedFiles().constFirst();
    return true;
}

bool WindowDialogs::SetUpPrinter(QWidget *parent, QPrinter &printer)
{
    if (noDisplay_)
        return false;
    QPrintDialog dialog(&printer, parent);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
    return dialog.exec() == QDialog::Accepted;
}

void WindowDialogs::ShowModal(QDialog &dialog)
{
    if (noDisplay_)
        return;
    CentreOverParent(dialog);
    dialog.exec();
}

void WindowDialogs::CentreOverParent(QDialog &dialog)
{
    // Qt centres a dialog on what it knows of its parent when it first shows it, which right after
    // the main window came up (the start-up timer) is not yet its final place: the dialog is placed
    // here, on the parent's whole window as it stands, every time.
    const QWidget *parent = dialog.parentWidget() ? dialog.parentWidget()->window() : nullptr;
    if (!parent || !parent->isVisible())
        return;
    dialog.ensurePolished();
    const QSize size = dialog.size();
    const QPoint centre = parent->frameGeometry().center();
    dialog.move(centre.x() - size.width() / 2, centre.y() - size.height() / 2);
}
