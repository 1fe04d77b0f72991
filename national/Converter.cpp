#include "Converter.h"

#include <QDateTime>
#include <QProcess>
#include <QtGlobal>
#include <memory>

#include "Adis.h"
#include "AnswerRepairs.h"
#include "CommandLineRun.h"
#include "ConverterHerdRequest.h"
#include "HerdDatabase.h"
#include "HerdEvents.h"
#include "MilkingQueries.h"
#include "OrvexError.h"
#include "TarvoCom.h"
#include "TextFile.h"
#include "UiServices.h"
#include "modCommon.h"
#include "modUtils.h"

namespace modNational {

namespace {

std::function<void(const QString &)> &TextViewerLauncher()
{
    static std::function<void(const QString &)> launcher;
    return launcher;
}

// The national events that the converter answers from the herd event log instead of asking the
// ISO application for them.
constexpr int32_t HerdLogEvents[] = {55022, 55023, 55024, 55025, 55026, 55027};
constexpr int32_t Milk7DaysAvgEvent = 55042;
constexpr int32_t MilkingSessionsEvent = 55043;

void CopyFileOver(const QString &source, const QString &target)
{
    QByteArray bytes;
    QString error;
    if (!TextFile::ReadBytes(source, bytes, &error) || !TextFile::WriteBytesAtomic(target, bytes, &error))
        throw OrvexError(ErrorNumber::PermissionDenied, QStringLiteral("Permission denied: ") + error);
}

void RemoveRequest(clsAdisEvents &requests, int32_t eventNo)
{
    requests.Remove(modADIS::FormatEventNo(eventNo));
}

bool HasRequest(const clsAdisDataFile &file, int32_t eventNo)
{
    return file.RequestEvents()->Exists(modADIS::FormatEventNo(eventNo));
}

// The herd has animals when its answer holds event 000001 with at least one line.
bool HerdHasAnimals(const clsAdisDataFile &herdAnswer)
{
    const auto animals = herdAnswer.DataEvents()->Item(modADIS::FormatEventNo(1));
    return animals && animals->DataLines()->Count() > 0;
}

// One conversion: the objects it creates live as long as it does.
class Conversion {
public:
    Conversion(const QString &inFile, QString &outFile, const QString &logFile, const QString &database)
        : inFile_(inFile), outFile_(outFile), logFile_(logFile), database_(database),
          remote_(modCommon::LinkSettings.RemoteConnection)
    {
    }

    bool answerWritten = false;

    void Run()
    {
        const QString folder = modCommon::GetAppFolder();
        if (modUtils::FileExists(inFile_))
            CopyFileOver(inFile_, folder + QStringLiteral("isoin.kvt"));
        modUtils::WriteProgramLog(QStringLiteral("objInFile.Read ") + inFile_);

        if (!objInFile->Read(inFile_, &convertLog_, NationalDictPtr(), nullptr, false, true, true)) {
            modUtils::WriteProgramLog(QStringLiteral("Error reading: ") + inFile_);
            WriteFinalLog();
            return;
        }
        // A second reading, without messages, becomes the remaining request.
        objRemainingInFile->Read(inFile_, nullptr, NationalDictPtr(), nullptr, false, true, true);
        if (!objInFile->OutFilePath().isEmpty())
            outFile_ = objInFile->OutFilePath();

        const Value earliestDate = EarliestRequestDate(*objInFile);
        bool herdEventsAsked = false;
        for (int32_t eventNo : HerdLogEvents) {
            if (HasRequest(*objRemainingInFile, eventNo)) {
                RemoveRequest(*objRemainingInFile->RequestEvents(), eventNo);
                herdEventsAsked = true;
            }
        }
        const bool milkingsAsked = QueryMilkings();

        if (objRemainingInFile->RequestEvents()->Count() == 0 && !herdEventsAsked) {
            if (!milkingsAsked) {
                if (objInFile->DataEvents()->Count() > 0) {
                    // A data file goes to the ISO application unchanged; it writes the answer and the log.
                    answerWritten = modTarvoCom::ExecuteIsoApp(remote_, inFile_, outFile_, logFile_, database_);
                    return;
                }
                WriteAnswerWithoutData();
                WriteFinalLog();
                return;
            }
        } else {
            modUtils::WriteProgramLog(QStringLiteral("HandleIsoRequest"));
            const bool askAnimalDetails =
                !HasRequest(*objInFile, Milk7DaysAvgEvent) && !HasRequest(*objInFile, MilkingSessionsEvent);
            herdRequests_ = BuildConverterHerdRequests(HerdDict(), earliestDate, askAnimalDetails,
                                                       QDateTime::currentDateTime());
            if (ExchangeWithHerd()) {
                if (ReadHerdAnswer() && !HerdHasAnimals(HerdAnswer())) {
                    WriteAnswerWithoutData();
                    WriteFinalLog();
                    return;
                }
                AddHerdDataEvents(*objInFile, HerdAnswer(), NationalDict(), *objOutFile, convertLog_);
            }
        }
        if (milkingsAsked)
            HandleSqlMilkingsRequest(*objInFile->RequestEvents(), NationalDict(), *objOutFile->DataEvents(),
                                     milk7DaysAvg_.get(), milkingSessions_.get());
        WriteAnswer();
        WriteFinalLog();
    }

private:
    static const std::shared_ptr<clsAdisDataDict> &Dict(const std::shared_ptr<clsAdisDataDict> &dict, const char *name)
    {
        if (!dict)
            throw OrvexError(ErrorNumber::ObjectRequired,
                             QStringLiteral("Object required: the %1 data dictionary is not loaded").arg(QLatin1String(name)));
        return dict;
    }
    static const std::shared_ptr<clsAdisDataDict> &NationalDictPtr() { return Dict(modCommon::NationalDataDict, "national"); }
    static const std::shared_ptr<clsAdisDataDict> &HerdDictPtr() { return Dict(modCommon::HerdDataDict, "herd"); }
    static clsAdisDataDict &NationalDict() { return *NationalDictPtr(); }
    static clsAdisDataDict &HerdDict() { return *HerdDictPtr(); }
    static clsAdisDataFile &HerdAnswer()
    {
        if (!modCommon::HerdAnswerFile)
            modCommon::HerdAnswerFile = std::make_shared<clsAdisDataFile>();
        return *modCommon::HerdAnswerFile;
    }

    // Runs the milking queries of the request's milking events and takes those events out of the
    // remaining request; true when milkings were asked.
    bool QueryMilkings()
    {
        bool asked = false;
        if (const auto request = objInFile->RequestEvents()->Item(modADIS::FormatEventNo(Milk7DaysAvgEvent))) {
            milk7DaysAvg_ = QueryMilk7DaysAvg(*request->SearchItems());
            RemoveRequest(*objRemainingInFile->RequestEvents(), Milk7DaysAvgEvent);
            asked = true;
        }
        if (const auto request = objInFile->RequestEvents()->Item(modADIS::FormatEventNo(MilkingSessionsEvent))) {
            milkingSessions_ = QueryMilkingSessions(*request->SearchItems());
            RemoveRequest(*objRemainingInFile->RequestEvents(), MilkingSessionsEvent);
            asked = true;
        }
        return asked;
    }

    // Writes the herd request and has the ISO application answer it; false when either failed.
    bool ExchangeWithHerd()
    {
        const clsAdisDataDict &herdDict = HerdDict();
        if (!modADIS::WriteRequestFile(*herdRequests_, modTarvoCom::GetIsoInFilePath(), herdDict, herdDict.Version(),
                                       herdDict.NationalVersion(), herdDict.ManufacturerVersion()))
            return false;
        if (!modTarvoCom::ExecuteIsoApp(remote_))
            return false;
        modCommon::LogTexts.clear();
        return true;
    }

    // Reads the herd answer into HerdAnswerFile and, when it could be read, writes its link log and
    // sends the remaining national request (whose answer gets its repairs). False when the herd
    // answer could not be read.
    bool ReadHerdAnswer()
    {
        const QString herdOut = modTarvoCom::GetIsoOutFilePath();
        if (!HerdAnswer().Read(herdOut, &modCommon::LogTexts, HerdDictPtr(), herdRequests_, false, false, true))
            return false;
        modTarvoCom::WriteLinkLog(modTarvoCom::GetAnswerLinkLogPath(herdOut), HerdAnswer(), modCommon::LogTexts);
        if (HerdHasAnimals(HerdAnswer()))
            AnswerRemainingRequest();
        return true;
    }

    void AnswerRemainingRequest()
    {
        const QString secondIn = modTarvoCom::GetSecondIsoInFilePath();
        const QString secondOut = modTarvoCom::GetSecondIsoOutFilePath();
        if (!modADIS::WriteRequestFile(*objRemainingInFile->RequestEvents(), secondIn, NationalDict(), objInFile->Version(),
                                       objInFile->NationalVersion(), objInFile->ManufacturerVersion()))
            return;
        modCommon::LogTexts.clear();
        // An answer left by an earlier conversion must never pass for the answer to this request.
        modUtils::DeleteFileQuietly(secondOut);
        if (!modTarvoCom::ExecuteIsoApp(remote_, secondIn, secondOut, GetConverterIsoLogFile(), database_))
            return;
        if (!objOutFile->Read(secondOut, &modCommon::LogTexts, NationalDictPtr(), nullptr, false, true, true))
            return;
        modTarvoCom::WriteLinkLog(modTarvoCom::GetAnswerLinkLogPath(secondOut), *objOutFile, modCommon::LogTexts);
        RepairNationalAnswer(*objOutFile, HerdAnswer());
    }

    void WriteAnswer()
    {
        objOutFile->SetDataDict(NationalDictPtr());
        objOutFile->SetFilePath(outFile_);
        answerWritten = objOutFile->WriteData(objInFile->RequestEvents(), outFile_);
        modUtils::WriteProgramLog(QStringLiteral("objOutFile.WriteData ") + outFile_);
        if (modUtils::FileExists(inFile_))
            CopyFileOver(inFile_, modCommon::GetAppFolder() + QStringLiteral("isoin.bak"));
    }

    // The header lines, "EN" and "ZN", without any event block.
    void WriteAnswerWithoutData()
    {
        objOutFile = std::make_shared<clsAdisDataFile>();
        objOutFile->SetDataDict(NationalDictPtr());
        objOutFile->SetFilePath(outFile_);
        answerWritten = objOutFile->WriteData(objInFile->RequestEvents(), outFile_);
    }

    // The link log of the conversion, opened for the user when it holds an error line.
    void WriteFinalLog()
    {
        modTarvoCom::WriteLinkLog(logFile_, *objOutFile, convertLog_);
        if (modADIS::GetLogSeverity(logFile_) == 3) {
            if (const auto &launcher = TextViewerLauncher())
                launcher(logFile_);
            else
                OpenInTextViewer(logFile_);
        }
    }

    const QString inFile_;
    QString &outFile_;
    const QString logFile_;
    const QString database_;
    const bool remote_;
    QStringList convertLog_;
    std::shared_ptr<clsAdisEvents> herdRequests_ = std::make_shared<clsAdisEvents>();
    std::shared_ptr<MilkingRecordset> milk7DaysAvg_;
    std::shared_ptr<MilkingRecordset> milkingSessions_;

    // The in-file, its second reading that becomes the remaining request, and the answer.
    std::shared_ptr<clsAdisDataFile> objInFile = std::make_shared<clsAdisDataFile>();
    std::shared_ptr<clsAdisDataFile> objRemainingInFile = std::make_shared<clsAdisDataFile>();
    std::shared_ptr<clsAdisDataFile> objOutFile = std::make_shared<clsAdisDataFile>();
};

}  // namespace

void OpenInTextViewer(const QString &path)
{
#ifdef Q_OS_WIN
    QProcess::startDetached(QStringLiteral("notepad"), {path});
#else
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return;
    QProcess::startDetached(QStringLiteral("xdg-open"), {path});
#endif
}

void SetTextViewerLauncher(std::function<void(const QString &path)> launcher)
{
    TextViewerLauncher() = std::move(launcher);
}

bool ConvertSorvo(const QString &InFile, QString &OutFile, const QString &LogFile, const QString &Database,
                  bool *answerWritten)
{
    Conversion conversion(InFile, OutFile, LogFile, Database);
    bool ok = true;
    try {
        modUtils::WriteProgramLog(QStringLiteral("ConvertSorvo"));
        Ui().SetStatusText(modUtils::GetResString(172, modCommon::SatelliteResources));
        conversion.Run();
    } catch (const std::exception &e) {
        modUtils::ReportFailure(ErrorReport(e));
        ok = false;
    } catch (...) {
        modUtils::ReportFailure(OrvexError(ErrorNumber::Unexpected, QStringLiteral("Unexpected error")).report());
        ok = false;
    }
    CloseHerdConnection();
    Ui().SetStatusText(QString());
    if (answerWritten)
        *answerWritten = conversion.answerWritten;
    return ok;
}

}  // namespace modNational
