// The share through libsmbclient, one context per connection. libsmbclient connects on first use;
// Connect lists the share so that a wrong password or an unreachable server shows at once.
#include "remote/ShareClient.h"

#include "common/TextFile.h"

#include <QByteArray>
#include <QFile>
#include <QRegularExpression>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <libsmbclient.h>
#include <sys/stat.h>

namespace {

// How long one request to the server may take before it counts as failed: a connect to a server
// that hangs ends after this, and so does each question of the waiting step (whose own silence
// limit the window counts, whether or not a question is still under way).
constexpr int kTimeoutMs = 15000;
// The size of one part of a copy. CopyTo reads the local file in parts of 64 KiB and asks
// cancelled between them, and CopyFrom reads the share into a buffer of this size.
constexpr qint64 kChunk = 64 * 1024;

// The text of the current errno under a label. Callers call it before anything else can change
// errno.
QString Errno(const char *what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

// All of the client's state lives in one libsmbclient context, created by Connect and freed by
// Disconnect; without one, every call fails with "not connected". The context's user data points
// back at this object for Credentials, and the destructor frees the context first.
class SmbShareClient final : public ShareClient {
public:
    ~SmbShareClient() override { Disconnect(); }

    bool Connect(const QString &uncPath, const QString &userName, const QString &password) override
    {
        // Reconnecting frees the old context first, which also wipes the stored password.
        Disconnect();
        lastError_.clear();
        url_ = SmbUrlOfUncPath(uncPath);
        if (url_.isEmpty()) {
            lastError_ = QStringLiteral("not a share path: %1").arg(uncPath);
            return false;
        }
        // The credentials are kept as UTF-8 bytes for Credentials, which libsmbclient calls when
        // it authenticates rather than here.
        user_ = userName.toUtf8();
        password_ = password.toUtf8();
        ctx_ = smbc_new_context();
        if (!ctx_) {
            lastError_ = Errno("smbc_new_context");
            return false;
        }
        // Only the given user and password are used: debug output is off, Kerberos and the
        // credential cache are off, and each request is bounded by kTimeoutMs.
        smbc_setDebug(ctx_, 0);
        smbc_setTimeout(ctx_, kTimeoutMs);
        smbc_setOptionUserData(ctx_, this);
        smbc_setFunctionAuthDataWithContext(ctx_, &SmbShareClient::Credentials);
        smbc_setOptionUseKerberos(ctx_, 0);
        smbc_setOptionFallbackAfterKerberos(ctx_, 1);
        // A refused password must fail, not turn into a guest session.
        smbc_setOptionNoAutoAnonymousLogin(ctx_, 1);
        smbc_setOptionUseCCache(ctx_, 0);
        if (!smbc_init_context(ctx_)) {
            lastError_ = Errno("smbc_init_context");
            smbc_free_context(ctx_, 0);
            ctx_ = nullptr;
            return false;
        }
        // Opening the share's folder is the first request. It both connects and checks the
        // credentials, and a failure frees the context again.
        SMBCFILE *dir = smbc_getFunctionOpendir(ctx_)(ctx_, url_.toUtf8().constData());
        if (!dir) {
            lastError_ = Errno("connect");
            Disconnect();
            return false;
        }
        Heard();
        smbc_getFunctionClosedir(ctx_)(ctx_, dir);
        return true;
    }

    void Disconnect() override
    {
        // The 1 asks libsmbclient to shut connections and open files down as well.
        if (ctx_)
            smbc_free_context(ctx_, 1);
        ctx_ = nullptr;
        // The password bytes are overwritten with zeros, then released; the user name and URL
        // stay.
        password_.fill('\0');
        password_.clear();
    }

    bool CopyTo(const QString &localPath, const QString &shareFile, const std::function<bool()> &cancelled) override
    {
        Begin();
        QFile in(localPath);
        if (!ctx_ || !in.open(QIODevice::ReadOnly)) {
            lastError_ = ctx_ ? in.errorString() : QStringLiteral("not connected");
            return false;
        }
        // O_TRUNC makes an existing file of that name start empty.
        SMBCFILE *out =
            smbc_getFunctionOpen(ctx_)(ctx_, FileUrl(shareFile).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (!out)
            return Failed("open on the share");
        Heard();
        bool ok = true;
        QByteArray buffer;
        while (ok && !in.atEnd()) {
            if (cancelled && cancelled()) {
                lastError_ = QStringLiteral("cancelled");
                ok = false;
                break;
            }
            buffer = in.read(kChunk);
            // An empty read without an error is the end of the local file, and nothing is written
            // for it.
            if (buffer.isEmpty() && in.error() != QFile::NoError) {
                lastError_ = in.errorString();
                ok = false;
            }
            // Writes may be partial, so the rest of the part is sent until it is all written. A
            // return of 0 or less fails the copy, and ok also ends the outer loop.
            for (qsizetype done = 0; ok && done < buffer.size();) {
                const ssize_t n =
                    smbc_getFunctionWrite(ctx_)(ctx_, out, buffer.constData() + done, size_t(buffer.size() - done));
                if (n <= 0) {
                    ok = Failed("write on the share");
                } else {
                    Heard();
                    done += n;
                }
            }
        }
        // The share's handle is closed on every path past the open, after a failure or a cancel
        // too. A failing close becomes the error only when nothing failed earlier, so the first
        // reason stays.
        if (smbc_getFunctionClose(ctx_)(ctx_, out) != 0) {
            if (ok)
                ok = Failed("close on the share");
        } else {
            Heard();
        }
        return ok;
    }

    bool CopyFrom(const QString &shareFile, const QString &localPath, const std::function<bool()> &stillWhole,
                  const std::function<bool()> &cancelled) override
    {
        // OpenForReading resets the flags and records its own failure.
        SMBCFILE *in = OpenForReading(shareFile);
        if (!in)
            return false;
        // The local name was chosen by the caller, in a folder that other accounts may write: a
        // link planted there is replaced by the answer, never written through.
        QString writeError;
        bool produced = false;
        // ReplaceStreamAtomic takes the bytes from the callback. writeError replaces lastError_
        // only when produced is set; otherwise the reason from the share or the cancel stays.
        const bool written = TextFile::ReplaceStreamAtomic(
            localPath,
            [&](const TextFile::StreamWriter &write) {
                QByteArray buffer(kChunk, Qt::Uninitialized);
                for (;;) {
                    // A copy that nobody waits for any longer stops here; its temporary file goes.
                    if (cancelled && cancelled()) {
                        lastError_ = QStringLiteral("cancelled");
                        return false;
                    }
                    const ssize_t n = smbc_getFunctionRead(ctx_)(ctx_, in, buffer.data(), size_t(buffer.size()));
                    // A failed read ends the callback with false, so the local file is not
                    // replaced.
                    if (n < 0)
                        return Failed("read on the share");
                    Heard();
                    if (n == 0)
                        break;
                    write(buffer.constData(), n);
                }
                // The handle is closed before stillWhole is asked. Clearing in keeps the close
                // after the call from repeating; that later close serves the paths that left the
                // callback early.
                smbc_getFunctionClose(ctx_)(ctx_, in);
                in = nullptr;
                if (stillWhole && !stillWhole()) {
                    lastError_ = QStringLiteral("the file changed while it was copied");
                    return false;
                }
                return true;
            },
            &produced, &writeError);
        if (in)
            smbc_getFunctionClose(ctx_)(ctx_, in);
        if (produced && !written)
            lastError_ = writeError;
        return written;
    }

    bool Rename(const QString &fromShareFile, const QString &toShareFile) override
    {
        Begin();
        if (!ctx_) {
            lastError_ = QStringLiteral("not connected");
            return false;
        }
        // Both names become URLs below the same share and go to one context.
        if (smbc_getFunctionRename(ctx_)(ctx_, FileUrl(fromShareFile).constData(), ctx_,
                                         FileUrl(toShareFile).constData())
            != 0)
            return Failed("rename on the share");
        Heard();
        return true;
    }

    bool Remove(const QString &shareFile) override
    {
        Begin();
        if (!ctx_) {
            lastError_ = QStringLiteral("not connected");
            return false;
        }
        if (smbc_getFunctionUnlink(ctx_)(ctx_, FileUrl(shareFile).constData()) != 0)
            return Failed("delete on the share");
        Heard();
        return true;
    }

    bool Put(const QString &shareFile, const QByteArray &bytes, bool exclusive) override
    {
        Begin();
        if (!ctx_) {
            lastError_ = QStringLiteral("not connected");
            return false;
        }
        // With exclusive, O_EXCL makes the server refuse an existing name with EEXIST, which
        // Failed turns into AlreadyThere; otherwise O_TRUNC replaces the content.
        const int flags = O_WRONLY | O_CREAT | (exclusive ? O_EXCL : O_TRUNC);
        SMBCFILE *out = smbc_getFunctionOpen(ctx_)(ctx_, FileUrl(shareFile).constData(), flags, 0644);
        if (!out)
            return Failed("create on the share");
        Heard();
        bool ok = true;
        // As in CopyTo, partial writes are continued until every byte is sent.
        for (qsizetype done = 0; ok && done < bytes.size();) {
            const ssize_t n =
                smbc_getFunctionWrite(ctx_)(ctx_, out, bytes.constData() + done, size_t(bytes.size() - done));
            if (n <= 0)
                ok = Failed("write on the share");
            else
                done += n;
        }
        if (smbc_getFunctionClose(ctx_)(ctx_, out) != 0 && ok)
            ok = Failed("close on the share");
        // Failures have already refreshed the heartbeat in Failed where the server answered, so
        // only success does it here.
        if (ok)
            Heard();
        return ok;
    }

    std::optional<QByteArray> Read(const QString &shareFile, qsizetype maxBytes) override
    {
        SMBCFILE *in = OpenForReading(shareFile);
        if (!in)
            return std::nullopt;
        // The handle is closed whether or not the read succeeded.
        std::optional<QByteArray> bytes = ReadUpTo(in, maxBytes);
        smbc_getFunctionClose(ctx_)(ctx_, in);
        return bytes;
    }

    std::optional<Ends> ReadEnds(const QString &shareFile, qsizetype headBytes, qsizetype tailBytes) override
    {
        SMBCFILE *in = OpenForReading(shareFile);
        if (!in)
            return std::nullopt;
        std::optional<Ends> ends;
        struct stat st {};
        if (smbc_getFunctionFstat(ctx_)(ctx_, in, &st) != 0) {
            Failed("ask the share");
        } else {
            Heard();
            ends.emplace();
            ends->state = StateOf(st);
            const std::optional<QByteArray> head = ReadUpTo(in, headBytes);
            // The tail begins tailBytes before the end, but never before the start. For 10,000
            // bytes and tailBytes 4,096 it starts at 5,904; for 1,000 bytes it starts at 0, and
            // the tail is the whole file, overlapping the head.
            const qint64 tailFrom = std::max<qint64>(0, qint64(st.st_size) - tailBytes);
            // The seek is tried only after the head was read. A failed seek is recorded only then,
            // because a failed head read has already recorded its own reason.
            const bool seeked = head && smbc_getFunctionLseek(ctx_)(ctx_, in, off_t(tailFrom), SEEK_SET) >= 0;
            const std::optional<QByteArray> tail = seeked ? ReadUpTo(in, tailBytes) : std::nullopt;
            if (!seeked && head)
                Failed("seek on the share");
            // Only a complete answer is returned: state, head and tail, or nothing.
            if (head && tail) {
                ends->head = *head;
                ends->tail = *tail;
            } else {
                ends.reset();
            }
        }
        smbc_getFunctionClose(ctx_)(ctx_, in);
        return ends;
    }

    std::optional<ShareFileState> State(const QString &shareFile) override
    {
        Begin();
        if (!ctx_) {
            answered_ = false;
            lastError_ = QStringLiteral("not connected");
            return std::nullopt;
        }
        struct stat st {};
        if (smbc_getFunctionStat(ctx_)(ctx_, FileUrl(shareFile).constData(), &st) != 0) {
            Failed("ask the share");
            return std::nullopt;
        }
        answered_ = true;
        Heard();
        // A folder counts as not there, because the state describes files.
        if (S_ISDIR(st.st_mode))
            return std::nullopt;
        return StateOf(st);
    }

private:
    // Seconds and nanoseconds as one number: 2 s and 500 ns give 2000000500.
    static qint64 Nanoseconds(const timespec &t) { return qint64(t.tv_sec) * 1000000000 + t.tv_nsec; }
    static ShareFileState StateOf(const struct stat &st)
    {
        // The inode number libsmbclient reports stands for the file's identity.
        return ShareFileState{qint64(st.st_size), Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim), quint64(st.st_ino)};
    }

    // The flags are reset so that they describe only the call that follows.
    void Begin()
    {
        notFound_ = false;
        alreadyThere_ = false;
        answered_ = true;
    }

    // A call failed with errno: the reason, and whether the server answered at all (a refusal or
    // a file that is not there is an answer; a connection that timed out or broke is none).
    bool Failed(const char *what)
    {
        // errno is saved before anything else can change it.
        const int error = errno;
        lastError_ = Errno(what);
        notFound_ = error == ENOENT;
        alreadyThere_ = error == EEXIST;
        answered_ = false;
        // These errors mean the connection timed out or broke, or that the handle or request could
        // not be used, so the share does not count as having answered. Any other error, such as
        // ENOENT or EEXIST, is a reply and refreshes the heartbeat.
        switch (error) {
        case ETIMEDOUT:
        case ECONNRESET:
        case ECONNREFUSED:
        case ECONNABORTED:
        case ENOTCONN:
        case EPIPE:
        case EHOSTUNREACH:
        case ENETUNREACH:
        case ENETDOWN:
        case EIO:
        case EBADF:
        case EINVAL:
            break;
        default:
            answered_ = true;
            Heard();
        }
        return false;
    }

    // A file of the share opened for reading; none (with the reason) when it cannot be.
    SMBCFILE *OpenForReading(const QString &shareFile)
    {
        Begin();
        if (!ctx_) {
            lastError_ = QStringLiteral("not connected");
            return nullptr;
        }
        SMBCFILE *in = smbc_getFunctionOpen(ctx_)(ctx_, FileUrl(shareFile).constData(), O_RDONLY, 0);
        if (!in)
            Failed("open on the share");
        else
            Heard();
        return in;
    }

    // Reads up to maxBytes from the handle's position.
    std::optional<QByteArray> ReadUpTo(SMBCFILE *in, qsizetype maxBytes)
    {
        // The buffer is sized for maxBytes up front and cut to what was read. A read of 0 is the
        // end of the file and stops early; with maxBytes 0 nothing is read.
        QByteArray bytes(maxBytes, Qt::Uninitialized);
        qsizetype have = 0;
        while (have < maxBytes) {
            const ssize_t n = smbc_getFunctionRead(ctx_)(ctx_, in, bytes.data() + have, size_t(maxBytes - have));
            if (n < 0) {
                Failed("read on the share");
                return std::nullopt;
            }
            Heard();
            if (n == 0)
                break;
            have += n;
        }
        bytes.truncate(have);
        return bytes;
    }

    QByteArray FileUrl(const QString &shareFile) const
    {
        QString url = url_;
        // The name is split at either slash and each part is percent-encoded, so dir\a b.dat gives
        // the share URL plus "/dir/a%20b.dat". Empty parts from leading or doubled separators are
        // dropped.
        for (const QString &part : shareFile.split(QRegularExpression(QStringLiteral("[\\\\/]")), Qt::SkipEmptyParts))
            url += QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(part));
        return url.toUtf8();
    }

    // libsmbclient's authentication callback. It finds the client through the context's user data
    // and copies the user and password into the library's buffers.
    static void Credentials(SMBCCTX *c, const char *, const char *, char *workgroup, int workgroupLength, char *user,
                            int userLength, char *password, int passwordLength)
    {
        auto *self = static_cast<SmbShareClient *>(smbc_getOptionUserData(c));
        // Each value is cut to fit with a terminating zero: 6 bytes into a buffer of length 5 give
        // the first 4 bytes and a zero. A length of 0 or less leaves the buffer alone.
        const auto put = [](char *target, int length, const QByteArray &value) {
            if (length <= 0)
                return;
            const size_t n = std::min(size_t(length - 1), size_t(value.size()));
            std::memcpy(target, value.constData(), n);
            target[n] = '\0';
        };
        // The workgroup stays as libsmbclient proposes it (from smb.conf).
        (void)workgroup;
        (void)workgroupLength;
        put(user, userLength, self->user_);
        put(password, passwordLength, self->password_);
    }

    SMBCCTX *ctx_ = nullptr;
    QString url_;
    QByteArray user_;
    QByteArray password_;
};

}  // namespace

QString SmbUrlOfUncPath(const QString &uncPath)
{
    // Blanks around the path are dropped, and the path must start with two backslashes.
    const QString path = uncPath.trimmed();
    if (!path.startsWith(QLatin1String("\\\\")))
        return QString();
    // Empty parts from doubled backslashes are skipped. A server alone gives fewer than two parts
    // and no URL.
    const QStringList parts = path.mid(2).split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    if (parts.size() < 2)
        return QString();
    // A host name, an IPv4 address or a bracketed IPv6 address, optionally ":port"; nothing that
    // could carry credentials ("@") or another URL part into the URL.
    static const QRegularExpression host(QStringLiteral("^(?:[A-Za-z0-9._-]+|\\[[0-9A-Fa-f:.]+\\])(?::[0-9]{1,5})?$"));
    if (!host.match(parts.first()).hasMatch())
        return QString();
    QString url = QStringLiteral("smb://") + parts.first();
    for (qsizetype i = 1; i < parts.size(); ++i)
        url += QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(parts[i]));
    return url;
}

std::unique_ptr<ShareClient> CreateShareClient() { return std::make_unique<SmbShareClient>(); }

// Milliseconds of the steady clock, which does not jump with the wall clock, so the difference
// between two readings is the time elapsed.
qint64 ShareClient::SteadyNowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
