#pragma once
// herd-iso, the stand-in for the herd system's ISO application: reads an ADIS in-file in the herd
// dictionary (or, with a database named, the national one), stores its data lines in the herd
// database, answers its requests from it, and writes the ADIS out-file and a log.
#include <QString>
#include <QStringList>

namespace HerdSim {

struct IsoArguments {
    QString inFile;    // " -f "
    QString outFile;   // " -o "
    QString logFile;   // " -l "
    QString database;  // " -d ": names the national side; the herd database comes from the registry
};

// Exit codes of herd-iso.
namespace IsoExit {
constexpr int Success = 0;
constexpr int BadCommandLine = 1;
constexpr int InFileUnreadable = 2;
constexpr int DatabaseUnavailable = 3;
constexpr int StoreFailed = 4;
constexpr int AnswerFailed = 5;
}  // namespace IsoExit

// Reads the options as the link writes them, unquoted: "-f" file "-o" file "-l" file "-d" name
// (also "/f" and capitals). Tokens up to the next option are joined by one blank, so a path that
// the caller's unquoted command line split at its blanks comes back whole.
bool ParseIsoArguments(const QStringList &arguments, IsoArguments &parsed, QString *error);

// The herd database file from the registry: "Engine" must be "SQLite"; "DatabaseName" is the file.
bool ReadHerdDatabasePath(QString &path, QString *error);

// One run: in-file to out-file with the database file given. Returns the exit code; the log
// file (when named) gets every step and the reason of a failure.
int RunHerdIso(const IsoArguments &arguments, const QString &databasePath);

// The whole program after its command line: registry, run, exit code.
int HerdIsoMain(const QStringList &arguments);

}  // namespace HerdSim
