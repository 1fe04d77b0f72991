#include "WindowDialogs.h"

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
    dialog.exec();
}
