#include "CommandLineRun.h"

#include "Converter.h"
#include "HerdDatabase.h"
#include "OrvexError.h"
#include "modCommon.h"
#include "modUtils.h"

#include <functional>

namespace modNational {

namespace {

// A registry value of the program's per-user key; a missing value reads as an empty text.
QString ReadStoredValue(const QString &valueName)
{
    QString value;
    if (!modUtils::RegReadString(value, RegRoot::CurrentUser, modCommon::ProgramRegistryKey, valueName))
        value.clear();
    return value;
}

// True when the run wrote its answer and its log file; otherwise failureReason says why.
bool Convert(const std::function<QString(const QString &valueName)> &value, QString &failureReason)
{
    try {
        auto logged = [&](const QString &valueName, const QString &logLabel) {
            const QString text = value(valueName);
            modUtils::WriteProgramLog(logLabel + text);
            return text;
        };
        const QString inFile = logged(QStringLiteral("IsoCLInFile"), QStringLiteral("InFile: "));
        QString outFile = logged(QStringLiteral("IsoCLOutFile"), QStringLiteral("OutFile: "));
        const QString logFile = logged(QStringLiteral("IsoCLLogFile"), QStringLiteral("LogFile: "));
        const QString database = logged(QStringLiteral("IsoCLDatabase"), QStringLiteral("DataBase: "));
        // The answer path the in-file may name is not written back to the registry.
        bool answerWritten = false;
        ConvertSorvo(inFile, outFile, logFile, database, &answerWritten, &failureReason);
        return answerWritten && failureReason.isEmpty();
    } catch (const std::exception &e) {
        failureReason = ErrorReport(e);
        modUtils::ReportFailure(failureReason);
    }
    return false;
}

}  // namespace

bool RunCommandLineConversion()
{
    QString failureReason;
    return Convert(ReadStoredValue, failureReason);
}

bool RunCommandLineConversion(const CommandLineOptions &own, QString *failureReason)
{
    QString reason;
    const bool ok = Convert(
        [&](const QString &valueName) {
            if (valueName == QLatin1String("IsoCLInFile"))
                return own.inFile;
            if (valueName == QLatin1String("IsoCLOutFile"))
                return own.outFile;
            if (valueName == QLatin1String("IsoCLLogFile"))
                return own.logFile;
            return own.database.isEmpty() ? ReadStoredValue(valueName) : own.database;
        },
        reason);
    if (failureReason) {
        // One line, whatever line breaks the box texts it came from held (paths keep their blanks).
        *failureReason = ok ? QString() : reason;
        for (const QChar lineBreak : {QLatin1Char('\r'), QLatin1Char('\n')})
            failureReason->replace(lineBreak, QLatin1Char(' '));
    }
    return ok;
}

QString GetDefaultIsoOutFile()
{
    return modCommon::GetAppFolder() + QStringLiteral("isoout.txt");
}

QString GetDefaultIsoLogFile()
{
    return modCommon::GetAppFolder() + QStringLiteral("isolog.txt");
}

}  // namespace modNational
