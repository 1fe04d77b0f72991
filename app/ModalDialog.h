#pragma once
// What the program's modal dialogs share: the Tag protocol, a fixed size and control positions in
// twips, the OK and Cancel buttons, and the numbered texts of the language in use.
//
// Tag protocol: "2" from loading (construction) on; OK sets "1" and hides the dialog; Cancel, the
// Escape key and the window's close button hide it and leave Tag alone. The caller reads Tag after
// the modal display and then unloads (destroys) the dialog.
#include <QDialog>
#include <QString>

class QPushButton;

class ModalDialog : public QDialog {
    Q_OBJECT
public:
    QString Tag = QStringLiteral("2");

protected:
    explicit ModalDialog(QWidget *parent);

    // Fixes the client area's size.
    void SetClientSizeTwips(int width, int height);
    // Places a control; left and top relative to its parent widget.
    void Place(QWidget *control, int left, int top, int width, int height) const;
    // The OK button (the default button, taken by the Enter key) at (left, 120) and the Cancel
    // button at (left, 600), both 1215 x 345 twips. OK calls OnOk; Cancel hides the dialog.
    void CreateOkCancel(int left);
    // Sets Tag to "1" and hides the dialog.
    void AcceptWithTag();
    virtual void OnOk() { AcceptWithTag(); }

    QPushButton *cmdOk = nullptr;
    QPushButton *cmdCancel = nullptr;
};
