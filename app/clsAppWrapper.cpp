#include "clsAppWrapper.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QEventLoop>
#include <QLocalSocket>
#include <QTimer>

#include "frmMain.h"
#include "modAppWrapper.h"
#include "modCommon.h"
#include "modUtils.h"
#include "platform/InstanceChannel.h"

namespace {

// How long a second instance waits for the first one's answer to its greeting before it looks
// again whether the first one is still there; a first instance answers from every wait of a
// running conversion, so this is only a safety net.
constexpr int kGreetingTimeoutMs = 60000;
// How long a first instance that is about to end waits for a connected start that sends nothing.
constexpr int kDrainStallMs = 60000;

const char kAskName[] = "WM_ASK_HWND_MSG_STR ";
const char kSetName[] = "WM_SET_HWND_MSG_STR ";
const char kReadyName[] = "WM_CMDLINE_READY_MSG_STR ";

void WriteFrame(QLocalSocket &socket, const QStringList &frame)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << frame;
    socket.write(bytes);
    socket.flush();
}

// One whole frame from the socket when it has arrived; false while it is incomplete.
bool TryReadFrame(QLocalSocket &socket, QStringList &frame)
{
    QDataStream in(&socket);
    in.setVersion(QDataStream::Qt_6_0);
    in.startTransaction();
    in >> frame;
    return in.commitTransaction();
}

// Blocking read for the second instance (no event loop runs there); timeoutMs -1 waits for ever.
bool ReadFrame(QLocalSocket &socket, QStringList &frame, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs < 0 ? QDeadlineTimer::Forever : QDeadlineTimer(timeoutMs));
    while (!TryReadFrame(socket, frame)) {
        if (socket.state() != QLocalSocket::ConnectedState && socket.bytesAvailable() == 0)
            return false;
        if (!socket.waitForReadyRead(deadline.isForever() ? -1 : int(qMax<qint64>(1, deadline.remainingTime()))))
            return false;
    }
    return true;
}

// The folder of the server and the instance lock, private to the user: the session's runtime
// folder, else a folder of the user's own in the temporary folder that nobody else may enter (a
// socket or lock planted there by another user could otherwise take the hand-over).
QString InstanceFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return runtime;
    const QString user = qEnvironmentVariable("USER", qEnvironmentVariable("USERNAME", QStringLiteral("user")));
    const QString folder = QDir::tempPath() + QStringLiteral("/orvex-link-") + user;
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (!Platform::FolderPrivateToUser(folder))
        return QString();  // not ours: no instance server can be set up safely
    return folder;
}

}  // namespace

struct clsAppWrapper::Client {
    QLocalSocket *socket = nullptr;
    bool greeted = false;
    bool queued = false;
    bool answered = false;
    modNational::CommandLineOptions values;
};

clsAppWrapper::clsAppWrapper()
{
    connect(&server_, &QLocalServer::newConnection, this, &clsAppWrapper::OnNewConnection);
}

clsAppWrapper::~clsAppWrapper() = default;

QString clsAppWrapper::ServerName()
{
    const QString folder = QDir(modCommon::GetAppFolder()).canonicalPath();
    const QString user = qEnvironmentVariable("USER", qEnvironmentVariable("USERNAME"));
    const QByteArray key = (modUtils::AppTitle() + QLatin1Char('\n') + user + QLatin1Char('\n') + folder).toUtf8();
    return QStringLiteral("orvex-link-")
           + QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(24));
}

QString clsAppWrapper::MessageName(const char *prefix)
{
    return QLatin1String(prefix) + modUtils::AppTitle();
}

QString clsAppWrapper::LockFilePath()
{
    return InstanceFolder() + QStringLiteral("/") + ServerName() + QStringLiteral(".lock");
}

QString clsAppWrapper::ListenName()
{
    return Platform::LocalServerAddress(InstanceFolder(), ServerName());
}

bool clsAppWrapper::Initialize(frmMain &appForm, QString &errorMsg)
{
    errorMsg.clear();
    appForm_ = &appForm;
    if (InstanceFolder().isEmpty()) {
        errorMsg = QStringLiteral("The folder %1 belongs to another user.").arg(QDir::tempPath());
        return false;
    }
    instanceLock_ = std::make_unique<QLockFile>(LockFilePath());
    // A lock is stale only when its process is gone, never because it is old.
    instanceLock_->setStaleLockTime(0);
    if (instanceLock_->tryLock(0)) {
        isSecondInstance_ = false;
        server_.setSocketOptions(QLocalServer::UserAccessOption);
        // A server name left by a crashed instance is taken over: the lock proves nobody owns it.
        QLocalServer::removeServer(ListenName());
        if (!server_.listen(ListenName())) {
            errorMsg = server_.errorString();
            return false;
        }
        return true;
    }
    if (instanceLock_->error() != QLockFile::LockFailedError) {
        errorMsg = QStringLiteral("The instance lock %1 cannot be created.").arg(LockFilePath());
        return false;
    }
    isSecondInstance_ = true;
    return false;
}

int clsAppWrapper::RelayCommandLine()
{
    int unreadableLock = 0;
    for (;;) {
        QLocalSocket socket;
        socket.connectToServer(ListenName());
        if (socket.waitForConnected(kGreetingTimeoutMs)) {
            WriteFrame(socket, {MessageName(kAskName), QString::number(QCoreApplication::applicationPid())});
            QStringList answer;
            if (ReadFrame(socket, answer, kGreetingTimeoutMs) && answer.value(0) == MessageName(kSetName)) {
                // The options are stored only now that a first instance has answered.
                modNational::CommandLineOptions values;
                const bool convert = modAppWrapper::ConversionOptions(values);
                QStringList request{MessageName(kReadyName)};
                if (convert)
                    request << QStringLiteral("convert") << values.inFile << values.outFile << values.logFile
                            << values.database;
                else
                    request << QStringLiteral("activate");
                WriteFrame(socket, request);
                // The first instance answers when the conversion has ended, however long it takes.
                QStringList result;
                if (!ReadFrame(socket, result, -1) || result.value(0) != MessageName(kReadyName))
                    return 1;
                return result.value(1) == QLatin1String("0") ? 0 : 1;
            }
        }
        // Nobody answered: the first instance has stopped listening and is ending. Once it has
        // ended this start takes the lock and becomes the first instance itself.
        if (instanceLock_->tryLock(200)) {
            isSecondInstance_ = false;
            server_.setSocketOptions(QLocalServer::UserAccessOption);
            QLocalServer::removeServer(ListenName());
            if (!server_.listen(ListenName())) {
                modAppWrapper::ReportCreateError(server_.errorString());
                return 1;
            }
            return kBecameFirst;
        }
        // A lock that tells no owner (not a lock file at all, or one nobody can read) would keep
        // this start waiting for ever: after a few looks it counts as an instance server that
        // cannot be set up.
        qint64 ownerPid = 0;
        QString ownerHost, ownerApp;
        unreadableLock = instanceLock_->getLockInfo(&ownerPid, &ownerHost, &ownerApp) ? 0 : unreadableLock + 1;
        if (unreadableLock >= 3) {
            modAppWrapper::ReportCreateError(QStringLiteral("The instance lock %1 cannot be used.").arg(LockFilePath()));
            return 1;
        }
    }
}

void clsAppWrapper::OnNewConnection()
{
    while (QLocalSocket *socket = server_.nextPendingConnection()) {
        auto client = std::make_shared<Client>();
        client->socket = socket;
        Client *raw = client.get();
        clients_.push_back(client);
        connect(socket, &QLocalSocket::readyRead, this, [this, raw] { OnClientData(raw); });
        connect(socket, &QLocalSocket::disconnected, this, [this, raw] { OnClientGone(raw); });
        if (socket->bytesAvailable() > 0)
            OnClientData(raw);
    }
}

void clsAppWrapper::OnClientData(Client *client)
{
    QStringList frame;
    while (client->socket && TryReadFrame(*client->socket, frame)) {
        const QString name = frame.value(0);
        if (name == MessageName(kAskName)) {
            client->greeted = true;
            WriteFrame(*client->socket, {MessageName(kSetName), QString::number(QCoreApplication::applicationPid())});
        } else if (name == MessageName(kReadyName) && client->greeted && !client->queued) {
            if (frame.value(1) == QLatin1String("convert") && frame.size() >= 6) {
                client->values = {frame.at(2), frame.at(3), frame.at(4), frame.at(5)};
                client->queued = true;
                for (const auto &c : clients_)
                    if (c.get() == client)
                        queue_.push_back(c);
                ScheduleQueue();
            } else {
                Activate();
                client->answered = true;
                WriteFrame(*client->socket, {MessageName(kReadyName), QStringLiteral("0")});
            }
        } else {
            // Not our peer's language: drop it.
            client->socket->abort();
            return;
        }
    }
}

void clsAppWrapper::OnClientGone(Client *client)
{
    // A conversion that was handed over still runs: its answer file is what the start asked for.
    if (client->socket) {
        client->socket->deleteLater();
        client->socket = nullptr;
    }
    if (!client->queued || client->answered)
        RemoveClient(client);
    emit clientsChanged();
}

void clsAppWrapper::RemoveClient(Client *client)
{
    for (auto it = clients_.begin(); it != clients_.end(); ++it)
        if (it->get() == client) {
            clients_.erase(it);
            return;
        }
}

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

bool clsAppWrapper::CanRunRelayed() const
{
    return ready_ && !converting_ && !(appForm_ && appForm_->Busy());
}

void clsAppWrapper::RunQueue()
{
    while (CanRunRelayed() && !queue_.empty()) {
        std::shared_ptr<Client> client = queue_.front();
        queue_.pop_front();
        const int code = RunRelayed(client->values);
        client->answered = true;
        if (client->socket)
            WriteFrame(*client->socket, {MessageName(kReadyName), QString::number(code)});
        else
            RemoveClient(client.get());
        emit clientsChanged();
    }
}

int clsAppWrapper::RunRelayed(const modNational::CommandLineOptions &values)
{
    modCommon::CommandLineMode = true;
    bool ok = false;
    auto conversion = [&ok, &values] { ok = modNational::RunCommandLineConversion(values); };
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
    if (isSecondInstance_ || !server_.isListening())
        return;
    // Take every start that has connected so far, then let no one else in.
    while (server_.hasPendingConnections() || server_.waitForNewConnection(0))
        OnNewConnection();
    server_.close();

    // Serve every connected start to its end: answer its greeting, run its conversion.
    QEventLoop loop;
    QTimer stall;
    stall.setSingleShot(true);
    stall.setInterval(kDrainStallMs);
    connect(&stall, &QTimer::timeout, &loop, [&] {
        // A conversion that is running or waiting is never given up.
        if (!queue_.empty() || converting_)
            stall.start();
        else
            loop.quit();
    });
    auto progress = connect(this, &clsAppWrapper::clientsChanged, &loop, [&] {
        if (clients_.empty())
            loop.quit();
        else
            stall.start();
    });
    if (!clients_.empty()) {
        stall.start();
        ScheduleQueue();
        loop.exec();
    }
    disconnect(progress);
    // Whoever is still connected and silent gets dropped; it finds nobody listening and becomes
    // the first instance once this one has ended.
    for (const auto &client : clients_)
        if (client->socket && !client->queued)
            client->socket->abort();
    clients_.clear();
    instanceLock_->unlock();
}
