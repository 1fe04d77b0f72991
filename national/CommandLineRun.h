#pragma once
// The headless conversion of a command line: its parameters come through the registry, where the
// start-up code (or a second instance) stored the command-line options.
#include <QString>

namespace modNational {

// Reads "IsoCLInFile", "IsoCLOutFile", "IsoCLLogFile" and "IsoCLDatabase" from the current user's
// program key, writes each to the program log and converts the in-file (ConvertSorvo). Returns
// true when an answer file was written, so that the program can end with a non-zero exit code
// when the conversion wrote none (unreadable in-file, unexpected failure). An unexpected failure
// outside the converter is shown in a critical box and written to the program log.
bool RunCommandLineConversion();

// Full paths in the program folder: the default out-file ("isoout.txt") and log file
// ("isolog.txt") of a command line that names none, and the log file of the converter's run of the
// ISO application on the remaining national request ("~~iso.log").
QString GetDefaultIsoOutFile();
QString GetDefaultIsoLogFile();
QString GetConverterIsoLogFile();

}  // namespace modNational
