/*
 * Runs a private smbd for a test. Start retries StartOnce on fresh ports; StartOnce lays out the
 * temporary folder, writes smb.conf and a username map, registers the Unix user's password with
 * smbpasswd, starts smbd and polls its port until a TCP connection succeeds. ProcessTree reads
 * /proc to find smbd and the servers it forked. Freeze stops that tree with SIGSTOP and records it
 * in frozen_, Thaw continues only the recorded processes, and Stop thaws first, then ends smbd and
 * kills the tree it found beforehand.
 */
#include "tests/remote/SambaServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QHash>
#include <csignal>
#include <pwd.h>
#include <unistd.h>

namespace {

constexpr int kStartTimeoutMs = 30000;

// False when the file cannot be opened or fewer bytes than given were written.
bool WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Binding port 0 lets the system pick an unused port; the probe closes when it goes out of scope,
// freeing the port for smbd. Answers 0 when no listen succeeds.
quint16 FreePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

// The name of the real user id's password entry, which is root under the tests; empty when there
// is no such entry.
QString UnixUser()
{
    const passwd *pw = getpwuid(getuid());
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QString();
}

}  // namespace

// Stop also thaws a frozen server, so a test that ends while it is frozen leaves no stopped
// processes.
SambaServer::~SambaServer() { Stop(); }

namespace {

// The process and its descendants, from /proc.
QList<qint64> ProcessTree(qint64 root)
{
    // Maps each pid under /proc to its parent pid; entries that are not numbers or whose stat
    // cannot be read are skipped.
    QHash<qint64, qint64> parentOf;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!number || !stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold blanks and parentheses.
        const QByteArray line = stat.readAll();
        // Skipping ") " after the last parenthesis leaves "state ppid ...", so field 0 is the
        // state and field 1 the parent pid.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1)
            parentOf.insert(pid, fields.at(1).toLongLong());
    }
    QList<qint64> tree{root};
    // Breadth-first walk in which the list grows while it is read: with root 100, children 101 and
    // 102, and 103 a child of 101, the list becomes 100, 101, 102, 103. The contains check keeps a
    // pid from being added twice.
    for (qsizetype i = 0; i < tree.size(); ++i)
        for (auto it = parentOf.cbegin(); it != parentOf.cend(); ++it)
            if (it.value() == tree.at(i) && !tree.contains(it.key()))
                tree.append(it.key());
    return tree;
}

}  // namespace

bool SambaServer::Freeze()
{
    if (smbd_.state() != QProcess::Running)
        return false;
    // The parent first: it forks no new server while the others are stopped.
    frozen_ = ProcessTree(smbd_.processId());
    // The root is the first entry, so the parent is stopped before its children.
    for (const qint64 pid : frozen_)
        ::kill(pid_t(pid), SIGSTOP);
    return true;
}

void SambaServer::Thaw()
{
    // Only the processes recorded by Freeze are continued; a Thaw without a Freeze does nothing.
    for (const qint64 pid : frozen_)
        ::kill(pid_t(pid), SIGCONT);
    frozen_.clear();
}

void SambaServer::Stop()
{
    // A stopped process acts on SIGTERM only once continued, so thawing comes before terminate.
    Thaw();
    if (smbd_.state() != QProcess::NotRunning) {
        // The servers it forked for connections may outlive it, holding what a client had open
        // on the share; a server started next on the same state would find their share modes.
        const QList<qint64> tree = ProcessTree(smbd_.processId());
        smbd_.terminate();
        // Up to ten seconds for a clean end, then SIGKILL and another wait of up to ten seconds.
        if (!smbd_.waitForFinished(10000))
            smbd_.kill();
        smbd_.waitForFinished(10000);
        for (const qint64 pid : tree)
            ::kill(pid_t(pid), SIGKILL);
        // One deadline for all pids together: the waits for every process of the tree share thirty
        // seconds.
        QDeadlineTimer deadline(30000);
        for (const qint64 pid : tree)
            while (QFileInfo::exists(QStringLiteral("/proc/%1/stat").arg(pid)) && !deadline.hasExpired()) {
                // A zombie of a process we did not start is reaped by init; it holds nothing.
                QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
                if (stat.open(QIODevice::ReadOnly) && stat.readAll().contains(") Z "))
                    break;
                QThread::msleep(10);
            }
    }
}

QString SambaServer::Unavailable()
{
    // The message is what a test passes to GTEST_SKIP, so a non-root run skips instead of failing.
    if (getuid() != 0)
        return QStringLiteral("smbd serves a share only when the tests run as root");
    if (QStandardPaths::findExecutable(QStringLiteral("smbd"),
                                       {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")})
            .isEmpty())
        return QStringLiteral("smbd is not installed (scripts/install-deps installs samba)");
    return QString();
}

QString SambaServer::UncPath() const { return QStringLiteral("\\\\127.0.0.1:%1\\iso").arg(port_); }

bool SambaServer::Start()
{
    // An unavailable server leaves its reason in error_; a temporary folder that could not be made
    // fails with error_ empty.
    error_ = Unavailable();
    if (!error_.isEmpty() || !dir_.isValid())
        return false;
    // The free port may be taken between asking and binding: try a few.
    for (int attempt = 0; attempt < 3; ++attempt)
        if (StartOnce())
            return true;
    return false;
}

bool SambaServer::StartOnce()
{
    // Each attempt asks for a new port, so a retry after a lost race binds elsewhere.
    port_ = FreePort();
    const QString root = dir_.path();
    for (const char *sub : {"share", "private", "lock", "state", "cache", "pid", "log", "ncalrpc"})
        QDir(root).mkpath(QString::fromLatin1(sub));
    // The share folder is readable, writable and enterable by its owner only.
    QFile::setPermissions(ShareFolder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString conf = root + QStringLiteral("/smb.conf");
    const QString user = UnixUser();
    // Every %1 becomes the temporary folder, %2 the port and %3 the Unix user, so all of smbd's
    // state stays below the folder and it listens only on 127.0.0.1.
    QByteArray config = QStringLiteral("[global]\n"
                                       "  workgroup = WORKGROUP\n"
                                       "  server role = standalone server\n"
                                       "  security = user\n"
                                       "  map to guest = never\n"
                                       "  passdb backend = tdbsam:%1/private/passdb.tdb\n"
                                       "  private dir = %1/private\n"
                                       "  lock directory = %1/lock\n"
                                       "  state directory = %1/state\n"
                                       "  cache directory = %1/cache\n"
                                       "  pid directory = %1/pid\n"
                                       "  ncalrpc dir = %1/ncalrpc\n"
                                       "  log file = %1/log/smbd.log\n"
                                       "  interfaces = 127.0.0.1\n"
                                       "  bind interfaces only = yes\n"
                                       "  smb ports = %2\n"
                                       "  disable netbios = yes\n"
                                       "  load printers = no\n"
                                       "  printcap name = /dev/null\n"
                                       "  disable spoolss = yes\n"
                                       "  username map = %1/users.map\n"
                                       "[iso]\n"
                                       "  path = %1/share\n"
                                       "  read only = no\n"
                                       "  valid users = %3\n")
                            .arg(root)
                            .arg(port_)
                            .arg(user)
                            .toUtf8();
    // The username map line "unixuser = ShareUser()" lets the client log in as ShareUser() while
    // smbd serves the share as the Unix user.
    if (!WriteFile(conf, config)
        || !WriteFile(root + QStringLiteral("/users.map"),
                      (user + QStringLiteral(" = ") + ShareUser() + '\n').toUtf8())) {
        error_ = QStringLiteral("cannot write the Samba configuration");
        return false;
    }
    QProcess passwd;
    // With -s, smbpasswd reads the new password and its confirmation as two lines from standard
    // input, written next.
    passwd.start(QStringLiteral("smbpasswd"),
                 {QStringLiteral("-c"), conf, QStringLiteral("-a"), QStringLiteral("-s"), user});
    passwd.write((SharePassword() + '\n' + SharePassword() + '\n').toUtf8());
    passwd.closeWriteChannel();
    if (!passwd.waitForFinished(kStartTimeoutMs) || passwd.exitCode() != 0) {
        error_ = QStringLiteral("smbpasswd failed: ") + QString::fromLocal8Bit(passwd.readAll());
        return false;
    }
    // Its output goes to a file: smbd's children would hold a pipe open after it ends.
    const QString output = root + QStringLiteral("/log/smbd.out");
    smbd_.setStandardOutputFile(output, QIODevice::Append);
    smbd_.setStandardErrorFile(output, QIODevice::Append);
    smbd_.setStandardInputFile(QProcess::nullDevice());
    // In a process group of its own: smbd ends its whole group when it stops.
    smbd_.start(QStringLiteral("smbd"), {QStringLiteral("--foreground"), QStringLiteral("--debug-stdout"),
                                         QStringLiteral("--debuglevel=1"), QStringLiteral("--configfile=") + conf});
    // An smbd that cannot be launched fails this attempt and leaves the next attempt to Start.
    if (!smbd_.waitForStarted(kStartTimeoutMs)) {
        error_ = QStringLiteral("smbd did not start");
        return false;
    }
    // Ready when it accepts a connection; a safety timeout of many seconds.
    const QDeadlineTimer deadline(kStartTimeoutMs);
    // Each round costs up to 200 ms for the connection attempt and 50 ms of pause, until the
    // thirty-second deadline.
    while (!deadline.hasExpired()) {
        // An smbd that has ended fails at once, with its logged output in the error, instead of
        // polling a dead port until the deadline.
        if (smbd_.state() == QProcess::NotRunning || smbd_.waitForFinished(0)) {
            QFile out(output);
            error_ = QStringLiteral("smbd ended: ")
                     + (out.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(out.readAll()) : QString());
            return false;
        }
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port_);
        if (probe.waitForConnected(200))
            return true;
        smbd_.waitForFinished(50);  // a pause that ends at once should smbd stop
    }
    // smbd runs but never accepted a connection; it is killed so the next attempt starts from
    // nothing.
    error_ = QStringLiteral("smbd did not listen on port %1").arg(port_);
    smbd_.kill();
    smbd_.waitForFinished(10000);
    return false;
}
