#pragma once
// The headless conversion of a command line: its parameters come through the registry, where the
// start-up code (or a second instance) stored the command-line options.
#include <QString>

namespace modNational {

// The options of one command line: in-file, out-file, log file and database (empty when it
// names none).
struct CommandLineOptions {
    QString inFile;
    QString outFile;
    QString logFile;
    QString database;
};

// The text values of the current user's program key in which a start leaves its command-line
// options for the conversion; the start writes them, the conversion reads them back.
namespace StoredOption {
inline constexpr QLatin1String InFile{"IsoCLInFile"};
inline constexpr QLatin1String OutFile{"IsoCLOutFile"};
inline constexpr QLatin1String LogFile{"IsoCLLogFile"};
inline constexpr QLatin1String Database{"IsoCLDatabase"};
}  // namespace StoredOption

// The four stored values; a missing one reads as an empty text.
CommandLineOptions ReadStoredOptions();

// Reads "IsoCLInFile", "IsoCLOutFile", "IsoCLLogFile" and "IsoCLDatabase" from the current user's
// program key, writes each to the program log and converts the in-file (ConvertSorvo). Returns
// true when the answer file and the log file were written, so that the program can end with a
// non-zero exit code when the conversion failed (unreadable in-file, a refused answer or log
// path, a file that could not be written, an unexpected failure). An unexpected failure outside
// the converter is shown in a critical box and written to the program log.
bool RunCommandLineConversion();

// The conversion of this process's own command line, logged the same way: its in-file, out-file
// and log file, and its database or, when it names none, the one an earlier run stored. A run
// never converts another run's request: neither when its options could not be stored (a
// read-only registry file) nor when another run stored its own in the meantime. When it returns
// false and failureReason is given, that holds one line saying why (no answer, or no log file).
bool RunCommandLineConversion(const CommandLineOptions &own, QString *failureReason = nullptr);

// Full paths in the program folder: the default out-file ("isoout.txt") and log file
// ("isolog.txt") of a command line that names none.
QString GetDefaultIsoOutFile();
QString GetDefaultIsoLogFile();

}  // namespace modNational
