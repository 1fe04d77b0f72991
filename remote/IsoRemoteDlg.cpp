#include "remote/IsoRemoteDlg.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <cstdio>

#include "remote/AboutDlg.h"
#include "remote/DialogUnits.h"

const char *const CIsoRemoteDlg::TextAbout = "&About...";
const char *const CIsoRemoteDlg::TextInvalidCommandLine = "Invalid command line parameters!";
const char *const CIsoRemoteDlg::TextConnecting = "Connecting to";
const char *const CIsoRemoteDlg::TextWaiting = "Waiting for outfile to be created...";
const char *const CIsoRemoteDlg::TextCopying = "Copying files...";
const char *const CIsoRemoteDlg::TextConnectionError = "Connection error!";
const char *const CIsoRemoteDlg::TextInFileError = "Error copying infile!";
const char *const CIsoRemoteDlg::TextOutFileError = "Error copying outfile!";
const char *const CIsoRemoteDlg::TextNoAnswer = "Timeout waiting for outfile!";

namespace {

constexpr int kPollIntervalMs = 50;
constexpr int kProgressStep = 5;

// Where the in-file is written on the share before it gets its name: beside it, so that the other
// side never sees a part of it under the name it waits for.
QString PartialName(const QString &shareFile) { return shareFile + QStringLiteral(".partial"); }

void SayOnStandardError(const QString &text)
{
    std::fprintf(stderr, "%s\n", qPrintable(text));
    std::fflush(stderr);
}

}  // namespace

CIsoRemoteDlg::CIsoRemoteDlg(const QString &commandLine, std::unique_ptr<ShareClient> share,
                             const QString &programFolder, bool headless, QWidget *parent)
        : CIsoRemoteDlg(ParseRemoteCommandLine(commandLine), std::move(share), programFolder, headless, parent)
{
}

CIsoRemoteDlg::CIsoRemoteDlg(const RemoteCommandLine &commandLine, std::unique_ptr<ShareClient> share,
                             const QString &programFolder, bool headless, QWidget *parent)
        : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
          cmdLine_(commandLine),
          share_(std::make_unique<ShareWorker>(std::move(share))),
          programFolder_(programFolder),
          headless_(headless)
{
    Layout();
    versionInfo_.Load(QCoreApplication::applicationFilePath());
    step_ = Step::Connect;
    valid_ = cmdLine_.IsValid();
    timer1_.setSingleShot(true);
    timer1_.setInterval(1);
    connect(&timer1_, &QTimer::timeout, this, &CIsoRemoteDlg::OnTimer1);
    timer2_.setInterval(kPollIntervalMs);
    connect(&timer2_, &QTimer::timeout, this, &CIsoRemoteDlg::OnTimer2);
    if (valid_) {
        settings_ = LoadConnectionSettings(programFolder_);
        timer1_.start();
    } else {
        cancel_->hide();
        ok_->show();
        SetStatus(QString::fromLatin1(TextInvalidCommandLine));
        WaitForClick();
    }
}

// The share's thread disconnects and ends with share_.
CIsoRemoteDlg::~CIsoRemoteDlg() { *ended_ = true; }

void CIsoRemoteDlg::Layout()
{
    setWindowTitle(QStringLiteral("Orvex ISO Remote"));
    const DialogUnits du(*this);
    setFixedSize(du.X(209), du.Y(74));
    frame_ = new QFrame(this);
    frame_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    frame_->setGeometry(du.Rect(8, 13, 193, 21));
    status_ = new QLabel(this);
    status_->setGeometry(du.Rect(14, 20, 180, 8));
    progress_ = new QProgressBar(this);
    progress_->setGeometry(du.Rect(8, 37, 193, 8));
    progress_->setRange(0, 100);
    progress_->setValue(0);
    progress_->setTextVisible(false);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setGeometry(du.Rect(80, 53, 50, 14));
    ok_ = new QPushButton(QStringLiteral("OK"), this);
    ok_->setGeometry(cancel_->geometry());
    ok_->setDefault(true);
    ok_->hide();
    connect(cancel_, &QPushButton::clicked, this, &CIsoRemoteDlg::reject);
    connect(ok_, &QPushButton::clicked, this, &CIsoRemoteDlg::accept);
    setContextMenuPolicy(Qt::DefaultContextMenu);
}

QString CIsoRemoteDlg::StatusText() const { return status_->text(); }
bool CIsoRemoteDlg::OkVisible() const { return !ok_->isHidden(); }
bool CIsoRemoteDlg::CancelVisible() const { return !cancel_->isHidden(); }
bool CIsoRemoteDlg::CancelEnabled() const { return cancel_->isEnabled(); }
int CIsoRemoteDlg::Progress() const { return progress_->value(); }

void CIsoRemoteDlg::SetStatus(const QString &text) { status_->setText(text); }

void CIsoRemoteDlg::WaitForClick()
{
    if (!headless_)
        return;
    // Nobody can click: the status goes to standard error and the runner ends as OK would.
    SayOnStandardError(status_->text());
    QTimer::singleShot(0, this, [this] {
        DisconnectShare();
        done(QDialog::Rejected);
    });
}

void CIsoRemoteDlg::Fail(const QString &text)
{
    AbandonShareCall();
    timer2_.stop();
    cancel_->hide();
    ok_->setEnabled(true);
    ok_->show();
    progress_->setValue(0);
    SetStatus(text);
    WaitForClick();
}

void CIsoRemoteDlg::FailOnShare(const QString &text, const QString &reason)
{
    if (headless_)
        SayOnStandardError(reason);
    Fail(text);
}

void CIsoRemoteDlg::CallShare(std::function<ShareAnswer(ShareClient &)> call,
                              std::function<void(const ShareAnswer &)> done)
{
    callPending_ = true;
    const quint64 id = ++callId_;
    share_->Run<ShareAnswer>(this, std::move(call), [this, id, done = std::move(done)](ShareAnswer answer) {
        if (id != callId_)
            return;
        callPending_ = false;
        done(answer);
    });
}

void CIsoRemoteDlg::AbandonShareCall()
{
    ++callId_;
    callPending_ = false;
}

void CIsoRemoteDlg::OnTimer1()
{
    timer1_.stop();
    StartPolling();
}

void CIsoRemoteDlg::StartPolling() { timer2_.start(); }

void CIsoRemoteDlg::OnTimer2()
{
    // One sweep a second.
    if (progress_->value() >= 100)
        progress_->setValue(0);
    else
        progress_->setValue(std::min(100, progress_->value() + kProgressStep));

    if (step_ == Step::Wait && WaitEnded())
        return;
    // One question to the share at a time; the window goes on meanwhile.
    if (callPending_)
        return;
    switch (step_) {
    case Step::Connect:
        SetStatus(QString::fromLatin1(TextConnecting) + QLatin1Char(' ') + settings_.remoteName);
        ConnectShare();
        break;
    case Step::CopyInFile:
        SetStatus(QString::fromLatin1(TextWaiting));
        CopyInFileToShare();
        break;
    case Step::Wait:
        LookForAnswer();
        break;
    }
}

bool CIsoRemoteDlg::WaitEnded()
{
    // The other side may take its time, within the limit of the settings; the share itself may
    // not: a file that is not there is an answer, a share that cannot be asked is none. Both
    // count while a question is still under way, so a question that hangs ends no later.
    if (shareHeard_.hasExpired(ShareSilenceLimitMs)) {
        FailOnShare(QString::fromLatin1(TextConnectionError),
                    shareSilence_.isEmpty()
                        ? QStringLiteral("the share did not answer for %1 s").arg(ShareSilenceLimitMs / 1000)
                        : shareSilence_);
        return true;
    }
    if (waiting_.hasExpired(qint64(settings_.answerTimeoutSeconds) * 1000)) {
        GiveUpWaiting();
        return true;
    }
    return false;
}

void CIsoRemoteDlg::GiveUpWaiting()
{
    // Nobody may be there to press Cancel (a conversion started from the command line, no
    // display): the runner ends as Cancel does, and says why where it can be read afterwards.
    SetStatus(QString::fromLatin1(TextNoAnswer));
    const QString line = QString::fromLatin1(TextNoAnswer)
                         + QStringLiteral(" No answer within %1 seconds.").arg(settings_.answerTimeoutSeconds);
    SayOnStandardError(line);
    QSaveFile log(cmdLine_.logFile);
    if (log.open(QIODevice::WriteOnly)) {
        log.write(line.toLocal8Bit() + "\r\n");
        log.commit();
    }
    reject();
}

void CIsoRemoteDlg::ConnectShare()
{
    // Cancel stays usable: the attempt runs on the share's thread, and Cancel gives it up.
    CallShare(
        [s = settings_](ShareClient &share) {
            ShareAnswer answer;
            answer.ok = share.Connect(s.remoteName, s.userName, s.password);
            answer.error = share.LastError();
            return answer;
        },
        [this](const ShareAnswer &answer) {
            if (!answer.ok)
                FailOnShare(QString::fromLatin1(TextConnectionError), answer.error);
            else
                step_ = Step::CopyInFile;
        });
}

void CIsoRemoteDlg::DisconnectShare()
{
    share_->Post([](ShareClient &share) { share.Disconnect(); });
}

void CIsoRemoteDlg::CopyInFileToShare()
{
    ok_->setEnabled(false);
    CallShare(
        [local = cmdLine_.inFile, in = settings_.inFile, out = settings_.outFile, ended = ended_](ShareClient &share) {
            ShareAnswer answer;
            const QString partial = PartialName(in);
            const auto failed = [&] {
                answer.error = share.LastError();
                share.Remove(partial);
                return answer;
            };
            if (!share.CopyTo(local, partial))
                return failed();
            // The out-file as it is before the other side can see the in-file: whatever differs
            // from this later is its answer, whatever the times say.
            answer.outFile = share.State(out);
            // Cancelled meanwhile: the other side gets no request that nobody waits for.
            if (!share.Answered() || *ended || !share.Rename(partial, in))
                return failed();
            answer.ok = true;
            return answer;
        },
        [this](const ShareAnswer &answer) {
            if (!answer.ok) {
                FailOnShare(QString::fromLatin1(TextInFileError), answer.error);
                return;
            }
            outFileBefore_ = answer.outFile;
            answerSeen_.reset();
            shareHeard_.start();
            shareSilence_.clear();
            waiting_.start();
            step_ = Step::Wait;
        });
}

void CIsoRemoteDlg::LookForAnswer()
{
    CallShare(
        [in = settings_.inFile, out = settings_.outFile](ShareClient &share) {
            ShareAnswer answer;
            answer.outFile = share.State(out);
            if (share.Answered() && answer.outFile)
                answer.inFileThere = share.Exists(in);
            answer.answered = share.Answered();
            answer.error = share.LastError();
            return answer;
        },
        [this](const ShareAnswer &answer) {
            if (!answer.answered) {
                shareSilence_ = answer.error;
                return;
            }
            shareHeard_.restart();
            // The answer is there when the other side has taken the in-file away and the out-file
            // is another than before; it is whole once it stays the same for a while.
            if (!answer.outFile || answer.inFileThere || answer.outFile == outFileBefore_) {
                answerSeen_.reset();
                return;
            }
            if (answer.outFile != answerSeen_) {
                answerSeen_ = answer.outFile;
                answerSteady_.start();
                return;
            }
            if (answerSteady_.hasExpired(AnswerSettleMs))
                CopyFilesFromShare();
        });
}

void CIsoRemoteDlg::CopyFilesFromShare()
{
    timer2_.stop();
    progress_->setValue(100);
    SetStatus(QString::fromLatin1(TextCopying));
    CallShare(
        [s = settings_, c = cmdLine_, whole = *answerSeen_, ended = ended_](ShareClient &share) {
            ShareAnswer answer;
            // A missing log file is no failure.
            share.CopyFrom(s.logFile, c.logFile);
            bool same = true;
            answer.ok = share.CopyFrom(s.outFile, c.outFile, [&] {
                const std::optional<ShareFileState> now = share.State(s.outFile);
                same = now == whole;
                // Cancelled meanwhile: no answer appears after all.
                return same && !*ended;
            });
            answer.changed = !same;
            answer.error = share.LastError();
            return answer;
        },
        [this](const ShareAnswer &answer) {
            if (answer.ok) {
                accept();
            } else if (answer.changed) {
                // Still being written after all: wait until it stays the same.
                answerSeen_.reset();
                SetStatus(QString::fromLatin1(TextWaiting));
                timer2_.start();
            } else {
                FailOnShare(QString::fromLatin1(TextOutFileError), answer.error);
            }
        });
}

void CIsoRemoteDlg::accept()
{
    AbandonShareCall();
    DisconnectShare();
    QDialog::accept();
}

void CIsoRemoteDlg::reject()
{
    const bool cancelable = !cancel_->isHidden();
    const bool closable = !ok_->isHidden() && ok_->isEnabled();
    if (!cancelable && !closable)
        return;
    timer1_.stop();
    timer2_.stop();
    // A question still under way is given up; the share's thread ends it by itself.
    *ended_ = true;
    AbandonShareCall();
    DisconnectShare();
    QDialog::reject();
}

void CIsoRemoteDlg::ShowAbout()
{
    CAboutDlg about(versionInfo_, this);
    about.exec();
}

void CIsoRemoteDlg::contextMenuEvent(QContextMenuEvent *event)
{
    // Where the window system offers no system menu to extend, the About entry lives here.
    QMenu menu(this);
    menu.addAction(QString::fromLatin1(TextAbout), this, &CIsoRemoteDlg::ShowAbout);
    menu.exec(event->globalPos());
}
