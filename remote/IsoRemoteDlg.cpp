#include "IsoRemoteDlg.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <cstdio>

#include "AboutDlg.h"
#include "DialogUnits.h"

const char *const CIsoRemoteDlg::TextAbout = "&About...";
const char *const CIsoRemoteDlg::TextInvalidCommandLine = "Invalid command line parameters!";
const char *const CIsoRemoteDlg::TextConnecting = "Connecting to";
const char *const CIsoRemoteDlg::TextWaiting = "Waiting for outfile to be created...";
const char *const CIsoRemoteDlg::TextCopying = "Copying files...";
const char *const CIsoRemoteDlg::TextConnectionError = "Connection error!";
const char *const CIsoRemoteDlg::TextInFileError = "Error copying infile!";
const char *const CIsoRemoteDlg::TextOutFileError = "Error copying outfile!";

namespace {

constexpr int kPollIntervalMs = 50;
constexpr int kProgressStep = 5;
// How long the waiting step bears a share that does not answer (a lost connection, a server gone)
// before it gives up: long enough for a short break in the network, but a runner without a window
// must not wait for ever on a share that is gone.
constexpr qint64 kShareSilenceLimitMs = 30000;

}  // namespace

CIsoRemoteDlg::CIsoRemoteDlg(const QString &commandLine, std::unique_ptr<ShareClient> share,
                             const QString &programFolder, bool headless, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      share_(std::move(share)),
      programFolder_(programFolder),
      headless_(headless)
{
    Layout();
    versionInfo_.Load(QCoreApplication::applicationFilePath());
    step_ = Step::Connect;
    cmdLine_ = ParseRemoteCommandLine(commandLine);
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

CIsoRemoteDlg::~CIsoRemoteDlg() { DisconnectShare(); }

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
int CIsoRemoteDlg::Progress() const { return progress_->value(); }

void CIsoRemoteDlg::SetStatus(const QString &text)
{
    status_->setText(text);
    // The steps that follow block the window; the text must be on screen before they start.
    status_->repaint();
}

void CIsoRemoteDlg::WaitForClick()
{
    if (!headless_)
        return;
    // Nobody can click: the status goes to standard error and the runner ends as OK would.
    std::fprintf(stderr, "%s\n", qPrintable(status_->text()));
    std::fflush(stderr);
    QTimer::singleShot(0, this, [this] {
        DisconnectShare();
        done(QDialog::Rejected);
    });
}

void CIsoRemoteDlg::Fail(const QString &text)
{
    timer2_.stop();
    cancel_->hide();
    ok_->setEnabled(true);
    ok_->show();
    progress_->setValue(0);
    SetStatus(text);
    WaitForClick();
}

void CIsoRemoteDlg::FailOnShare(const QString &text)
{
    if (headless_)
        std::fprintf(stderr, "%s\n", qPrintable(share_->LastError()));
    Fail(text);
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

    switch (step_) {
    case Step::Connect:
        SetStatus(QString::fromLatin1(TextConnecting) + QLatin1Char(' ') + settings_.remoteName);
        if (ConnectShare())
            step_ = Step::CopyInFile;
        break;
    case Step::CopyInFile:
        SetStatus(QString::fromLatin1(TextWaiting));
        CopyInFileToShare();
        step_ = Step::Wait;  // after a failure the timer has stopped already
        break;
    case Step::Wait: {
        // The answer is there when the other side has taken the in-file away and left an
        // out-file written since this run's in-file; an older out-file is an earlier answer.
        const std::optional<QDateTime> outWritten = share_->Modified(settings_.outFile);
        const bool inThere = outWritten && share_->Exists(settings_.inFile);
        if (!share_->Answered()) {
            // The other side may take as long as it likes, the share itself may not: a file that
            // is not there is an answer, a share that cannot be asked is none.
            if (!shareSilent_.isValid())
                shareSilent_.start();
            else if (shareSilent_.hasExpired(kShareSilenceLimitMs))
                FailOnShare(QString::fromLatin1(TextConnectionError));
            break;
        }
        shareSilent_.invalidate();
        if (!outWritten || inThere)
            break;
        if (inFileWritten_.isValid() && *outWritten < inFileWritten_)
            break;
        timer2_.stop();
        progress_->setValue(100);
        SetStatus(QString::fromLatin1(TextCopying));
        CopyFilesFromShare();
        break;
    }
    }
}

bool CIsoRemoteDlg::ConnectShare()
{
    cancel_->setEnabled(false);
    DisconnectShare();
    if (!share_->Connect(settings_.remoteName, settings_.userName, settings_.password)) {
        FailOnShare(QString::fromLatin1(TextConnectionError));
        return false;
    }
    cancel_->setEnabled(true);
    return true;
}

void CIsoRemoteDlg::DisconnectShare()
{
    if (share_)
        share_->Disconnect();
}

bool CIsoRemoteDlg::CopyInFileToShare()
{
    ok_->setEnabled(false);
    inFileWritten_ = QDateTime();
    if (!share_->CopyTo(cmdLine_.inFile, settings_.inFile, &inFileWritten_)) {
        FailOnShare(QString::fromLatin1(TextInFileError));
        return false;
    }
    return true;
}

bool CIsoRemoteDlg::CopyFilesFromShare()
{
    // A missing log file is no failure.
    share_->CopyFrom(settings_.logFile, cmdLine_.logFile);
    if (!share_->CopyFrom(settings_.outFile, cmdLine_.outFile)) {
        FailOnShare(QString::fromLatin1(TextOutFileError));
        return false;
    }
    accept();
    return true;
}

void CIsoRemoteDlg::accept()
{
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
