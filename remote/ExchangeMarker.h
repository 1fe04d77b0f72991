#pragma once
// The marker of the exchange that uses a share: a small file beside the in-file, created only
// where none is there (the server decides, so of two runners one gets it), for the whole of one
// exchange. It names the computer, the process and the time, so that a runner that waits for its
// turn can say for whom. A runner that ends while the herd system still owes the answer to the
// in-file it took leaves the marker, saying which state of the out-file that late answer will
// replace: the next runner waits for it to land before it puts its own in-file, so it never takes
// that answer for its own. The herd system's side knows nothing of it.
#include <QByteArray>
#include <QString>
#include <optional>

#include "remote/ShareClient.h"

struct ExchangeMarker {
    QString computer;
    qint64 process = 0;
    QString started;          // UTC, ISO 8601, the runner's own clock
    QString token;            // tells two runners' markers apart
    qint64 lastsSeconds = 0;  // how long the exchange may last; an older marker is left by one that died
    bool answerOwed = false;
    // With answerOwed: the out-file that the late answer replaces (nothing: there was none).
    std::optional<ShareFileState> replaces;

    // This process's marker for an exchange that may last lastsSeconds.
    static ExchangeMarker Own(qint64 lastsSeconds);
    QByteArray ToBytes() const;
    // Nothing when the bytes are not a marker (another program's file, one still being written).
    static std::optional<ExchangeMarker> FromBytes(const QByteArray &bytes);
    // "computer X, process N, since T", for messages.
    QString Who() const;

    // The marker's name on the share, beside the in-file.
    static QString FileName(const QString &inFile) { return inFile + QStringLiteral(".lock"); }
    // The in-file of this runner while it is copied to the share: a name of its own, beside the
    // in-file, that the other side does not take.
    QString PartialInFileName(const QString &inFile) const;
};
