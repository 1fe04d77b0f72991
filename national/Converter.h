#pragma once
// The national request converter: answers one national request file without user interaction,
// from the herd system's ISO application, the herd's own data and the herd database.
#include <QString>
#include <functional>

namespace modNational {

// Converts one national request file. OutFile is replaced by the answer path that the in-file
// names in its "O" line, when it names one. Database goes to the ISO application's runs on
// national data and may be empty. True on every road that reaches its end; false after an
// unexpected failure, which is shown in a critical box and written to the program log.
// answerWritten, when given, tells whether an answer file was written on this run (by the
// converter, or by the ISO application for a data file handed on unchanged).
bool ConvertSorvo(const QString &InFile, QString &OutFile, const QString &LogFile, const QString &Database,
                  bool *answerWritten = nullptr);

// Opens a log file for the user in the platform's text viewer (notepad on Windows, xdg-open
// elsewhere), started without a shell and not waited for; nothing is started on a machine without
// a display.
void OpenInTextViewer(const QString &path);

// Replaces how the converter opens its log file for the user (tests record the call); an empty
// function restores OpenInTextViewer.
void SetTextViewerLauncher(std::function<void(const QString &path)> launcher);

}  // namespace modNational
