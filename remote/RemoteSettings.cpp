/*
 * Turns the remote runner's command line, given either as one text or as an argument list, into
 * its in-, out- and log-file values, and loads the connection settings from the local machine's
 * registry key. Both parsers hand FromOptions a lookup by option letter, so they share one rule:
 * without "-f" nothing is taken. Each registry read falls back to its default when the key cannot
 * be opened, the value is missing, has another type or is too long.
 */
#include "remote/RemoteSettings.h"

#include <QDir>
#include <QtEndian>
#include <functional>
#include <limits>

#include "common/ProfileFile.h"
#include "common/RegistryStore.h"

namespace {

// The room the registry read gives a value, its NUL included.
constexpr qsizetype kValueBuffer = 260;

// The dash must open the line or follow a blank, so the dash inside "a-b" never starts an option.
bool IsOptionStart(const QString &line, qsizetype i)
{
    return line.at(i) == QLatin1Char('-') && (i == 0 || line.at(i - 1) == QLatin1Char(' '));
}

// Where the next option begins at or after from: "-", a letter, then a blank or the end.
qsizetype NextOption(const QString &line, qsizetype from)
{
    // A trailing "-x" with nothing after it also counts as an option here, so it ends the value
    // before it.
    for (qsizetype i = from; i + 1 < line.size(); ++i)
        if (IsOptionStart(line, i) && line.at(i + 1).isLetter()
            && (i + 2 == line.size() || line.at(i + 2) == QLatin1Char(' ')))
            return i;
    return -1;
}

// The value of "-<letter> ", or nothing when the option is not there.
std::optional<QString> OptionValue(const QString &line, QChar letter)
{
    // Needs the blank after the letter, so a bare "-f" at the line's end is not found; the letter
    // is compared in lower case, so "-F x" counts. Example: "-f in.dat -o out.dat" gives start 3,
    // next 10, value mid(3, 6) = "in.dat".
    for (qsizetype i = 0; i + 2 < line.size(); ++i) {
        if (!IsOptionStart(line, i) || line.at(i + 1).toLower() != letter || line.at(i + 2) != QLatin1Char(' '))
            continue;
        const qsizetype start = i + 3;
        const qsizetype next = NextOption(line, start);
        if (next < 0)
            return line.mid(start);
        // The blank before the next option separates; an option right behind gives nothing.
        return next > start ? line.mid(start, next - 1 - start) : QString();
    }
    return std::nullopt;
}

QString ReadSetting(const QString &name, const QString &defaultValue)
{
    RegistryStore &store = Registry();
    if (!store.CanOpenKey(RegRoot::LocalMachine, kRemoteConnectionKey, true))
        return defaultValue;
    const std::optional<RegValue> value = store.QueryValue(RegRoot::LocalMachine, kRemoteConnectionKey, name);
    // String values over 260 bytes, or of any type other than String and ExpandString, give the
    // default.
    if (!value || (value->type != RegType::String && value->type != RegType::ExpandString)
        || value->data.size() > kValueBuffer)
        return defaultValue;
    // Text stored without its NUL is taken as it stands.
    return RegStringText(*value);
}

// The three files from the value of each option letter (nothing when the option is not there).
RemoteCommandLine FromOptions(const std::function<std::optional<QString>(QChar)> &valueOf)
{
    RemoteCommandLine result;
    const std::optional<QString> inFile = valueOf(QLatin1Char('f'));
    // Without an in-file the out- and log-file values are not read and stay as the result's
    // defaults.
    if (!inFile)
        return result;
    result.inFile = *inFile;
    if (const std::optional<QString> outFile = valueOf(QLatin1Char('o')))
        result.outFile = *outFile;
    if (const std::optional<QString> logFile = valueOf(QLatin1Char('l')))
        result.logFile = *logFile;
    return result;
}

int ReadSeconds(const QString &name, int defaultValue)
{
    RegistryStore &store = Registry();
    if (!store.CanOpenKey(RegRoot::LocalMachine, kRemoteConnectionKey, true))
        return defaultValue;
    const std::optional<RegValue> value = store.QueryValue(RegRoot::LocalMachine, kRemoteConnectionKey, name);
    if (!value)
        return defaultValue;
    qint64 seconds = 0;
    // A DWORD must be exactly four bytes, read as little-endian.
    if (value->type == RegType::Dword && value->data.size() == 4) {
        seconds = qFromLittleEndian<quint32>(value->data.constData());
    } else if (value->type == RegType::String && value->data.size() <= kValueBuffer) {
        bool ok = false;
        seconds = RegStringText(*value).trimmed().toLongLong(&ok);
        if (!ok)
            return defaultValue;
    } else {
        return defaultValue;
    }
    // Zero, negative and too-large values give the default; the upper bound keeps seconds times
    // 1000 within an int.
    return seconds >= 1 && seconds <= std::numeric_limits<int>::max() / 1000 ? int(seconds) : defaultValue;
}

}  // namespace

RemoteCommandLine ParseRemoteCommandLine(const QString &commandLine)
{
    return FromOptions([&](QChar letter) { return OptionValue(commandLine, letter); });
}

RemoteCommandLine ParseRemoteArguments(const QStringList &arguments)
{
    // Option letter and value of each option, in order; the first of a letter counts.
    QList<std::pair<QChar, QString>> options;
    for (const QString &argument : arguments) {
        if (argument.isEmpty())
            continue;
        // Takes "-f" alone or "-f value" in one argument; mid(3) of "-f" is empty. Any other
        // argument, "-fx" included, extends the value of the last option, and arguments before the
        // first option are dropped. Example: "-f", "my", "file.dat" gives f = "my file.dat".
        if (argument.size() >= 2 && argument.at(0) == QLatin1Char('-') && argument.at(1).isLetter()
            && (argument.size() == 2 || argument.at(2) == QLatin1Char(' '))) {
            options.append({argument.at(1).toLower(), argument.mid(3)});
        } else if (!options.isEmpty()) {
            QString &value = options.last().second;
            value = value.isEmpty() ? argument : value + QLatin1Char(' ') + argument;
        }
    }
    return FromOptions([&](QChar letter) -> std::optional<QString> {
        // Searches in order, so a repeated letter keeps the value of its first appearance.
        for (const auto &[l, value] : options)
            if (l == letter)
                return value;
        return std::nullopt;
    });
}

RemoteConnectionSettings LoadConnectionSettings(const QString &programFolder)
{
    RemoteConnectionSettings s;
    s.remoteName = ReadSetting(QStringLiteral("RemoteName"), kDefaultRemoteName);
    s.userName = ReadSetting(QStringLiteral("UserName"), kDefaultUserName);
    const QString configFile = QDir(programFolder).filePath(kRemoteConfigFile);
    // The registry's Password wins; otherwise DefaultPassword from section RemoteConnection of the
    // config file in the program folder, else empty.
    s.password =
        ReadSetting(QStringLiteral("Password"), ProfileFile::ReadString(configFile, QStringLiteral("RemoteConnection"),
                                                                        QStringLiteral("DefaultPassword"))
                                                    .value_or(QString()));
    s.inFile = ReadSetting(QStringLiteral("InFile"), QStringLiteral("isoin.dat"));
    s.outFile = ReadSetting(QStringLiteral("OutFile"), QStringLiteral("isoout.dat"));
    s.logFile = ReadSetting(QStringLiteral("LogFile"), QStringLiteral("iso.log"));
    s.answerTimeoutSeconds = ReadSeconds(QStringLiteral("AnswerTimeout"), kDefaultAnswerTimeoutSeconds);
    return s;
}
