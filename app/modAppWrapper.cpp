#include "app/modAppWrapper.h"

#include <QApplication>
#include <QDir>
#include <QLoggingCategory>
#include <QTextStream>

#include "common/Clock.h"
#include "national/HerdDatabase.h"

#include "national/CommandLineRun.h"
#include "common/RegistryStore.h"
#include "common/WorkingFilesLock.h"
#include "app/WindowDialogs.h"
#include "app/clsAppWrapper.h"
#include "app/frmMain.h"
#include "common/modCommon.h"
#include "common/modUtils.h"
#include "platform/Display.h"

namespace modAppWrapper {

bool NoDisplay()
{
    if (QGuiApplication::instance() && QGuiApplication::platformName() == QLatin1String("offscreen"))
        return true;
    return !Platform::DisplayNamed();
}

QByteArray PlatformChoice() { return Platform::QtPlatformChoice(); }

namespace {

const char *const kUsage = "usage: OrvexLink -f IN-FILE [-o OUT-FILE] [-l LOG-FILE] [-d DATABASE]\n"
                           "       OrvexLink -s tarvo_dd | -s sorvo_dd    (rebuild a data dictionary)\n"
                           "       OrvexLink                              (the main window)\n";

}  // namespace

bool StoreCommandLineOptions(const modNational::CommandLineOptions &line)
{
    namespace Stored = modNational::StoredOption;
    // The values go into the registry in one store (a large registry file is rewritten once); a
    // value that is empty is not written and keeps what an earlier run stored.
    QList<QPair<QString, QString>> values;
    auto store = [&values](QLatin1String valueName, const QString &value) {
        if (!value.isEmpty())
            values.append({valueName, value});
    };
    if (!line.inFile.isEmpty()) {
        store(Stored::InFile, line.inFile);
        modCommon::CommandLineMode = true;
    }
    if (!modCommon::CommandLineMode)
        return true;
    store(Stored::OutFile, line.outFile);
    store(Stored::LogFile, line.logFile);
    store(Stored::Database, line.database);
    return modUtils::RegWriteStrings(values, RegRoot::CurrentUser, modCommon::ProgramRegistryKey);
}

bool ConversionOptions(const StartOptions &start, modNational::CommandLineOptions &options)
{
    // What the conversion would read back: a value left empty keeps what an earlier run stored.
    const modNational::CommandLineOptions stored = modNational::ReadStoredOptions();
    const bool storedNow = StoreCommandLineOptions(start.conversion);
    options = start.conversion;
    if (options.inFile.isEmpty())
        return false;
    if (!storedNow) {
        // A read-only registry file, or a user without a home folder to keep one in: this run
        // converts its own command line all the same.
        const QString file = QDir::toNativeSeparators(Registry().FilePath(RegRoot::CurrentUser));
        const QString note =
            file.isEmpty()
                ? QStringLiteral("The command-line options are not stored: the user has no home folder to keep them "
                                 "in (HOME is not set and the user database names none); this run converts its own "
                                 "command line.")
                : QStringLiteral("The command-line options could not be stored in %1; this run converts its own "
                                 "command line.")
                      .arg(file);
        QTextStream(stderr) << "OrvexLink: " << modUtils::OneLine(note) << '\n';
        modUtils::WriteProgramLog(note);
    }
    if (options.outFile.isEmpty())
        options.outFile = stored.outFile;
    if (options.logFile.isEmpty())
        options.logFile = stored.logFile;
    if (options.database.isEmpty())
        options.database = stored.database;
    return true;
}

int Main()
{
    modCommon::CommandLineMode = false;
    // The start's own conversion waits for the program folder's lock at most one wait limit from
    // here, however long it looked for a running instance first.
    const QDeadlineTimer lockWaitsEndBy(WorkingFilesLock::WaitLimit());
    // The command line is read here once; whatever acts on it takes these options.
    const StartOptions start = StartOptions::OfProcess();
    // Asked how to start it: the usage, and nothing else (no window, no hand-over).
    if (start.helpAsked) {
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

    // The hand-over never fails a start: where it cannot be had, the start works on its own.
    clsAppWrapper appWrapper;
    if (!appWrapper.Initialize(*mainWindow)) {
        const int code = appWrapper.RelayCommandLine(start);
        if (code != clsAppWrapper::kBecameFirst)
            return code;
    }

    mainWindow->OnIdle = [&appWrapper] { appWrapper.ScheduleQueue(); };
    mainWindow->Initialize(start);
    // This start's own conversion carries its options like a handed-over one: reading back what
    // it stored could give another run's, stored in between.
    modNational::CommandLineOptions own;
    const bool convert = ConversionOptions(start, own);
    appWrapper.SetReady();

    int exitCode = 0;
    if (convert) {
        // The window was never shown: nothing of its placement or the settings is stored.
        QString failureReason;
        const bool ok = appWrapper.RunOwnConversion([&own, &failureReason, &lockWaitsEndBy] {
            const WorkingFilesLock::WaitsEndBy bounded(lockWaitsEndBy);
            return modNational::RunCommandLineConversion(own, &failureReason);
        });
        exitCode = ok ? 0 : 1;
        // A run that fails always says why, also when no log file could take the reason.
        if (!ok)
            QTextStream(stderr) << "OrvexLink: " << failureReason << '\n';
    } else if (noDisplay) {
        // Nobody could see the main window, and it would wait for ever: the start has done what
        // it can without one (the "s " options rebuild the dictionaries) and ends. A start that
        // could do nothing says how to start it, and fails.
        if (!start.onlyDictionaryRebuilds) {
            QTextStream(stderr) << "OrvexLink: " << start.Problem() << "\n"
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

int Run(int argc, char **argv, const std::function<void()> &started)
{
    Clock::FixFromEnvironment();
    // Qt's own notes (no XDG_RUNTIME_DIR, a font it falls back from) are not the program's
    // messages, which it writes itself: the national program and cron mail would take them for
    // errors. Critical ones still show; QT_LOGGING_RULES brings the rest back for a developer.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false\n*.warning=false"));
    modNational::ConfigureSqlite();
    const bool choosePlatform = qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    if (choosePlatform)
        qputenv("QT_QPA_PLATFORM", PlatformChoice());
    QApplication app(argc, argv);
    if (choosePlatform) {
        // The choice is this process's own; children choose for themselves.
        qunsetenv("QT_QPA_PLATFORM");
        // A display that was named but could not be reached counts as none from here on, for
        // the text viewer too.
        if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
            qunsetenv("DISPLAY");
            qunsetenv("WAYLAND_DISPLAY");
        }
    }
    QApplication::setApplicationName(QStringLiteral("OrvexLink"));
    if (started)
        started();
    return Main();
}

}  // namespace modAppWrapper
