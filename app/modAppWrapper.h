#pragma once
// Start-up of OrvexLink: the choice between first and second instance, the command-line options
// stored for the headless conversion, and the choice between that conversion and the main window.
#include <QByteArray>
#include <QString>

#include "CommandLineRun.h"

class frmMain;

namespace modAppWrapper {

// The program's entry after Qt is up; the process's exit code: 0 after an interactive run or a
// conversion that wrote its answer, 1 when a conversion wrote no answer or the start failed.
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
// Stores the options as StoreCommandLineOptions does and gives the values the conversion of this
// command line uses: an out-file, log file or database that the line leaves empty is the one an
// earlier run stored. False when the line names no in-file.
bool ConversionOptions(modNational::CommandLineOptions &options);
// The box shown when the instance server cannot be set up ("SuperClass create error").
void ReportCreateError(const QString &errorMsg);
// True when no display can be reached (Linux: neither DISPLAY nor WAYLAND_DISPLAY set).
bool NoDisplay();
// The platforms Qt is to try, in order, when the environment names none: the display's own, then
// "offscreen" when it cannot be reached; "offscreen" alone when no display is named.
QByteArray PlatformChoice();
// True when the command line asks for the usage text ("--help", "-h").
bool HelpAsked();
// What is wrong with a command line that gives nothing to convert: "-f" without a file name, or
// no "-f" at all.
QString CommandLineProblem();
// True when the command line asks only for dictionary rebuilds ("s tarvo_dd", "s sorvo_dd"), so
// that a start without display and without in-file has done its work; false for an empty line
// and for any other piece ("-f" without a file, a bare file name, "--help").
bool OnlyDictionaryRebuilds();

}  // namespace modAppWrapper
