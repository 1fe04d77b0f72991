#include "modAppWrapper.h"

#include <QApplication>
#include <QTextStream>

#include "CommandLineRun.h"
#include "RegistryStore.h"
#include "WindowDialogs.h"
#include "clsAppWrapper.h"
#include "frmMain.h"
#include "modCommon.h"
#include "modUtils.h"
#include "platform/Display.h"

namespace modAppWrapper {

bool NoDisplay()
{
    if (QGuiApplication::instance() && QGuiApplication::platformName() == QLatin1String("offscreen"))
        return true;
    return !Platform::DisplayNamed();
}

QByteArray PlatformChoice()
{
    return Platform::QtPlatformChoice();
}

bool OnlyDictionaryRebuilds()
{
    QStringList pieces;
    const int count = modUtils::SplitCommandLine(pieces, QString());
    bool rebuild = false;
    for (int i = 1; i <= count && i < pieces.size(); ++i) {
        const QString &piece = pieces.at(i);
        const QString value = piece.mid(1).trimmed().toLower();
        if (piece.left(2).toLower() != QLatin1String("s ")
            || (value != QLatin1String("tarvo_dd") && value != QLatin1String("sorvo_dd")))
            return false;
        rebuild = true;
    }
    return rebuild;
}

namespace {

const char *const kUsage = "usage: OrvexLink -f IN-FILE [-o OUT-FILE] [-l LOG-FILE] [-d DATABASE]\n"
                           "       OrvexLink -s tarvo_dd | -s sorvo_dd    (rebuild a data dictionary)\n"
                           "       OrvexLink                              (the main window)\n";

QStringList CommandLinePieces()
{
    QStringList pieces;
    const int count = modUtils::SplitCommandLine(pieces, QString());
    return pieces.mid(1, count);
}

}  // namespace

bool HelpAsked()
{
    for (const QString &piece : CommandLinePieces()) {
        const QString text = piece.trimmed();
        if (text.compare(QLatin1String("h"), Qt::CaseInsensitive) == 0 || text == QLatin1String("--help"))
            return true;
    }
    return false;
}

QString CommandLineProblem()
{
    for (const QString &piece : CommandLinePieces())
        if (piece.trimmed().compare(QLatin1String("f"), Qt::CaseInsensitive) == 0)
            return QStringLiteral("-f needs the file name of the request: -f IN-FILE.");
    return QStringLiteral("nothing to convert: the request is given with -f IN-FILE.");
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

    // The values go into the registry in one store (a large registry file is rewritten once); a
    // value that is empty is not written and keeps what an earlier run stored.
    QList<QPair<QString, QString>> values;
    auto store = [&](const QString &value, const char *valueName) {
        if (!value.isEmpty())
            values.append({QLatin1String(valueName), value});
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
    result.stored = modUtils::RegWriteStrings(values, RegRoot::CurrentUser, modCommon::ProgramRegistryKey);
    return result;
}

bool ConversionOptions(modNational::CommandLineOptions &options)
{
    // What the conversion would read back: a value left empty keeps what an earlier run stored.
    auto stored = [](const char *valueName) {
        QString value;
        if (!modUtils::RegReadString(value, RegRoot::CurrentUser, modCommon::ProgramRegistryKey,
                                     QLatin1String(valueName)))
            value.clear();
        return value;
    };
    const QString storedOut = stored("IsoCLOutFile");
    const QString storedLog = stored("IsoCLLogFile");
    const QString storedDatabase = stored("IsoCLDatabase");
    const StoredCommandLine commandLine = StoreCommandLineOptions(QString());
    options = commandLine.options;
    if (options.inFile.isEmpty())
        return false;
    if (!commandLine.stored) {
        // A read-only registry file: this run converts its own command line all the same.
        const QString note = QStringLiteral("The command-line options could not be stored in the registry; "
                                            "this run converts its own command line.");
        QTextStream(stderr) << "OrvexLink: " << note << '\n';
        modUtils::WriteProgramLog(note);
    }
    if (options.outFile.isEmpty())
        options.outFile = storedOut;
    if (options.logFile.isEmpty())
        options.logFile = storedLog;
    if (options.database.isEmpty())
        options.database = storedDatabase;
    return true;
}

void ReportCreateError(const QString &errorMsg)
{
    Ui().MessageBox(errorMsg, MsgButtons::OK, MsgIcon::Critical, QStringLiteral("SuperClass create error"));
}

int Main()
{
    modCommon::CommandLineMode = false;
    // Asked how to start it: the usage, and nothing else (no window, no hand-over).
    if (HelpAsked()) {
        QTextStream(stdout) << kUsage;
        return 0;
    }
    // The window is loaded hidden in every run; a second instance never initialises it.
    auto mainWindow = std::make_unique<frmMain>();
    const bool noDisplay = NoDisplay();
    SetUi(std::make_shared<MainWindowUiServices>(*mainWindow, noDisplay));
    mainWindow->SetDialogs(std::make_shared<WindowDialogs>(noDisplay));
    struct UiReset {
        ~UiReset() { SetUi(nullptr); }
    } uiReset;

    clsAppWrapper appWrapper;
    QString errorMsg;
    if (!appWrapper.Initialize(*mainWindow, errorMsg)) {
        if (!errorMsg.isEmpty()) {
            ReportCreateError(errorMsg);
            return 1;
        }
        const int code = appWrapper.RelayCommandLine();
        if (code != clsAppWrapper::kBecameFirst)
            return code;
    }

    mainWindow->OnIdle = [&appWrapper] { appWrapper.ScheduleQueue(); };
    mainWindow->Initialize();
    // This start's own conversion carries its options like a handed-over one: reading back what
    // it stored could give another run's, stored in between.
    modNational::CommandLineOptions own;
    const bool convert = ConversionOptions(own);
    appWrapper.SetReady();

    int exitCode = 0;
    if (convert) {
        // The window was never shown: nothing of its placement or the settings is stored.
        QString failureReason;
        const bool ok = appWrapper.RunOwnConversion(
            [&own, &failureReason] { return modNational::RunCommandLineConversion(own, &failureReason); });
        exitCode = ok ? 0 : 1;
        // A run that fails always says why, also when no log file could take the reason.
        if (!ok)
            QTextStream(stderr) << "OrvexLink: " << failureReason << '\n';
    } else if (noDisplay) {
        // Nobody could see the main window, and it would wait for ever: the start has done what
        // it can without one (the "s " options rebuild the dictionaries) and ends. A start that
        // could do nothing says how to start it, and fails.
        if (!OnlyDictionaryRebuilds()) {
            QTextStream(stderr) << "OrvexLink: " << CommandLineProblem() << "\n"
                                << "There is no display to show the main window on.\n"
                                << kUsage;
            exitCode = 2;
        }
    } else {
        mainWindow->show();
        exitCode = QApplication::exec();
    }
    // Conversions handed over before this instance stopped listening still run.
    appWrapper.StopAndDrain();
    return exitCode;
}

}  // namespace modAppWrapper
