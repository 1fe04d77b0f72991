#pragma once
// The remote runner's one window: connects the share, drops the in-file there, waits until the
// other side has taken it and answered, copies the answer and the log back, and closes. A status
// line, a progress bar that sweeps while it works, and Cancel (or, once it has stopped with an
// error, OK in the same place).
#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>
#include <memory>

#include "FileVersionInfo.h"
#include "RemoteSettings.h"
#include "ShareClient.h"

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;

class CIsoRemoteDlg : public QDialog {
    Q_OBJECT

public:
    // The texts of the program's string table.
    static const char *const TextAbout;              // 101
    static const char *const TextInvalidCommandLine;  // 102
    static const char *const TextConnecting;         // 103
    static const char *const TextWaiting;            // 104
    static const char *const TextCopying;            // 105
    static const char *const TextConnectionError;    // 106
    static const char *const TextInFileError;        // 107
    static const char *const TextOutFileError;       // 108

    enum class Step { Connect = 0, CopyInFile = 1, Wait = 2 };

    // headless: no display; a state that would wait for a click ends the dialog at once instead,
    // with its status text on standard error.
    CIsoRemoteDlg(const QString &commandLine, std::unique_ptr<ShareClient> share, const QString &programFolder,
                  bool headless, QWidget *parent = nullptr);
    ~CIsoRemoteDlg() override;

    QString StatusText() const;
    bool OkVisible() const;
    bool CancelVisible() const;
    int Progress() const;
    const RemoteCommandLine &CommandLine() const { return cmdLine_; }
    const RemoteConnectionSettings &Settings() const { return settings_; }
    // Opens the About box (the context menu's "About..." entry).
    void ShowAbout();

public slots:
    void accept() override;  // OK, or the end of a successful exchange
    void reject() override;  // Cancel, Escape, the close box

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void OnTimer1();
    void OnTimer2();
    void StartPolling();
    bool ConnectShare();
    void DisconnectShare();
    bool CopyInFileToShare();
    bool CopyFilesFromShare();
    void SetStatus(const QString &text);
    // Stops with an error: its status, OK in place of Cancel, the bar at 0, no timer.
    void Fail(const QString &text);
    // Fail, with the share layer's reason on standard error where nobody sees the window.
    void FailOnShare(const QString &text);
    void WaitForClick();
    void Layout();

    RemoteCommandLine cmdLine_;
    RemoteConnectionSettings settings_;
    std::unique_ptr<ShareClient> share_;
    QString programFolder_;
    bool headless_;
    bool valid_ = false;
    Step step_ = Step::Connect;
    QDateTime inFileWritten_;  // when this run's in-file was written, as the share reports it
    QElapsedTimer shareSilent_;  // running while the share does not answer the waiting step
    CFileVersionInfo versionInfo_;
    QTimer timer1_;
    QTimer timer2_;
    QFrame *frame_ = nullptr;
    QLabel *status_ = nullptr;
    QProgressBar *progress_ = nullptr;
    QPushButton *cancel_ = nullptr;
    QPushButton *ok_ = nullptr;
};
