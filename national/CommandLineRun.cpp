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
template <typename TakeOptions>
bool Convert(const TakeOptions &takeOptions, QString &failureReason)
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
        ConvertSorvo(options.inFile, outFile, options.logFile, options.database, &answerWritten, &failureReason);
        return answerWritten && failureReason.isEmpty();
    } catch (const std::exception &e) {
        failureReason = ErrorReport(e);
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
    return Convert(ReadStoredOptions, failureReason);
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
        reason);
    if (failureReason) {
        // One line, whatever line breaks the box texts it came from held (paths keep their blanks).
        *failureReason = ok ? QString() : modUtils::OneLine(reason);
    }
    return ok;
}

QString GetDefaultIsoOutFile() { return modCommon::GetAppFolder() + QStringLiteral("isoout.txt"); }

QString GetDefaultIsoLogFile() { return modCommon::GetAppFolder() + QStringLiteral("isolog.txt"); }

}  // namespace modNational
