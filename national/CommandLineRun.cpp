#include "national/CommandLineRun.h"

#include "national/Converter.h"
#include "national/HerdDatabase.h"
#include "common/OrvexError.h"
#include "common/modCommon.h"
#include "common/modUtils.h"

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

// True when the run wrote its answer and its log file; otherwise failureReason says why. The
// values are taken inside the run, so that a failure while they are read is reported like one
// of the conversion.
// reasonSaid: the caller says failureReason on standard error itself.
template <typename TakeOptions>
bool Convert(const TakeOptions &takeOptions, QString &failureReason, bool reasonSaid)
{
    try {
        const CommandLineOptions options = takeOptions();
        modUtils::WriteProgramLog(QStringLiteral("InFile: ") + options.inFile);
        modUtils::WriteProgramLog(QStringLiteral("OutFile: ") + options.outFile);
        modUtils::WriteProgramLog(QStringLiteral("LogFile: ") + options.logFile);
        modUtils::WriteProgramLog(QStringLiteral("DataBase: ") + options.database);
        // The answer path the in-file may name is not written back to the registry.
        QString outFile = options.outFile;
        bool answerWritten = false;
        QString reason;
        ConvertSorvo(options.inFile, outFile, options.logFile, options.database, &answerWritten,
                     reasonSaid ? &reason : nullptr);
        failureReason = reason;
        return answerWritten && failureReason.isEmpty();
    } catch (const std::exception &e) {
        failureReason = ErrorReport(e);
        if (reasonSaid)
            modUtils::ReportRunFailure(failureReason);
        else
            modUtils::ReportFailure(failureReason);
    }
    return false;
}

}  // namespace

CommandLineOptions ReadStoredOptions()
{
    return {ReadStoredValue(StoredOption::InFile), ReadStoredValue(StoredOption::OutFile),
            ReadStoredValue(StoredOption::LogFile), ReadStoredValue(StoredOption::Database)};
}

bool RunCommandLineConversion()
{
    QString failureReason;
    return Convert(ReadStoredOptions, failureReason, false);
}

bool RunCommandLineConversion(const CommandLineOptions &own, QString *failureReason)
{
    QString reason;
    const bool ok = Convert(
        [&own] {
            CommandLineOptions options = own;
            if (options.database.isEmpty())
                options.database = ReadStoredValue(StoredOption::Database);
            return options;
        },
        reason, failureReason != nullptr);
    if (failureReason) {
        // One line, whatever line breaks the box texts it came from held (paths keep their blanks).
        *failureReason = ok ? QString() : modUtils::OneLine(reason);
    }
    return ok;
}

QString GetDefaultIsoOutFile() { return modCommon::GetAppFolder() + QStringLiteral("isoout.txt"); }

QString GetDefaultIsoLogFile() { return modCommon::GetAppFolder() + QStringLiteral("isolog.txt"); }

}  // namespace modNational
