// share-peer: the other side of the remote runner's exchange for tests, working on the share's
// folder as the herd-system computer would. For each exchange it waits until the in-file appears,
// waits --take-delay-ms, takes it away (keeping it as "taken-<n>.dat" in --work), waits
// --answer-delay-ms, and leaves the log file and then the out-file on the share, each appearing
// whole (written beside it and renamed). The answer is a fixed file (--answer, --answer-log) or
// what an ISO application (--iso PROGRAM) writes for the in-file. Ends after --exchanges runs,
// or with exit code 3 when no in-file came within --timeout-ms.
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

bool PutOnShare(const QString &from, const QString &to)
{
    const QString partial = QFileInfo(to).dir().filePath(QStringLiteral(".partial-") + QFileInfo(to).fileName());
    QFile::remove(partial);
    if (!QFile::copy(from, partial))
        return false;
    return std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(to).constData()) == 0;
}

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
        while (!QFileInfo::exists(inOnShare)) {
            if (deadline.hasExpired()) {
                std::fprintf(stderr, "share-peer: no in-file %d\n", n);
                return 3;
            }
            QThread::msleep(10);
        }
        QThread::msleep(p.value(QStringLiteral("take-delay-ms")).toULong());
        const QString taken = work.filePath(QStringLiteral("taken-%1.dat").arg(n));
        QFile::remove(taken);
        if (std::rename(QFile::encodeName(inOnShare).constData(), QFile::encodeName(taken).constData()) != 0) {
            std::perror("share-peer: take the in-file");
            return 1;
        }
        QThread::msleep(p.value(QStringLiteral("answer-delay-ms")).toULong());
        QString out = p.value(QStringLiteral("answer"));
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
        }
        if (!log.isEmpty() && QFileInfo::exists(log)
            && !PutOnShare(log, share.filePath(p.value(QStringLiteral("log"))))) {
            std::fprintf(stderr, "share-peer: cannot leave the log file\n");
            return 1;
        }
        if (!out.isEmpty() && QFileInfo::exists(out)
            && !PutOnShare(out, share.filePath(p.value(QStringLiteral("out"))))) {
            std::fprintf(stderr, "share-peer: cannot leave the out-file\n");
            return 1;
        }
    }
    return 0;
}
