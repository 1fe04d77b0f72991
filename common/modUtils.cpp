// Files, child processes and small text helpers.
#include "common/modUtils.h"

#include "common/OrvexError.h"
#include "platform/ChildProcess.h"
#include "platform/CommandLine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace {

// Only a space or a tab counts as a blank here; other whitespace such as line breaks stays part of
// a token.
bool IsBlank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

// The program and the rest of a command line: a quoted first token or everything up to the
// first blank is the program, the way the system finds it in one command-line text.
std::pair<QString, QString> SplitProgram(const QString &commandLine)
{
    // Leading blanks are skipped first, so "  prog -a" still yields "prog" as the program and "
    // -a" as the rest.
    qsizetype pos = 0;
    while (pos < commandLine.size() && IsBlank(commandLine.at(pos)))
        ++pos;
    QString program;
    // A quoted program keeps its inner blanks: "\"C:\\Program Files\\x.exe\" -a" gives the program
    // without quotes and " -a" as the rest; with no closing quote, the whole remaining text is the
    // program and the rest is empty.
    if (pos < commandLine.size() && commandLine.at(pos) == QLatin1Char('"')) {
        const qsizetype close = commandLine.indexOf(QLatin1Char('"'), pos + 1);
        const qsizetype end = close < 0 ? commandLine.size() : close;
        program = commandLine.mid(pos + 1, end - pos - 1);
        pos = close < 0 ? commandLine.size() : close + 1;
    } else {
        const qsizetype start = pos;
        while (pos < commandLine.size() && !IsBlank(commandLine.at(pos)))
            ++pos;
        program = commandLine.mid(start, pos - start);
    }
    // The rest keeps its leading blanks; its splitters skip them.
    return {program, commandLine.mid(pos)};
}

void PrepareProcess(QProcess &process, const QString &program, const QStringList &arguments, int16_t showWindow,
                    int32_t creationFlags)
{
    process.setProgram(program);
    process.setArguments(arguments);
    // The child shares this process's standard output, error and input instead of having them
    // captured.
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.setInputChannelMode(QProcess::ForwardedInputChannel);
    Platform::SetStartOptions(process, showWindow, creationFlags);
}

int32_t StartAndWait(const QString &program, const QStringList &arguments, int32_t waitIntervalMs, int16_t showWindow,
                     int32_t creationFlags)
{
    // An empty program is refused before any process is built, giving the same -1 as a failed
    // start.
    if (program.isEmpty())
        return -1;
    QProcess process;
    PrepareProcess(process, program, arguments, showWindow, creationFlags);
    // The end-with-parent setting is applied before start(), while the process object can still be
    // configured.
    Platform::ChildProcessEnd::EndWithParent(process);
    process.start();
    // A timeout of -1 waits for the start without limit, so -1 is returned only when the start
    // actually failed.
    if (!process.waitForStarted(-1))
        return -1;
    Platform::ChildProcessEnd::Guard endsWithUs(process);
    // The interval is clamped to at least 1 ms because Qt treats -1 as no timeout, which would
    // block and starve the event processing below.
    const int interval = waitIntervalMs > 0 ? waitIntervalMs : 1;
    // Not a blocking wait: timers, repaints and relayed requests run between the checks.
    while (process.state() != QProcess::NotRunning && !process.waitForFinished(interval)) {
        endsWithUs.EndIfAsked();
        // A child ended by EndIfAsked is noticed here, so no further events are processed after it
        // ends.
        if (process.state() == QProcess::NotRunning)
            break;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    endsWithUs.EndIfAsked();  // a child the request ended at once still means the request holds
    // When the child was ended rather than exiting, this is whatever exit code Qt reports for that
    // end.
    return process.exitCode();
}

// Text longer than n is cut to its first n characters, and n of zero or less gives an empty text:
// PadZero("7", 3) is "007", PadLeft("abcd", 2) is "ab".
QString Pad(const QString &text, int n, QChar fill, bool fillInFront)
{
    if (n <= 0)
        return QString();
    if (text.size() >= n)
        return text.left(n);
    const QString padding(n - text.size(), fill);
    return fillInFront ? padding + text : text + padding;
}

constexpr int MaxCommandLinePieces = 10;

// An option begins with its mark, one letter, then a blank or the end of the text.
bool OptionAt(QStringView text)
{
    // "-a" and "-a x" are options, while "-ab", "-" and "-2" are not, because the letter must
    // stand alone.
    if (text.size() < 2 || !Platform::IsOptionMark(text.at(0)))
        return false;
    const char16_t letter = text.at(1).unicode();
    const bool isLetter = (letter >= u'a' && letter <= u'z') || (letter >= u'A' && letter <= u'Z');
    return isLetter && (text.size() == 2 || IsBlank(text.at(2)));
}

}  // namespace

namespace modUtils {

QString TrimSpaces(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // Only spaces are trimmed; tabs at either end are kept (TrimBlanks drops both).
    while (begin < end && text.at(begin) == QLatin1Char(' '))
        ++begin;
    while (end > begin && text.at(end - 1) == QLatin1Char(' '))
        --end;
    return text.mid(begin, end - begin);
}

namespace {
// Set while a CurrentFolderScope could not enter its folder (one thread: the conversions run on
// the main thread).
bool currentFolderGone = false;
}  // namespace

QString CurrentFolder()
{
    // The system cannot name a current folder that was removed: Qt answers an empty path then.
    return currentFolderGone ? QString() : QDir::currentPath();
}

QString RelativePathRefusal(const QString &path)
{
    // A refusal is given only for a non-empty relative path while no current folder is known;
    // absolute paths always pass.
    if (path.isEmpty() || !QDir::isRelativePath(path) || !CurrentFolder().isEmpty())
        return QString();
    return QStringLiteral("it is a relative path, and the current folder it is relative to no longer exists");
}

// The previous path and flag are saved, so nested scopes unwind in reverse order to the state each
// one found.
CurrentFolderScope::CurrentFolderScope(const QString &folder) : was_(QDir::currentPath()), wasGone_(currentFolderGone)
{
    // An empty folder, or one that cannot be entered, marks the folder as gone, so CurrentFolder
    // answers empty and relative paths are refused until the destructor runs.
    currentFolderGone = folder.isEmpty() || !QDir::setCurrent(folder);
}

CurrentFolderScope::~CurrentFolderScope()
{
    QDir::setCurrent(was_);
    currentFolderGone = wasGone_;
}

bool FileExists(const QString &path)
{
    // A path containing a NUL character raises BadFileName instead of answering false.
    if (path.contains(QChar(0)))
        throw OrvexError::Standard(ErrorNumber::BadFileName);
    return !path.isEmpty() && QFileInfo(path).isFile();
}

void DeleteFileQuietly(const QString &path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile())
        return;
    // Write permission is added first so a read-only file can be removed; neither result is
    // checked.
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::WriteOwner | QFileDevice::WriteUser);
    QFile::remove(path);
}

void RunProcess(const QString &commandLine, int16_t showWindow, int32_t creationFlags)
{
    const auto [program, rest] = SplitProgram(commandLine);
    if (program.isEmpty())
        return;
    QProcess process;
    PrepareProcess(process, program, modUtils::SplitWindowsArguments(rest), showWindow, creationFlags);
    // Nothing is waited for and no result is reported; a failed start goes unnoticed.
    process.startDetached();
}

int32_t RunProcessAndWait(const QString &commandLine, int32_t waitIntervalMs, int16_t showWindow, int32_t creationFlags)
{
    const auto [program, rest] = SplitProgram(commandLine);
    return StartAndWait(program, SplitWindowsArguments(rest), waitIntervalMs, showWindow, creationFlags);
}

int32_t RunProgramAndWait(const QString &program, const QStringList &arguments, int32_t waitIntervalMs,
                          int16_t showWindow, int32_t creationFlags)
{
    return StartAndWait(program, arguments, waitIntervalMs, showWindow, creationFlags);
}

QStringList SplitWindowsArguments(const QString &text)
{
    QStringList arguments;
    qsizetype pos = 0;
    const qsizetype size = text.size();
    while (true) {
        while (pos < size && IsBlank(text.at(pos)))
            ++pos;
        if (pos >= size)
            break;
        QString argument;
        bool quoted = false;
        while (pos < size && (quoted || !IsBlank(text.at(pos)))) {
            const QChar c = text.at(pos);
            if (c == QLatin1Char('\\')) {
                qsizetype count = 0;
                // Backslashes matter only before a quote: "a\\b" keeps both, "\\\\\"" gives one
                // backslash followed by an opening or closing quote, and "\\\\\\\"" gives one
                // backslash and a literal quote.
                while (pos < size && text.at(pos) == QLatin1Char('\\')) {
                    ++count;
                    ++pos;
                }
                if (pos < size && text.at(pos) == QLatin1Char('"')) {
                    // 2n backslashes + quote: n backslashes and a quote mark; 2n+1: n and a literal quote.
                    argument += QString(count / 2, QLatin1Char('\\'));
                    if (count % 2) {
                        argument += QLatin1Char('"');
                        ++pos;
                    }
                } else {
                    argument += QString(count, QLatin1Char('\\'));
                }
                continue;
            }
            if (c == QLatin1Char('"')) {
                // Inside quotes, "" adds one quote and stays quoted: "\"a\"\"b\"" yields a"b.
                if (quoted && pos + 1 < size && text.at(pos + 1) == QLatin1Char('"')) {
                    argument += QLatin1Char('"');  // "" inside quotes is a literal quote
                    pos += 2;
                    continue;
                }
                // An unpaired quote only toggles quoting and is not copied, so blanks between
                // quotes stay inside the argument.
                quoted = !quoted;
                ++pos;
                continue;
            }
            argument += c;
            ++pos;
        }
        arguments.append(argument);
    }
    return arguments;
}

void AddBackslash(QString &path)
{
    // A path ending in '/' counts as already ended, even where the native separator is a
    // backslash.
    if (path.isEmpty() || path.endsWith(QDir::separator()) || path.endsWith(QLatin1Char('/')))
        return;
    path += QDir::separator();
}

QString PadLeft(const QString &text, int n) { return Pad(text, n, QLatin1Char(' '), true); }

QString PadRight(const QString &text, int n) { return Pad(text, n, QLatin1Char(' '), false); }

QString PadZero(const QString &text, int n) { return Pad(text, n, QLatin1Char('0'), true); }

int16_t SplitToCollection(const QString &text, QStringList &pieces, QChar delimiter, bool upper, bool trim,
                          bool dropEmpty)
{
    pieces.clear();
    QString rest = trim ? TrimSpaces(text) : text;
    if (rest.isEmpty())
        return 0;
    // Upper-casing the whole text also upper-cases a letter delimiter, so a lower-case delimiter
    // letter would no longer be found.
    if (upper)
        rest = rest.toUpper();
    // Only one leading delimiter is dropped, and a trailing delimiter adds no empty last piece:
    // ",a,,b," gives "a", "", "b" (3), or "a", "b" (2) with dropEmpty.
    if (rest.startsWith(delimiter))
        rest.remove(0, 1);
    qsizetype at;
    while ((at = rest.indexOf(delimiter)) >= 0) {
        const QString piece = rest.left(at);
        pieces.append(trim ? TrimSpaces(piece) : piece);
        rest = rest.mid(at + 1);
    }
    if (!rest.isEmpty())
        pieces.append(trim ? TrimSpaces(rest) : rest);
    if (dropEmpty) {
        for (qsizetype i = pieces.size() - 1; i >= 0; --i) {
            if (pieces.at(i).isEmpty())
                pieces.removeAt(i);
        }
    }
    return int16_t(pieces.size());
}

int16_t SplitToArray(const QString &text, QStringList &array, QChar delimiter, bool upper, bool trim, bool dropEmpty)
{
    QStringList pieces;
    const int16_t count = SplitToCollection(text, pieces, delimiter, upper, trim, dropEmpty);
    // A zero count leaves the caller's array exactly as it was.
    if (count > 0)
        array = pieces;
    return count;
}

int16_t SplitCommandLine(QStringList &pieces, const QString &text)
{
    if (text.isEmpty()) {
        // Where the system hands a program one command line, the program's own name is not an option.
        if (const auto whole = Platform::WholeCommandLine())
            return SplitCommandLineText(pieces, SplitProgram(*whole).second);
        // Elsewhere the arguments arrive one by one, as the shell or the caller separated them.
        return SplitCommandArguments(pieces, QCoreApplication::arguments().mid(1));
    }
    return SplitCommandLineText(pieces, text);
}

int16_t SplitCommandLineText(QStringList &pieces, const QString &line)
{
    // Element 0 is a placeholder, so the count is the size minus one.
    pieces = QStringList{QString()};
    bool open = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        // Only a mark that begins an option cuts; a hyphen in "request - Copy.txt",
        // "request -2026.txt" or "C:\my-files\in.txt" is text.
        if ((i == 0 || IsBlank(line.at(i - 1))) && OptionAt(QStringView(line).mid(i))) {
            open = false;
            continue;
        }
        // Text before the first option opens a piece of its own: "file.txt -a" gives "file.txt "
        // and "a".
        if (!open) {
            // Once ten pieces exist, the remaining text is dropped silently rather than merged
            // into the last piece.
            if (pieces.size() - 1 == MaxCommandLinePieces)
                break;
            pieces.append(QString());
            open = true;
        }
        pieces.last() += line.at(i);
    }
    return int16_t(pieces.size() - 1);
}

int16_t SplitCommandArguments(QStringList &pieces, const QStringList &arguments)
{
    pieces = QStringList{QString()};
    bool open = false;
    for (const QString &argument : arguments) {
        if (argument.isEmpty())
            continue;
        const bool option = OptionAt(argument);
        if (option || !open) {
            if (pieces.size() - 1 == MaxCommandLinePieces)
                break;
            // The mark is cut off and the letter kept: {"-i", "my file.txt", "-o", "x"} gives "",
            // "i my file.txt", "o x".
            pieces.append(option ? argument.mid(1) : argument);
            open = true;
            continue;
        }
        // The value of the open option, never cut: the shell passed it as one argument.
        pieces.last() += QLatin1Char(' ') + argument;
    }
    return int16_t(pieces.size() - 1);
}

QDate ZeroDate() { return QDate(kZeroDateYear, kZeroDateMonth, kZeroDateDay); }

QDateTime DateOnly(const QDateTime &value)
{
    if (!value.isValid())
        return value;
    QDateTime result = value;
    // Only the time is set to midnight; the time spec of the value is kept, and an invalid value
    // passes through unchanged.
    result.setTime(QTime(0, 0));
    return result;
}

QDateTime TimeOnly(const QDateTime &value)
{
    if (!value.isValid())
        return value;
    const QTime time = value.time();
    QDateTime result = value;
    result.setDate(ZeroDate());
    // Milliseconds are dropped, since only hour, minute and second are copied onto the zero date.
    result.setTime(QTime(time.hour(), time.minute(), time.second()));
    return result;
}

}  // namespace modUtils
