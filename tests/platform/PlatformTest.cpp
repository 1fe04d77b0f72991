// What callers rely on from the platform layer, beyond what the tests of its callers show: a file
// lock excludes a second holder until it is released, a lock file is never a link, a folder or a
// pipe and its holder sees when it was removed, the instance folder is private only when
// it is ours alone and no link, a socket's peer counts only when it runs as this user, and a
// replaced file gets a new stamp even within the clock's resolution.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "platform/FileLock.h"
#include "platform/FileStamp.h"
#include "platform/InstanceChannel.h"

#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void WriteFile(const QString &path, const QByteArray &bytes, const QDateTime &modified = QDateTime())
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
    ASSERT_TRUE(file.flush());  // a later flush would set the modification time again
    if (modified.isValid()) {
        ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
    }
}

TEST(FileItselfLockTest, ExcludesASecondHolderUntilReleased)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("user.reg"));
    WriteFile(path, "x");

    auto first = std::make_unique<Platform::FileItselfLock>(path);
    ASSERT_TRUE(first->Locked(0));
    Platform::FileItselfLock second(path);
    EXPECT_FALSE(second.Locked(0));
    first.reset();
    EXPECT_TRUE(second.Locked(0));

    // A file that cannot be opened is never reported locked.
    EXPECT_FALSE(Platform::FileItselfLock(dir.filePath(QStringLiteral("missing"))).Locked(0));
}

using Attempt = Platform::LockFile::Attempt;

TEST(LockFileTest, ExcludesEveryOtherHolderUntilReleasedAndSaysWhoHoldsIt)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("OrvexLink.lock"));
    auto first = std::make_unique<Platform::LockFile>(path);
    ASSERT_EQ(first->TryLock(), Attempt::Taken);
    EXPECT_EQ(first->TryLock(), Attempt::Taken) << "held already";
    Platform::LockFile second(path);
    EXPECT_EQ(second.TryLock(), Attempt::Busy);
    EXPECT_TRUE(second.Holder().startsWith(QStringLiteral("process %1 (").arg(::getpid())))
        << second.Holder().toStdString();
    first.reset();
    EXPECT_EQ(second.TryLock(), Attempt::Taken);
    EXPECT_TRUE(QFile::exists(path)) << "the file stays";
}

// A cleaner removes the lock file, or puts another one in its place: the holder sees it, and the
// next one to come locks the file at the path, never the one that was removed.
TEST(LockFileTest, AHolderSeesItsFileRemovedOrReplacedAndOnlyItsOwnFileGoesWithIt)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.lock"));
    Platform::LockFile holder(path);
    ASSERT_EQ(holder.TryLock(), Attempt::Taken);
    EXPECT_TRUE(holder.StillAtPath());
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_FALSE(holder.StillAtPath());
    Platform::LockFile next(path);
    ASSERT_EQ(next.TryLock(), Attempt::Taken);
    holder.Unlock(true);  // no longer its file: stays
    EXPECT_TRUE(QFile::exists(path));
    next.Unlock(true);
    EXPECT_FALSE(QFile::exists(path));
}

// What another account may have put at the lock file's name is neither followed nor waited on.
TEST(LockFileTest, ALinkAFolderOrAPipeAtItsNameIsNoLockFile)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("target"));
    WriteFile(target, "keep");
    const QString link = dir.filePath(QStringLiteral("link.lock"));
    ASSERT_TRUE(QFile::link(target, link));
    const QString folder = dir.filePath(QStringLiteral("folder.lock"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString pipe = dir.filePath(QStringLiteral("pipe.lock"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    for (const QString &path : {link, folder, pipe}) {
        QString problem;
        EXPECT_EQ(Platform::LockFile(path).TryLock(&problem), Attempt::Failed) << path.toStdString();
        EXPECT_FALSE(problem.isEmpty());
    }
    QFile kept(target);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("keep"));
}

using Kind = Platform::LockFile::Kind;

mode_t ModeOfFile(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

ino_t InodeOf(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// A shared folder's lock file removed while it is held (another account of the folder, a
// cleaner): the holder sees it, and nobody takes the lock on a new file until the holder has let
// go of the old one, which the system still lists.
TEST(LockFileTest, ASharedFolderLockIsNotHadWhileTheHolderOfARemovedFileHoldsIt)
{
    if (!QFile::exists(QStringLiteral("/proc/locks")))
        GTEST_SKIP() << "the system lists no locks";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("OrvexLink.lock"));
    auto holder = std::make_unique<Platform::LockFile>(path, Kind::SharedFolder);
    ASSERT_EQ(holder->TryLock(), Attempt::Taken);
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_FALSE(holder->StillAtPath());
    Platform::LockFile next(path, Kind::SharedFolder);
    EXPECT_EQ(next.TryLock(), Attempt::Busy);
    EXPECT_TRUE(next.Holder().startsWith(QStringLiteral("process %1 (").arg(::getpid())))
        << next.Holder().toStdString();
    // Another folder's lock on a removed file is no holder of this one.
    QTemporaryDir other;
    Platform::LockFile elsewhere(other.filePath(QStringLiteral("OrvexLink.lock")), Kind::SharedFolder);
    ASSERT_EQ(elsewhere.TryLock(), Attempt::Taken);
    ASSERT_TRUE(QFile::remove(elsewhere.path()));
    holder.reset();
    EXPECT_EQ(next.TryLock(), Attempt::Taken);
    EXPECT_TRUE(next.StillAtPath());
}

// Only those who may write the folder can open its lock file: the file gets the folder's group and
// the folder's write access as its access; a file that gives more, as an earlier version made it,
// is replaced, but only once no account that may write the folder holds it.
TEST(LockFileTest, ASharedFolderLockFileOpensOnlyToThoseWhoMayWriteTheFolder)
{
    const struct {
        mode_t folder;
        mode_t file;
    } cases[] = {{0755, 0600}, {0775, 0660}, {02775, 0660}, {0777, 0666}, {01777, 0666}, {0700, 0600}};
    for (const auto &c : cases) {
        QTemporaryDir dir;
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), c.folder), 0);
        const QString path = dir.filePath(QStringLiteral("OrvexLink.lock"));
        Platform::LockFile lock(path, Kind::SharedFolder);
        ASSERT_EQ(lock.TryLock(), Attempt::Taken);
        EXPECT_EQ(ModeOfFile(path), c.file) << std::oct << c.folder;
        struct stat folder {};
        struct stat file {};
        ASSERT_EQ(::stat(QFile::encodeName(dir.path()).constData(), &folder), 0);
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &file), 0);
        EXPECT_EQ(file.st_gid, folder.st_gid);
    }

    QTemporaryDir dir;
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    const QString path = dir.filePath(QStringLiteral("OrvexLink.lock"));
    WriteFile(path, QByteArray());
    ::chmod(QFile::encodeName(path).constData(), 0644);
    const ino_t earlier = InodeOf(path);
    {
        // Held as an earlier version held it, by an account that may write the folder: waited for.
        Platform::LockFile older(path);
        ASSERT_EQ(older.TryLock(), Attempt::Taken);
        Platform::LockFile lock(path, Kind::SharedFolder);
        EXPECT_EQ(lock.TryLock(), Attempt::Busy);
        EXPECT_EQ(InodeOf(path), earlier);
        EXPECT_EQ(ModeOfFile(path), mode_t(0644));
    }
    Platform::LockFile lock(path, Kind::SharedFolder);
    ASSERT_EQ(lock.TryLock(), Attempt::Taken);
    EXPECT_NE(InodeOf(path), earlier);
    EXPECT_EQ(ModeOfFile(path), mode_t(0600));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("OrvexLink.lock")});
}

// An account that may only read the folder: it holds a lock on the lock file an earlier version
// made (readable by all) through a descriptor for reading, by flock and by an fcntl read lock.
// The lock is had all the same, on a new file that account cannot open. Run as root only: the
// reader is another user.
TEST(LockFileTest, AnAccountThatMayOnlyReadTheFolderBlocksNobody)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "another user's lock needs root";
    for (const bool byFcntl : {false, true}) {
        QTemporaryDir dir;
        ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
        const QString path = dir.filePath(QStringLiteral("OrvexLink.lock"));
        WriteFile(path, QByteArray());
        ::chmod(QFile::encodeName(path).constData(), 0644);
        int toParent[2];
        int toChild[2];
        ASSERT_EQ(::pipe(toParent), 0);
        ASSERT_EQ(::pipe(toChild), 0);
        const QByteArray name = QFile::encodeName(path);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // 'l' when the lock is held; then, when told, whether the new file opens ('o') or not.
            char said = 'x';
            if (::setgid(65534) == 0 && ::setuid(65534) == 0) {
                const int fd = ::open(name.constData(), O_RDONLY);
                struct flock range {};
                range.l_type = F_RDLCK;
                range.l_whence = SEEK_SET;
                const bool locked =
                    fd >= 0 && (byFcntl ? ::fcntl(fd, F_SETLK, &range) == 0 : ::flock(fd, LOCK_EX | LOCK_NB) == 0);
                said = locked ? 'l' : 'x';
            }
            (void)!::write(toParent[1], &said, 1);
            char go = 0;
            (void)!::read(toChild[0], &go, 1);
            said = ::open(name.constData(), O_RDONLY) >= 0 || ::open(name.constData(), O_WRONLY) >= 0 ? 'o' : 'n';
            (void)!::write(toParent[1], &said, 1);
            ::_exit(0);
        }
        char said = 0;
        ASSERT_EQ(::read(toParent[0], &said, 1), 1);
        EXPECT_EQ(said, 'l');
        Platform::LockFile lock(path, Kind::SharedFolder);
        EXPECT_EQ(lock.TryLock(), Attempt::Taken) << (byFcntl ? "fcntl" : "flock");
        EXPECT_EQ(ModeOfFile(path), mode_t(0600));
        ASSERT_EQ(::write(toChild[1], "g", 1), 1);
        ASSERT_EQ(::read(toParent[0], &said, 1), 1);
        EXPECT_EQ(said, 'n') << "the reader opened the new lock file";
        int status = 0;
        ::waitpid(child, &status, 0);
        for (const int fd : {toParent[0], toParent[1], toChild[0], toChild[1]})
            ::close(fd);
    }
}

// Sets an environment variable for a scope and puts back what was there.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const QByteArray &value)
            : name_(name),
              had_(qEnvironmentVariableIsSet(name)),
              old_(qgetenv(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    const char *name_;
    bool had_;
    QByteArray old_;
};

mode_t ModeOf(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

constexpr uid_t kNobody = 65534;

TEST(InstanceChannelTest, AFolderIsPrivateOnlyWhenItIsOursWithMode0700AndNoLink)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("instances"));
    ASSERT_TRUE(QDir().mkpath(folder));
    constexpr auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    const struct {
        QFileDevice::Permissions permissions;
        bool isPrivate;
    } cases[] = {
        {owner, true},
        {owner | QFileDevice::ExeGroup | QFileDevice::ExeOther, false},
        {owner | QFileDevice::ReadGroup | QFileDevice::ExeGroup, false},
        {owner | QFileDevice::WriteOther | QFileDevice::ExeOther, false},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(QFile::setPermissions(folder, c.permissions));
        EXPECT_EQ(Platform::FolderPrivateToUser(folder), c.isPrivate) << int(c.permissions);
    }
    QFile::setPermissions(folder, owner);
    // A link to a private folder is not one.
    const QString link = dir.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(folder, link));
    EXPECT_FALSE(Platform::FolderPrivateToUser(link));
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), kNobody, kNobody), 0);
        EXPECT_FALSE(Platform::FolderPrivateToUser(folder)) << "another user's";
    }
    EXPECT_EQ(Platform::LocalServerAddress(folder, QStringLiteral("orvex-link-1")),
              folder + QStringLiteral("/orvex-link-1"));
}

// A temporary folder with room for a socket's address, whatever TMPDIR the tests run with.
const QString kShortTemporaryTemplate = QStringLiteral("/tmp/orvex-XXXXXX");

// A server's name as the program makes it: "orvex-link-" and 24 hexadecimal digits.
const QString kServerName = QStringLiteral("orvex-link-0123456789abcdef01234567");

// Every start of the user finds the same folder, whatever its session: a window of a desktop
// session has XDG_RUNTIME_DIR, a start of cron or su has none.
TEST(InstanceChannelTest, TheInstanceFolderIsOneOfOurOwnInTheTemporaryFolderWhateverTheSession)
{
    QTemporaryDir dir(kShortTemporaryTemplate);
    const QString runtime = dir.filePath(QStringLiteral("runtime"));
    const QString temp = dir.filePath(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(runtime) && QDir().mkpath(temp));
    ASSERT_TRUE(
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    ScopedEnv tmpdir("TMPDIR", QFile::encodeName(temp));
    const QString ours = temp + QStringLiteral("/orvex-link-") + QString::number(::geteuid());
    for (const QByteArray &session : {QFile::encodeName(runtime), QByteArray()}) {
        ScopedEnv xdg("XDG_RUNTIME_DIR", session);
        // Made 0700 whatever the umask.
        const mode_t umask = ::umask(0277);
        const QString folder = Platform::InstanceFolder(kServerName, nullptr);
        ::umask(umask);
        EXPECT_EQ(folder, ours) << session.toStdString();
        EXPECT_EQ(ModeOf(ours), mode_t(0700));
    }
    ASSERT_TRUE(QDir(ours).removeRecursively());

    // Another account's link at its name: refused and not followed.
    ScopedEnv xdg("XDG_RUNTIME_DIR", QByteArray());
    const QString target = dir.filePath(QStringLiteral("target"));
    ASSERT_TRUE(QDir().mkpath(target));
    ::chmod(QFile::encodeName(target).constData(), 0755);
    ASSERT_TRUE(QFile::link(target, ours));
    QString refused;
    EXPECT_EQ(Platform::InstanceFolder(kServerName, &refused), QString());
    EXPECT_EQ(refused, ours);
    EXPECT_EQ(ModeOf(target), mode_t(0755));
    EXPECT_TRUE(QDir(target).isEmpty());
}

// A socket's address holds about a hundred bytes. Whatever the length of TMPDIR, a socket of the
// server's name listens in a folder private to the user: the one in TMPDIR where its address
// fits with room for any process id, else the one in the system's short temporary folder; a
// TMPDIR that names no folder counts as a long one.
TEST(InstanceChannelTest, ASocketListensInAPrivateFolderWhateverTheLengthOfTheTemporaryFolder)
{
    QTemporaryDir dir(kShortTemporaryTemplate);
    // A name of this process's own: the socket in the short temporary folder is the user's.
    const QString serverName = QStringLiteral("orvex-link-%1").arg(::getpid(), 24, 16, QLatin1Char('0'));
    const QString uid = QString::number(::geteuid());
    const QString fallback = QStringLiteral("/tmp/orvex-link-") + uid;
    // The longest address with the name of its own beside it that a socket takes (".new-" and
    // a process id of up to ten digits), and so the longest TMPDIR kept.
    const int longestKept = int(sizeof(sockaddr_un::sun_path)) - 1 - 15 - int(serverName.size()) - 1
                            - int(QStringLiteral("/orvex-link-").size() + uid.size());
    for (int length = int(dir.path().size()) + 2; length <= 200; ++length) {
        const QString temp =
            dir.path() + QLatin1Char('/') + QString(length - int(dir.path().size()) - 1, QLatin1Char('t'));
        ASSERT_TRUE(QDir().mkpath(temp));
        ScopedEnv tmpdir("TMPDIR", QFile::encodeName(temp));
        const QString folder = Platform::InstanceFolder(serverName, nullptr);
        EXPECT_EQ(folder, length <= longestKept ? temp + QStringLiteral("/orvex-link-") + uid : fallback) << length;
        EXPECT_TRUE(Platform::FolderPrivateToUser(folder)) << length;
        QString error;
        const qintptr socket = Platform::ListeningSocket(Platform::LocalServerAddress(folder, serverName), &error);
        EXPECT_GE(socket, 0) << length << ": " << error.toStdString();
        if (socket >= 0)
            ::close(int(socket));
        QFile::remove(Platform::LocalServerAddress(folder, serverName));
        ASSERT_TRUE(QDir(temp).removeRecursively());
    }
    ScopedEnv missing("TMPDIR", QFile::encodeName(dir.filePath(QStringLiteral("missing"))));
    EXPECT_EQ(Platform::InstanceFolder(serverName, nullptr), fallback);

    // An address too long for any socket is refused in the program's own words.
    QString error;
    EXPECT_EQ(Platform::ListeningSocket(dir.path() + QLatin1Char('/') + QString(120, QLatin1Char('s')), &error), -1);
    EXPECT_TRUE(error.contains(QStringLiteral("too long"))) << error.toStdString();
}

// A start of another user at the other end of a socket. Run as root only: it takes setuid.
TEST(InstanceChannelTest, APeerIsBelievedOnlyWhenItRunsAsThisUser)
{
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    EXPECT_TRUE(Platform::PeerIsSameUser(pair[0]));
    ::close(pair[0]);
    ::close(pair[1]);
    if (::geteuid() != 0)
        GTEST_SKIP() << "another user's peer needs root";

    QTemporaryDir dir(kShortTemporaryTemplate);
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("s")));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(size_t(path.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(server, 0);
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ::chmod(path.constData(), 0777);
    ASSERT_EQ(::listen(server, 1), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only calls that are safe after fork: become nobody, connect, wait until the parent
        // closes its end.
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(2);
        const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (s < 0 || ::connect(s, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
            ::_exit(3);
        char byte;
        while (::read(s, &byte, 1) > 0) {
        }
        ::_exit(0);
    }
    const int peer = ::accept(server, nullptr, nullptr);
    EXPECT_GE(peer, 0);
    EXPECT_FALSE(Platform::PeerIsSameUser(peer));
    ::close(peer);
    ::close(server);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(FileStampTest, OnlyFilesHaveStampsAndAReplacedFileGetsANewOne)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("link.ini"));
    EXPECT_FALSE(Platform::StampOf(path));
    EXPECT_FALSE(Platform::StampOf(dir.path()));

    const QDateTime modified = QDateTime::fromMSecsSinceEpoch(1765000000000);
    WriteFile(path, "[A]\r\n", modified);
    const auto before = Platform::StampOf(path);
    ASSERT_TRUE(before);
    EXPECT_EQ(before->size, 5);
    EXPECT_EQ(Platform::StampOf(path), before);

    // Replaced by a file of the same size and modification time, as an atomic replace within the
    // clock's resolution leaves it.
    const QString next = dir.filePath(QStringLiteral("link.ini.new"));
    WriteFile(next, "[B]\r\n", modified);
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::rename(next, path));
    const auto after = Platform::StampOf(path);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->size, before->size);
    EXPECT_EQ(after->modified, before->modified);
    EXPECT_NE(after, before);
}

}  // namespace
