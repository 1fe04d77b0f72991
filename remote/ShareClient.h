#pragma once
// The network share of the herd-system computer, as the remote runner uses it: connect with a
// user and password, copy a file to it and back, rename a file on it, and ask what state a file is
// in. A share is named by its UNC path "\\server\share" (optionally "\\server:port\share" and a
// folder below the share); files on it by their names relative to that path.
//
// Every call may block for as long as the share takes to answer (up to the backend's timeout for
// one question); the runner makes them off its window's thread (ShareWorker), and learns from the
// heartbeat (the moment the server last answered anything, a part of a copy too) whether a call
// that is still under way is being answered.
//
// Backends: libsmbclient (SmbShareClient.cpp) everywhere but Windows. A Windows backend would
// connect with WNetAddConnection2W (deviceless, not remembered), copy with CopyFileW, rename with
// MoveFileExW and ask GetFileInformationByHandle for the UNC path; it is not built here.
#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

// What tells one version of a file on the share from another without reading it.
struct ShareFileState {
    qint64 size = 0;
    qint64 modified = 0;  // ns since the epoch, as the share reports them
    qint64 changed = 0;   // the share's change time (metadata too), ns
    quint64 id = 0;       // the file's identity on the server, where it tells one
    bool operator==(const ShareFileState &) const = default;
};

class ShareClient {
public:
    virtual ~ShareClient() = default;

    // Drops any earlier connection, then connects and checks that the share can be listed with
    // the credentials. Nothing of the password leaves this call (not in LastError either).
    virtual bool Connect(const QString &uncPath, const QString &userName, const QString &password) = 0;
    virtual void Disconnect() = 0;
    // Copies a local file to the share, replacing a file of that name. cancelled (when given) is
    // asked between the parts of the copy: true stops it, and the call fails.
    virtual bool CopyTo(const QString &localPath, const QString &shareFile,
                        const std::function<bool()> &cancelled = {}) = 0;
    // Copies a file of the share to a local path, replacing it. The local file appears whole or
    // not at all: it is written beside its place and renamed there once whole and once
    // stillWhole (when given) agrees; otherwise the old file (or none) stays. A link at the local
    // name is replaced, never written through. cancelled (when given) is asked between the parts
    // of the copy: true stops it, what was written goes, and the call fails.
    virtual bool CopyFrom(const QString &shareFile, const QString &localPath,
                          const std::function<bool()> &stillWhole = {},
                          const std::function<bool()> &cancelled = {}) = 0;
    // Renames a file of the share, replacing a file of the new name.
    virtual bool Rename(const QString &fromShareFile, const QString &toShareFile) = 0;
    // Deletes a file of the share; false when it is not there (NotFound()) or cannot be deleted.
    virtual bool Remove(const QString &shareFile) = 0;
    // Writes a small file whole: exclusive creates it only where no file of that name is there
    // (false with AlreadyThere() otherwise: the server decides, so of two clients only one
    // succeeds); otherwise it replaces the file.
    virtual bool Put(const QString &shareFile, const QByteArray &bytes, bool exclusive) = 0;
    // Up to maxBytes of a file from its start; nothing when it is not there (NotFound()) or cannot
    // be read.
    virtual std::optional<QByteArray> Read(const QString &shareFile, qsizetype maxBytes) = 0;
    // A file's state and its first and last bytes, read through one open handle: headBytes from
    // the start, tailBytes (or the whole file, when shorter) from the end.
    struct Ends {
        ShareFileState state;
        QByteArray head;
        QByteArray tail;
    };
    virtual std::optional<Ends> ReadEnds(const QString &shareFile, qsizetype headBytes, qsizetype tailBytes) = 0;
    // The state of a file of the share; nothing when the file is not there (or cannot be asked
    // for: then Answered() is false).
    virtual std::optional<ShareFileState> State(const QString &shareFile) = 0;
    bool Exists(const QString &shareFile) { return State(shareFile).has_value(); }
    // Whether the share answered the last call, even if only that the file is not there or that
    // it refuses; false when it could not be asked (no connection, no answer in time).
    bool Answered() const { return answered_; }

    // What went wrong last, for the program's diagnostics (never a password).
    QString LastError() const { return lastError_; }
    // The last call that failed did so because the file was not there, or because it was.
    bool NotFound() const { return notFound_; }
    bool AlreadyThere() const { return alreadyThere_; }

    // Where the client notes the moment (ms of the steady clock, SteadyNowMs) the server last
    // answered; set once, before the first call.
    void SetHeartbeat(std::shared_ptr<std::atomic<qint64>> heartbeat) { heartbeat_ = std::move(heartbeat); }
    static qint64 SteadyNowMs();

protected:
    // The server answered (a reply, even one that refuses).
    void Heard()
    {
        if (heartbeat_)
            heartbeat_->store(SteadyNowMs());
    }

    QString lastError_;
    bool answered_ = true;
    bool notFound_ = false;
    bool alreadyThere_ = false;

private:
    std::shared_ptr<std::atomic<qint64>> heartbeat_;
};

// The platform's backend.
std::unique_ptr<ShareClient> CreateShareClient();

// The smb:// URL of a UNC path: "\\server\share\folder" gives "smb://server/share/folder",
// "\\server:445\share" keeps its port; each path part is percent-encoded. Empty for a path that
// is not a UNC path of a share ("\\server" alone, a server name with characters outside host
// names, IPv6 brackets and a port).
QString SmbUrlOfUncPath(const QString &uncPath);
