#include "CommandLineRun.h"

#include "Converter.h"
#include "HerdDatabase.h"
#include "OrvexError.h"
#include "modCommon.h"
#include "modUtils.h"

namespace modNational {

namespace {

// A registry value of the program's per-user key, written to the program log; a missing value
// reads as an empty text.
QString ReadLoggedValue(const QString &valueName, const QString &logLabel)
{
    QString value;
    if (!modUtils::RegReadString(value, RegRoot::CurrentUser, modCommon::ProgramRegistryKey, valueName))
        value.clear();
    modUtils::WriteProgramLog(logLabel + value);
    return value;
}

}  // namespace

bool RunCommandLineConversion()
{
    try {
        const QString inFile = ReadLoggedValue(QStringLiteral("IsoCLInFile"), QStringLiteral("InFile: "));
        QString outFile = ReadLoggedValue(QStringLiteral("IsoCLOutFile"), QStringLiteral("OutFile: "));
        const QString logFile = ReadLoggedValue(QStringLiteral("IsoCLLogFile"), QStringLiteral("LogFile: "));
        const QString database = ReadLoggedValue(QStringLiteral("IsoCLDatabase"), QStringLiteral("DataBase: "));
        // The answer path the in-file may name is not written back to the registry.
        bool answerWritten = false;
        ConvertSorvo(inFile, outFile, logFile, database, &answerWritten);
        return answerWritten;
    } catch (const std::exception &e) {
        modUtils::ReportFailure(ErrorReport(e));
    }
    return false;
}

QString GetDefaultIsoOutFile()
{
    return modCommon::GetAppFolder() + QStringLiteral("isoout.txt");
}

QString GetDefaultIsoLogFile()
{
    return modCommon::GetAppFolder() + QStringLiteral("isolog.txt");
}

QString GetConverterIsoLogFile()
{
    return modCommon::GetAppFolder() + QStringLiteral("~~iso.log");
}

}  // namespace modNational
