#pragma once
// The national request converter: answers one national request file without user interaction,
// from the herd system's ISO application, the herd's own data and the herd database.
#include <QString>
#include <functional>

#include "common/TextFile.h"

namespace modNational {

// Converts one national request file. OutFile is replaced by the answer path that the in-file
// names in its "O" line, when it names one. Database goes to the ISO application's runs on
// national data and may be empty. True on every road that reaches its end; false after an
// unexpected failure, which is shown in a critical box and written to the program log.
// answerWritten, when given, tells whether an answer file was written on this run (by the
// converter, or by the ISO application for a data file handed on unchanged). failureReason, when
// given, receives one line saying why the run failed: no answer written, or the log file asked
// for could not be written; it is left empty when neither happened. A caller that takes it says it
// on standard error: the box of an unexpected failure is then not printed there as well. The log
// file says why on every road where it may be written, an unexpected failure's too.
// Before anything is written, OutFile and LogFile are checked with RefusedTarget (each against
// the other); a refused one ends the run with nothing written but the reason, in the log file
// when that may be written and in the program log.
bool ConvertSorvo(const QString &InFile, QString &OutFile, const QString &LogFile, const QString &Database,
                  bool *answerWritten = nullptr, QString *failureReason = nullptr);

// Why the conversion of inFile may not write its answer or its log file at path; empty when it
// may. Refused are: a path holding a control character (a NUL would cut the name), a relative path
// while there is no current folder to find it in (modUtils::CurrentFolder), a folder that does not
// exist ("Folder not found: " and the folder), a link that another account planted in a folder
// others may write (by its group or by all), the in-file, every file of the program folder and below it but the two
// default files "isoout.txt" and "isolog.txt", the herd system's ISO application, the registry
// files, the program and the herd database wherever they lie, and other (the run's other target,
// named by otherRole in the reason). The path is resolved once (TextFile::CheckedTarget) and the
// file it names then is judged: an existing file by its identity (through links), a new one by
// its folder's real path and its name, without letter case only where that folder's file system
// ignores it.
QString RefusedTarget(const QString &path, const QString &inFile, const QString &other = QString(),
                      const QString &otherRole = QString());
// The same for a target resolved by the caller, who then holds it and writes to what was judged.
QString RefusedTarget(const TextFile::CheckedTarget &target, const QString &inFile, const QString &other,
                      const QString &otherRole);

// The full path of the ISO application's log of its run on the remaining national request
// ("~~iso.log" in the program folder).
QString GetConverterIsoLogFile();

// Opens a log file for the user in the platform's text viewer (notepad on Windows, xdg-open
// elsewhere), started without a shell and not waited for; nothing is started on a machine without
// a display.
void OpenInTextViewer(const QString &path);

// Replaces how the converter opens its log file for the user (tests record the call); an empty
// function restores OpenInTextViewer.
void SetTextViewerLauncher(std::function<void(const QString &path)> launcher);

}  // namespace modNational
