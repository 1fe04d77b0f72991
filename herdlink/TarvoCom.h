#pragma once
// The link to the herd system: the working files of an exchange, the start of the herd system's
// ISO application (or of the remote runner in its place), the herd data request of the
// interactive functions, and the two layouts of the link log.
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <cstdint>
#include <memory>

class clsAdisDataFile;
class clsAdisEvents;

namespace modTarvoCom {

// ---- working files (all in the program folder) ---------------------------------------------
QString GetIsoInFilePath();         // "~isoin.dat": in-file of an exchange
QString GetIsoOutFilePath();        // "~isoout.dat": the ISO application's answer
QString GetIsoLogFilePath();        // "~iso.log": the ISO application's own log, never read
QString GetLinkLogFilePath();       // "~link.log": link log of the interactive functions
QString GetSecondIsoInFilePath();   // "~~isoin.dat": in-file of a conversion's second exchange
QString GetSecondIsoOutFilePath();  // "~~isoout.dat": its answer
QString GetNationalDictFilePath();  // "sorvo_dd.ini": the national data dictionary
// The link log written beside an answer of the ISO application: the answer's path with its
// ".dat" extension changed to ".log" ("~isoout.dat" gives "~isoout.log"). Only the file name's
// extension changes, never a folder name that happens to hold ".dat"; a path without that
// extension gets ".log" appended, so the log never takes the answer's own place.
QString GetAnswerLinkLogPath(const QString &answerFilePath);

// ---- the ISO application ---------------------------------------------------------------------
// Registry place where the herd system's installation records the application's full path.
inline constexpr const char *IsoRegistryKey = "Software\\Kavrel\\Gardlo\\ISO";
inline constexpr const char *IsoApplicationValue = "IsoApplication";

// With remote: the remote runner in the program folder. Otherwise the machine-wide registry
// value "IsoApplication"; empty when it cannot be read.
QString GetIsoApplicationPath(bool remote);
// The program file of the herd system's ISO application: the registry value's program, without
// the arguments a quoted value names; empty when none is configured.
QString GetIsoApplicationProgram();
// The command line as it is started and logged: the program, then " -f ", " -o ", " -l " and
// " -d " each followed by its value, a pair only when its value is not empty. Nothing is quoted.
QString BuildIsoCommandLine(const QString &program, const QString &inFile, const QString &outFile,
                            const QString &logFile, const QString &database);
// Runs the application (or the remote runner) and waits for its end. True exactly when it ended
// with exit code 0. A failed run is logged and, while the main window is visible, shown in a box.
// Show is the show-window value of the child's first window (where the platform has one).
bool RunIsoApplication(bool remote, int16_t show, const QString &inFile, const QString &outFile, const QString &logFile,
                       const QString &database);
// The same, answering the child's exit code (-1 when it could not be started).
int32_t RunIsoApplicationForExitCode(bool remote, int16_t show, const QString &inFile, const QString &outFile,
                                     const QString &logFile, const QString &database);
// One exchange: empty texts take the default working files (no database when empty), a stale
// default answer is deleted first. True when the run succeeded and its out-file exists. exitCode,
// when given, receives the child's exit code (-1 when it could not be started). runnerReason, when
// given, receives why the remote runner brought no answer, as it wrote it into the log file during
// this run (its last line); empty otherwise.
bool ExecuteIsoApp(bool remote, const QString &inFile = QString(), const QString &outFile = QString(),
                   const QString &logFile = QString(), const QString &database = QString(), int32_t *exitCode = nullptr,
                   QString *runnerReason = nullptr);
// The herd number setting in the herd system's form: "5-1234" gives "05001234".
QString GetIsoHerdNumber();

// ---- herd data request -----------------------------------------------------------------------
// Asks the herd system for the requested events and reads its answer into HerdAnswerFile (the
// reader's messages into LogTexts). True when the answer was read and no message holds "Error";
// an answer with error messages leaves them in "~link.log". exitCode, when given, receives the ISO
// application's exit code when it ran (as ExecuteIsoApp gives it).
bool RequestHerdData(const std::shared_ptr<clsAdisEvents> &requests, bool remote, int32_t *exitCode = nullptr);

// ---- link logs -------------------------------------------------------------------------------
// Title line of both layouts: company, program title, version text, two blanks, date and time.
QString LinkLogTitleLine();
// Message layout: title, the answer's sender and path when it was read from a file, the
// messages, "*****". True when the file was saved; else writeError (when given) holds the
// system's words for why it was not.
bool WriteLinkLog(const QString &path, clsAdisDataFile &dataFile, const QStringList &messages,
                  QString *writeError = nullptr);
// Identity-check layout into "~link.log". Each entry holds the animal number and the official
// identity. False, and nothing written, when both lists are empty.
bool WriteIdCheckLog(const QList<QVariantList> &invalid, const QList<QVariantList> &duplicates);

}  // namespace modTarvoCom
