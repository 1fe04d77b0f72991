#pragma once
// Whole-file text I/O in Windows-1252, replacing the old file atomically: a crash or a full disk
// never leaves half a file, and a failed write leaves the old file as it was.
#include <QByteArray>
#include <QString>
#include <functional>

namespace TextFile {
QString DecodeWindows1252(const QByteArray &bytes);
// The same into a caller's buffer of at least n characters (for reading large files block-wise).
void DecodeWindows1252(const char *bytes, qsizetype n, char16_t *out);
QByteArray EncodeWindows1252(const QString &text);  // unmappable characters become "?"
// The same into a caller's buffer of at least n bytes; returns the end of the bytes written.
// Text encoded in pieces gives the same bytes as encoded whole when the state flag is carried
// from one piece to the next (a character outside the basic plane split between two pieces).
char *EncodeWindows1252(const char16_t *in, qsizetype n, char *out, bool *afterHighSurrogate = nullptr);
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
bool WriteWindows1252Atomic(const QString &path, const QString &text, QString *error = nullptr);
// Reads a whole file; false when it cannot be opened.
bool ReadBytes(const QString &path, QByteArray &bytes, QString *error = nullptr);
// Read-modify-write under a lock file ("<path>.lock"), so that two processes never lose each
// other's change. edit gets the current content (empty when the file does not exist) and returns
// false to leave the file untouched (the result is then false too); otherwise its bytes replace
// the file atomically.
bool RewriteLocked(const QString &path, const std::function<bool(QByteArray &bytes, bool exists)> &edit,
                   QString *error = nullptr);
}  // namespace TextFile
