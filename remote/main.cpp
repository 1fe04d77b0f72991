// Entry of OrvexIsoRemote, the runner of the herd system's ISO exchange through a network share.
// It always ends with exit code 0: the caller judges the run by the out-file alone.
#include <QApplication>
#include <QLoggingCategory>
#include <QStringList>
#include <QStyle>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

// What "--help" prints.
constexpr const char *kUsage =
    "Usage: OrvexIsoRemote -f IN-FILE [-o OUT-FILE] [-l LOG-FILE] [-d DATABASE]\n"
    "\n"
    "Runs one exchange with the herd system's ISO application on another computer through its\n"
    "network share: copies IN-FILE there, waits until the other side has taken it and answered,\n"
    "and copies the answer to OUT-FILE (default isoout.dat) and its log to LOG-FILE (default\n"
    "iso.log). -d is accepted and ignored. The share, its user and the file names on it come from\n"
    "the machine-wide registry key Software\\Kavrel\\Gardlo\\ISO\\RemoteConnection (RemoteName,\n"
    "UserName, Password, InFile, OutFile, LogFile, AnswerTimeout in seconds).\n"
    "\n"
    "The exit code is always 0: OUT-FILE exists only when a whole answer to this request came.\n"
    "Otherwise the reason is written on standard error and as LOG-FILE.\n";

}  // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    // Standard error holds the runner's own messages only, which its caller passes on: Qt's
    // notes (no XDG_RUNTIME_DIR, a font it falls back from) are not among them. Critical ones
    // still show; QT_LOGGING_RULES brings the rest back for a developer.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false\n*.warning=false"));
    // Qt tries the named display's platform first and the offscreen one after it: without a
    // display, or with one that cannot be reached, the exchange still runs.
    const bool choosePlatform = qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    if (choosePlatform && !Platform::QtPlatformChoice().isEmpty())
        qputenv("QT_QPA_PLATFORM", Platform::QtPlatformChoice());
    QApplication app(argc, argv);
    if (choosePlatform)
        qunsetenv("QT_QPA_PLATFORM");
    QApplication::setApplicationName(QStringLiteral("OrvexIsoRemote"));
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(app.style()->standardIcon(QStyle::SP_DriveNetIcon));
    const bool headless = QApplication::platformName() == QLatin1String("offscreen");

    {
        CIsoRemoteDlg dialog(CommandLineOfProcess(), CreateShareClient(), QApplication::applicationDirPath(), headless);
        // Modal, in the application's own loop: the window hides at its end while the runner
        // clears its files off the share, and the runner ends when the dialog is done.
        QObject::connect(&dialog, &QDialog::finished, &app, &QCoreApplication::quit, Qt::QueuedConnection);
        dialog.open();
        app.exec();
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
