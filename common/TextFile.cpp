#include "common/TextFile.h"

#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QDir>
#include <QStringDecoder>
#include <array>
#include <limits>
#include <optional>

#include "common/modCommon.h"
#include "common/modUtils.h"
#include "platform/FileLock.h"
#include "platform/FileNames.h"
#include "platform/MemoryAdvice.h"

namespace {

// Windows-1252 differs from Latin-1 only in 0x80..0x9F. The five bytes that code page leaves
// undefined map to the C1 control of the same value, so every byte survives a round trip.
const std::array<char16_t, 32> &HighTable()
{
    static const std::array<char16_t, 32> table = [] {
        std::array<char16_t, 32> t{};
        QStringDecoder decoder("windows-1252");
        for (int i = 0; i < 32; ++i) {
            const char byte = char(0x80 + i);
            const QString s = decoder.isValid() ? decoder.decode(QByteArrayView(&byte, 1)) : QString();
            t[i] = s.size() == 1 ? s.at(0).unicode() : char16_t(0x80 + i);
        }
        return t;
    }();
    return table;
}

// Where one write goes: the folder, held open for the whole write, and the file's name in it.
struct Place {
    std::shared_ptr<Platform::FolderHandle> folder;
    QString name;
    QString path;  // as the caller named it, for messages
};

// The targets held by CheckedTarget, by the path their callers write to; the last one held wins.
std::mutex heldMutex;
QHash<QString, QList<const Platform::ResolvedPath *>> &Held()
{
    static QHash<QString, QList<const Platform::ResolvedPath *>> held;
    return held;
}

std::optional<Place> HeldPlace(const QString &path)
{
    std::lock_guard<std::mutex> guard(heldMutex);
    const auto at = Held().constFind(path);
    if (at == Held().cend() || at->isEmpty())
        return std::nullopt;
    return Place{at->last()->folder, at->last()->name, path};
}

// The place of a write that no check has fixed: the folder of the path and the name, or where a
// link at the name points, except in the program folder (see WriteBytesAtomic) or where no link
// at the name may be followed.
std::optional<Place> PlaceOf(const QString &path, bool followLink, QString *reason)
{
    if (auto held = HeldPlace(path))
        return held;
    if (const QString relative = modUtils::RelativePathRefusal(path); !relative.isEmpty()) {
        *reason = QStringLiteral("Folder not found: ") + path + QStringLiteral(": ") + relative;
        return std::nullopt;
    }
    const QFileInfo info(path);
    auto folder = Platform::FolderHandle::Open(info.absolutePath());
    if (!folder) {
        *reason = QStringLiteral("Folder not found: ") + QDir::toNativeSeparators(info.absolutePath());
        return std::nullopt;
    }
    const auto entry = folder->Look(info.fileName());
    if (followLink && entry && entry->kind == Platform::FolderEntry::Kind::Link) {
        const QString programFolder = modCommon::ProgramFolderIfKnown();
        if (programFolder.isEmpty() || !folder->IsWithin(programFolder)) {
            // Followed as a checked target is, by the rule of protected links.
            const auto resolved = Platform::ResolveForWriting(path);
            if (!resolved.folder) {
                *reason =
                    QStringLiteral("Permission denied: ") + (resolved.refusal.isEmpty() ? path : resolved.refusal);
                return std::nullopt;
            }
            return Place{resolved.folder, resolved.name, path};
        }
    }
    return Place{folder, info.fileName(), path};
}

// Writes the content to an open file; false (and *reason) when a piece could not be written.
// produce runs to its end in any case.
bool WriteAll(int fd, const TextFile::StreamProducer &produce, bool *made, QString *reason)
{
    QFile file;
    if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        *reason = file.errorString();
        return false;
    }
    bool writing = true;
    *made = produce([&](const char *bytes, qsizetype n) {
        if (writing && file.write(bytes, n) != n) {
            *reason = file.errorString();
            writing = false;
        }
    });
    if (writing && !file.flush()) {
        *reason = file.errorString();
        writing = false;
    }
    if (writing && !Platform::FolderHandle::Sync(int(file.handle()))) {
        *reason = QStringLiteral("The file could not be made durable");
        writing = false;
    }
    return *made && writing;
}

// WriteStreamAtomic, and with followLink false ReplaceStreamAtomic.
bool WriteStream(const QString &path, bool followLink, const TextFile::StreamProducer &produce, bool *produced,
                 QString *error)
{
    QString reason;
    bool made = false;
    bool ran = false;
    const bool written = [&] {
        if (path.contains(QChar(0))) {
            reason = QStringLiteral("Permission denied: the path holds a NUL character");
            return false;
        }
        const auto place = PlaceOf(path, followLink, &reason);
        if (!place)
            return false;
        const auto existing = place->folder->Look(place->name);
        const bool isFile = existing && existing->kind == Platform::FolderEntry::Kind::File;
        const QString realPath = QDir(place->folder->Path()).filePath(place->name);
        // Replacing a read-only file by renaming would get past its protection. A link here is the
        // entry itself, replaced by the new file.
        if (existing && existing->kind != Platform::FolderEntry::Kind::Link
            && (!isFile || existing->WritableByNone() || TextFile::IsReadOnly(realPath))) {
            reason = QStringLiteral("Permission denied: ") + path;
            return false;
        }
        QString temporary;
        const int fd = place->folder->CreateNew(place->name, 0666, &temporary, &reason);
        if (fd < 0) {
            // The folder refuses new files, so no temporary file can be made beside the file, but
            // the file itself may be written: it is rewritten in place. The whole content is made
            // first, so a content that cannot be made leaves the old file as it was; only a failure
            // while writing the file itself (a full disk) can leave it short.
            if (!isFile || QFileInfo(place->folder->Path()).isWritable())
                return false;
            QByteArray content;
            made = produce([&](const char *bytes, qsizetype n) { content.append(bytes, n); });
            ran = true;
            if (!made)
                return false;
            const int same = place->folder->OpenForRewrite(place->name, &reason);
            return same >= 0
                   && WriteAll(
                       same,
                       [&](const TextFile::StreamWriter &write) {
                           write(content.constData(), content.size());
                           return true;
                       },
                       &made, &reason);
        }
        // The new file keeps the permissions of the one it replaces.
        if (isFile)
            Platform::FolderHandle::SetMode(fd, existing->mode);
        ran = true;
        if (!WriteAll(fd, produce, &made, &reason) || !place->folder->Rename(temporary, place->name, &reason)) {
            place->folder->Remove(temporary);
            return false;
        }
        return true;
    }();
    // produce runs to its end even when nothing could be written: the caller learns whether the
    // content itself could be made.
    if (!ran)
        made = produce([](const char *, qsizetype) {});
    if (produced)
        *produced = made;
    if (!written && error)
        *error = reason;
    return written;
}

}  // namespace

namespace TextFile {

void DecodeWindows1252(const char *bytes, qsizetype n, char16_t *out)
{
    // One table entry per byte: files of a hundred megabytes are decoded here.
    static const std::array<char16_t, 256> table = [] {
        std::array<char16_t, 256> t{};
        for (int b = 0; b < 256; ++b)
            t[size_t(b)] = (b >= 0x80 && b < 0xA0) ? HighTable()[size_t(b - 0x80)] : char16_t(b);
        return t;
    }();
    const uchar *in = reinterpret_cast<const uchar *>(bytes);
    for (qsizetype i = 0; i < n; ++i)
        out[i] = table[in[i]];
}

QString DecodeWindows1252(const QByteArray &bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    DecodeWindows1252(bytes.constData(), bytes.size(), reinterpret_cast<char16_t *>(text.data()));
    return text;
}

char *EncodeWindows1252(const char16_t *in, qsizetype n, char *out, bool *afterHighSurrogate)
{
    bool skipLow = afterHighSurrogate && *afterHighSurrogate;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = in[i];
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            *out++ = char(c);
            skipLow = false;
            continue;
        }
        // A character outside the basic plane is one character for the user: one "?".
        if (skipLow && QChar::isLowSurrogate(c)) {
            skipLow = false;
            continue;
        }
        skipLow = QChar::isHighSurrogate(c);
        char mapped = '?';
        if (c < 0x2200) {
            const auto &high = HighTable();
            for (int k = 0; k < 32; ++k) {
                if (high[k] == c) {
                    mapped = char(0x80 + k);
                    break;
                }
            }
        }
        *out++ = mapped;
    }
    if (afterHighSurrogate)
        *afterHighSurrogate = skipLow;
    return out;
}

QByteArray EncodeWindows1252(const QString &text)
{
    QByteArray bytes(text.size(), Qt::Uninitialized);
    char *end = EncodeWindows1252(reinterpret_cast<const char16_t *>(text.constData()), text.size(), bytes.data());
    bytes.truncate(end - bytes.constData());
    return bytes;
}

bool IsReadOnly(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return false;
    // The mode bits themselves; Qt's "user" bit answers for this user, whom they may not stop.
    constexpr QFileDevice::Permissions anyWrite =
        QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    return !info.isWritable() || !(info.permissions() & anyWrite);
}

WriteObstacle WriteObstacleOf(const QString &path)
{
    if (Platform::NameTooLong(path))
        return WriteObstacle::NameTooLong;
    const QFileInfo target(path);
    const QFileInfo folder(target.absolutePath());
    if (!folder.isDir())
        return WriteObstacle::FolderMissing;
    if (target.isDir())
        return WriteObstacle::Folder;
    if (IsReadOnly(path))
        return WriteObstacle::ReadOnly;
    if (!folder.isWritable())
        return WriteObstacle::FolderNotWritable;
    return WriteObstacle::None;
}

QString NotReadableText(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir())
        return QStringLiteral("Folder, not a file: ");
    if (!info.exists() && Platform::NameTooLong(path))
        return QStringLiteral("File name too long: ");
    if (info.exists() && !info.isReadable())
        return QStringLiteral("Permission denied: ");
    return QStringLiteral("File not found: ");
}

bool WriteStreamAtomic(const QString &path, const StreamProducer &produce, bool *produced, QString *error)
{
    return WriteStream(path, true, produce, produced, error);
}

bool ReplaceStreamAtomic(const QString &path, const StreamProducer &produce, bool *produced, QString *error)
{
    return WriteStream(path, false, produce, produced, error);
}

bool WriteBytesAtomic(const QString &path, const QByteArray &bytes, QString *error)
{
    return WriteStreamAtomic(
        path,
        [&](const StreamWriter &write) {
            write(bytes.constData(), bytes.size());
            return true;
        },
        nullptr, error);
}

bool WriteWindows1252Atomic(const QString &path, const QString &text, QString *error)
{
    return WriteBytesAtomic(path, EncodeWindows1252(text), error);
}

CheckedTarget::CheckedTarget(const QString &path) : path_(path), resolved_(Platform::ResolveForWriting(path)) {}

CheckedTarget::~CheckedTarget()
{
    if (!held_)
        return;
    std::lock_guard<std::mutex> guard(heldMutex);
    auto &list = Held()[path_];
    list.removeOne(&resolved_);
    if (list.isEmpty())
        Held().remove(path_);
}

void CheckedTarget::Hold()
{
    if (held_ || !resolved_.folder)
        return;
    std::lock_guard<std::mutex> guard(heldMutex);
    Held()[path_].append(&resolved_);
    held_ = true;
}

bool OpenForReading(QFile &file, const QString &path)
{
    const auto held = HeldPlace(path);
    if (!held) {
        file.setFileName(path);
        return file.open(QIODevice::ReadOnly);
    }
    const int fd = held->folder->OpenForReading(held->name);
    return fd >= 0 && file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
}

bool ReadBytes(const QString &path, QByteArray &bytes, QString *error)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    // Read in one piece into memory of the file's size; a large file's memory is backed by huge
    // pages where the system offers them (a fresh small page for every 4 KB of a settings file of
    // tens of megabytes costs more than reading it).
    const qint64 size = file.size();
    if (size <= 0 || size > std::numeric_limits<qsizetype>::max() / 2) {
        bytes = file.readAll();
        return true;
    }
    bytes = QByteArray(qsizetype(size), Qt::Uninitialized);
    Platform::AdviseHugePagesWithin(bytes.constData(), size_t(size));
    qint64 got = 0;
    while (got < size) {
        const qint64 n = file.read(bytes.data() + got, size - got);
        if (n <= 0)
            break;
        got += n;
    }
    // A file that changed while it was read: as much as there is now.
    if (got < size)
        bytes.truncate(qsizetype(got));
    bytes += file.readAll();
    return true;
}

bool RewriteLocked(const QString &path, const std::function<bool(QByteArray &bytes, bool exists)> &edit, QString *error)
{
    QLockFile lock(path + QStringLiteral(".lock"));
    lock.setStaleLockTime(30000);
    std::optional<Platform::FileItselfLock> inPlaceLock;
    if (!lock.tryLock(10000)) {
        // A folder that refuses new files has no room for the lock file either; a file there
        // that may be written is locked itself while it is rewritten in place.
        const QFileInfo info(path);
        if (lock.error() == QLockFile::LockFailedError || QFileInfo(info.absolutePath()).isWritable() || !info.isFile()
            || IsReadOnly(path)) {
            if (error)
                *error = QStringLiteral("Cannot lock ") + path;
            return false;
        }
        inPlaceLock.emplace(path);
        if (!inPlaceLock->Locked(10000)) {
            if (error)
                *error = QStringLiteral("Cannot lock ") + path;
            return false;
        }
    }
    QByteArray bytes;
    const bool exists = QFileInfo(path).isFile();
    if (exists && !ReadBytes(path, bytes, error))
        return false;
    if (!edit(bytes, exists))
        return false;
    return WriteBytesAtomic(path, bytes, error);
}

}  // namespace TextFile
