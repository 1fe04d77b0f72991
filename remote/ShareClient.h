#pragma once
// The network share of the herd-system computer, as the remote runner uses it: connect with a
// user and password, copy a file to it and back, and ask whether a file is there and when it was
// last written. A share is named by its UNC path "\\server\share" (optionally "\\server:port\share"
// and a folder below the share); files on it by their names relative to that path.
//
// Backends: libsmbclient (SmbShareClient.cpp) everywhere but Windows. A Windows backend would
// connect with WNetAddConnection2W (deviceless, not remembered), copy with CopyFileW and ask
// GetFileAttributesExW for the UNC path; it is not built here.
#include <QDateTime>
#include <QString>
#include <memory>
#include <optional>

class ShareClient {
public:
    virtual ~ShareClient() = default;

    // Drops any earlier connection, then connects and checks that the share can be listed with
    // the credentials. Nothing of the password leaves this call (not in LastError either).
    virtual bool Connect(const QString &uncPath, const QString &userName, const QString &password) = 0;
    virtual void Disconnect() = 0;
    // Copies a local file to the share, replacing a file of that name. On success *written (when
    // given) is the moment the copy began: the file's modification time as the share reports it
    // once the file is created or emptied, before any of its bytes are there; invalid when the
    // share cannot tell.
    virtual bool CopyTo(const QString &localPath, const QString &shareFile, QDateTime *written = nullptr) = 0;
    // Copies a file of the share to a local path, replacing it. The local file appears whole or
    // not at all: a copy that breaks off leaves the old file (or none).
    virtual bool CopyFrom(const QString &shareFile, const QString &localPath) = 0;
    // The modification time of a file of the share as the share reports it; nothing when the
    // file is not there (or cannot be asked for: then Answered() is false).
    virtual std::optional<QDateTime> Modified(const QString &shareFile) = 0;
    bool Exists(const QString &shareFile) { return Modified(shareFile).has_value(); }
    // Whether the share answered the last question of Modified or Exists, even if only that the
    // file is not there; false when it could not be asked (no connection, no answer in time).
    bool Answered() const { return answered_; }

    // What went wrong last, for the program's diagnostics (never a password).
    QString LastError() const { return lastError_; }

protected:
    QString lastError_;
    bool answered_ = true;
};

// The platform's backend.
std::unique_ptr<ShareClient> CreateShareClient();

// The smb:// URL of a UNC path: "\\server\share\folder" gives "smb://server/share/folder",
// "\\server:445\share" keeps its port; each path part is percent-encoded. Empty for a path that
// is not a UNC path of a share ("\\server" alone, a server name with characters outside host
// names, IPv6 brackets and a port).
QString SmbUrlOfUncPath(const QString &uncPath);
