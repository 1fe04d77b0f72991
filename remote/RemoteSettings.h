#pragma once
// What the remote runner needs to know: the three local files of its command line and the share
// with its credentials and file names.
#include <QString>
#include <QStringList>

// The command line after the program name: "-f " in-file, "-o " out-file, "-l " log file; the
// options are found without regard to letter case and only where an option begins; their values
// are taken as written. Anything else ("-d" and its database, for one) is ignored.
struct RemoteCommandLine {
    QString inFile;
    QString outFile = QStringLiteral("isoout.dat");  // relative to the current folder
    QString logFile = QStringLiteral("iso.log");
    bool IsValid() const { return !inFile.isEmpty(); }
};
// From one command-line text (where the system hands the program its line whole): an option
// begins at the start or after a blank, and a value ends where the next option begins — a blank,
// "-", a letter, then a blank or the end of the line — so "C:\iso-files\in.dat" stays whole.
RemoteCommandLine ParseRemoteCommandLine(const QString &commandLine);
// From arguments that arrive one by one: an argument "-<letter>" (or "-<letter> " and a value)
// begins an option; every other argument is a value, never cut, joined to the option before it
// with one blank (so a caller that split an unquoted line at its blanks is understood as well).
RemoteCommandLine ParseRemoteArguments(const QStringList &arguments);

// Registry key of the connection settings (machine-wide, written by the installation).
inline const QString kRemoteConnectionKey = QStringLiteral("Software\\Kavrel\\Gardlo\\ISO\\RemoteConnection");
// The share that the installation sets up on the herd-system computer: the computer named after
// the herd system, its share "ISO".
inline const QString kDefaultRemoteName = QStringLiteral("\\\\GARDLO\\ISO");
inline const QString kDefaultUserName = QStringLiteral("kavrel");
// The runner's own configuration beside the program, shipped with the default password of the
// share's user (section [RemoteConnection], key "DefaultPassword"); used only when the registry
// holds no "Password".
inline const QString kRemoteConfigFile = QStringLiteral("OrvexIsoRemote.ini");

// How long the runner waits for the other side's answer when the registry says nothing else.
constexpr int kDefaultAnswerTimeoutSeconds = 600;

struct RemoteConnectionSettings {
    QString remoteName;
    QString userName;
    QString password;  // never logged or shown
    QString inFile;
    QString outFile;
    QString logFile;
    int answerTimeoutSeconds = kDefaultAnswerTimeoutSeconds;

    // The paths on the share: its UNC path, "\" and the file name.
    QString RemoteInFile() const { return remoteName + QLatin1Char('\\') + inFile; }
    QString RemoteOutFile() const { return remoteName + QLatin1Char('\\') + outFile; }
    QString RemoteLogFile() const { return remoteName + QLatin1Char('\\') + logFile; }
};

// Reads the six values of kRemoteConnectionKey in the order "RemoteName", "UserName", "Password",
// "InFile", "OutFile", "LogFile", each with the key opened for all access; a read that fails for
// any reason (missing key or value, no write rights on the key, not a text, longer than 259
// bytes) gives the default. Then "AnswerTimeout": the seconds to wait for the other side's
// answer, a DWORD or a text of digits, at least 1; anything else gives 600 (10 minutes).
// programFolder holds kRemoteConfigFile.
RemoteConnectionSettings LoadConnectionSettings(const QString &programFolder);
