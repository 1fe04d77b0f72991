// share-peer: the other side of the remote runner's exchange for tests, working on the share's
// folder as the herd-system computer would. For each exchange it waits until the in-file appears,
// waits --take-delay-ms, takes it away (keeping it as "taken-<n>.dat" in --work), waits
// --answer-delay-ms, and leaves the log file and then the out-file on the share, each appearing
// whole (written beside it and renamed). The answer is a fixed file (--answer, --answer-log) or
// what an ISO application (--iso PROGRAM) writes for the in-file (--eof-mark: followed by an
// end-of-file mark, Ctrl-Z, as old DOS and Windows programs end a file), or (--echo) an ADIS-shaped
// answer that holds the request itself, so that a test sees whose answer a runner took. Ends after
// --exchanges runs, or with exit code 3 when no in-file came within --timeout-ms.
//
// Herd sides that write slowly: --in-place writes the out-file on the share itself instead of
// renaming it there whole; with --open-first-ms it creates the out-file empty and writes it that
// much later, with --pause-at BYTES and --pause-ms it stops that long after BYTES. --answer-gate
// FILE answers the first exchange only once FILE exists (a test's cue: the answer comes late).
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <cstdio>

namespace {

// Waits until the file is there; false after the deadline.
bool WaitForFile(const QString &path, const QDeadlineTimer &deadline)
{
    while (!QFileInfo::exists(path)) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(10);
    }
    return true;
}

// Writes the out-file where it is read, as a slow herd system does.
bool WriteInPlace(const QString &from, const QString &to, unsigned long openFirstMs, qint64 pauseAt,
                  unsigned long pauseMs)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = in.readAll();
    QFile out(to);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    out.flush();
    QThread::msleep(openFirstMs);
    if (pauseAt > 0 && pauseAt < bytes.size()) {
        if (out.write(bytes.left(pauseAt)) != pauseAt || !out.flush())
            return false;
        QThread::msleep(pauseMs);
    } else {
        pauseAt = 0;
    }
    return out.write(bytes.mid(pauseAt)) == bytes.size() - pauseAt && out.flush();
}

bool PutOnShare(const QString &from, const QString &to)
{
    const QString partial = QFileInfo(to).dir().filePath(QStringLiteral(".partial-") + QFileInfo(to).fileName());
    QFile::remove(partial);
    if (!QFile::copy(from, partial))
        return false;
    return std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(to).constData()) == 0;
}

// An ADIS-shaped answer (header line, the request's bytes, the end record) that shows whose
// request it answers. tests/remote/RemoteTestSupport.h makes the same to compare.
QByteArray EchoAnswer(const QByteArray &request) { return "VH answer to\r\n" + request + "\r\nZN\r\n"; }

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    const QList<QCommandLineOption> options{
        {QStringLiteral("share"), QStringLiteral("share folder"), QStringLiteral("dir")},
        {QStringLiteral("work"), QStringLiteral("own folder"), QStringLiteral("dir")},
        {QStringLiteral("in"), QStringLiteral("in-file name"), QStringLiteral("name"), QStringLiteral("isoin.dat")},
        {QStringLiteral("out"), QStringLiteral("out-file name"), QStringLiteral("name"), QStringLiteral("isoout.dat")},
        {QStringLiteral("log"), QStringLiteral("log file name"), QStringLiteral("name"), QStringLiteral("iso.log")},
        {QStringLiteral("take-delay-ms"), QStringLiteral("delay"), QStringLiteral("ms"), QStringLiteral("0")},
        {QStringLiteral("answer-delay-ms"), QStringLiteral("delay"), QStringLiteral("ms"), QStringLiteral("0")},
        {QStringLiteral("answer"), QStringLiteral("fixed out-file"), QStringLiteral("file")},
        {QStringLiteral("answer-log"), QStringLiteral("fixed log file"), QStringLiteral("file")},
        {QStringLiteral("iso"), QStringLiteral("ISO application"), QStringLiteral("program")},
        {QStringLiteral("echo"), QStringLiteral("answer with the request")},
        {QStringLiteral("eof-mark"), QStringLiteral("end the ISO application's answer with Ctrl-Z")},
        {QStringLiteral("in-place"), QStringLiteral("write the out-file on the share itself")},
        {QStringLiteral("open-first-ms"), QStringLiteral("delay"), QStringLiteral("ms"), QStringLiteral("0")},
        {QStringLiteral("pause-at"), QStringLiteral("bytes"), QStringLiteral("n"), QStringLiteral("0")},
        {QStringLiteral("pause-ms"), QStringLiteral("delay"), QStringLiteral("ms"), QStringLiteral("0")},
        {QStringLiteral("answer-gate"), QStringLiteral("answer the first exchange once this file exists"),
         QStringLiteral("file")},
        {QStringLiteral("exchanges"), QStringLiteral("number of exchanges"), QStringLiteral("n"), QStringLiteral("1")},
        {QStringLiteral("timeout-ms"), QStringLiteral("safety timeout"), QStringLiteral("ms"),
         QStringLiteral("120000")},
    };
    p.addOptions(options);
    p.process(app);
    const QDir share(p.value(QStringLiteral("share")));
    const QDir work(p.value(QStringLiteral("work")));
    const QString inOnShare = share.filePath(p.value(QStringLiteral("in")));
    const int exchanges = p.value(QStringLiteral("exchanges")).toInt();
    for (int n = 1; n <= exchanges; ++n) {
        const QDeadlineTimer deadline(p.value(QStringLiteral("timeout-ms")).toInt());
        if (!WaitForFile(inOnShare, deadline)) {
            std::fprintf(stderr, "share-peer: no in-file %d\n", n);
            return 3;
        }
        QThread::msleep(p.value(QStringLiteral("take-delay-ms")).toULong());
        const QString taken = work.filePath(QStringLiteral("taken-%1.dat").arg(n));
        QFile::remove(taken);
        if (std::rename(QFile::encodeName(inOnShare).constData(), QFile::encodeName(taken).constData()) != 0) {
            std::perror("share-peer: take the in-file");
            return 1;
        }
        QThread::msleep(p.value(QStringLiteral("answer-delay-ms")).toULong());
        if (n == 1 && p.isSet(QStringLiteral("answer-gate"))
            && !WaitForFile(p.value(QStringLiteral("answer-gate")), QDeadlineTimer(120000))) {
            std::fprintf(stderr, "share-peer: the gate never opened\n");
            return 3;
        }
        QString out = p.value(QStringLiteral("answer"));
        if (p.isSet(QStringLiteral("echo"))) {
            out = work.filePath(QStringLiteral("answer-%1.dat").arg(n));
            QFile request(taken);
            QFile answer(out);
            if (!request.open(QIODevice::ReadOnly) || !answer.open(QIODevice::WriteOnly | QIODevice::Truncate)
                || answer.write(EchoAnswer(request.readAll())) < 0) {
                std::fprintf(stderr, "share-peer: cannot make the echo answer\n");
                return 1;
            }
        }
        QString log = p.value(QStringLiteral("answer-log"));
        if (p.isSet(QStringLiteral("iso"))) {
            out = work.filePath(QStringLiteral("answer-%1.dat").arg(n));
            log = work.filePath(QStringLiteral("answer-%1.log").arg(n));
            QFile::remove(out);
            QFile::remove(log);
            QProcess iso;
            iso.setProcessChannelMode(QProcess::ForwardedChannels);
            iso.start(p.value(QStringLiteral("iso")),
                      {QStringLiteral("-f"), taken, QStringLiteral("-o"), out, QStringLiteral("-l"), log});
            if (!iso.waitForFinished(120000)) {
                std::fprintf(stderr, "share-peer: ISO application did not end\n");
                return 1;
            }
            QFile written(out);
            if (p.isSet(QStringLiteral("eof-mark"))
                && (!written.open(QIODevice::Append) || written.write("\x1A") != 1)) {
                std::fprintf(stderr, "share-peer: cannot add the end-of-file mark\n");
                return 1;
            }
        }
        if (!log.isEmpty() && QFileInfo::exists(log)
            && !PutOnShare(log, share.filePath(p.value(QStringLiteral("log"))))) {
            std::fprintf(stderr, "share-peer: cannot leave the log file\n");
            return 1;
        }
        const QString outOnShare = share.filePath(p.value(QStringLiteral("out")));
        const bool put = p.isSet(QStringLiteral("in-place"))
                             ? WriteInPlace(out, outOnShare, p.value(QStringLiteral("open-first-ms")).toULong(),
                                            p.value(QStringLiteral("pause-at")).toLongLong(),
                                            p.value(QStringLiteral("pause-ms")).toULong())
                             : PutOnShare(out, outOnShare);
        if (!out.isEmpty() && QFileInfo::exists(out) && !put) {
            std::fprintf(stderr, "share-peer: cannot leave the out-file\n");
            return 1;
        }
    }
    return 0;
}
