// Entry of OrvexIsoRemote, the runner of the herd system's ISO exchange through a network share.
// It always ends with exit code 0: the caller judges the run by the out-file alone.
#include <QApplication>
#include <QStringList>
#include <QStyle>
#include <cstdio>
#include <cstdlib>

#include "remote/IsoRemoteDlg.h"
#include "remote/ShareWorker.h"
#include "platform/CommandLine.h"
#include "platform/Display.h"

namespace {

// The command line after the program name: one text where the system hands the program its line
// whole (Windows), else the arguments one by one, as the caller separated them.
RemoteCommandLine CommandLineOfProcess()
{
    if (const std::optional<QString> whole = Platform::WholeCommandLine()) {
        const QString line = *whole;
        qsizetype at = 0;
        // The program name, quoted or up to the first blank.
        if (line.startsWith(QLatin1Char('"'))) {
            at = line.indexOf(QLatin1Char('"'), 1);
            at = at < 0 ? line.size() : at + 1;
        } else {
            while (at < line.size() && !line.at(at).isSpace())
                ++at;
        }
        while (at < line.size() && line.at(at).isSpace())
            ++at;
        return ParseRemoteCommandLine(line.mid(at));
    }
    return ParseRemoteArguments(QCoreApplication::arguments().mid(1));
}

}  // namespace

int main(int argc, char **argv)
{
    // Qt tries the named display's platform first and the offscreen one after it: without a
    // display, or with one that cannot be reached, the exchange still runs.
    const bool choosePlatform = qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    if (choosePlatform && !Platform::QtPlatformChoice().isEmpty())
        qputenv("QT_QPA_PLATFORM", Platform::QtPlatformChoice());
    QApplication app(argc, argv);
    if (choosePlatform)
        qunsetenv("QT_QPA_PLATFORM");
    QApplication::setApplicationName(QStringLiteral("OrvexIsoRemote"));
    QApplication::setWindowIcon(app.style()->standardIcon(QStyle::SP_DriveNetIcon));
    const bool headless = QApplication::platformName() == QLatin1String("offscreen");

    {
        CIsoRemoteDlg dialog(CommandLineOfProcess(), CreateShareClient(), QApplication::applicationDirPath(), headless);
        dialog.show();
        dialog.exec();
    }
    // A question to a share that hangs may still be under way on the share's thread (the window
    // gave it up: Cancel, or the share's silence limit). The process ends without waiting for it,
    // and without tearing down what it uses.
    if (ShareWorker::Lingering() > 0) {
        std::fflush(nullptr);
        std::_Exit(0);
    }
    return 0;
}
