#include "remote/IsoRemoteDlg.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDeadlineTimer>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <chrono>
#include <cstdio>
#include <thread>

#include "common/TextFile.h"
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
const char *const CIsoRemoteDlg::TextTurn = "Waiting for another exchange...";
const char *const CIsoRemoteDlg::TextNoTurn = "Timeout waiting for another exchange!";

namespace {

constexpr int kPollIntervalMs = 50;
constexpr int kProgressStep = 5;
constexpr int kWatchIntervalMs = 200;
constexpr qsizetype kMarkerBytes = 4096;

void SayOnStandardError(const QString &text)
{
    std::fprintf(stderr, "%s\n", qPrintable(text));
    std::fflush(stderr);
}

QString Seconds(int ms) { return QStringLiteral("%1 s").arg(ms / 1000); }

// How long a runner that ends its exchange tries to delete its marker while another runner
// holds it open to read it (a few milliseconds at a time).
constexpr int kMarkerRemovalMs = 10000;

}  // namespace

// What the share's thread knows of this runner's exchange: which of its own files are on the
// share. Touched only on that thread, by one call after the other.
struct CIsoRemoteDlg::Exchange {
    RemoteConnectionSettings settings;
    QString localIn;
    ExchangeMarker mine;
    QString marker;
    QString partial;
    bool partialPut = false;
    bool markerOurs = false;
    bool inFilePut = false;
    std::optional<ShareFileState> outBefore;

    // Whether the marker on the share is still this runner's.
    bool MarkerIsMine(ShareClient &share) const
    {
        const std::optional<QByteArray> bytes = share.Read(marker, kMarkerBytes);
        const std::optional<ExchangeMarker> there = bytes ? ExchangeMarker::FromBytes(*bytes) : std::nullopt;
        return there && there->token == mine.token;
    }
    void RemoveMarker(ShareClient &share)
    {
        // A runner waiting for its turn reads the marker now and then, and while it holds the
        // file open the server refuses to delete it: one refusal would leave the marker to the
        // next runner until it is stale. Tried again for a while, as long as it is still ours.
        const QDeadlineTimer deadline(kMarkerRemovalMs);
        while (markerOurs && MarkerIsMine(share) && !share.Remove(marker) && !share.NotFound() && share.Answered()
               && !deadline.hasExpired())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        markerOurs = false;
    }
    // The runner ends without an answer: its in-file goes where the other side has not taken it;
    // where it has, the answer it still owes must not pass for the next exchange's: the marker
    // stays, saying which out-file that answer will replace.
    void Release(ShareClient &share)
    {
        if (partialPut && (share.Remove(partial) || share.NotFound()))
            partialPut = false;
        if (inFilePut) {
            if (share.Remove(settings.inFile)) {
                inFilePut = false;
            } else if (share.NotFound()) {
                inFilePut = false;
                if (markerOurs && MarkerIsMine(share)) {
                    ExchangeMarker owed = mine;
                    owed.answerOwed = true;
                    owed.replaces = outBefore;
                    share.Put(marker, owed.ToBytes(), false);
                }
                markerOurs = false;
                return;
            } else {
                return;  // the share refused: the marker stays until it is stale
            }
        }
        RemoveMarker(share);
    }
};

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
    watch_.setInterval(kWatchIntervalMs);
    connect(&watch_, &QTimer::timeout, this, [this] { ShareSilent(); });
    if (valid_) {
        settings_ = LoadConnectionSettings(programFolder_);
        exchange_ = std::make_shared<Exchange>();
        exchange_->settings = settings_;
        exchange_->localIn = cmdLine_.inFile;
        exchange_->mine = ExchangeMarker::Own(qint64(settings_.answerTimeoutSeconds) + CopyAllowanceSeconds);
        exchange_->marker = ExchangeMarker::FileName(settings_.inFile);
        exchange_->partial = exchange_->mine.PartialInFileName(settings_.inFile);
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
    // Nobody can click: the runner ends as OK would.
    if (!valid_)
        SayOnStandardError(status_->text());
    QTimer::singleShot(0, this, [this] { Close(QDialog::Rejected); });
}

void CIsoRemoteDlg::Report(const QString &line)
{
    SayOnStandardError(line);
    if (!valid_)
        return;
    // Where the caller asked, replacing a link planted at the name rather than writing through it.
    const QByteArray bytes = line.toUtf8() + "\r\n";
    TextFile::ReplaceStreamAtomic(cmdLine_.logFile, [&](const TextFile::StreamWriter &write) {
        write(bytes.constData(), bytes.size());
        return true;
    });
}

void CIsoRemoteDlg::Fail(const QString &text, const QString &detail)
{
    AbandonShareCall();
    timer2_.stop();
    step_ = Step::Stopped;
    cancel_->hide();
    ok_->setEnabled(true);
    ok_->show();
    progress_->setValue(0);
    SetStatus(text);
    Report(text + QLatin1Char(' ') + detail);
    StartRelease();
    WaitForClick();
}

void CIsoRemoteDlg::CallShare(std::function<ShareAnswer(ShareClient &)> call,
                              std::function<void(const ShareAnswer &)> done)
{
    callPending_ = true;
    watch_.start();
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

qint64 CIsoRemoteDlg::SilentMs() const
{
    return ShareClient::SteadyNowMs() - std::max(share_->LastHeardMs(), silenceFrom_);
}

bool CIsoRemoteDlg::ShareSilent()
{
    const bool asking = callPending_ || step_ == Step::Wait || step_ == Step::TakeTurn || releasing_;
    if (!asking || SilentMs() <= ShareSilenceLimitMs)
        return false;
    // The share's thread may stay inside the call for as long as the server hangs: nothing more
    // is asked of the share, and the runner does not wait for it.
    shareSilent_ = true;
    watch_.stop();
    const QString reason = shareSilence_.isEmpty() || callPending_
                               ? QStringLiteral("the share did not answer for %1").arg(Seconds(ShareSilenceLimitMs))
                               : shareSilence_;
    if (releasing_) {
        releasing_ = false;
        if (closing_)
            FinishClose();
        return true;
    }
    switch (step_) {
    case Step::CopyInFile:
        Fail(QString::fromLatin1(TextInFileError),
             QStringLiteral("%1 to %2: %3").arg(cmdLine_.inFile, settings_.RemoteInFile(), reason));
        break;
    case Step::CopyBack:
        Fail(QString::fromLatin1(TextOutFileError),
             QStringLiteral("%1 to %2: %3").arg(settings_.RemoteOutFile(), cmdLine_.outFile, reason));
        break;
    default:
        Fail(QString::fromLatin1(TextConnectionError), QStringLiteral("%1: %2").arg(settings_.remoteName, reason));
        break;
    }
    return true;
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

    if (ShareSilent())
        return;
    if (step_ == Step::Wait && WaitEnded())
        return;
    if (step_ == Step::TakeTurn && TurnWaitEnded())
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
    case Step::TakeTurn:
        TakeTurn();
        break;
    case Step::Wait:
        LookForAnswer();
        break;
    case Step::CopyBack:
    case Step::Stopped:
        break;
    }
}

bool CIsoRemoteDlg::WaitEnded()
{
    // The limit is for the answer to appear: a look under way when it passes, and the checks of an
    // answer seen in time, may finish after it.
    if (!waiting_.hasExpired(qint64(settings_.answerTimeoutSeconds) * 1000) || callPending_ || answerSeen_)
        return false;
    GiveUpWithoutAnswer(answerIncomplete_);
    return true;
}

bool CIsoRemoteDlg::TurnWaitEnded()
{
    if (!turnWaiting_.hasExpired(qint64(settings_.answerTimeoutSeconds) * 1000) || callPending_)
        return false;
    const QString who = holder_ ? holder_->Who() : QStringLiteral("another runner");
    const QString what = holder_ && holder_->answerOwed
                             ? QStringLiteral("holds the answer still owed to the exchange of %1").arg(who)
                             : QStringLiteral("is in use by the exchange of %1").arg(who);
    GiveUp(QString::fromLatin1(TextNoTurn), QString::fromLatin1(TextNoTurn)
                                                + QStringLiteral(" The share %1 %2; no turn within %3 seconds.")
                                                      .arg(settings_.remoteName, what)
                                                      .arg(settings_.answerTimeoutSeconds));
    return true;
}

void CIsoRemoteDlg::GiveUpWithoutAnswer(bool incomplete)
{
    // Named like every other failure: the share, and the out-file on it that never came whole.
    GiveUp(QString::fromLatin1(TextNoAnswer),
           QString::fromLatin1(TextNoAnswer)
               + (incomplete ? QStringLiteral(" An answer was there but never complete within %1 seconds")
                             : QStringLiteral(" No answer within %1 seconds"))
                     .arg(settings_.answerTimeoutSeconds)
               + QStringLiteral(" on the share %1 (out-file %2).").arg(settings_.remoteName, settings_.outFile));
}

void CIsoRemoteDlg::GiveUp(const QString &status, const QString &line)
{
    // Nobody may be there to press Cancel (a conversion started from the command line, no
    // display): the runner ends as Cancel does, and says why where it can be read afterwards.
    AbandonShareCall();
    timer2_.stop();
    step_ = Step::Stopped;
    SetStatus(status);
    Report(line);
    StartRelease();
    Close(QDialog::Rejected);
}

void CIsoRemoteDlg::ConnectShare()
{
    // Cancel stays usable: the attempt runs on the share's thread, and Cancel gives it up.
    silenceFrom_ = ShareClient::SteadyNowMs();
    CallShare(
        [s = settings_](ShareClient &share) {
            ShareAnswer answer;
            answer.ok = share.Connect(s.remoteName, s.userName, s.password);
            answer.error = share.LastError();
            return answer;
        },
        [this](const ShareAnswer &answer) {
            if (!answer.ok)
                Fail(QString::fromLatin1(TextConnectionError),
                     QStringLiteral("%1: %2").arg(settings_.remoteName, answer.error));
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
    silenceFrom_ = ShareClient::SteadyNowMs();
    // The copy goes to a name of this runner's own, while another exchange may still use the
    // share; the in-file gets its name only when the runner has its turn.
    CallShare(
        [ex = exchange_, ended = ended_](ShareClient &share) {
            ShareAnswer answer;
            ex->partialPut = true;
            if (!share.CopyTo(ex->localIn, ex->partial, [ended] { return ended->load(); })) {
                answer.error = share.LastError();
                if (share.Remove(ex->partial) || share.NotFound())
                    ex->partialPut = false;
                return answer;
            }
            answer.partial = share.State(ex->partial);
            answer.ok = answer.partial.has_value();
            if (!answer.ok)
                answer.error = share.LastError();
            return answer;
        },
        [this](const ShareAnswer &answer) {
            if (!answer.ok) {
                Fail(QString::fromLatin1(TextInFileError),
                     QStringLiteral("%1 to %2: %3").arg(cmdLine_.inFile, settings_.RemoteInFile(), answer.error));
                return;
            }
            serverClockNs_ = answer.partial->modified;
            serverClock_.start();
            turnWaiting_.start();
            lateSeen_.reset();
            step_ = Step::TakeTurn;
        });
}

void CIsoRemoteDlg::TakeTurn()
{
    const qint64 serverNowNs = serverClockNs_ + serverClock_.nsecsElapsed();
    CallShare(
        [ex = exchange_, ended = ended_, serverNowNs](ShareClient &share) {
            ShareAnswer answer;
            if (*ended)
                return answer;
            const RemoteConnectionSettings &s = ex->settings;
            if (share.Put(ex->marker, ex->mine.ToBytes(), true)) {
                ex->markerOurs = true;
                // The out-file as it is before the other side can see the in-file: whatever
                // differs from this later is its answer, whatever the times say.
                ex->outBefore = share.State(s.outFile);
                if (!share.Answered() || *ended || !share.Rename(ex->partial, s.inFile)) {
                    answer.error = share.LastError();
                    return answer;
                }
                ex->partialPut = false;
                ex->inFilePut = true;
                answer.turnTaken = true;
                answer.outFile = ex->outBefore;
                answer.ok = true;
                return answer;
            }
            if (!share.AlreadyThere()) {
                answer.error = share.LastError();
                // A share that does not answer may do so again within the silence limit.
                answer.answered = share.Answered();
                answer.ok = !answer.answered;
                return answer;
            }
            // Another exchange has the share: whose, since when, and what it still owes.
            answer.ok = true;
            const std::optional<QByteArray> bytes = share.Read(ex->marker, kMarkerBytes);
            answer.holderState = share.State(ex->marker);
            if (!answer.holderState)
                return answer;  // gone meanwhile: the next look takes the turn
            answer.holder = bytes ? ExchangeMarker::FromBytes(*bytes) : std::nullopt;
            answer.holderAgeMs = (serverNowNs - answer.holderState->modified) / 1000000;
            if (answer.holder && answer.holder->answerOwed) {
                answer.outFile = share.State(s.outFile);
                if (answer.outFile && answer.outFile != answer.holder->replaces) {
                    if (const auto ends =
                            share.ReadEnds(s.outFile, AdisFileEnds::kHeadBytes, AdisFileEnds::kTailBytes)) {
                        answer.outFile = ends->state;
                        answer.shape = AdisFileEnds::ShapeOf(ends->head, ends->tail, ends->state.size);
                    }
                }
            }
            return answer;
        },
        [this](const ShareAnswer &answer) {
            if (!answer.ok) {
                Fail(QString::fromLatin1(TextInFileError),
                     QStringLiteral("%1 to %2: %3").arg(cmdLine_.inFile, settings_.RemoteInFile(), answer.error));
                return;
            }
            if (!answer.answered) {
                shareSilence_ = answer.error;
                return;
            }
            if (answer.turnTaken) {
                outFileBefore_ = answer.outFile;
                answerSeen_.reset();
                answerIncomplete_ = false;
                shareSilence_.clear();
                silenceFrom_ = ShareClient::SteadyNowMs();
                waiting_.start();
                SetStatus(QString::fromLatin1(TextWaiting));
                step_ = Step::Wait;
                return;
            }
            if (!answer.holderState)
                return;
            SetStatus(QString::fromLatin1(TextTurn));
            holder_ = answer.holder;
            const qint64 lasts = answer.holder ? answer.holder->lastsSeconds
                                               : qint64(settings_.answerTimeoutSeconds) + CopyAllowanceSeconds;
            // A marker older than an exchange may last was left by a runner that died.
            bool free = answer.holderAgeMs > lasts * 1000;
            // The answer still owed has landed once it is whole.
            if (answer.holder && answer.holder->answerOwed && answer.shape && answer.outFile
                && answer.outFile != answer.holder->replaces) {
                if (*answer.shape == AdisFileEnds::Shape::AdisWhole) {
                    free = true;
                } else if (*answer.shape == AdisFileEnds::Shape::Other) {
                    if (answer.outFile != lateSeen_) {
                        lateSeen_ = answer.outFile;
                        lateSteady_.start();
                    } else if (lateSteady_.hasExpired(AnswerSettleMs)) {
                        free = true;
                    }
                }
            }
            if (free)
                TakeOver(*answer.holderState);
        });
}

void CIsoRemoteDlg::TakeOver(const ShareFileState &stale)
{
    // Moved aside first: of two runners that find the same marker free, one moves it. Only the
    // marker that was judged goes; one that took its place meanwhile goes back.
    CallShare(
        [ex = exchange_, stale](ShareClient &share) {
            const QString aside = ex->marker + QLatin1Char('.') + ex->mine.token + QStringLiteral(".stale");
            if (share.Rename(ex->marker, aside)) {
                if (share.State(aside) == stale)
                    share.Remove(aside);
                else
                    share.Rename(aside, ex->marker);
            }
            ShareAnswer answer;
            answer.ok = true;
            return answer;
        },
        [this](const ShareAnswer &) { lateSeen_.reset(); });
}

void CIsoRemoteDlg::LookForAnswer()
{
    const bool inTime = !waiting_.hasExpired(qint64(settings_.answerTimeoutSeconds) * 1000);
    CallShare(
        [in = settings_.inFile, out = settings_.outFile, before = outFileBefore_](ShareClient &share) {
            ShareAnswer answer;
            answer.outFile = share.State(out);
            answer.answered = share.Answered();
            if (answer.answered && answer.outFile)
                answer.inFileThere = share.Exists(in);
            answer.answered = share.Answered();
            // The answer is there when the other side has taken the in-file away and the out-file
            // is another than before; its ends tell whether it is whole.
            if (answer.answered && answer.outFile && !answer.inFileThere && answer.outFile != before) {
                if (const auto ends = share.ReadEnds(out, AdisFileEnds::kHeadBytes, AdisFileEnds::kTailBytes)) {
                    answer.outFile = ends->state;
                    answer.shape = AdisFileEnds::ShapeOf(ends->head, ends->tail, ends->state.size);
                } else {
                    answer.answered = share.NotFound();
                }
            }
            answer.error = share.LastError();
            return answer;
        },
        [this, inTime](const ShareAnswer &answer) { OnAnswerLook(answer, inTime); });
}

void CIsoRemoteDlg::OnAnswerLook(const ShareAnswer &answer, bool inTime)
{
    if (!answer.answered) {
        shareSilence_ = answer.error;
        return;
    }
    shareSilence_.clear();
    const bool candidate = answer.outFile && answer.shape && !answer.inFileThere && answer.outFile != outFileBefore_;
    if (!inTime) {
        // Past the limit only the answer seen in time may still be taken, once it stays the same.
        if (!candidate || answer.outFile != answerSeen_ || answer.shape != AdisFileEnds::Shape::Other) {
            if (candidate)
                answerIncomplete_ = true;
            answerSeen_.reset();
            return;
        }
        if (answerSteady_.hasExpired(AnswerSettleMs))
            CopyFilesFromShare(*answerSeen_);
        return;
    }
    if (!candidate) {
        answerSeen_.reset();
        return;
    }
    switch (*answer.shape) {
    case AdisFileEnds::Shape::Empty:
        // An out-file that is opened first and written later is no answer yet.
        answerSeen_.reset();
        return;
    case AdisFileEnds::Shape::AdisCut:
        answerIncomplete_ = true;
        answerSeen_.reset();
        return;
    case AdisFileEnds::Shape::AdisWhole:
        CopyFilesFromShare(*answer.outFile);
        return;
    case AdisFileEnds::Shape::Other:
        // Nothing in the bytes tells: whole once it stays the same for a while.
        if (answer.outFile != answerSeen_) {
            answerSeen_ = answer.outFile;
            answerSteady_.start();
            return;
        }
        if (answerSteady_.hasExpired(AnswerSettleMs))
            CopyFilesFromShare(*answerSeen_);
        return;
    }
}

void CIsoRemoteDlg::CopyFilesFromShare(const ShareFileState &whole)
{
    timer2_.stop();
    step_ = Step::CopyBack;
    progress_->setValue(100);
    SetStatus(QString::fromLatin1(TextCopying));
    silenceFrom_ = ShareClient::SteadyNowMs();
    CallShare(
        [ex = exchange_, c = cmdLine_, whole, ended = ended_](ShareClient &share) {
            const RemoteConnectionSettings &s = ex->settings;
            ShareAnswer answer;
            // Cancel stops either copy at its next part, and what it wrote goes.
            const auto cancelled = [&] { return ended->load(); };
            // A missing log file is no failure.
            share.CopyFrom(s.logFile, c.logFile, {}, cancelled);
            bool same = true;
            answer.ok = share.CopyFrom(
                s.outFile, c.outFile,
                [&] {
                    const std::optional<ShareFileState> now = share.State(s.outFile);
                    same = now == whole;
                    // Cancelled meanwhile: no answer appears after all.
                    return same && !*ended;
                },
                cancelled);
            answer.changed = !same;
            answer.error = share.LastError();
            if (answer.ok) {
                // The exchange is over: the in-file was taken, the answer is here.
                ex->inFilePut = false;
                ex->RemoveMarker(share);
            }
            return answer;
        },
        [this](const ShareAnswer &answer) {
            if (answer.ok) {
                released_ = true;
                Close(QDialog::Accepted);
            } else if (answer.changed && !waiting_.hasExpired(qint64(settings_.answerTimeoutSeconds) * 1000)) {
                // Still being written after all: wait until it is whole.
                answerSeen_.reset();
                step_ = Step::Wait;
                SetStatus(QString::fromLatin1(TextWaiting));
                timer2_.start();
            } else if (answer.changed) {
                GiveUpWithoutAnswer(true);
            } else {
                Fail(QString::fromLatin1(TextOutFileError),
                     QStringLiteral("%1 to %2: %3").arg(settings_.RemoteOutFile(), cmdLine_.outFile, answer.error));
            }
        });
}

void CIsoRemoteDlg::StartRelease()
{
    if (!exchange_ || shareSilent_ || releasing_ || released_)
        return;
    releasing_ = true;
    released_ = true;
    silenceFrom_ = ShareClient::SteadyNowMs();
    watch_.start();
    // After any call still under way (a copy that stops at its next part).
    share_->Run<bool>(
        this,
        [ex = exchange_](ShareClient &share) {
            ex->Release(share);
            return true;
        },
        [this](bool) {
            releasing_ = false;
            if (closing_)
                FinishClose();
        });
}

void CIsoRemoteDlg::Close(int result)
{
    if (closing_)
        return;
    closing_ = true;
    closeResult_ = result;
    setResult(result);
    timer1_.stop();
    timer2_.stop();
    // Nothing open of the runner keeps it once it has ended: the About box and a menu go with it.
    if (about_)
        about_->close();
    if (QWidget *popup = QApplication::activePopupWidget())
        popup->close();
    hide();
    if (releasing_ && !shareSilent_)
        return;  // ends when its files are off the share, or the share stays silent too long
    FinishClose();
}

void CIsoRemoteDlg::FinishClose()
{
    watch_.stop();
    DisconnectShare();
    QDialog::done(closeResult_);
}

void CIsoRemoteDlg::accept()
{
    // OK, once the runner has stopped with an error (the end of an exchange closes by itself).
    if (ok_->isHidden() || !ok_->isEnabled())
        return;
    Close(QDialog::Accepted);
}

void CIsoRemoteDlg::reject()
{
    const bool cancelable = !cancel_->isHidden();
    const bool closable = !ok_->isHidden() && ok_->isEnabled();
    if (!cancelable && !closable)
        return;
    // A question still under way is given up (a copy stops at its next part); the runner's own
    // files leave the share.
    *ended_ = true;
    AbandonShareCall();
    StartRelease();
    Close(QDialog::Rejected);
}

void CIsoRemoteDlg::ShowAbout()
{
    if (about_)
        return;
    // Modal without a loop of its own: the runner still ends when its exchange does.
    auto *about = new CAboutDlg(versionInfo_, this);
    about->setAttribute(Qt::WA_DeleteOnClose);
    about_ = about;
    about->open();
}

void CIsoRemoteDlg::contextMenuEvent(QContextMenuEvent *event)
{
    // Where the window system offers no system menu to extend, the About entry lives here.
    QMenu menu(this);
    menu.addAction(QString::fromLatin1(TextAbout), this, &CIsoRemoteDlg::ShowAbout);
    menu.exec(event->globalPos());
}
