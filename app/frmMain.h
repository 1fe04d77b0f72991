#pragma once
// The main window. It is loaded in every run, the headless one included, and its Initialize
// creates the process-wide objects. In a headless run it stays hidden and serves the status text
// and the "is the main window visible" question that the lower subsystems ask.
#include <QMainWindow>
#include <QTimer>

class QLabel;

class frmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit frmMain(QWidget *parent = nullptr);

    // Creates the process-wide objects, loads the settings and starts the one-shot timer.
    void Initialize();
    void SetStatusText(const QString &text);
    QString StatusText() const;

    bool Busy = false;

private:
    void LoadLanguageSatellite();
    void HandleStartupOptions(bool &rebuildHerdDict, bool &rebuildNationalDict);
    void CreateDictionaries(bool rebuildHerdDict, bool rebuildNationalDict);
    void OnInitializeTimer();

    QLabel *statusPanel_ = nullptr;
    QLabel *herdNoPanel_ = nullptr;
    QTimer tmrInitialize_;
};

#include "UiServices.h"

// The user-interface services of the running program: status text and visibility from the main
// window; message boxes on screen, or, where no display exists, as the headless services answer them.
class MainWindowUiServices : public UiServices {
public:
    MainWindowUiServices(frmMain &window, bool noDisplay) : window_(window), noDisplay_(noDisplay) {}
    MsgResult MessageBox(const QString &text, MsgButtons buttons, MsgIcon icon, const QString &title) override;
    void SetStatusText(const QString &text) override { window_.SetStatusText(text); }
    QString StatusText() const override { return window_.StatusText(); }
    void SetWaitCursor(bool on) override;
    bool IsMainWindowVisible() const override { return window_.isVisible(); }

private:
    frmMain &window_;
    bool noDisplay_;
    HeadlessUiServices headless_;
};
