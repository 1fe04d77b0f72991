/*
 * Holds the cross-process file lock on the program folder's working files, counted per process so
 * that nested WorkingFilesLock objects share one Platform::LockFile. The first holder polls
 * TryLock every 20 ms until the lock is taken, fails outright or the deadline passes; the deadline
 * is the earlier of waitLimit and any WaitsEndBy bound. While waiting, it reports once to stderr,
 * the program log, the status text and the wait observer. The last holder's destructor closes the
 * file, and Lost checks that the file is still at its path.
 */
#include "common/WorkingFilesLock.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QTextStream>
#include <QThread>
#include <memory>

#include "common/OrvexError.h"
#include "common/UiServices.h"
#include "common/modCommon.h"
#include "common/modUtils.h"
#include "platform/FileLock.h"

namespace {

std::chrono::milliseconds waitLimit = std::chrono::minutes(15);
// Forever unless a WaitsEndBy scope narrows it; each scope restores the value it replaced, so
// scopes nest.
QDeadlineTimer waitsEndBy(QDeadlineTimer::Forever);
std::function<void(const QString &)> waitObserver;
QString currentWait;

// The wait under way, for the observer (a relay that tells its waiting starts why they wait).
void SetCurrentWait(const QString &text)
{
    // Unchanged text is not passed on, so the observer hears each begin and each end once.
    if (currentWait == text)
        return;
    currentWait = text;
    if (waitObserver)
        waitObserver(currentWait);
}

// The process's hold on the lock, shared by nested holders (one thread: the conversions and the
// window's functions all run on the main thread).
struct ProcessHold {
    int holders = 0;
    std::unique_ptr<Platform::LockFile> file;
};

ProcessHold &Hold()
{
    static ProcessHold hold;
    return hold;
}

void Say(const QString &text)
{
    QTextStream(stderr) << modCommon::GetAppName() << ": " << modUtils::OneLine(text) << Qt::endl;
    modUtils::WriteProgramLog(text);
}

}  // namespace

QString WorkingFilesLock::Path() { return modCommon::GetAppFolder() + QStringLiteral("OrvexLink.lock"); }

std::chrono::milliseconds WorkingFilesLock::WaitLimit() { return waitLimit; }

void WorkingFilesLock::SetWaitLimit(std::chrono::milliseconds limit) { waitLimit = limit; }

WorkingFilesLock::WaitsEndBy::WaitsEndBy(const QDeadlineTimer &end) : was_(waitsEndBy) { waitsEndBy = end; }

WorkingFilesLock::WaitsEndBy::~WaitsEndBy() { waitsEndBy = was_; }

void WorkingFilesLock::SetWaitObserver(std::function<void(const QString &)> observer)
{
    waitObserver = std::move(observer);
}

const QString &WorkingFilesLock::CurrentWait() { return currentWait; }

WorkingFilesLock::WorkingFilesLock()
{
    ProcessHold &hold = Hold();
    // A nested holder only counts: it never touches the file, so it neither waits nor fails.
    if (hold.holders > 0) {
        ++hold.holders;
        held_ = true;
        return;
    }
    const QString path = Path();
    auto file = std::make_unique<Platform::LockFile>(path, Platform::LockFile::Kind::SharedFolder);
    const QString shown = QDir::toNativeSeparators(path);
    // The earlier deadline wins: with a 15-minute limit and a WaitsEndBy two minutes away, the
    // wait ends in two minutes.
    const QDeadlineTimer deadline = std::min(QDeadlineTimer(waitLimit), waitsEndBy);
    QString holder;
    // Clears the current wait on every return from the constructor, but only if a wait was
    // announced.
    struct WaitEnds {
        bool said = false;
        ~WaitEnds()
        {
            if (said)
                SetCurrentWait(QString());
        }
    } wait;
    for (bool &said = wait.said;;) {
        QString why;
        switch (file->TryLock(&why)) {
        case Platform::LockFile::Attempt::Taken:
            // Only a taking that followed an announced wait is logged and clears the status text.
            if (said) {
                modUtils::WriteProgramLog(QStringLiteral("The program folder's lock %1 is taken.").arg(shown));
                Ui().SetStatusText(QString());
            }
            hold.file = std::move(file);
            hold.holders = 1;
            held_ = true;
            return;
        case Platform::LockFile::Attempt::Failed:
            problem_ = QStringLiteral("The working files of the program folder cannot be locked: the lock file %1 "
                                      "cannot be made or opened (%2).")
                           .arg(shown, why);
            // A lock file that cannot be made or opened ends at once, without waiting; held_ stays
            // false.
            return;
        case Platform::LockFile::Attempt::Busy:
            break;
        }
        // The holder's process and user names are whatever their owners chose.
        const QString now = modUtils::Printable(file->Holder());
        // Keeps the last non-empty holder seen, so a momentarily empty read does not drop the name
        // from the messages.
        if (!now.isEmpty())
            holder = now;
        const QString who = holder.isEmpty() ? QStringLiteral("another process") : holder;
        const qint64 seconds = std::chrono::duration_cast<std::chrono::seconds>(waitLimit).count();
        // Announced only once; if the deadline had already passed at the first try, only the
        // problem is set.
        if (!said && !deadline.hasExpired()) {
            said = true;
            const QString inUse =
                QStringLiteral("The working files of the program folder are in use: its lock %1 is held by %2.")
                    .arg(shown, who);
            // Rounds milliseconds up to whole seconds: 1500 ms shows as 2.
            const qint64 left = (deadline.remainingTime() + 999) / 1000;
            const QString text = inUse + QStringLiteral(" Waiting up to %1 seconds for it.").arg(left);
            Say(text);
            Ui().SetStatusText(text);
            SetCurrentWait(inUse);
        }
        if (deadline.hasExpired()) {
            problem_ = QStringLiteral("The working files of the program folder stayed in use: its lock %1 was still "
                                      "held by %2 after %3 seconds. Nothing was done.")
                           .arg(shown, who)
                           .arg(seconds);
            Ui().SetStatusText(QString());
            return;
        }
        // The window keeps painting and the instance keeps taking requests while it waits.
        if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
}

WorkingFilesLock::~WorkingFilesLock()
{
    if (!held_)
        return;
    ProcessHold &hold = Hold();
    // Only the last holder closes the file, which lets the lock go.
    if (--hold.holders == 0)
        hold.file.reset();
}

QString WorkingFilesLock::Lost() const
{
    const ProcessHold &hold = Hold();
    if (!held_ || !hold.file || hold.file->StillAtPath())
        return QString();
    return QStringLiteral("The lock file %1 of the program folder's working files was removed or replaced while "
                          "they were in use: another conversion may have used them meanwhile.")
        .arg(QDir::toNativeSeparators(hold.file->path()));
}

void WorkingFilesLock::Require() const
{
    if (!held_)
        throw OrvexError(ErrorNumber::PermissionDenied, problem_);
}
