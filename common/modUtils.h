#pragma once
// Free procedures every subsystem leans on: files, child processes, fixed-width texts, splitting,
// registry and INI values, resource texts and version texts, and the program log.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>
#include <memory>

#include "common/RegistryStore.h"
#include "common/ZeroDate.h"

class SatelliteResources;

namespace modUtils {

// ---- files and processes -------------------------------------------------------------------
bool FileExists(const QString &path);         // a folder does not count
void DeleteFileQuietly(const QString &path);  // also read-only files; every failure ignored
// Starts the command line and returns at once. The first token is the program, the rest is split
// like an unquoted Windows command line.
void RunProcess(const QString &commandLine, int16_t showWindow = 1, int32_t creationFlags = 32);
// Starts the command line and waits for its end, checking every waitIntervalMs and processing
// pending events between checks. Exit code of the child, -1 when it cannot be started.
int32_t RunProcessAndWait(const QString &commandLine, int32_t waitIntervalMs = 1, int16_t showWindow = 1,
                          int32_t creationFlags = 32);
// The same with the program and its arguments given apart: each argument reaches the child whole
// (blanks, hyphens and all), as a list where the system passes one, and quoted where it passes
// one command-line text (Windows, where Qt quotes as the C runtime splits).
int32_t RunProgramAndWait(const QString &program, const QStringList &arguments, int32_t waitIntervalMs = 1,
                          int16_t showWindow = 1, int32_t creationFlags = 32);
// Splits an argument text the way the Windows C runtime splits a command line.
QStringList SplitWindowsArguments(const QString &text);
// The folder a relative path is found in: the process's current folder. Empty when there is none
// that a path could name: it was removed (a start from a folder deleted under it), or a
// handed-over conversion runs for a start whose folder cannot be entered (CurrentFolderScope). A
// relative path is then refused, never found in another folder ("/" or the instance's own).
QString CurrentFolder();
// Why a path cannot be used: it is relative while CurrentFolder() is empty. Empty when it can.
QString RelativePathRefusal(const QString &path);
// For its lifetime, relative paths mean what they mean in folder: the process changes into it and
// back at the end. Where it cannot be entered (no folder given, or one removed meanwhile), relative
// paths have no folder for that time.
class CurrentFolderScope {
public:
    explicit CurrentFolderScope(const QString &folder);
    ~CurrentFolderScope();
    CurrentFolderScope(const CurrentFolderScope &) = delete;
    CurrentFolderScope &operator=(const CurrentFolderScope &) = delete;

private:
    QString was_;
    bool wasGone_;
};

// ---- texts -----------------------------------------------------------------------------------
void AddBackslash(QString &path);  // appends the native separator unless empty or already there
QString PadLeft(const QString &text, int n);
QString PadRight(const QString &text, int n);
QString PadZero(const QString &text, int n);
// The text without the blanks (spaces only) at its start and end.
QString TrimSpaces(const QString &text);
// The text without the spaces and tabs at its start and end (settings lines, dictionary
// entries, numeric fields).
inline QStringView TrimBlanks(QStringView text)
{
    while (!text.isEmpty() && (text.front() == u' ' || text.front() == u'\t'))
        text = text.sliced(1);
    while (!text.isEmpty() && (text.back() == u' ' || text.back() == u'\t'))
        text.chop(1);
    return text;
}
// Splits at one delimiter character with the upper-case, trim and drop-empty rules.
int16_t SplitToCollection(const QString &text, QStringList &pieces, QChar delimiter, bool upper = false,
                          bool trim = false, bool dropEmpty = false);
// SplitToCollection into a list of its own; the caller's array receives the pieces only when there
// is at least one, and is left as it was otherwise.
int16_t SplitToArray(const QString &text, QStringList &array, QChar delimiter, bool upper = false, bool trim = false,
                     bool dropEmpty = false);
// True when the keyed collection holds an element under the key (letter case ignored); a lookup
// that fails for any reason answers false.
template <class Collection>
bool CollectionHasKey(const Collection &collection, const QString &key)
{
    try {
        return collection.Exists(key);
    } catch (...) {
        return false;
    }
}
// Element 0 stays empty; pieces numbered from 1; at most ten. An option begins with "-" (and "/"
// on Windows), one letter, then a blank or the end; only such a mark cuts, and it is dropped.
// An empty text takes the process's own command line: on Windows its one text, elsewhere its
// arguments one by one (SplitCommandArguments).
int16_t SplitCommandLine(QStringList &pieces, const QString &text);
// The same for one command-line text: an option begins at the start or after a blank.
int16_t SplitCommandLineText(QStringList &pieces, const QString &line);
// The same for arguments that arrive one by one: an argument that begins an option opens a piece
// (its letter and the rest of the argument); every other argument is a value, never cut, joined
// to the open piece with one blank.
int16_t SplitCommandArguments(QStringList &pieces, const QStringList &arguments);
QDateTime DateOnly(const QDateTime &value);
QDateTime TimeOnly(const QDateTime &value);  // on the zero date, 30 December 1899
QDate ZeroDate();                            // see ZeroDate.h

// ---- registry ----------------------------------------------------------------------------------
bool RegReadDword(int32_t &value, RegRoot root, const QString &keyPath, const QString &valueName);
bool RegWriteDword(int32_t value, RegRoot root, const QString &keyPath, const QString &valueName);
bool RegReadBool(bool &value, RegRoot root, const QString &keyPath, const QString &valueName);
bool RegReadString(QString &value, RegRoot root, const QString &keyPath, const QString &valueName);
bool RegWriteString(const QString &value, RegRoot root, const QString &keyPath, const QString &valueName);
// Several text values of one key written in one store; true when all were written.
bool RegWriteStrings(const QList<QPair<QString, QString>> &namesAndValues, RegRoot root, const QString &keyPath);

// ---- INI files ---------------------------------------------------------------------------------
bool IniReadString(QString &value, const QString &section, const QString &key, const QString &defaultText,
                   const QString &file);
int32_t IniReadInt(const QString &section, const QString &key, int32_t defaultValue, const QString &file);
bool IniReadBool(const QString &section, const QString &key, bool defaultValue, const QString &file);
bool IniWriteString(const QString &text, const QString &section, const QString &key, const QString &file);
bool IniWriteLong(int32_t value, const QString &section, const QString &key, const QString &file);
bool IniWriteBool(bool value, const QString &section, const QString &key, const QString &file);
bool IniDeleteKey(const QString &section, const QString &key, const QString &file);
bool IniDeleteSection(const QString &section, const QString &file);

// ---- resource texts and versions ---------------------------------------------------------------
QString GetResString(int32_t number, const std::shared_ptr<SatelliteResources> &satellite);
// Fills "%x" placeholders; an invalid (null) argument raises 94 "Invalid use of Null".
QString FormatStr(const QString &text, const QVariantList &arguments);
std::shared_ptr<SatelliteResources> LoadSatelliteDll(const QString &fileName, int16_t versionDigit, bool showErrors);
QString GetVersionText(int16_t versionDigit);
QString GetVersionCode(int16_t versionDigit);
// The program's version data: the company name and the program title.
QString AppCompanyName();  // "Kavrel"
QString AppTitle();        // "Orvex Deru DO"
// The report of an unexpected failure: the text ("number description") in a critical box titled
// with the program title, and the same text in the program log.
void ReportFailure(const QString &report);
// The same for the failure of a command-line run, whose reason the run says on standard error
// itself: a box nobody can see does not say it there a second time.
void ReportRunFailure(const QString &report);
// The same for given version numbers (GetVersionText/Code pass the program's own).
QString FormatVersionText(int major, int minor, int revision, int16_t versionDigit);
QString FormatVersionCode(int major, int minor, int revision, int16_t versionDigit);

// ---- program log -------------------------------------------------------------------------------
void WriteProgramLog(const QString &text);
// A text as one line: each line break inside it (CR LF, CR or LF: a box text, a statement over
// several lines) becomes one blank, and every other control character a "?" (Printable). Log
// lines and standard error take texts this way.
QString OneLine(const QString &text);
// An outside text (a path, a process's or a user's name, another program's words) as a message
// shows it: every control character, a line break, a tab or an escape that would colour a
// terminal, as "?", so that it neither splits nor garbles the line it stands in.
QString Printable(const QString &text);
int32_t QueryFileSize(const QString &path);
QString ProgramLogPath();
// The system's general date form of a moment: the short date, a blank and the long time of the
// regional settings; the time is left out at exactly midnight. Program log and link logs use it.
QString GeneralDateText(const QDateTime &moment);

}  // namespace modUtils
