#pragma once
// A folder held open: files are looked at, made, renamed and opened by their names in that very
// folder, whatever its path names later, and a link at such a name is never followed. A path is
// resolved into such a folder and a name once, before a file is written there, so that a link
// planted on the way afterwards cannot send the write elsewhere.
#include <QFile>
#include <QString>
#include <QtGlobal>
#include <memory>
#include <optional>

namespace Platform {

// One entry of a folder, seen without following a link.
struct FolderEntry {
    enum class Kind { File, Folder, Link, Other };
    Kind kind = Kind::Other;
    quint32 owner = 0;  // the owning account
    quint32 mode = 0;   // the permission bits
    quint64 device = 0;
    quint64 identity = 0;
    bool WritableByNone() const { return (mode & 0222) == 0; }
};

class FolderHandle {
public:
    ~FolderHandle();
    FolderHandle(const FolderHandle &) = delete;
    FolderHandle &operator=(const FolderHandle &) = delete;

    // Opens the folder at path (links on the way followed); nothing when it cannot be opened.
    static std::shared_ptr<FolderHandle> Open(const QString &path);

    // The path the folder was found by; its real path where it was resolved.
    const QString &Path() const { return path_; }
    // The folder itself.
    std::optional<FolderEntry> Self() const;
    // The entry of that name, a link as a link; nothing when there is none.
    std::optional<FolderEntry> Look(const QString &name) const;
    // True when this folder is the folder at path (links followed) or lies below it.
    bool IsWithin(const QString &path) const;
    // True when the folder's file system finds a name without regard to letter case.
    bool FoldsCase() const;

    // A new file of an unused name that begins with prefix (with its first characters only where
    // the whole would be too long a name), open for writing, with the given permission bits less
    // the process's mask; its name goes to *name. -1 (and *error) when none can be made.
    int CreateNew(const QString &prefix, quint32 mode, QString *name, QString *error) const;
    // The existing file of that name opened for writing from its start and cut to nothing, never
    // through a link; -1 (and *error) when it cannot be.
    int OpenForRewrite(const QString &name, QString *error) const;
    // The existing file of that name opened for reading, never through a link; -1 when it cannot be.
    int OpenForReading(const QString &name) const;
    // Replaces to by from within this folder (a link at to is replaced, not followed).
    bool Rename(const QString &from, const QString &to, QString *error) const;
    bool Remove(const QString &name) const;

    // Gives an open file of this folder the permission bits; makes its data durable.
    static bool SetMode(int file, quint32 mode);
    static bool Sync(int file);

private:
    FolderHandle(qintptr handle, QString path) : handle_(handle), path_(std::move(path)) {}
    friend struct FolderResolver;
    qintptr handle_;
    QString path_;
};

// A path resolved for writing a file there: its folder, held open, and the file's name in it.
// Every link on the way is followed as the system would, except a link that another account owns
// in a folder that others may write, by its group or by all (and that is not the folder owner's):
// such a link is what a stranger or a co-member plants in a shared drop or group folder, and
// following it would write where that account chose.
// A link at the name itself is followed the same way, so the name never is a link when resolved.
struct ResolvedPath {
    std::shared_ptr<FolderHandle> folder;  // none when the path cannot be resolved
    QString name;                          // the file's name in the folder
    QString missingFolder;                 // a folder on the way that does not exist
    QString refusal;                       // why a link on the way is not followed
    // The folder's real path and the name: the file the path names.
    QString RealPath() const;
};
ResolvedPath ResolveForWriting(const QString &path);

// Opens an existing file for appending into file, never through a link at its name.
bool OpenForAppendWithoutLink(QFile &file, const QString &path);

}  // namespace Platform
