#pragma once
// The remote runner's one window: connects the share, drops the in-file there, waits until the
// other side has taken it and answered, copies the answer and the log back, and closes. A status
// line, a progress bar that sweeps while it works, and Cancel (or, once it has stopped with an
// error, OK in the same place). The share is asked on a thread of its own (ShareWorker): the
// window answers and Cancel works while a question to the share is under way.
//
// What it guarantees: only one exchange uses a share at a time (ExchangeMarker); an answer is taken
// only when it is whole (an ADIS file with its end record, other contents unchanged over two looks
// two seconds apart, never an empty file) and only for its own request; a share that does not
// answer for ShareSilenceLimitMs ends any step, the copies included; a runner that ends without an
// answer leaves no in-file of its own on the share, and where the herd system took its in-file and
// still owes the answer, the marker stays until that answer has landed. Every failure says what
// failed, on standard error and in the log file of the command line.
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <atomic>
#include <memory>
#include <optional>

#include "common/AdisFileEnds.h"
#include "common/FileVersionInfo.h"
#include "remote/ExchangeMarker.h"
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
    static const char *const TextTurn;                // another exchange uses the share
    static const char *const TextNoTurn;              // it did so for longer than the runner may wait

    // How long the share may stay silent during any call, a copy too: counted from its last answer.
    static constexpr int ShareSilenceLimitMs = 30000;
    // How long the copies of an exchange may take beside the wait for the answer: with it, how long
    // an exchange may last, after which its marker counts as left by a runner that died.
    static constexpr int CopyAllowanceSeconds = 600;
    // An answer is taken once two looks this far apart found it unchanged (a slow writer is still
    // at it otherwise).
    static constexpr int AnswerSettleMs = 2000;

    enum class Step { Connect = 0, CopyInFile = 1, Wait = 2, TakeTurn, CopyBack, Stopped };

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
    // Opens the About box (the context menu's "About..." entry); it closes with the runner.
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
        std::optional<AdisFileEnds::Shape> shape;  // of outFile, where it was judged
        bool inFileThere = false;
        // Taking the turn: taken, or the marker of the exchange that has it, its state and age.
        bool turnTaken = false;
        std::optional<ExchangeMarker> holder;
        std::optional<ShareFileState> holderState;
        qint64 holderAgeMs = 0;
        std::optional<ShareFileState> partial;  // the in-file as copied, not yet named
    };
    struct Exchange;

    void OnTimer1();
    void OnTimer2();
    void StartPolling();
    void ConnectShare();
    void DisconnectShare();
    void CopyInFileToShare();
    void TakeTurn();
    void TakeOver(const ShareFileState &stale);
    void LookForAnswer();
    void OnAnswerLook(const ShareAnswer &answer, bool inTime);
    void CopyFilesFromShare(const ShareFileState &whole);
    // Ends the waiting step when the other side did not answer in time; true when it did.
    bool WaitEnded();
    bool TurnWaitEnded();
    // Ends as Cancel does, saying why.
    void GiveUp(const QString &status, const QString &line);
    // Ends as Cancel does when no whole answer came in time (incomplete: one came, never whole).
    void GiveUpWithoutAnswer(bool incomplete);
    // The share stayed silent for longer than the limit during a call: ends the step.
    bool ShareSilent();
    qint64 SilentMs() const;
    void StartRelease();
    void Close(int result);
    void FinishClose();
    // Runs call on the share's thread; done gets its answer unless the window has given the call
    // up meanwhile (an error, Cancel, the end).
    void CallShare(std::function<ShareAnswer(ShareClient &)> call, std::function<void(const ShareAnswer &)> done);
    void AbandonShareCall();
    void SetStatus(const QString &text);
    // Stops with an error: its status, OK in place of Cancel, the bar at 0, no timer; says what
    // failed (detail) on standard error and in the log file, and clears its own files off the share.
    void Fail(const QString &text, const QString &detail);
    // Writes a line on standard error and as the log file of the command line.
    void Report(const QString &line);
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
    bool shareSilent_ = false;  // a call hangs: nothing more can be asked of the share
    bool releasing_ = false;    // clearing the runner's own files off the share
    bool released_ = false;
    bool closing_ = false;
    int closeResult_ = QDialog::Rejected;
    qint64 silenceFrom_ = 0;  // the silence of the share counts from here at the earliest
    // The exchange as the share's thread knows it (touched on that thread only).
    std::shared_ptr<Exchange> exchange_;
    // Set once the window is closed, for a call of the share still under way.
    std::shared_ptr<std::atomic<bool>> ended_ = std::make_shared<std::atomic<bool>>(false);
    quint64 callId_ = 0;
    // The out-file as it was before the in-file appeared (nothing: not there); any other state
    // of it is the answer.
    std::optional<ShareFileState> outFileBefore_;
    // The answer as last seen, and since when unchanged.
    std::optional<ShareFileState> answerSeen_;
    QElapsedTimer answerSteady_;
    bool answerIncomplete_ = false;  // an ADIS answer without its end record was seen
    QString shareSilence_;           // why the share did not answer, last time
    QElapsedTimer waiting_;          // since the in-file was put
    // The server's clock: the time of the copied in-file, and the time passed since.
    qint64 serverClockNs_ = 0;
    QElapsedTimer serverClock_;
    QElapsedTimer turnWaiting_;  // since the runner waits for its turn
    std::optional<ExchangeMarker> holder_;
    // The late answer of the exchange before, as last seen, and since when unchanged.
    std::optional<ShareFileState> lateSeen_;
    QElapsedTimer lateSteady_;
    QPointer<QDialog> about_;
    QTimer watch_;  // the share's silence, while a call is under way
    CFileVersionInfo versionInfo_;
    QTimer timer1_;
    QTimer timer2_;
    QFrame *frame_ = nullptr;
    QLabel *status_ = nullptr;
    QProgressBar *progress_ = nullptr;
    QPushButton *cancel_ = nullptr;
    QPushButton *ok_ = nullptr;
};
