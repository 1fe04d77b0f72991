#pragma once
// The dialogs the main window's commands show: the open-file dialog, the printer dialog and the
// modal display of the program's own dialogs. The window reaches them through this one seam so
// that GUI tests can answer them (choose a file, print to a PDF file, press a dialog's buttons)
// without a modal loop nobody could leave. Where no display exists every dialog counts as
// cancelled, so a run that nobody can see never waits for one.
#include <QString>
#include <QStringList>

class QDialog;
class QPrinter;
class QWidget;

class WindowDialogs {
public:
    explicit WindowDialogs(bool noDisplay = false) : noDisplay_(noDisplay) {}
    virtual ~WindowDialogs() = default;

    // An open-file dialog with the given filters ("All Files (*.*)"), selectedFilter preselected.
    // False when the user cancels or the dialog fails; path is the chosen file's full path.
    virtual bool GetOpenFileName(QWidget *parent, const QStringList &filters, int selectedFilter, QString &path);
    // The printer dialog without a choice of pages. False when the user cancels.
    virtual bool SetUpPrinter(QWidget *parent, QPrinter &printer);
    // Shows one of the program's dialogs modally and returns when it is hidden.
    virtual void ShowModal(QDialog &dialog);
    // Places a dialog with its centre on its parent window's centre.
    static void CentreOverParent(QDialog &dialog);

private:
    bool noDisplay_;
};
