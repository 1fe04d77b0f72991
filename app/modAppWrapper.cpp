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

StoredCommandLine StoreCommandLineOptions(const QString &)
{
    StoredCommandLine result;
    QString &inFile = result.options.inFile;
    QString &outFile = result.options.outFile;
    QString &logFile = result.options.logFile;
    QString &database = result.options.database;
    outFile = modNational::GetDefaultIsoOutFile();
    logFile = modNational::GetDefaultIsoLogFile();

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

    auto store = [&](const QString &value, const char *valueName) {
        if (!value.isEmpty()
            && !modUtils::RegWriteString(value, RegRoot::CurrentUser, modCommon::ProgramRegistryKey,
                                         QLatin1String(valueName)))
            result.stored = false;
    };
    if (!inFile.isEmpty()) {
        store(inFile, "IsoCLInFile");
        modCommon::CommandLineMode = true;
    }
    if (!modCommon::CommandLineMode)
        return result;
    store(outFile, "IsoCLOutFile");
    store(logFile, "IsoCLLogFile");
    store(database, "IsoCLDatabase");
    return result;
}

bool RunOrShowMainWindow(frmMain &mainWindow, const modNational::CommandLineOptions *own)
{
    if (modCommon::CommandLineMode)
        return own ? modNational::RunCommandLineConversion(*own) : modNational::RunCommandLineConversion();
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
    const StoredCommandLine commandLine = StoreCommandLineOptions(QString());
    if (modCommon::CommandLineMode && !commandLine.stored) {
        // A read-only registry file: the values read back would be an earlier run's.
        const QString note = QStringLiteral("The command-line options could not be stored in the registry; "
                                            "this run converts its own command line.");
        QTextStream(stderr) << "OrvexLink: " << note << '\n';
        modUtils::WriteProgramLog(note);
    }
    if (!modCommon::CommandLineMode && NoDisplay()) {
        // Nobody could see the main window, and it would wait for ever: the start has done what
        // it can without one (the "s " options rebuild the dictionaries) and ends.
        QTextStream(stderr) << "OrvexLink: no display, so the main window cannot be shown; "
                               "start it with -f IN-FILE to convert a national request.\n";
        SetUi(nullptr);
        delete mainWindow;
        return 0;
    }
    // This process's own options: reading back what it just stored could only differ where the
    // store failed or another run stored its own in between, and then it would be another request.
    const bool ok = RunOrShowMainWindow(*mainWindow, &commandLine.options);

    if (modCommon::CommandLineMode) {
        // The window was never shown: nothing of its placement or the settings is stored.
        SetUi(nullptr);
        delete mainWindow;
        return ok ? 0 : 1;
    }
    return QGuiApplication::exec();
}

}  // namespace modAppWrapper
