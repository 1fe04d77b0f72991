#pragma once
// A real Samba server for one test: smbd with its own configuration in a temporary folder, one
// share "iso" in a folder of its own, a user with a password in a private password database,
// listening on 127.0.0.1 at a free port above 1024. The share's user is the Unix user the tests run
// as (smbd must run as root to serve it); the client logs in as ShareUser(), mapped to it.
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class SambaServer {
public:
    SambaServer() = default;
    ~SambaServer();
    SambaServer(const SambaServer &) = delete;
    SambaServer &operator=(const SambaServer &) = delete;

    // Starts smbd and waits until it accepts connections; false with Error() otherwise.
    bool Start();
    // Stops smbd and the processes serving its connections (the destructor does it too).
    void Stop();
    // Freezes smbd and the processes serving its connections (SIGSTOP): a server that hangs,
    // accepting connections but answering nothing. Thaw (or Stop) lets it go on.
    bool Freeze();
    void Thaw();
    // Why a test cannot run here (not root, no smbd); empty when it can.
    static QString Unavailable();

    QString Error() const { return error_; }
    quint16 Port() const { return port_; }
    // The folder the share serves.
    QString ShareFolder() const { return dir_.filePath(QStringLiteral("share")); }
    // "\\127.0.0.1:<port>\iso"
    QString UncPath() const;
    static QString ShareUser() { return QStringLiteral("kavrel"); }
    static QString SharePassword() { return QStringLiteral("Tr0ub4dor-share"); }

private:
    bool StartOnce();

    // smbd's sockets (messaging, ncalrpc) live below this folder, and a socket's address holds
    // about a hundred bytes: the folder has a short name whatever TMPDIR the tests run with.
    QTemporaryDir dir_{QStringLiteral("/tmp/orvex-smb-XXXXXX")};
    QProcess smbd_;
    QList<qint64> frozen_;
    quint16 port_ = 0;
    QString error_;
};
