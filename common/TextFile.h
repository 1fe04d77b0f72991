#pragma once
// Whole-file text I/O in Windows-1252, replacing the old file atomically: a crash or a full disk
// never leaves half a file, and a failed write leaves the old file as it was. Every file the
// program replaces goes through here. Where the folder refuses new files (no temporary file can
// be made beside the target) but the target may be written, the file is rewritten in place
// instead, from content made whole beforehand.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QHash>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/FileStamp.h"
#include "platform/FolderHandle.h"

namespace TextFile {
QString DecodeWindows1252(const QByteArray &bytes);
// The same into a caller's buffer of at least n characters (for reading large files block-wise).
void DecodeWindows1252(const char *bytes, qsizetype n, char16_t *out);
QByteArray EncodeWindows1252(const QString &text);  // unmappable characters become "?"
// The same into a caller's buffer of at least n bytes; returns the end of the bytes written.
// Text encoded in pieces gives the same bytes as encoded whole when the state flag is carried
// from one piece to the next (a character outside the basic plane split between two pieces).
char *EncodeWindows1252(const char16_t *in, qsizetype n, char *out, bool *afterHighSurrogate = nullptr);
// True when the file exists and may not be written: this user lacks the right, or none of its
// write permission bits is set (the read-only attribute), which stops a user whom rights do not
// stop (root, an administrator) as well. Every write here refuses such a file.
bool IsReadOnly(const QString &path);
// What keeps a file from being written at a path, as far as can be seen from outside.
enum class WriteObstacle {
    None,
    NameTooLong,        // a name in the path is longer than the file system takes
    FolderMissing,      // the folder it would go in does not exist
    Folder,             // a folder has the file's name
    ReadOnly,           // the file is read-only (IsReadOnly)
    FolderNotWritable,  // the folder refuses new files
};
WriteObstacle WriteObstacleOf(const QString &path);
// Why a file cannot be read at a path, as the first words of a message before the path:
// "Folder, not a file: ", "File name too long: ", "Permission denied: " or "File not found: ".
QString NotReadableText(const QString &path);
// Where a file is written. A link at the file's name is followed, as its owner may have set it
// up (a settings file kept elsewhere), except in the program folder and below it, where the
// working files live: a link there is replaced, never written through. A path holding a NUL is
// never written (the system would cut the name there). The temporary file is made and renamed in
// the folder the file lies in, held open from the start of the write to its end.
// Writes the bytes as the new content of the file. False (with a reason) when that failed.
bool WriteBytesAtomic(const QString &path, const QByteArray &bytes, QString *error = nullptr);
// The same for content made piece by piece (a large file is never held whole): produce hands
// each piece to the writer it gets and returns whether it could make the whole content. The file
// is replaced only when it could and every piece was written; else the old file stays as it was.
// produce runs to its end even after a failed write (the pieces then go nowhere), so *produced
// tells whether the content itself could be made.
using StreamWriter = std::function<void(const char *bytes, qsizetype n)>;
using StreamProducer = std::function<bool(const StreamWriter &write)>;
bool WriteStreamAtomic(const QString &path, const StreamProducer &produce, bool *produced = nullptr,
                       QString *error = nullptr);
// The same, but a link at the file's name is replaced wherever the file lies, never followed: for
// a file written at a path that another program chose, in a folder that others may write.
bool ReplaceStreamAtomic(const QString &path, const StreamProducer &produce, bool *produced = nullptr,
                         QString *error = nullptr);
bool WriteWindows1252Atomic(const QString &path, const QString &text, QString *error = nullptr);
// A file that is checked before it is written and then written where it was checked: the path is
// resolved once (Platform::ResolveForWriting: every link on the way followed, except one that
// another account planted in a folder that others may write), and while the target holds it,
// every write to that path goes to that name in the folder found then, whatever the path names by
// the time of the write (a link planted there later is replaced, not followed).
class CheckedTarget {
public:
    explicit CheckedTarget(const QString &path);
    ~CheckedTarget();
    CheckedTarget(const CheckedTarget &) = delete;
    CheckedTarget &operator=(const CheckedTarget &) = delete;

    const QString &Path() const { return path_; }
    const Platform::ResolvedPath &Resolved() const { return resolved_; }
    // The file the path names: the real path of its folder and its name; empty when the path
    // could not be resolved.
    QString RealPath() const { return resolved_.RealPath(); }
    // From now on, writes to Path() go to the resolved file, until this target ends.
    void Hold();

private:
    QString path_;
    Platform::ResolvedPath resolved_;
    bool held_ = false;
};

// Opens a file for reading into file: where a CheckedTarget holds the path, the file it writes
// (in the folder found when it was checked), else the file at the path. False when it cannot be
// opened.
bool OpenForReading(QFile &file, const QString &path);
// Reads a whole file; false when it cannot be opened.
bool ReadBytes(const QString &path, QByteArray &bytes, QString *error = nullptr);
using Platform::FileStamp;  // what tells one version of a file from the next
using Platform::StampOf;
// Parsed forms of files, each reused while its file's stamp stays the same, so a file read many
// times in a row is parsed once, and a change by another process is still seen at the next read.
// A missing file gives the parse of no bytes.
template <class Parsed>
class ParsedFileCache {
public:
    using Parser = std::function<Parsed(const QByteArray &bytes)>;
    explicit ParsedFileCache(Parser parse) : parse_(std::move(parse)) {}

    std::shared_ptr<const Parsed> Get(const QString &path)
    {
        // The stamp is taken before the read: a change during the read shows as a new stamp later.
        const auto stamp = StampOf(path);
        if (stamp) {
            std::lock_guard<std::mutex> guard(mutex_);
            const auto at = entries_.constFind(path);
            if (at != entries_.cend() && at->stamp == *stamp)
                return at->parsed;
        }
        QByteArray bytes;
        if (stamp)
            ReadBytes(path, bytes);
        auto parsed = std::make_shared<const Parsed>(parse_(bytes));
        if (stamp) {
            std::lock_guard<std::mutex> guard(mutex_);
            if (entries_.size() >= MaxFiles && !entries_.contains(path))
                entries_.clear();  // a handful of files is read over and over; nothing else is kept
            entries_.insert(path, Entry{*stamp, parsed});
        }
        return parsed;
    }

private:
    static constexpr qsizetype MaxFiles = 16;
    struct Entry {
        FileStamp stamp;
        std::shared_ptr<const Parsed> parsed;
    };
    Parser parse_;
    std::mutex mutex_;
    QHash<QString, Entry> entries_;
};

// Read-modify-write under a lock file ("<path>.lock"), so that two processes never lose each
// other's change. edit gets the current content (empty when the file does not exist) and returns
// false to leave the file untouched (the result is then false too); otherwise its bytes replace
// the file atomically. Where the folder has no room for the lock file, the file itself is locked.
bool RewriteLocked(const QString &path, const std::function<bool(QByteArray &bytes, bool exists)> &edit,
                   QString *error = nullptr);
}  // namespace TextFile
