// Folders on Windows, by path: a port's starting point, not built here. A faithful port holds the
// folder open (CreateFileW with FILE_FLAG_BACKUP_SEMANTICS), makes and renames files by handle
// (SetFileInformationByHandle with FileRenameInfo and the folder as RootDirectory) and opens names
// with FILE_FLAG_OPEN_REPARSE_POINT, so that no reparse point (link, junction) is followed.
#include "platform/FolderHandle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <io.h>

namespace Platform {

// Handles here hold no descriptor (-1), so every member below works through the stored path, and
// the defaulted destructor has nothing to close.
struct FolderResolver {
    static std::shared_ptr<FolderHandle> Make(const QString &path)
    {
        return std::shared_ptr<FolderHandle>(new FolderHandle(-1, path));
    }
};

namespace {
QString In(const QString &folder, const QString &name) { return QDir(folder).filePath(name); }

std::optional<FolderEntry> EntryAt(const QString &path)
{
    const QFileInfo info(path);
    // QFileInfo says a dangling link does not exist, yet it is still an entry, so it is reported
    // as a link rather than as nothing.
    if (!info.exists() && !info.isSymLink())
        return std::nullopt;
    FolderEntry entry;
    // The link test comes first because isDir and isFile follow a link and would report its
    // target's kind.
    entry.kind = info.isSymLink() ? FolderEntry::Kind::Link
                 : info.isDir()   ? FolderEntry::Kind::Folder
                 : info.isFile()  ? FolderEntry::Kind::File
                                  : FolderEntry::Kind::Other;
    // Permissions come down to two values; owner, device and identity stay zero.
    entry.mode = info.isWritable() ? 0666 : 0444;
    return entry;
}
}  // namespace

FolderHandle::~FolderHandle() = default;

std::shared_ptr<FolderHandle> FolderHandle::Open(const QString &path)
{
    // Only an existing folder gives a handle; a path to a file or to nothing gives null.
    return QFileInfo(path).isDir() ? FolderResolver::Make(path) : nullptr;
}

std::optional<FolderEntry> FolderHandle::Self() const { return EntryAt(path_); }

std::optional<FolderEntry> FolderHandle::Look(const QString &name) const { return EntryAt(In(path_, name)); }

bool FolderHandle::IsWithin(const QString &path) const
{
    // Both sides are resolved through links before they are compared without letter case. For
    // example, C:/A/b lies within c:/a because it starts with "c:/a/" when case is ignored. A
    // missing path resolves to empty and gives false.
    const QString folder = QFileInfo(path).canonicalFilePath();
    const QString self = QFileInfo(path_).canonicalFilePath();
    return !folder.isEmpty()
           && (self.compare(folder, Qt::CaseInsensitive) == 0
               || self.startsWith(folder + QLatin1Char('/'), Qt::CaseInsensitive));
}

bool FolderHandle::FoldsCase() const { return true; }

int FolderHandle::CreateNew(const QString &prefix, quint32 mode, QString *name, QString *error) const
{
    Q_UNUSED(mode);
    // A name the file system just takes (255 characters) leaves no room for the suffix: a shorter
    // beginning.
    const QString begin = prefix.size() > 240 ? prefix.left(16) : prefix;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString candidate =
            begin + QStringLiteral(".%1").arg(QRandomGenerator::global()->bounded(0xFFFFFF), 6, 16);
        QFile file(In(path_, candidate));
        // NewOnly fails when the name is taken, so a collision only leads to another random
        // suffix. A failure where no file exists there ends the attempts at once.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            *name = candidate;
            // The QFile closes its own handle when it goes out of scope, so a duplicate is
            // returned, and the caller then owns it.
            return ::_dup(file.handle());
        }
        if (!file.exists()) {
            if (error)
                *error = file.errorString();
            return -1;
        }
    }
    return -1;
}

int FolderHandle::OpenForRewrite(const QString &name, QString *error) const
{
    QFile file(In(path_, name));
    // ExistingOnly keeps a missing name from being created.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::ExistingOnly)) {
        if (error)
            *error = file.errorString();
        return -1;
    }
    return ::_dup(file.handle());
}

int FolderHandle::OpenForReading(const QString &name) const
{
    QFile file(In(path_, name));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return ::_dup(file.handle());
}

bool FolderHandle::Rename(const QString &from, const QString &to, QString *error) const
{
    // The target is removed first because QFile::rename does not replace an existing file.
    QFile::remove(In(path_, to));
    QFile file(In(path_, from));
    if (file.rename(In(path_, to)))
        return true;
    if (error)
        *error = file.errorString();
    return false;
}

bool FolderHandle::Remove(const QString &name) const { return QFile::remove(In(path_, name)); }

bool FolderHandle::SetMode(int file, quint32 mode)
{
    Q_UNUSED(file);
    Q_UNUSED(mode);
    return true;
}

bool FolderHandle::Sync(int file) { return ::_commit(file) == 0; }

QString ResolvedPath::RealPath() const { return folder ? In(folder->Path(), name) : QString(); }

ResolvedPath ResolveForWriting(const QString &path)
{
    ResolvedPath result;
    const QFileInfo info(path);
    // An existing path is resolved through links, so the name is that of the link's target. A new
    // file keeps its own name.
    const QString real = info.exists() ? info.canonicalFilePath() : QString();
    const QFileInfo target(real.isEmpty() ? info.absoluteFilePath() : real);
    const QString folder = QFileInfo(target.absolutePath()).canonicalFilePath();
    // An empty canonical path means the parent folder does not exist, and that folder is reported
    // as missing.
    if (folder.isEmpty()) {
        result.missingFolder = target.absolutePath();
        return result;
    }
    result.folder = FolderResolver::Make(folder);
    result.name = target.fileName();
    return result;
}

bool OpenForAppendWithoutLink(QFile &file, const QString &path)
{
    // A link at the name is refused here, and ExistingOnly refuses a missing file.
    if (QFileInfo(path).isSymLink())
        return false;
    file.setFileName(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::ExistingOnly);
}

}  // namespace Platform
