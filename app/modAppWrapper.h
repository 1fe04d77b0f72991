#pragma once
// Start-up of OrvexLink: the first-instance road, the command-line options stored for the headless
// conversion, and the choice between that conversion and the main window.
#include <QString>

#include "CommandLineRun.h"

class frmMain;

namespace modAppWrapper {

// The program's entry after Qt is up; the process's exit code: 0 after an interactive run or a
// conversion that wrote its answer, 1 when a conversion wrote no answer.
int Main();
// The options of the process's command line and whether every value that was to be stored
// could be.
struct StoredCommandLine {
    modNational::CommandLineOptions options;
    bool stored = true;
};
// Stores the options of the process's command line under the current user's program key
// ("IsoCLInFile", "IsoCLOutFile", "IsoCLLogFile", "IsoCLDatabase") and sets CommandLineMode when
// it names an in-file. The argument is taken but the options come from the process's command line.
StoredCommandLine StoreCommandLineOptions(const QString &commandLine);
// Runs the headless conversion in command-line mode, else shows the main window. True unless a
// conversion ran and wrote no answer. The conversion takes this process's own options when
// given, else the stored ones.
bool RunOrShowMainWindow(frmMain &mainWindow, const modNational::CommandLineOptions *own = nullptr);
// True when no display can be reached (Linux: neither DISPLAY nor WAYLAND_DISPLAY set).
bool NoDisplay();

}  // namespace modAppWrapper
