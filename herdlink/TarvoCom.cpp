// Working files of an exchange with the herd system and the run of its ISO application.
#include "herdlink/TarvoCom.h"
#include "common/StringTable.h"

#include <algorithm>
#include <utility>

#include "common/UiServices.h"
#include "adis/clsAdisDataFile.h"
#include "adis/modADIS.h"
#include "common/modCommon.h"
#include "common/modUtils.h"
#include "platform/FileNames.h"
#include "platform/FileStamp.h"

#include <QFile>
#include <QRegularExpression>

namespace modTarvoCom {

namespace {

QString InAppFolder(const char *name) { return modCommon::GetAppFolder() + QLatin1String(name); }

// The remote runner's file name: the program is built under the same base name everywhere,
// with the platform's executable suffix.
QString RemoteRunnerFileName() { return Platform::ProgramFileName(QStringLiteral("OrvexIsoRemote")); }

// The options in order, each pair only when its value is not empty.
QList<std::pair<const char *, QString>> IsoOptions(const QString &inFile, const QString &outFile,
                                                   const QString &logFile, const QString &database)
{
    QList<std::pair<const char *, QString>> options;
    for (const auto &[option, value] : {std::pair{"-f", inFile}, {"-o", outFile}, {"-l", logFile}, {"-d", database}})
        if (!value.isEmpty())
            options.append({option, value});
    return options;
}

// The program and the arguments of a registry value. Installers write a path with blanks quoted,
// often with arguments behind it: a quoted first token is the program and the rest its arguments.
// An unquoted value is one program path, blanks and all.
std::pair<QString, QString> SplitIsoApplicationValue(const QString &value)
{
    const QString trimmed = value.trimmed();
    if (!trimmed.startsWith(QLatin1Char('"')))
        return {value, QString()};
    const qsizetype close = trimmed.indexOf(QLatin1Char('"'), 1);
    if (close < 0)
        return {trimmed.mid(1), QString()};
    return {trimmed.mid(1, close - 1), trimmed.mid(close + 1)};
}

// The last line of a short text file that is not blank (a runner's log holds one line).
QString LastLineOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    constexpr qint64 kMostBytes = 4096;
    if (file.size() > kMostBytes)
        file.seek(file.size() - kMostBytes);
    const QStringList lines =
        QString::fromUtf8(file.readAll()).split(QRegularExpression(QStringLiteral("[\\r\\n]+")), Qt::SkipEmptyParts);
    for (auto it = lines.crbegin(); it != lines.crend(); ++it)
        if (!it->trimmed().isEmpty())
            return it->trimmed();
    return QString();
}

}  // namespace

QString GetIsoInFilePath() { return InAppFolder("~isoin.dat"); }
QString GetIsoOutFilePath() { return InAppFolder("~isoout.dat"); }
QString GetIsoLogFilePath() { return InAppFolder("~iso.log"); }
QString GetLinkLogFilePath() { return InAppFolder("~link.log"); }
QString GetSecondIsoInFilePath() { return InAppFolder("~~isoin.dat"); }
QString GetSecondIsoOutFilePath() { return InAppFolder("~~isoout.dat"); }
QString GetNationalDictFilePath() { return InAppFolder("sorvo_dd.ini"); }

QString GetAnswerLinkLogPath(const QString &answerFilePath)
{
    // Only the extension of the file name itself is changed: a folder such as "C:\export.dat\"
    // must not send the log elsewhere. Either separator may end the folder part.
    const qsizetype nameStart =
        std::max(answerFilePath.lastIndexOf(QLatin1Char('/')), answerFilePath.lastIndexOf(QLatin1Char('\\'))) + 1;
    const QString extension = QStringLiteral(".dat");
    if (answerFilePath.endsWith(extension, Qt::CaseSensitive) && answerFilePath.size() - extension.size() >= nameStart)
        return answerFilePath.left(answerFilePath.size() - extension.size()) + QStringLiteral(".log");
    // Never the answer's own path: the log must not overwrite the answer it describes.
    return answerFilePath + QStringLiteral(".log");
}

QString GetIsoApplicationPath(bool remote)
{
    if (remote)
        return modCommon::GetAppFolder() + RemoteRunnerFileName();
    QString path;
    if (!modUtils::RegReadString(path, RegRoot::LocalMachine, QLatin1String(IsoRegistryKey),
                                 QLatin1String(IsoApplicationValue)))
        return QString();
    return path;
}

QString GetIsoApplicationProgram() { return SplitIsoApplicationValue(GetIsoApplicationPath(false)).first; }

QString BuildIsoCommandLine(const QString &program, const QString &inFile, const QString &outFile,
                            const QString &logFile, const QString &database)
{
    QString line = program;
    for (const auto &[option, value] : IsoOptions(inFile, outFile, logFile, database))
        line += QLatin1Char(' ') + QLatin1String(option) + QLatin1Char(' ') + value;
    return line;
}

bool RunIsoApplication(bool remote, int16_t show, const QString &inFile, const QString &outFile, const QString &logFile,
                       const QString &database)
{
    return RunIsoApplicationForExitCode(remote, show, inFile, outFile, logFile, database) == 0;
}

int32_t RunIsoApplicationForExitCode(bool remote, int16_t show, const QString &inFile, const QString &outFile,
                                     const QString &logFile, const QString &database)
{
    const QString program = GetIsoApplicationPath(remote);
    const QString commandLine = BuildIsoCommandLine(program, inFile, outFile, logFile, database);
    modUtils::WriteProgramLog(QStringLiteral("Execute: ") + commandLine);

    // No shell: the registry's path is the program as a whole (a path with blanks stays one
    // program), the arguments of its own that a quoted value names are split like a command line,
    // and each option and each value is one argument of its own, so a path with two blanks in a
    // row or " -x " in it reaches the child whole, and nothing in a value can start anything.
    const auto [executable, valueArguments] = SplitIsoApplicationValue(program);
    QStringList arguments = modUtils::SplitWindowsArguments(valueArguments);
    for (const auto &[option, value] : IsoOptions(inFile, outFile, logFile, database))
        arguments << QLatin1String(option) << value;
    const int32_t exitCode =
        executable.isEmpty() ? -1 : modUtils::RunProgramAndWait(executable, arguments, 1, show, 32);
    modUtils::WriteProgramLog(QStringLiteral("Result: ") + QString::number(exitCode));

    if (exitCode != 0 && Ui().IsMainWindowVisible()) {
        const QString text = modCommon::ResText(TextId::ErrorRunningIso) + QStringLiteral("\r\n\r\n\"")
                             + GetIsoApplicationPath(remote) + QStringLiteral("\" (") + QString::number(exitCode)
                             + QLatin1Char(')');
        Ui().MessageBox(text, MsgButtons::OK, MsgIcon::Critical, modCommon::ResText(TextId::Error));
    }
    return exitCode;
}

bool ExecuteIsoApp(bool remote, const QString &inFile, const QString &outFile, const QString &logFile,
                   const QString &database, int32_t *exitCode, QString *runnerReason)
{
    const QString in = inFile.isEmpty() ? GetIsoInFilePath() : inFile;
    const QString out = outFile.isEmpty() ? GetIsoOutFilePath() : outFile;
    const QString log = logFile.isEmpty() ? GetIsoLogFilePath() : logFile;

    // An answer left over from an earlier exchange must not pass for the answer of this one.
    if (out == GetIsoOutFilePath())
        modUtils::DeleteFileQuietly(out);

    modUtils::WriteProgramLog(QStringLiteral("ExecuteIsoApp"));
    // The runner says in its log file why it brought no answer; a log of an earlier run says
    // nothing of this one.
    const std::optional<Platform::FileStamp> logBefore = remote ? Platform::StampOf(log) : std::nullopt;
    const int32_t code = RunIsoApplicationForExitCode(remote, 1, in, out, log, database);
    if (exitCode)
        *exitCode = code;
    if (runnerReason)
        runnerReason->clear();
    if (code == 0) {
        if (modUtils::FileExists(out))
            return true;
        if (remote && runnerReason && Platform::StampOf(log) != logBefore)
            *runnerReason = LastLineOf(log);
        if (remote && runnerReason && !runnerReason->isEmpty())
            modUtils::WriteProgramLog(QStringLiteral("OrvexIsoRemote: ") + *runnerReason);
        return false;
    }
    modUtils::WriteProgramLog(QStringLiteral("Error executing ISO application!"));
    return false;
}

QString GetIsoHerdNumber()
{
    const QString &herdNo = modCommon::LinkSettings.HerdNo;
    const qsizetype hyphen = herdNo.indexOf(QLatin1Char('-'));
    if (hyphen < 0)
        return herdNo;
    return modUtils::PadZero(herdNo.left(hyphen), 2) + modUtils::PadZero(herdNo.mid(hyphen + 1), 6);
}

bool RequestHerdData(const std::shared_ptr<clsAdisEvents> &requests, bool remote, int32_t *exitCode)
{
    // A link log of an earlier function must not be taken for one of this request.
    modUtils::DeleteFileQuietly(GetLinkLogFilePath());
    modCommon::LogTexts.clear();

    const std::shared_ptr<clsAdisDataDict> &dict = modCommon::HerdDataDict;
    if (!dict || !requests)
        return false;
    if (!modADIS::WriteRequestFile(*requests, GetIsoInFilePath(), *dict, dict->Version(), dict->NationalVersion(),
                                   dict->ManufacturerVersion()))
        return false;
    if (!ExecuteIsoApp(remote, QString(), QString(), QString(), QString(), exitCode))
        return false;

    if (!modCommon::HerdAnswerFile)
        modCommon::HerdAnswerFile = std::make_shared<clsAdisDataFile>();
    const bool read = modCommon::HerdAnswerFile->Read(GetIsoOutFilePath(), &modCommon::LogTexts, dict, requests,
                                                      {.checkEventNo = false});
    for (const QString &line : std::as_const(modCommon::LogTexts)) {
        if (line.contains(QStringLiteral("Error"), Qt::CaseSensitive)) {
            WriteLinkLog(GetLinkLogFilePath(), *modCommon::HerdAnswerFile, modCommon::LogTexts);
            return false;
        }
    }
    return read;
}

}  // namespace modTarvoCom
