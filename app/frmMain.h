#pragma once
#include <chrono>
// The main window. It is loaded in every run, the headless one included, and its Initialize
// creates the process-wide objects. In a headless run it stays hidden and serves the status text
// and the "is the main window visible" question that the lower subsystems ask. In an interactive
// run it shows the menus, the toolbar, the link-log view and the status bar, and runs the commands.
#include <QMainWindow>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "app/StartOptions.h"
#include "common/UiServices.h"

class QAction;
class QLabel;
class QStackedWidget;
class QTextEdit;
class QToolBar;
class QWidget;
class WindowDialogs;

class frmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit frmMain(QWidget *parent = nullptr);
    ~frmMain() override;

    // Creates the process-wide objects (rebuilding the dictionaries the start's options ask for),
    // sets the captions, restores the placement, loads the settings and the link log, and starts
    // the one-shot timer.
    void Initialize(const StartOptions &start = StartOptions());
    void SetStatusText(const QString &text);
    QString StatusText() const;
    void ActivateApp() {}
    // Remembers the present placement as the normal one, unless the window is minimized or maximized.
    void WindowPosChanging();

    // True while a function (or a conversion handed over by another instance) runs; the commands
    // are disabled and the window cannot be closed.
    bool Busy() const { return busy_; }
    // Runs work with the busy flag set. An exception escaping it is reported once (critical box
    // and program log); the flag is always cleared afterwards, followed by UpdateControls.
    void RunBusy(const std::function<void()> &work);
    // Runs a function of the window, which uses the program folder's working files (and
    // LogTexts, HerdAnswerFile, the dictionaries) until it returns: conversions handed over wait
    // meanwhile. A box that only informs (OK alone), shown meanwhile, is shown once the function
    // has returned, which goes on as after OK: the farmer reads it while a conversion handed over
    // may run, instead of holding every conversion until he clicks.
    void UsingWorkingFiles(const std::function<void()> &function);
    // True while a function of the window (or a conversion) uses the working files.
    bool UsesWorkingFiles() const { return workingFilesInUse_ > 0; }
    // Keeps a box that only informs for the end of the function that uses the working files;
    // false when none does (the box is to be shown now).
    bool HoldBox(const QString &text, MsgButtons buttons, MsgIcon icon, const QString &title);
    // Called every time the busy flag is cleared and every time a function has let go of the
    // working files: work that had to wait for them may start now.
    std::function<void()> OnIdle;

    // The functions the commands start (the interactive functions of the national conversion);
    // tests of the window's own answers to their outcomes put others in.
    struct Functions {
        std::function<bool(QObject *logView)> checkHerdAnimalIds;
        std::function<bool()> initializeHerdLookups;
        std::function<bool(const QString &path)> sendAdisFileToHerd;
        std::function<bool(const QString &path)> addAnimalsFromNationalFile;
    };
    Functions functions;

    // The dialogs the commands show; tests install a scripted one.
    void SetDialogs(std::shared_ptr<WindowDialogs> dialogs);
    WindowDialogs &Dialogs() const { return *dialogs_; }

    // ---- the commands ----
    void mnuFilePrint_Click();
    void mnuFileExit_Click();
    void mnuFunctionInitialize_Click();
    void mnuFunctionCheck_Click();
    void mnuFunctionSendAdisData_Click();
    void mnuFunctionAddAnimals_Click();
    void mnuOptionsSettings_Click();
    void mnuOptionsSelectLanguage_Click();
    void mnuOptionsViewLog_Click();
    void mnuHelpAbout_Click();
    // Runs the command of the toolbar button with this key (compared exactly); other keys do nothing.
    void tbrToolbar_ButtonClick(const QString &key);

    // ---- for tests and the screenshots: the controls by their names ----
    QAction *MenuItem(const QString &name) const;      // "mnuFilePrint", ...
    QAction *ToolbarButton(const QString &key) const;  // "Exit", "Print", ...
    QTextEdit *LogView() const { return rtbLogfile_; }
    bool LogViewShown() const;
    // The font of the link-log view: a fixed-pitch one, 9.75 points.
    static QFont LogViewFont();
    // Placement remembered for the normal state, in twips.
    int32_t NormalLeft = 0;
    int32_t NormalTop = 0;
    int32_t NormalWidth = 0;
    int32_t NormalHeight = 0;

protected:
    void closeEvent(QCloseEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void CreateMenus();
    void CreateToolbar();
    void CreateClientArea();
    void CreateStatusBar();
    void LoadLanguageSatellite();
    void CreateDictionaries(bool rebuildHerdDict, bool rebuildNationalDict);
    void SetCaptions();
    void RestorePlacement();
    // The size the frame adds to the client area (nothing until the window system reports it).
    QSize FrameExtra() const;
    // Sizes the window so that its outer size, frame included, is the restored one.
    void ApplyOuterSize();
    void StorePlacement();
    void UpdateControls();
    void OnInitializeTimer();
    void ShowLogView(bool show);
    // Loads the link log into the view; false when it is missing.
    bool LoadLinkLog();
    // After an "Errors found!" box: View log enabled and unchecked, then the View log command.
    void ShowLogViewAfterErrors();
    // The "Errors found!" box and the log view when the link log holds an error line.
    void ReportLinkLogErrors();
    void Box(int textId, MsgIcon icon, int titleId);
    // The boxes held while a function used the working files, in their order.
    void ShowHeldBoxes();

    QSize outerSize_;  // restored outer size still to apply once the frame is known
    bool busy_ = false;
    int workingFilesInUse_ = 0;
    struct HeldBox {
        QString text;
        MsgIcon icon;
        QString title;
    };
    std::vector<HeldBox> heldBoxes_;
    bool viewLogChecked_ = false;
    std::shared_ptr<WindowDialogs> dialogs_;
    std::map<QString, QAction *> menuItems_;
    std::map<QString, QAction *> toolbarButtons_;
    QAction *mnuFile_ = nullptr;
    QAction *mnuFunction_ = nullptr;
    QAction *mnuOptions_ = nullptr;
    QAction *mnuHelp_ = nullptr;
    QToolBar *tbrToolbar_ = nullptr;
    QStackedWidget *clientStack_ = nullptr;
    QWidget *picFiller_ = nullptr;
    QTextEdit *rtbLogfile_ = nullptr;
    QLabel *statusPanel_ = nullptr;
    QLabel *herdNoPanel_ = nullptr;
    QTimer tmrInitialize_;
};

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
    // How long a box of a command-line run waits before it closes itself (60 s; tests shorten it).
    static void SetCommandLineBoxTimeout(std::chrono::milliseconds timeout) { commandLineBoxTimeout_ = timeout; }

private:
    frmMain &window_;
    bool noDisplay_;
    HeadlessUiServices headless_;
    inline static std::chrono::milliseconds commandLineBoxTimeout_{std::chrono::seconds(60)};
};
