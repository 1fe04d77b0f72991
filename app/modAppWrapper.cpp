#include "modAppWrapper.h"

#include <QGuiApplication>
#include <QTextStream>

#include "CommandLineRun.h"
#include "RegistryStore.h"
#include "frmMain.h"
#include "modCommon.h"
#include "modUtils.h"

namespace modAppWrapper {

bool NoDisplay()
{
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    if (QGuiApplication::instance())
        return QGuiApplication::platformName() == QLatin1String("offscreen");
    return false;
#else
    if (QGuiApplication::instance() && QGuiApplication::platformName() == QLatin1String("offscreen"))
        return true;
    return qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
#endif
}

void StoreCommandLineOptions(const QString &)
{
    QString inFile;
    QString outFile = modNational::GetDefaultIsoOutFile();
    QString logFile = modNational::GetDefaultIsoLogFile();
    QString database;

    QStringList pieces;
    const int count = modUtils::SplitCommandLine(pieces, QString());
    for (int i = 1; i <= count && i < pieces.size(); ++i) {
        const QString &piece = pieces.at(i);
        const QString option = piece.left(2).toLower();
        const QString value = piece.mid(1).trimmed();
        if (option == QLatin1String("f "))
            inFile = value;
        else if (option == QLatin1String("o "))
            outFile = value;
        else if (option == QLatin1String("l "))
            logFile = value;
        else if (option == QLatin1String("d "))
            database = value;
    }

    const QString &key = modCommon::ProgramRegistryKey;
    if (!inFile.isEmpty()) {
        modUtils::RegWriteString(inFile, RegRoot::CurrentUser, key, QStringLiteral("IsoCLInFile"));
        modCommon::CommandLineMode = true;
    }
    if (!modCommon::CommandLineMode)
        return;
    if (!outFile.isEmpty())
        modUtils::RegWriteString(outFile, RegRoot::CurrentUser, key, QStringLiteral("IsoCLOutFile"));
    if (!logFile.isEmpty())
        modUtils::RegWriteString(logFile, RegRoot::CurrentUser, key, QStringLiteral("IsoCLLogFile"));
    if (!database.isEmpty())
        modUtils::RegWriteString(database, RegRoot::CurrentUser, key, QStringLiteral("IsoCLDatabase"));
}

bool RunOrShowMainWindow(frmMain &mainWindow)
{
    if (modCommon::CommandLineMode) {
        return modNational::RunCommandLineConversion();
    }
    if (!mainWindow.isVisible())
        mainWindow.show();
    return true;
}

int Main()
{
    modCommon::CommandLineMode = false;
    auto *mainWindow = new frmMain();
    mainWindow->setAttribute(Qt::WA_DeleteOnClose);
    SetUi(std::make_shared<MainWindowUiServices>(*mainWindow, NoDisplay()));

    // Only one instance works at a time; the hand-over between instances is not part of this
    // build, so every start runs as the first instance.
    mainWindow->Initialize();
    StoreCommandLineOptions(QString());
    if (!modCommon::CommandLineMode && NoDisplay()) {
        // Nobody could see the main window, and it would wait for ever: the start has done what
        // it can without one (the "s " options rebuild the dictionaries) and ends.
        QTextStream(stderr) << "OrvexLink: no display, so the main window cannot be shown; "
                               "start it with -f IN-FILE to convert a national request.\n";
        SetUi(nullptr);
        delete mainWindow;
        return 0;
    }
    const bool ok = RunOrShowMainWindow(*mainWindow);

    if (modCommon::CommandLineMode) {
        // The window was never shown: nothing of its placement or the settings is stored.
        SetUi(nullptr);
        delete mainWindow;
        return ok ? 0 : 1;
    }
    return QGuiApplication::exec();
}

}  // namespace modAppWrapper
