#pragma once
// A private X server for the tests that need a real display.
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

// Xvfb on a display of its own choosing: "-displayfd 1" writes the number to its standard output.
// "-noreset": an X server resets when its last client leaves (an xwininfo of the test, a program
// ended by the test) and drops a client whose connection is being set up at that moment; the
// program would then find no display and end. Without resets every connection holds.
class Xvfb {
public:
    static constexpr int kStartMs = 120000;  // a safety net, never a measure

    Xvfb()
    {
        server_.start(QStringLiteral("Xvfb"),
                      {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-noreset"),
                       QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1280x900x24"),
                       QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-dpi"),
                       QStringLiteral("96")});
        if (!server_.waitForStarted(kStartMs))
            return;
        QByteArray out;
        while (!out.contains('\n') && server_.waitForReadyRead(kStartMs))
            out += server_.readAllStandardOutput();
        if (out.contains('\n'))
            display_ = QLatin1Char(':') + QString::fromLatin1(out.trimmed());
    }
    ~Xvfb()
    {
        server_.terminate();
        if (!server_.waitForFinished(30000))
            server_.kill();
        server_.waitForFinished(30000);
    }
    const QString &Display() const { return display_; }

private:
    QProcess server_;
    QString display_;
};
