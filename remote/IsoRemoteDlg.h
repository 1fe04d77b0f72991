#pragma once
// The remote runner's one window: connects the share, drops the in-file there, waits until the
// other side has taken it and answered, copies the answer and the log back, and closes. A status
// line, a progress bar that sweeps while it works, and Cancel (or, once it has stopped with an
// error, OK in the same place). The share is asked on a thread of its own (ShareWorker): the
// window answers and Cancel works while a question to the share is under way.
#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>
#include <atomic>
#include <memory>
#include <optional>

#include "common/FileVersionInfo.h"
#include "remote/RemoteSettings.h"
#include "remote/ShareClient.h"
#include "remote/ShareWorker.h"

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;

class CIsoRemoteDlg : public QDialog {
    Q_OBJECT

public:
    // The texts of the program's string table.
    static const char *const TextAbout;               // 101
    static const char *const TextInvalidCommandLine;  // 102
    static const char *const TextConnecting;          // 103
    static const char *const TextWaiting;             // 104
    static const char *const TextCopying;             // 105
    static const char *const TextConnectionError;     // 106
    static const char *const TextInFileError;         // 107
    static const char *const TextOutFileError;        // 108
    static const char *const TextNoAnswer;            // the other side did not answer within its time

    // How long the share may stay silent while the runner waits: counted from its last answer.
    static constexpr int ShareSilenceLimitMs = 30000;
    // An answer is taken once two looks this far apart found it unchanged (a slow writer is still
    // at it otherwise).
    static constexpr int AnswerSettleMs = 2000;

    enum class Step { Connect = 0, CopyInFile = 1, Wait = 2 };

    // headless: no display; a state that would wait for a click ends the dialog at once instead,
    // with its status text on standard error.
    CIsoRemoteDlg(const RemoteCommandLine &commandLine, std::unique_ptr<ShareClient> share,
                  const QString &programFolder, bool headless, QWidget *parent = nullptr);
    // The same from one command-line text.
    CIsoRemoteDlg(const QString &commandLine, std::unique_ptr<ShareClient> share, const QString &programFolder,
                  bool headless, QWidget *parent = nullptr);
    ~CIsoRemoteDlg() override;

    QString StatusText() const;
    bool OkVisible() const;
    bool CancelVisible() const;
    bool CancelEnabled() const;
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
    // What a call of the share brought back to the window.
    struct ShareAnswer {
        bool ok = false;
        bool answered = true;  // the share answered (a question of the waiting step)
        bool changed = false;  // the answer changed while it was copied back
        QString error;
        std::optional<ShareFileState> outFile;
        bool inFileThere = false;
    };

    void OnTimer1();
    void OnTimer2();
    void StartPolling();
    void ConnectShare();
    void DisconnectShare();
    void CopyInFileToShare();
    void LookForAnswer();
    void CopyFilesFromShare();
    // Ends the waiting step when the share stayed silent or the other side did not answer in time;
    // true when it did.
    bool WaitEnded();
    void GiveUpWaiting();
    // Runs call on the share's thread; done gets its answer unless the window has given the call
    // up meanwhile (an error, Cancel, the end).
    void CallShare(std::function<ShareAnswer(ShareClient &)> call, std::function<void(const ShareAnswer &)> done);
    void AbandonShareCall();
    void SetStatus(const QString &text);
    // Stops with an error: its status, OK in place of Cancel, the bar at 0, no timer.
    void Fail(const QString &text);
    // Fail, with the share layer's reason on standard error where nobody sees the window.
    void FailOnShare(const QString &text, const QString &reason);
    void WaitForClick();
    void Layout();

    RemoteCommandLine cmdLine_;
    RemoteConnectionSettings settings_;
    std::unique_ptr<ShareWorker> share_;
    QString programFolder_;
    bool headless_;
    bool valid_ = false;
    Step step_ = Step::Connect;
    bool callPending_ = false;
    // Set once the window is closed, for a call of the share still under way.
    std::shared_ptr<std::atomic<bool>> ended_ = std::make_shared<std::atomic<bool>>(false);
    quint64 callId_ = 0;
    // The out-file as it was before the in-file appeared (nothing: not there); any other state
    // of it is the answer.
    std::optional<ShareFileState> outFileBefore_;
    // The answer as last seen, and since when unchanged.
    std::optional<ShareFileState> answerSeen_;
    QElapsedTimer answerSteady_;
    QElapsedTimer shareHeard_;  // since the share last answered in the waiting step
    QString shareSilence_;      // why it did not, last time
    QElapsedTimer waiting_;     // since the in-file was put
    CFileVersionInfo versionInfo_;
    QTimer timer1_;
    QTimer timer2_;
    QFrame *frame_ = nullptr;
    QLabel *status_ = nullptr;
    QProgressBar *progress_ = nullptr;
    QPushButton *cancel_ = nullptr;
    QPushButton *ok_ = nullptr;
};
