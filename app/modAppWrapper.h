#pragma once
// Start-up of OrvexLink: the choice between first and second instance, the command-line options
// stored for the headless conversion, and the choice between that conversion and the main window.
#include <QByteArray>
#include <QString>
#include <functional>

#include "national/CommandLineRun.h"
#include "app/StartOptions.h"

class frmMain;

namespace modAppWrapper {

// The whole program, from main: Qt started on the platform PlatformChoice names (without a display
// that can be reached, "offscreen"), then Main. `started` runs once Qt is up, before Main (a
// test's scripted farmer at the window starts there).
int Run(int argc, char **argv, const std::function<void()> &started = {});
// The program's entry after Qt is up; the process's exit code: 0 after an interactive run or a
// conversion that wrote its answer, 1 when a conversion wrote no answer or the start failed.
int Main();
// Stores the conversion options of the process's command line under the current user's program
// key (the StoredOption values): the in-file, which sets CommandLineMode, and the others only
// while CommandLineMode is set. A value that is empty is not written and keeps what an earlier
// run stored. False when the values could not be stored.
bool StoreCommandLineOptions(const modNational::CommandLineOptions &line);
// Stores the options as StoreCommandLineOptions does and gives the values the conversion of this
// command line uses: an out-file, log file or database that the line leaves empty is the one an
// earlier run stored. False when the line names no in-file.
bool ConversionOptions(const StartOptions &start, modNational::CommandLineOptions &options);
// True when no display can be reached (Linux: neither DISPLAY nor WAYLAND_DISPLAY set).
bool NoDisplay();
// The platforms Qt is to try, in order, when the environment names none: the display's own, then
// "offscreen" when it cannot be reached; "offscreen" alone when no display is named.
QByteArray PlatformChoice();

}  // namespace modAppWrapper
