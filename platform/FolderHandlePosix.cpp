// Folders held open on POSIX systems: a folder descriptor and the *at calls, O_NOFOLLOW at every
// name, and a resolution of paths that walks them one name at a time.
#include "platform/FolderHandle.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Platform {

namespace {

// A folder is opened only to find names in it; where the system has O_PATH, no right to read the
// folder's list is needed for that.
#ifdef O_PATH
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// The beginning of a temporary file's name where the whole name would be too long with its suffix.
constexpr qsizetype kShortPrefix = 16;

// Links followed on one path at most, as the system itself allows.
constexpr int kMaxLinks = 40;

FolderEntry EntryOf(const struct stat &info)
{
    FolderEntry entry;
    entry.kind = S_ISREG(info.st_mode)   ? FolderEntry::Kind::File
                 : S_ISDIR(info.st_mode) ? FolderEntry::Kind::Folder
                 : S_ISLNK(info.st_mode) ? FolderEntry::Kind::Link
                                         : FolderEntry::Kind::Other;
    entry.owner = quint32(info.st_uid);
    entry.mode = quint32(info.st_mode & 07777);
    entry.device = quint64(info.st_dev);
    entry.identity = quint64(info.st_ino);
    return entry;
}

QString ErrorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

QByteArray Encoded(const QString &name) { return QFile::encodeName(name); }

// The rule of protected links: a link in a folder that other accounts may write, by its group
// (the members of a group folder) or by all, is followed only when it is this account's own or
// the folder owner's.
bool MayFollow(const struct stat &folder, const struct stat &link)
{
    if (!(folder.st_mode & (S_IWGRP | S_IWOTH)))
        return true;
    return link.st_uid == ::geteuid() || link.st_uid == folder.st_uid;
}

QString ParentPath(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QString Joined(const QString &folder, const QString &name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

}  // namespace

struct FolderResolver {
    static std::shared_ptr<FolderHandle> Make(int fd, const QString &path)
    {
        return std::shared_ptr<FolderHandle>(new FolderHandle(fd, path));
    }

    static ResolvedPath Resolve(const QString &path)
    {
        ResolvedPath result;
        if (path.isEmpty() || path.contains(QChar(0)))
            return result;
        // Made absolute without cleaning: "a/link/.." is the link target's parent, not "a". A
        // current folder that was removed has no path (Qt answers an empty one): a relative path
        // then names nothing, least of all a file in "/".
        const QString here = QDir::isAbsolutePath(path) ? QString() : QDir::currentPath();
        if (QDir::isRelativePath(path) && here.isEmpty()) {
            result.refusal = QStringLiteral("%1 is a relative path, and the current folder no longer exists").arg(path);
            return result;
        }
        const QString absolute = here.isEmpty() ? path : Joined(here, path);
        std::vector<QString> parts;  // the names still to walk, the next one last
        for (const QString &part : absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts))
            parts.insert(parts.begin(), part);
        int fd = ::open("/", kFolderFlags);
        if (fd < 0)
            return result;
        QString current = QStringLiteral("/");
        int links = 0;
        QString name;
        while (!parts.empty()) {
            const QString part = parts.back();
            parts.pop_back();
            if (part == QLatin1String("."))
                continue;
            if (part == QLatin1String("..")) {
                const int up = ::openat(fd, "..", kFolderFlags);
                if (up < 0)
                    break;
                ::close(fd);
                fd = up;
                current = ParentPath(current);
                continue;
            }
            const bool last = parts.empty();
            const QByteArray encoded = Encoded(part);
            struct stat info {};
            if (::fstatat(fd, encoded.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT && last)
                    name = part;  // a new file in an existing folder
                else if (errno == ENOENT || errno == ENOTDIR)
                    result.missingFolder = Joined(current, part);
                if (!name.isEmpty() || !result.missingFolder.isEmpty() || errno != ENOENT)
                    break;
            }
            if (S_ISLNK(info.st_mode)) {
                struct stat folder {};
                if (::fstat(fd, &folder) != 0)
                    break;
                if (!MayFollow(folder, info)) {
                    result.refusal = QStringLiteral("%1 is a link of another account in the folder %2, which others "
                                                    "may write")
                                         .arg(Joined(current, part), current);
                    break;
                }
                QByteArray target(PATH_MAX + 1, '\0');
                const ssize_t n = ::readlinkat(fd, encoded.constData(), target.data(), size_t(target.size()));
                if (n <= 0 || n > PATH_MAX || ++links > kMaxLinks) {
                    result.refusal = QStringLiteral("%1: %2").arg(Joined(current, part), ErrorText(ELOOP));
                    break;
                }
                target.truncate(n);
                const QString text = QFile::decodeName(target);
                if (text.startsWith(QLatin1Char('/'))) {
                    const int root = ::open("/", kFolderFlags);
                    if (root < 0)
                        break;
                    ::close(fd);
                    fd = root;
                    current = QStringLiteral("/");
                }
                const QStringList targetParts = text.split(QLatin1Char('/'), Qt::SkipEmptyParts);
                for (auto it = targetParts.crbegin(); it != targetParts.crend(); ++it)
                    parts.push_back(*it);
                continue;
            }
            if (last) {
                name = part;
                break;
            }
            if (!S_ISDIR(info.st_mode)) {
                result.missingFolder = Joined(current, part);
                break;
            }
            const int next = ::openat(fd, encoded.constData(), kFolderFlags | O_NOFOLLOW);
            if (next < 0)
                break;
            ::close(fd);
            fd = next;
            current = Joined(current, part);
        }
        if (name.isEmpty() || !result.refusal.isEmpty() || !result.missingFolder.isEmpty()) {
            ::close(fd);
            return result;
        }
        result.folder = Make(fd, current);
        result.name = name;
        return result;
    }
};

FolderHandle::~FolderHandle()
{
    if (handle_ >= 0)
        ::close(int(handle_));
}

std::shared_ptr<FolderHandle> FolderHandle::Open(const QString &path)
{
    if (path.contains(QChar(0)))
        return nullptr;
    const int fd = ::open(Encoded(path).constData(), kFolderFlags);
    return fd < 0 ? nullptr : FolderResolver::Make(fd, path);
}

std::optional<FolderEntry> FolderHandle::Self() const
{
    struct stat info {};
    if (::fstat(int(handle_), &info) != 0)
        return std::nullopt;
    return EntryOf(info);
}

std::optional<FolderEntry> FolderHandle::Look(const QString &name) const
{
    struct stat info {};
    if (name.contains(QChar(0)) || ::fstatat(int(handle_), Encoded(name).constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return EntryOf(info);
}

bool FolderHandle::IsWithin(const QString &path) const
{
    struct stat wanted {};
    if (path.isEmpty() || path.contains(QChar(0)) || ::stat(Encoded(path).constData(), &wanted) != 0)
        return false;
    int fd = ::dup(int(handle_));
    // Upwards through the parents until the root, whose parent is itself.
    for (int depth = 0; fd >= 0 && depth < 4096; ++depth) {
        struct stat here {};
        if (::fstat(fd, &here) != 0)
            break;
        if (here.st_dev == wanted.st_dev && here.st_ino == wanted.st_ino) {
            ::close(fd);
            return true;
        }
        const int up = ::openat(fd, "..", kFolderFlags);
        struct stat parent {};
        if (up < 0 || ::fstat(up, &parent) != 0 || (parent.st_dev == here.st_dev && parent.st_ino == here.st_ino)) {
            if (up >= 0)
                ::close(up);
            break;
        }
        ::close(fd);
        fd = up;
    }
    if (fd >= 0)
        ::close(fd);
    return false;
}

bool FolderHandle::FoldsCase() const
{
    // The file system is asked by a name in another letter case: the folder's own name in its
    // parent, or else a name inside it. Without a name that has letters, case counts.
    const auto swapped = [](const QString &name) {
        QString other = name;
        for (QChar &c : other)
            c = c.isUpper() ? c.toLower() : c.toUpper();
        return other;
    };
    const auto sameEntry = [](const QString &a, const QString &b) {
        struct stat first {
        }, second{};
        return ::lstat(Encoded(a).constData(), &first) == 0 && ::lstat(Encoded(b).constData(), &second) == 0
               && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    };
    const QString own = path_.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
    if (swapped(own) != own)
        return sameEntry(path_, Joined(ParentPath(path_), swapped(own)));
    const QStringList names =
        QDir(path_).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names)
        if (swapped(name) != name)
            return sameEntry(Joined(path_, name), Joined(path_, swapped(name)));
    return false;
}

int FolderHandle::CreateNew(const QString &prefix, quint32 mode, QString *name, QString *error) const
{
    QString begin = prefix;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString candidate =
            begin
            + QStringLiteral(".%1").arg(QRandomGenerator::global()->generate() & 0xFFFFFF, 6, 16, QLatin1Char('0'));
        const int fd = ::openat(int(handle_), Encoded(candidate).constData(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode_t(mode));
        if (fd >= 0) {
            *name = candidate;
            return fd;
        }
        // A name the file system just takes leaves no room for the suffix: a shorter beginning.
        if (errno == ENAMETOOLONG && begin.size() > kShortPrefix) {
            begin = begin.left(kShortPrefix);
            continue;
        }
        if (errno != EEXIST) {
            if (error)
                *error = ErrorText(errno);
            return -1;
        }
    }
    if (error)
        *error = ErrorText(EEXIST);
    return -1;
}

int FolderHandle::OpenForRewrite(const QString &name, QString *error) const
{
    const int fd = ::openat(int(handle_), Encoded(name).constData(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && error)
        *error = ErrorText(errno);
    return fd;
}

int FolderHandle::OpenForReading(const QString &name) const
{
    if (name.contains(QChar(0)))
        return -1;
    return ::openat(int(handle_), Encoded(name).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
}

bool FolderHandle::Rename(const QString &from, const QString &to, QString *error) const
{
    if (::renameat(int(handle_), Encoded(from).constData(), int(handle_), Encoded(to).constData()) == 0)
        return true;
    if (error)
        *error = ErrorText(errno);
    return false;
}

bool FolderHandle::Remove(const QString &name) const
{
    return ::unlinkat(int(handle_), Encoded(name).constData(), 0) == 0;
}

bool FolderHandle::SetMode(int file, quint32 mode) { return ::fchmod(file, mode_t(mode & 07777)) == 0; }

bool FolderHandle::Sync(int file) { return ::fsync(file) == 0; }

QString ResolvedPath::RealPath() const { return folder ? Joined(folder->Path(), name) : QString(); }

ResolvedPath ResolveForWriting(const QString &path) { return FolderResolver::Resolve(path); }

bool OpenForAppendWithoutLink(QFile &file, const QString &path)
{
    if (path.contains(QChar(0)))
        return false;
    const int fd = ::open(Encoded(path).constData(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    if (file.open(fd, QIODevice::WriteOnly | QIODevice::Append, QFileDevice::AutoCloseHandle))
        return true;
    ::close(fd);
    return false;
}

}  // namespace Platform
