// Entry of OrvexIsoRemote, the runner of the herd system's ISO exchange through a network share.
// It always ends with exit code 0: the caller judges the run by the out-file alone.
#include <QApplication>
#include <QStringList>
#include <QStyle>

#include "IsoRemoteDlg.h"
#include "platform/Display.h"

int main(int argc, char **argv)
{
    // Without any display the exchange still runs, on Qt's offscreen platform.
    if (!Platform::DisplayNamed() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("OrvexIsoRemote"));
    QApplication::setWindowIcon(app.style()->standardIcon(QStyle::SP_DriveNetIcon));
    const bool headless = QApplication::platformName() == QLatin1String("offscreen");

    // The command line after the program name; the caller's unquoted line arrives split at its
    // blanks and is joined again.
    const QString commandLine = QApplication::arguments().mid(1).join(QLatin1Char(' '));
    CIsoRemoteDlg dialog(commandLine, CreateShareClient(), QApplication::applicationDirPath(), headless);
    dialog.show();
    dialog.exec();
    return 0;
}
