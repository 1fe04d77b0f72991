#include "app/clsAppWrapper.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QLocalSocket>
#include <QTextStream>
#include <QThread>
#include <QtEndian>

#include "app/frmMain.h"
#include "app/modAppWrapper.h"
#include "common/WorkingFilesLock.h"
#include "common/modCommon.h"
#include "common/modUtils.h"
#include "platform/InstanceChannel.h"

namespace {

// How long a second instance looks for a first one that answers, or for the instance lock,
// before it works on its own: a first instance answers from every wait of a running conversion
// and listens again within a second when its server failed, so this is only a safety net.
constexpr int kRelayWaitMs = 30000;
// How often a first instance looks whether it still listens.
constexpr int kListenCheckMs = 1000;
// A frame holds a few texts of path length; anything larger is not our peer's.
constexpr quint32 kMaxFrameBytes = 256 * 1024;
constexpr quint32 kMaxFrameTexts = 8;

std::chrono::milliseconds clientTimeLimit{30000};

const char kAskName[] = "WM_ASK_HWND_MSG_STR ";
const char kSetName[] = "WM_SET_HWND_MSG_STR ";
const char kReadyName[] = "WM_CMDLINE_READY_MSG_STR ";

void WriteFrame(QLocalSocket &socket, const QStringList &frame)
{
    socket.write(clsAppWrapper::Frame(frame));
    socket.flush();
}

enum class FrameRead { Complete, Incomplete, Bad };

// One whole frame from the socket when it has arrived; Bad for one that is too large or not made
// as our frames are.
FrameRead TryReadFrame(QLocalSocket &socket, QStringList &frame)
{
    char size[4];
    if (socket.peek(size, sizeof size) < qint64(sizeof size))
        return FrameRead::Incomplete;
    const quint32 payloadSize = qFromBigEndian<quint32>(size);
    if (payloadSize > kMaxFrameBytes)
        return FrameRead::Bad;
    if (socket.bytesAvailable() < qint64(sizeof size) + payloadSize)
        return FrameRead::Incomplete;
    socket.skip(sizeof size);
    const QByteArray payload = socket.read(payloadSize);
    QDataStream in(payload);
    in.setVersion(QDataStream::Qt_6_0);
    quint32 count = 0;
    in >> count;
    if (count > kMaxFrameTexts)
        return FrameRead::Bad;
    frame.clear();
    for (quint32 i = 0; i < count; ++i) {
        QString text;
        in >> text;
        frame << text;
    }
    return in.status() == QDataStream::Ok && in.atEnd() ? FrameRead::Complete : FrameRead::Bad;
}

// Blocking read for the second instance (no event loop runs there); false when the connection
// ended, the deadline passed or the frame was not one of ours.
bool ReadFrame(QLocalSocket &socket, QStringList &frame, const QDeadlineTimer &deadline)
{
    for (;;) {
        switch (TryReadFrame(socket, frame)) {
        case FrameRead::Complete:
            return true;
        case FrameRead::Bad:
            return false;
        case FrameRead::Incomplete:
            break;
        }
        if (socket.state() != QLocalSocket::ConnectedState || deadline.hasExpired())
            return false;
        const int waitMs = deadline.isForever() ? -1 : int(qBound(qint64(1), deadline.remainingTime(), qint64(60000)));
        if (!socket.waitForReadyRead(waitMs) && socket.state() != QLocalSocket::ConnectedState)
            return TryReadFrame(socket, frame) == FrameRead::Complete;
    }
}

void SayOnStandardError(const QString &text)
{
    QTextStream(stderr) << "OrvexLink: " << modUtils::OneLine(text) << '\n';
}

// The paths a second start was given mean what they mean in its own current folder, whatever the
// first instance's is. A database is a name on the herd system's server, unless it names a path
// or something that is there in this folder.
void MakeAbsolute(modNational::CommandLineOptions &values)
{
    // A start in a folder that was removed has none to resolve against: its relative paths go as
    // they are, and the conversion refuses them.
    if (modUtils::CurrentFolder().isEmpty())
        return;
    const QDir here = QDir::current();
    auto absolute = [&here](QString &path) {
        if (!path.isEmpty() && QDir::isRelativePath(path))
            path = here.absoluteFilePath(path);
    };
    absolute(values.inFile);
    absolute(values.outFile);
    absolute(values.logFile);
    if (values.database.contains(QLatin1Char('/')) || QFileInfo::exists(here.absoluteFilePath(values.database)))
        absolute(values.database);
}

}  // namespace

struct clsAppWrapper::Client {
    QLocalSocket *socket = nullptr;
    QTimer *timeLimit = nullptr;  // runs while the start owes a frame
    bool greeted = false;
    bool asked = false;   // its request has come
    bool queued = false;  // its conversion waits or runs here
    bool held = false;    // it asked while this instance was ending: let go when the queue is done
    bool answered = false;
    bool toldWhyItWaits = false;
    modNational::CommandLineOptions values;
    QString folder;  // the start's current folder
    // Its conversion's waits for the program folder's lock end by then: one wait limit from the
    // moment it was handed over, however long it waits for its turn here.
    QDeadlineTimer lockWaitsEndBy;
};

clsAppWrapper::clsAppWrapper()
{
    connect(&server_, &QLocalServer::newConnection, this, &clsAppWrapper::OnNewConnection);
    listenCheck_.setInterval(kListenCheckMs);
    connect(&listenCheck_, &QTimer::timeout, this, &clsAppWrapper::CheckListening);
    WorkingFilesLock::SetWaitObserver([this](const QString &inUse) {
        if (!inUse.isEmpty())
            TellWhyTheyWait();
    });
}

clsAppWrapper::~clsAppWrapper() { WorkingFilesLock::SetWaitObserver(nullptr); }

QByteArray clsAppWrapper::Frame(const QStringList &texts)
{
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << quint32(texts.size());
    for (const QString &text : texts)
        out << text;
    char size[4];
    qToBigEndian(quint32(payload.size()), size);
    return QByteArray(size, sizeof size) + payload;
}

void clsAppWrapper::SetClientTimeLimit(std::chrono::milliseconds limit) { clientTimeLimit = limit; }

QString clsAppWrapper::ServerName()
{
    const QString folder = QDir(modCommon::GetAppFolder()).canonicalPath();
    const QByteArray key =
        (modUtils::AppTitle() + QLatin1Char('\n') + Platform::UserKey() + QLatin1Char('\n') + folder).toUtf8();
    return QStringLiteral("orvex-link-")
           + QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(24));
}

QString clsAppWrapper::MessageName(const char *prefix) { return QLatin1String(prefix) + modUtils::AppTitle(); }

namespace {

QString LockFileIn(const QString &folder)
{
    return folder + QStringLiteral("/") + clsAppWrapper::ServerName() + QStringLiteral(".lock");
}

}  // namespace

QString clsAppWrapper::LockFilePath()
{
    const QString folder = Platform::InstanceFolder(ServerName(), nullptr);
    return folder.isEmpty() ? QString() : LockFileIn(folder);
}

QString clsAppWrapper::ListenName()
{
    const QString folder = Platform::InstanceFolder(ServerName(), nullptr);
    return folder.isEmpty() ? QString() : Platform::LocalServerAddress(folder, ServerName());
}

bool clsAppWrapper::Initialize(frmMain &appForm)
{
    appForm_ = &appForm;
    QString refused;
    const QString folder = Platform::InstanceFolder(ServerName(), &refused);
    if (folder.isEmpty()) {
        // Another account could have planted a lock or a socket there.
        WorkAlone(QStringLiteral("The folder %1 for handing starts over is not this user's own (a folder, not a "
                                 "link, of user %2 with mode 0700), so no running instance can be reached")
                      .arg(refused, Platform::UserKey()));
        return true;
    }
    listenName_ = Platform::LocalServerAddress(folder, ServerName());
    // The system lets go of the lock when its process ends, however it ends: no lock is stale.
    instanceLock_ = std::make_unique<Platform::LockFile>(LockFileIn(folder));
    QString problem;
    switch (instanceLock_->TryLock(&problem)) {
    case Platform::LockFile::Attempt::Taken:
        BecomeFirst();
        return true;
    case Platform::LockFile::Attempt::Failed:
        WorkAlone(QStringLiteral("The instance lock %1 cannot be made: %2").arg(instanceLock_->path(), problem));
        return true;
    case Platform::LockFile::Attempt::Busy:
        break;
    }
    isSecondInstance_ = true;
    return false;
}

void clsAppWrapper::BecomeFirst()
{
    isSecondInstance_ = false;
    QString problem;
    if (!Listen(&problem))
        WorkAlone(QStringLiteral("No instance server can listen at %1: %2").arg(listenName_, problem));
}

void clsAppWrapper::WorkAlone(const QString &reason)
{
    // A conversion needs no hand-over to be right, and this start has done nothing wrong: it
    // converts on its own, under the program folder's lock like every conversion, and the
    // program log says why. A lock it holds goes, so that the next start tries for itself
    // instead of waiting for a server that will not come.
    modUtils::WriteProgramLog(reason + QStringLiteral("; this start works on its own."));
    isSecondInstance_ = false;
    listenCheck_.stop();
    if (instanceLock_)
        instanceLock_->Unlock(true);
    instanceLock_.reset();
}

bool clsAppWrapper::Listen(QString *problem)
{
    // The socket replaces, in one step, whatever an instance that ended left at the name: the
    // lock proves nobody owns it.
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    const qintptr socket = Platform::ListeningSocket(listenName_, problem);
    if (socket < 0 && socket != Platform::kListenByName)
        return false;
    if (!(socket == Platform::kListenByName ? server_.listen(listenName_) : server_.listen(socket))) {
        if (problem)
            *problem = QStringLiteral("the local server did not take its socket");
        return false;
    }
    socketIdentity_ = Platform::SocketFileIdentity(listenName_);
    listenCheck_.start();
    return true;
}

void clsAppWrapper::StopListening()
{
    server_.close();
    // The socket file goes only while it is the one this instance made.
    Platform::RemoveOwnSocketFile(listenName_, socketIdentity_);
    socketIdentity_.clear();
}

void clsAppWrapper::CheckListening()
{
    // A cleaner of the temporary folder may remove the lock file: another start would then take
    // a lock of its own and listen beside this instance. The lock is taken again on a new file;
    // where another instance took it first, that one takes the starts over and this one stops
    // listening (and tries again at the next look, for when that one has ended).
    if (!instanceLock_->StillAtPath()) {
        auto renewed = std::make_unique<Platform::LockFile>(instanceLock_->path());
        if (renewed->TryLock() != Platform::LockFile::Attempt::Taken) {
            if (server_.isListening()) {
                StopListening();
                modUtils::WriteProgramLog(QStringLiteral("The instance lock %1 was removed and another instance "
                                                         "holds it now: this one takes no more starts over.")
                                              .arg(instanceLock_->path()));
            }
            return;
        }
        instanceLock_ = std::move(renewed);
    }
    // A server closes itself when it cannot accept a connection (no file descriptor left), and a
    // cleaner may remove its socket file: nobody could reach this instance any more while it
    // holds the lock. It listens again; when that fails too, the next look tries once more.
    if (server_.isListening() && Platform::SocketFileIdentity(listenName_) == socketIdentity_)
        return;
    StopListening();
    Listen(nullptr);
}

int clsAppWrapper::RelayCommandLine(const StartOptions &start)
{
    bool optionsRead = false;
    bool convert = false;
    modNational::CommandLineOptions values;
    QDeadlineTimer deadline(kRelayWaitMs);
    for (;;) {
        QLocalSocket socket;
        socket.connectToServer(listenName_);
        if (socket.waitForConnected(int(qBound(qint64(1), deadline.remainingTime(), qint64(1000))))) {
            if (!Platform::PeerIsSameUser(socket.socketDescriptor())) {
                WorkAlone(QStringLiteral("The server at %1 is not run by this user").arg(listenName_));
                return kBecameFirst;
            }
            WriteFrame(socket, {MessageName(kAskName), QString::number(QCoreApplication::applicationPid())});
            QStringList answer;
            if (ReadFrame(socket, answer, deadline) && answer.value(0) == MessageName(kSetName)) {
                // The options are stored only now that a first instance has answered.
                if (!optionsRead) {
                    convert = modAppWrapper::ConversionOptions(start, values);
                    MakeAbsolute(values);
                    optionsRead = true;
                }
                QStringList request{MessageName(kReadyName)};
                if (convert)
                    request << QStringLiteral("convert") << values.inFile << values.outFile << values.logFile
                            << values.database << modUtils::CurrentFolder();
                else
                    request << QStringLiteral("activate");
                WriteFrame(socket, request);
                // The first instance answers when the conversion has ended, however long it and
                // those before it take.
                bool started = false;
                QStringList result;
                while (ReadFrame(socket, result, QDeadlineTimer(QDeadlineTimer::Forever))
                       && result.value(0) == MessageName(kReadyName)) {
                    if (result.value(1) == QLatin1String("started")) {
                        started = true;
                        continue;
                    }
                    if (result.value(1) == QLatin1String("waiting")) {
                        SayOnStandardError(result.value(2));
                        continue;
                    }
                    if (result.value(1) == QLatin1String("0"))
                        return 0;
                    const QString reason = result.value(2);
                    SayOnStandardError(
                        reason.isEmpty() ? QStringLiteral("No answer was written to %1.").arg(values.outFile) : reason);
                    return 1;
                }
                if (started) {
                    SayOnStandardError(QStringLiteral("The running instance ended before the conversion of %1 was "
                                                      "complete; the answer %2 may be missing or incomplete.")
                                           .arg(values.inFile, values.outFile));
                    return 1;
                }
                // The first instance ended before it began this start's conversion: the search for
                // the next one, or for the lock, begins anew.
                deadline = QDeadlineTimer(kRelayWaitMs);
            }
        }
        // Nobody answered: the first instance is ending, or it does not listen just now. Once it
        // has ended this start takes the lock and becomes the first instance itself.
        QString problem;
        switch (instanceLock_->TryLock(&problem)) {
        case Platform::LockFile::Attempt::Taken:
            BecomeFirst();
            return kBecameFirst;
        case Platform::LockFile::Attempt::Failed:
            WorkAlone(QStringLiteral("The instance lock %1 cannot be made: %2").arg(instanceLock_->path(), problem));
            return kBecameFirst;
        case Platform::LockFile::Attempt::Busy:
            break;
        }
        if (deadline.hasExpired()) {
            // Whatever holds the lock takes no starts over: this one converts on its own, as soon
            // as the program folder's working files are free.
            const QString holder = modUtils::Printable(instanceLock_->Holder());
            WorkAlone(QStringLiteral("No running instance answered at %1 within %2 seconds, although its lock %3 is "
                                     "held by %4")
                          .arg(listenName_)
                          .arg(kRelayWaitMs / 1000)
                          .arg(instanceLock_->path(), holder.isEmpty() ? QStringLiteral("another process") : holder));
            return kBecameFirst;
        }
        QThread::msleep(100);
    }
}

void clsAppWrapper::OnNewConnection()
{
    while (QLocalSocket *socket = server_.nextPendingConnection()) {
        // Only a start of this user may hand a command line over.
        if (!Platform::PeerIsSameUser(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto client = std::make_shared<Client>();
        client->socket = socket;
        client->timeLimit = new QTimer(socket);
        client->timeLimit->setSingleShot(true);
        client->timeLimit->setInterval(clientTimeLimit);
        clients_.push_back(client);
        // Each handler holds the client while it runs: a write inside it may find the start gone,
        // and then OnClientGone runs and removes the client before the write returns.
        const std::weak_ptr<Client> weak = client;
        auto on = [this, weak](void (clsAppWrapper::*handler)(const std::shared_ptr<Client> &)) {
            return [this, weak, handler] {
                if (const std::shared_ptr<Client> held = weak.lock())
                    (this->*handler)(held);
            };
        };
        connect(client->timeLimit, &QTimer::timeout, this, on(&clsAppWrapper::DropClient));
        connect(socket, &QLocalSocket::readyRead, this, on(&clsAppWrapper::OnClientData));
        connect(socket, &QLocalSocket::disconnected, this, on(&clsAppWrapper::OnClientGone));
        client->timeLimit->start();
        if (socket->bytesAvailable() > 0)
            OnClientData(client);
    }
}

bool clsAppWrapper::Send(const std::shared_ptr<Client> &client, const QStringList &frame)
{
    if (!client->socket)
        return false;
    // A start that has gone is noticed here: the write fails, the socket closes itself and
    // OnClientGone runs before this returns, so the socket and its timer are gone afterwards.
    WriteFrame(*client->socket, frame);
    return client->socket != nullptr;
}

void clsAppWrapper::OnClientData(const std::shared_ptr<Client> &client)
{
    for (;;) {
        if (!client->socket)
            return;
        QStringList frame;
        const FrameRead read = TryReadFrame(*client->socket, frame);
        if (read == FrameRead::Incomplete)
            return;
        const QString name = frame.value(0);
        if (read == FrameRead::Bad || client->asked) {
            // Not our peer's language, or more than one request: drop it.
            DropClient(client);
            return;
        }
        if (name == MessageName(kAskName) && !client->greeted) {
            client->greeted = true;
            if (!Send(client, {MessageName(kSetName), QString::number(QCoreApplication::applicationPid())}))
                return;
            client->timeLimit->start();
        } else if (name == MessageName(kReadyName) && client->greeted
                   && ((frame.value(1) == QLatin1String("convert") && (frame.size() == 6 || frame.size() == 7))
                       || (frame.value(1) == QLatin1String("activate") && frame.size() == 2))) {
            client->asked = true;
            const bool convert = frame.at(1) == QLatin1String("convert");
            if (convert && frame.at(2).trimmed().isEmpty()) {
                // Nothing to convert: said at once, never held in the queue.
                client->answered = true;
                if (!Send(client,
                          {MessageName(kReadyName), QStringLiteral("1"), QStringLiteral("No in-file was given.")}))
                    return;
                client->timeLimit->start();
                continue;
            }
            client->timeLimit->stop();
            if (draining_) {
                // This instance is ending: the start is let go when the queue is done and then
                // takes the lock itself.
                client->held = true;
            } else if (convert) {
                client->values = {frame.at(2), frame.at(3), frame.at(4), frame.at(5)};
                client->folder = frame.value(6);
                client->lockWaitsEndBy = QDeadlineTimer(WorkingFilesLock::WaitLimit());
                client->queued = true;
                queue_.push_back(client);
                // Handed over while a conversion here waits for another process's lock: this one
                // will wait for it too, and the start learns why now, not when its time is up.
                if (!WorkingFilesLock::CurrentWait().isEmpty())
                    TellWhyTheyWait();
                ScheduleQueue();
            } else {
                Activate();
                client->answered = true;
                if (!Send(client, {MessageName(kReadyName), QStringLiteral("0")}))
                    return;
                client->timeLimit->start();
            }
        } else {
            DropClient(client);
            return;
        }
    }
}

void clsAppWrapper::DropClient(const std::shared_ptr<Client> &client)
{
    if (!client->socket)
        return;
    client->socket->disconnect(this);
    client->socket->abort();
    OnClientGone(client);
}

void clsAppWrapper::OnClientGone(const std::shared_ptr<Client> &client)
{
    // A conversion that was handed over still runs: its answer file is what the start asked for.
    if (client->socket) {
        client->timeLimit->stop();
        client->socket->disconnect(this);
        client->socket->deleteLater();
        client->socket = nullptr;
        client->timeLimit = nullptr;
    }
    if (!client->queued || client->answered)
        RemoveClient(client);
    emit clientsChanged();
}

void clsAppWrapper::RemoveClient(const std::shared_ptr<Client> &client) { clients_.remove(client); }

void clsAppWrapper::ScheduleQueue()
{
    if (queueScheduled_ || queue_.empty())
        return;
    queueScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        queueScheduled_ = false;
        RunQueue();
    });
}

// A function of the window holds the conversions only while it uses the working files: a box
// that waits for the farmer after it (its outcome) holds none.
bool clsAppWrapper::CanRunRelayed() const
{
    return ready_ && !converting_ && !(appForm_ && appForm_->UsesWorkingFiles());
}

void clsAppWrapper::RunQueue()
{
    while (CanRunRelayed() && !queue_.empty()) {
        std::shared_ptr<Client> client = queue_.front();
        queue_.pop_front();
        // From here on the start knows its conversion was begun: should this instance end before
        // the answer, it must not take the conversion up again. A start that has gone meanwhile
        // still gets its conversion: its answer file is what it asked for.
        Send(client, {MessageName(kReadyName), QStringLiteral("started")});
        running_ = client;
        QString reason;
        const int code = [&] {
            const WorkingFilesLock::WaitsEndBy bounded(client->lockWaitsEndBy);
            return RunRelayed(client->values, client->folder, reason);
        }();
        running_.reset();
        client->answered = true;
        QStringList answer{MessageName(kReadyName), QString::number(code)};
        if (code != 0)
            answer << reason;
        if (Send(client, answer))
            client->timeLimit->start();
        else
            RemoveClient(client);
        emit clientsChanged();
    }
}

int clsAppWrapper::RunRelayed(const modNational::CommandLineOptions &values, const QString &folder, QString &reason)
{
    // The conversion runs in the start's current folder, as the start itself would have run it:
    // a relative path that only the in-file names (its "O" line) means a file there, not in this
    // instance's folder. Where there is none (the start's folder was removed, before it started
    // or since), a relative path has no folder and is refused.
    const modUtils::CurrentFolderScope inStartsFolder(folder);
    // Boxes shown while the conversion runs close themselves; afterwards those of the window wait
    // for the user again.
    struct CommandLineScope {
        const bool was = modCommon::CommandLineMode;
        CommandLineScope() { modCommon::CommandLineMode = true; }
        ~CommandLineScope() { modCommon::CommandLineMode = was; }
    } commandLine;
    bool ok = false;
    auto conversion = [&ok, &values, &reason] { ok = modNational::RunCommandLineConversion(values, &reason); };
    RunOwnConversion([&] {
        if (appForm_)
            appForm_->RunBusy(conversion);
        else
            conversion();
        return ok;
    });
    return ok ? 0 : 1;
}

bool clsAppWrapper::RunOwnConversion(const std::function<bool()> &conversion)
{
    struct Converting {
        clsAppWrapper &wrapper;
        explicit Converting(clsAppWrapper &w) : wrapper(w) { wrapper.converting_ = true; }
        ~Converting()
        {
            wrapper.converting_ = false;
            wrapper.ScheduleQueue();
        }
    } converting(*this);
    return conversion();
}

void clsAppWrapper::TellWhyTheyWait()
{
    const QString inUse = WorkingFilesLock::CurrentWait();
    std::vector<std::shared_ptr<Client>> waiting(queue_.begin(), queue_.end());
    if (running_)
        waiting.push_back(running_);
    for (const auto &client : waiting) {
        if (client->toldWhyItWaits || client->answered)
            continue;
        client->toldWhyItWaits = true;
        const qint64 left = std::max<qint64>(0, (client->lockWaitsEndBy.remainingTime() + 999) / 1000);
        Send(client, {MessageName(kReadyName), QStringLiteral("waiting"),
                      inUse
                          + QStringLiteral(" The conversion of %1 handed over to the running instance waits for "
                                           "them up to %2 seconds more.")
                                .arg(client->values.inFile)
                                .arg(left)});
    }
}

void clsAppWrapper::SetReady()
{
    ready_ = true;
    ScheduleQueue();
}

void clsAppWrapper::Activate()
{
    if (!appForm_ || !appForm_->isVisible())
        return;
    if (appForm_->isMinimized())
        appForm_->setWindowState(appForm_->windowState() & ~Qt::WindowMinimized);
    appForm_->raise();
    appForm_->activateWindow();
}

void clsAppWrapper::StopAndDrain()
{
    if (isSecondInstance_ || !instanceLock_)
        return;
    // Serve every conversion that has reached this instance. The server keeps listening
    // meanwhile, so a start that comes now finds somebody, but what it asks is held: the queue
    // only gets shorter, and the instance ends when it is done.
    draining_ = true;
    if (!queue_.empty() || converting_) {
        QEventLoop loop;
        auto progress = connect(this, &clsAppWrapper::clientsChanged, &loop, [&] {
            if (queue_.empty() && !converting_)
                loop.quit();
        });
        ScheduleQueue();
        loop.exec();
        disconnect(progress);
    }
    listenCheck_.stop();
    StopListening();
    // Whoever is still connected is let go; it finds nobody listening and becomes the first
    // instance once this one has given up the lock.
    for (const auto &client : clients_)
        if (client->socket) {
            client->socket->disconnect(this);
            client->socket->abort();
        }
    clients_.clear();
    // The lock file goes with the lock: the temporary folder keeps nothing of an instance that
    // ended (whoever opened the file meanwhile sees at its lock that it is gone, and makes anew).
    instanceLock_->Unlock(true);
}
