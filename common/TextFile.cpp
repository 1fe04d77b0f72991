#include "common/TextFile.h"

#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <array>
#include <limits>
#include <optional>

#include "platform/FileLock.h"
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

// The folder refuses new files, so no temporary file can be made beside the target, but the
// target itself may be written: it is rewritten in place. The whole content is made first, so a
// content that cannot be made leaves the old file as it was; only a failure while writing the
// file itself (a full disk) can leave it short.
bool WriteInPlace(const QString &path, const TextFile::StreamProducer &produce, bool *produced, QString *error)
{
    QByteArray content;
    const bool made = produce([&](const char *bytes, qsizetype n) { content.append(bytes, n); });
    if (produced)
        *produced = made;
    if (!made)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size()
        || !file.flush()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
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

bool WriteStreamAtomic(const QString &path, const StreamProducer &produce, bool *produced, QString *error)
{
    QString reason;
    const QFileInfo info(path);
    QSaveFile file(path);
    // Replacing a read-only file by renaming would get past its protection.
    if (info.exists() && (!info.isFile() || IsReadOnly(path)))
        reason = QStringLiteral("Permission denied: ") + path;
    else if (!file.open(QIODevice::WriteOnly)) {
        if (info.exists() && !QFileInfo(info.absolutePath()).isWritable())
            return WriteInPlace(path, produce, produced, error);
        reason = file.errorString();
    }
    bool writing = reason.isEmpty();
    const bool made = produce([&](const char *bytes, qsizetype n) {
        if (writing && file.write(bytes, n) != n) {
            reason = file.errorString();
            writing = false;
        }
    });
    if (produced)
        *produced = made;
    if (!made || !writing) {
        if (file.isOpen())
            file.cancelWriting();
        if (error)
            *error = reason;
        return false;
    }
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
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
