#include "national/Converter.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QtGlobal>
#include <algorithm>
#include <memory>
#include <optional>

#include "common/AdisFileEnds.h"
#include "common/Clock.h"
#include "adis/Adis.h"
#include "common/StringTable.h"
#include "national/AnswerRepairs.h"
#include "national/CommandLineRun.h"
#include "national/ConverterHerdRequest.h"
#include "national/HerdDatabase.h"
#include "national/HerdEvents.h"
#include "national/InteractiveFunctions.h"
#include "national/MilkingQueries.h"
#include "national/NationalNumbers.h"
#include "common/OrvexError.h"
#include "common/RegistryStore.h"
#include "herdlink/TarvoCom.h"
#include "common/TextFile.h"
#include "common/UiServices.h"
#include "common/WorkingFilesLock.h"
#include "common/modCommon.h"
#include "common/modUtils.h"
#include "platform/FileNames.h"
#include "platform/FolderHandle.h"
#include "platform/TextViewer.h"

namespace modNational {

namespace {

std::function<void(const QString &)> &TextViewerLauncher()
{
    static std::function<void(const QString &)> launcher;
    return launcher;
}

// The national events that the converter answers from the herd event log instead of asking the
// ISO application for them.
constexpr int32_t HerdLogEvents[] = {NationalEvent::FromLogType1, NationalEvent::FromLogType2,
                                     NationalEvent::FromLogType4, NationalEvent::Culling,
                                     NationalEvent::FromLogType5, NationalEvent::FromLogType3};

QString Native(const QString &path) { return QDir::toNativeSeparators(path); }

// What keeps a file from being written at that path, as far as can be seen from outside: a
// name too long, a missing or unwritable folder, a read-only file, a folder in its place. Empty
// when nothing shows.
QString WriteObstacle(const QString &path)
{
    const QString folder = Native(QFileInfo(path).absolutePath());
    switch (TextFile::WriteObstacleOf(path)) {
    case TextFile::WriteObstacle::NameTooLong:
        return QStringLiteral("the name %1 is too long for the file system").arg(Native(path));
    case TextFile::WriteObstacle::FolderMissing:
        return QStringLiteral("its folder %1 does not exist").arg(folder);
    case TextFile::WriteObstacle::Folder:
        return QStringLiteral("%1 is a folder").arg(Native(path));
    case TextFile::WriteObstacle::ReadOnly:
        return QStringLiteral("the file %1 is read-only").arg(Native(path));
    case TextFile::WriteObstacle::FolderNotWritable:
        return QStringLiteral("its folder %1 is not writable").arg(folder);
    case TextFile::WriteObstacle::None:
        break;
    }
    return QString();
}

void CopyFileOver(const QString &source, const QString &target)
{
    QByteArray bytes;
    QString error;
    if (!TextFile::ReadBytes(source, bytes, &error))
        throw OrvexError(ErrorNumber::PermissionDenied, QStringLiteral("Permission denied: ") + error);
    if (TextFile::WriteBytesAtomic(target, bytes, &error))
        return;
    // The working files live in the program folder: say which folder refuses them.
    const QString folder = QFileInfo(target).absolutePath();
    if (QFileInfo(folder) == QFileInfo(modCommon::GetAppFolder())) {
        const QString obstacle = WriteObstacle(target);
        throw OrvexError(ErrorNumber::PermissionDenied,
                         QStringLiteral("Permission denied: the program folder %1 must be writable, it holds the "
                                        "working files (%2: %3)")
                             .arg(Native(folder), QFileInfo(target).fileName(), obstacle.isEmpty() ? error : obstacle));
    }
    throw OrvexError(ErrorNumber::PermissionDenied, QStringLiteral("Permission denied: ") + error);
}

// A line of the conversion's own for its log file, in the reader's message form; line 0 stands
// for the conversion as a whole.
QString MessageLine(MsgIcon icon, const QString &text)
{
    const QString prefix = icon == MsgIcon::Critical      ? QStringLiteral("  Error in line: ")
                           : icon == MsgIcon::Exclamation ? QStringLiteral("Warning in line: ")
                                                          : QStringLiteral("   Note in line: ");
    return prefix + modUtils::PadLeft(QStringLiteral("0"), 5) + QLatin1Char(' ') + modUtils::OneLine(text);
}

QString ErrorLine(const QString &reason) { return MessageLine(MsgIcon::Critical, reason); }

// While a conversion runs, every message box also becomes a line of its log file: the national
// program judges the run by that file, and nobody may be watching the box.
class BoxesIntoLog : public UiServices {
public:
    explicit BoxesIntoLog(QStringList &log) : log_(log), inner_(SetUi(nullptr))
    {
        if (!inner_)
            inner_ = std::make_shared<HeadlessUiServices>();
    }
    ~BoxesIntoLog() override = default;

    // Installs itself; the returned guard puts the previous services back.
    static std::shared_ptr<void> Install(QStringList &log)
    {
        auto boxes = std::make_shared<BoxesIntoLog>(log);
        SetUi(boxes);
        return std::shared_ptr<void>(nullptr, [boxes](void *) { SetUi(boxes->inner_); });
    }

    MsgResult MessageBox(const QString &text, MsgButtons buttons, MsgIcon icon, const QString &title) override
    {
        const QString line = MessageLine(icon, title.isEmpty() ? text : title + QStringLiteral(": ") + text);
        // A failure that repeats itself (the same box for each query) is said once.
        if (log_.isEmpty() || log_.last() != line)
            log_.append(line);
        return inner_->MessageBox(text, buttons, icon, title);
    }
    void SetStatusText(const QString &text) override { inner_->SetStatusText(text); }
    QString StatusText() const override { return inner_->StatusText(); }
    void SetWaitCursor(bool on) override { inner_->SetWaitCursor(on); }
    bool IsMainWindowVisible() const override { return inner_->IsMainWindowVisible(); }

private:
    QStringList &log_;
    std::shared_ptr<UiServices> inner_;
};

// A path made canonical: links resolved, a missing file by its folder's real path and its name.
QString CanonicalPath(const QString &path)
{
    const QFileInfo info(path);
    if (info.exists())
        return info.canonicalFilePath();
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? info.absoluteFilePath() : folder + QLatin1Char('/') + info.fileName();
}

// True when two folders are one folder whose file system finds names without regard to case.
bool OneFolderFoldingCase(const QString &a, const QString &b)
{
    const auto folderA = Platform::FolderHandle::Open(a);
    const auto folderB = Platform::FolderHandle::Open(b);
    if (!folderA || !folderB)
        return Platform::PathCaseSensitivity() == Qt::CaseInsensitive;
    const auto selfA = folderA->Self();
    const auto selfB = folderB->Self();
    return selfA && selfB && selfA->device == selfB->device && selfA->identity == selfB->identity
           && folderA->FoldsCase();
}

// The same file, however it is named: an existing file by its identity where the platform gives
// one (links, other letter case on a folder that folds case), else by the canonical paths, which
// differ in letter case only where the folder's file system ignores it.
bool SameFile(const QString &a, const QString &b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    const auto stampA = TextFile::StampOf(a);
    const auto stampB = TextFile::StampOf(b);
    if (stampA && stampB && stampA->identity != 0)
        return stampA->device == stampB->device && stampA->identity == stampB->identity;
    const QString canonicalA = CanonicalPath(a);
    const QString canonicalB = CanonicalPath(b);
    if (canonicalA == canonicalB)
        return true;
    if (canonicalA.compare(canonicalB, Qt::CaseInsensitive) != 0)
        return false;
    return OneFolderFoldingCase(QFileInfo(canonicalA).absolutePath(), QFileInfo(canonicalB).absolutePath());
}

// The copies of the in-file in the program folder: one made at the start of every conversion, one
// after a full answer was written.
QString InFileCopyPath() { return modCommon::GetAppFolder() + QStringLiteral("isoin.kvt"); }

QString InFileBackupPath() { return modCommon::GetAppFolder() + QStringLiteral("isoin.bak"); }

// Files outside the program folder that no answer or log may replace, each with the reason: the
// herd system's ISO application, the registry files in use, the program itself and the herd
// database. Everything in the program folder is refused by its place (ProgramFolderRefusal).
QList<std::pair<QString, QString>> ProtectedFiles()
{
    QList<std::pair<QString, QString>> files{
        {modTarvoCom::GetIsoApplicationProgram(), QStringLiteral("it is the ISO application")}};
    if (const auto *registry = dynamic_cast<const FileRegistryStore *>(&Registry()))
        for (const RegRoot root : {RegRoot::LocalMachine, RegRoot::CurrentUser})
            files.append({registry->FilePath(root), QStringLiteral("it is a registry file")});
    if (QCoreApplication::instance())
        files.append({QCoreApplication::applicationFilePath(), QStringLiteral("it is a file of the program folder")});
    files.append({HerdDatabaseFile(), QStringLiteral("it is the herd database")});
    return files;
}

// The program folder and everything below it hold the program, its working files, settings,
// dictionaries and language files: no answer or log may go there but the two default ones,
// "isoout.txt" and "isolog.txt", in the program folder itself.
QString ProgramFolderRefusal(const Platform::ResolvedPath &resolved, const QString &path)
{
    const QString programFolder = modCommon::GetAppFolder();
    const QString refusal = QStringLiteral("it is a file of the program folder");
    if (!resolved.folder) {
        // Not resolved (a folder on the way that cannot be searched): judged by the path.
        const QString folder = QFileInfo(CanonicalPath(path)).absolutePath();
        const QString program = QFileInfo(programFolder).canonicalFilePath();
        const Qt::CaseSensitivity cs = Platform::PathCaseSensitivity();
        const bool within = !program.isEmpty()
                            && (folder.compare(program, cs) == 0 || folder.startsWith(program + QLatin1Char('/'), cs));
        return within && !SameFile(path, GetDefaultIsoOutFile()) && !SameFile(path, GetDefaultIsoLogFile()) ? refusal
                                                                                                            : QString();
    }
    if (!resolved.folder->IsWithin(programFolder))
        return QString();
    const auto self = resolved.folder->Self();
    const auto program = Platform::FolderHandle::Open(programFolder);
    const auto programSelf = program ? program->Self() : std::nullopt;
    const bool inProgramFolder =
        self && programSelf && self->device == programSelf->device && self->identity == programSelf->identity;
    const Qt::CaseSensitivity cs = resolved.folder->FoldsCase() ? Qt::CaseInsensitive : Qt::CaseSensitive;
    for (const QString &allowed : {GetDefaultIsoOutFile(), GetDefaultIsoLogFile()})
        if (inProgramFolder && resolved.name.compare(QFileInfo(allowed).fileName(), cs) == 0)
            return QString();
    return refusal;
}

// The first control character of a path, which no file name should hold: a NUL would cut the name
// where the system reads it, a line break or an escape would garble every message naming it.
std::optional<QChar> ControlCharacter(const QString &path)
{
    for (const QChar c : path)
        if (c.category() == QChar::Other_Control)
            return c;
    return std::nullopt;
}

// Removes every request of an event (one asked twice is there twice); true when there was one.
bool RemoveRequests(clsAdisEvents &requests, int32_t eventNo)
{
    bool removed = false;
    for (int32_t i = requests.Count(); i >= 1; --i) {
        if (requests.Item(i)->EventNo() == eventNo) {
            requests.Remove(i);
            removed = true;
        }
    }
    return removed;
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
            : inFile_(inFile),
              outFile_(outFile),
              logFile_(logFile),
              database_(database),
              remote_(modCommon::LinkSettings.RemoteConnection)
    {
    }

    bool answerWritten = false;
    // Why the run failed (no answer, or no log file), one line; empty when it did not.
    QString failureReason;
    // The caller says failureReason on standard error: a box of the same failure does not.
    bool reasonSaidByCaller = false;

    // While the conversion runs, and while its failure is reported, every box is a line of its log.
    std::shared_ptr<void> BoxesIntoItsLog() { return BoxesIntoLog::Install(convertLog_); }

    // After an unexpected failure (reported as a box, which is a line of the log by then) the log
    // file still says why, where it may be written: no answer is named in it.
    void WriteLogAfterFailure()
    {
        if (!logChecked_)
            return;
        try {
            if (route_ == Route::DataFile) {
                CompleteIsoLog();
                return;
            }
            objOutFile = std::make_shared<clsAdisDataFile>();
            WriteFinalLog();
        } catch (const std::exception &) {
            AddFailure(WriteFailure(QStringLiteral("The log file"), logFile_));
        }
    }

    void Run()
    {
        const Route route = ReadRequest();
        route_ = route;
        switch (route) {
        case Route::LogRefused:
        case Route::AnswerRefused:
        case Route::Unreadable:
        case Route::WorkingFilesInUse:
            break;
        case Route::DataFile:
            answerWritten = HandOverDataFile();
            CompleteIsoLog();
            break;
        case Route::NothingAsked:
            WriteAnswerWithoutData();
            break;
        case Route::MilkingsOnly:
            AnswerMilkings();
            WriteAnswer();
            break;
        case Route::ThroughHerd:
            if (AskHerd()) {
                AnswerMilkings();
                WriteAnswer();
            } else {
                // A herd without animals: no data at all, not even the milkings.
                WriteAnswerWithoutData();
            }
            break;
        }
        if (WritesLinkLog(route))
            WriteFinalLog();
    }

private:
    // The roads a request takes; which one is decided once, when the request has been read.
    enum class Route {
        LogRefused,         // the log file is refused: nothing is written but the program log
        AnswerRefused,      // the answer file or the in-file is refused: the log file says why, no answer
        Unreadable,         // the in-file could not be read: the log file says why, no answer
        WorkingFilesInUse,  // the program folder's lock could not be had: the log file says why, no answer
        DataFile,           // data and no request: the ISO application takes it and writes answer and log
        NothingAsked,       // no request anyone answers: an answer without data
        MilkingsOnly,       // milking events only: answered from the herd database, no herd exchange
        ThroughHerd,        // herd events or requests for the herd system: the herd exchange, then the milkings
    };

    // The converter writes the log file itself on every road but two: a refused log file, and a
    // data file, whose log the ISO application writes.
    static bool WritesLinkLog(Route route) { return route != Route::LogRefused && route != Route::DataFile; }

    // Checks the targets, reads the in-file twice (the second reading becomes the remaining
    // request), takes the answer path of its "O" line, notes the earliest date, takes the events
    // the converter answers itself out of the remaining request and runs the milking queries;
    // then says which road the request takes.
    Route ReadRequest()
    {
        if (const auto refused = RefuseTargets())
            return *refused;
        // From here on the run uses the program folder's working files, and no other conversion
        // or function may meanwhile, whoever runs it.
        workingFiles_.emplace();
        if (!workingFiles_->Held()) {
            failureReason = workingFiles_->Problem();
            modUtils::WriteProgramLog(failureReason);
            convertLog_.append(ErrorLine(failureReason));
            return Route::WorkingFilesInUse;
        }
        if (modUtils::FileExists(inFile_))
            CopyFileOver(inFile_, InFileCopyPath());
        modUtils::WriteProgramLog(QStringLiteral("objInFile.Read ") + inFile_);

        if (!objInFile->Read(inFile_, &convertLog_, NationalDictPtr())) {
            modUtils::WriteProgramLog(QStringLiteral("Error reading: ") + inFile_);
            ExplainUnreadableInFile();
            failureReason = UnreadableInFileReason();
            return Route::Unreadable;
        }
        readerLines_ = convertLog_.size();
        // A second reading, without messages, becomes the remaining request.
        objRemainingInFile->Read(inFile_, nullptr, NationalDictPtr());
        if (!objInFile->OutFilePath().isEmpty()) {
            auto target = std::make_unique<TextFile::CheckedTarget>(objInFile->OutFilePath());
            const QString refusal = RefusedTarget(*target, inFile_, logFile_, QStringLiteral("the log file"));
            if (refusal.isEmpty()) {
                outFile_ = objInFile->OutFilePath();
                target->Hold();
                outTarget_ = std::move(target);
            } else {
                convertLog_.append(
                    ErrorLine(QStringLiteral("The answer path %1 of the in-file's \"O\" line is refused: "
                                             "%2. The answer goes to %3.")
                                  .arg(modUtils::Printable(objInFile->OutFilePath()), refusal, outFile_)));
            }
        }

        earliestDate_ = EarliestRequestDate(*objInFile);
        bool herdEventsAsked = false;
        for (int32_t eventNo : HerdLogEvents)
            if (RemoveRequests(*objRemainingInFile->RequestEvents(), eventNo))
                herdEventsAsked = true;
        milkingsAsked_ = QueryMilkings();
        if (milkingsAsked_ && !HerdConnection)
            convertLog_.append(ErrorLine(QStringLiteral("The herd database could not be opened: the milking events "
                                                        "hold no data.")));

        if (objRemainingInFile->RequestEvents()->Count() > 0 || herdEventsAsked)
            return Route::ThroughHerd;
        if (milkingsAsked_)
            return Route::MilkingsOnly;
        if (objInFile->DataEvents()->Count() > 0)
            return Route::DataFile;
        return Route::NothingAsked;
    }

    // The herd exchange, the remaining request and the herd-event step; the milking lines are made
    // meanwhile. False when the herd answer was read and the herd has no animals.
    bool AskHerd()
    {
        if (milkingsAsked_)
            milkingLinesAhead_ = StartMilkingLines(*objInFile->RequestEvents(), modCommon::NationalDataDict,
                                                   MilkingRecordsetsOfRequest());
        modUtils::WriteProgramLog(QStringLiteral("HandleIsoRequest"));
        const bool askAnimalDetails = !HasRequest(*objInFile, NationalEvent::MilkSevenDayAverage)
                                      && !HasRequest(*objInFile, NationalEvent::MilkingSessions);
        herdRequests_ = BuildConverterHerdRequests(HerdDict(), earliestDate_, askAnimalDetails, Clock::Now());
        if (LockLost() || !ExchangeWithHerd() || LockLost())
            return true;
        const bool read = ReadHerdAnswer();
        if (!read)
            convertLog_.append(ErrorLine(QStringLiteral("The herd answer %1 could not be read: the answer "
                                                        "holds only what the herd data and the milkings give.")
                                             .arg(modTarvoCom::GetIsoOutFilePath())));
        if (read && !HerdHasAnimals(HerdAnswer()))
            return false;
        AddHerdDataEvents(*objInFile, HerdAnswer(), NationalDict(), *objOutFile, convertLog_);
        return true;
    }

    // The milking step, when milkings were asked: it puts its own milking events into the answer.
    void AnswerMilkings()
    {
        if (milkingsAsked_)
            HandleSqlMilkingsRequest(*objInFile->RequestEvents(), NationalDict(), *objOutFile->DataEvents(),
                                     MilkingRecordsetsOfRequest(), milkingLinesAhead_.get());
    }

    static const std::shared_ptr<clsAdisDataDict> &Dict(const std::shared_ptr<clsAdisDataDict> &dict, const char *name)
    {
        if (!dict)
            throw OrvexError(
                ErrorNumber::ObjectRequired,
                QStringLiteral("Object required: the %1 data dictionary is not loaded").arg(QLatin1String(name)));
        return dict;
    }
    static const std::shared_ptr<clsAdisDataDict> &NationalDictPtr()
    {
        return Dict(modCommon::NationalDataDict, "national");
    }
    static const std::shared_ptr<clsAdisDataDict> &HerdDictPtr() { return Dict(modCommon::HerdDataDict, "herd"); }
    static clsAdisDataDict &NationalDict() { return *NationalDictPtr(); }
    static clsAdisDataDict &HerdDict() { return *HerdDictPtr(); }
    static clsAdisDataFile &HerdAnswer()
    {
        if (!modCommon::HerdAnswerFile)
            modCommon::HerdAnswerFile = std::make_shared<clsAdisDataFile>();
        return *modCommon::HerdAnswerFile;
    }

    // Runs the milking query of each milking request with its own search ranges (an event asked
    // twice is queried twice) and takes those events out of the remaining request; true when
    // milkings were asked. The seven-day averages run first, the first milking sessions statement
    // meanwhile ahead.
    bool QueryMilkings()
    {
        std::vector<std::shared_ptr<clsAdisEvent>> requests;
        for (const auto &request : *objInFile->RequestEvents())
            if (IsMilkingEvent(request->EventNo()))
                requests.push_back(request);
        milkingRecordsets_.assign(requests.size(), nullptr);
        const auto isSevenDays = [](const auto &request) {
            return request->EventNo() == NationalEvent::MilkSevenDayAverage;
        };
        const auto firstSessions = std::find_if_not(requests.begin(), requests.end(), isSevenDays);
        const auto sessionsAhead =
            firstSessions != requests.end() && std::any_of(requests.begin(), requests.end(), isSevenDays)
                ? StartMilkingSessions(*(*firstSessions)->SearchItems())
                : nullptr;
        for (size_t i = 0; i < requests.size(); ++i)
            if (isSevenDays(requests[i]))
                milkingRecordsets_[i] = QueryMilk7DaysAvg(*requests[i]->SearchItems());
        for (size_t i = 0; i < requests.size(); ++i)
            if (!isSevenDays(requests[i]))
                milkingRecordsets_[i] = QueryMilkingSessions(*requests[i]->SearchItems(), sessionsAhead.get());
        RemoveRequests(*objRemainingInFile->RequestEvents(), NationalEvent::MilkSevenDayAverage);
        RemoveRequests(*objRemainingInFile->RequestEvents(), NationalEvent::MilkingSessions);
        return !requests.empty();
    }

    // The recordset of each milking request, in the order of the requests.
    MilkingRecordsets MilkingRecordsetsOfRequest() const
    {
        MilkingRecordsets recordsets;
        for (const auto &recordset : milkingRecordsets_)
            recordsets.push_back(recordset.get());
        return recordsets;
    }

    // Writes the herd request and has the ISO application answer it; false when either failed.
    bool ExchangeWithHerd()
    {
        const clsAdisDataDict &herdDict = HerdDict();
        const QString request = modTarvoCom::GetIsoInFilePath();
        if (!modADIS::WriteRequestFile(*herdRequests_, request, herdDict, herdDict.Version(),
                                       herdDict.NationalVersion(), herdDict.ManufacturerVersion())) {
            AddWriteFailure(QStringLiteral("The herd request"), request);
            return false;
        }
        int32_t exitCode = 0;
        QString runnerReason;
        if (!modTarvoCom::ExecuteIsoApp(remote_, QString(), QString(), QString(), QString(), &exitCode,
                                        &runnerReason)) {
            AddIsoFailure(QStringLiteral("The herd exchange"), exitCode, modTarvoCom::GetIsoOutFilePath(),
                          runnerReason);
            return false;
        }
        modCommon::LogTexts.clear();
        return true;
    }

    // Why the ISO application gave no answer: no herd system configured, a program that could not
    // be started, its exit code, or no out-file (with the remote runner's reason where it gave one).
    void AddIsoFailure(const QString &exchange, int32_t exitCode, const QString &outFile, const QString &runnerReason)
    {
        convertLog_.append(ErrorLine(IsoFailure(exchange, exitCode, outFile, runnerReason)));
    }

    QString IsoFailure(const QString &exchange, int32_t exitCode, const QString &outFile,
                       const QString &runnerReason) const
    {
        QString reason;
        if (!remote_ && modTarvoCom::GetIsoApplicationPath(false).trimmed().isEmpty())
            reason =
                QStringLiteral("No herd system is configured: the registry value \"%1\" under \"%2\" is missing or "
                               "empty")
                    .arg(QLatin1String(modTarvoCom::IsoApplicationValue), QLatin1String(modTarvoCom::IsoRegistryKey));
        else if (exitCode == -1)
            reason = exchange
                     + QStringLiteral(" failed: the program %1 could not be started")
                           .arg(modTarvoCom::GetIsoApplicationPath(remote_));
        else if (exitCode != 0)
            reason = exchange + QStringLiteral(" failed: the ISO application ended with exit code %1").arg(exitCode);
        else if (!runnerReason.isEmpty())
            reason = exchange + QStringLiteral(" failed: ") + IsoNoAnswerReason(outFile)
                     + QStringLiteral(" (OrvexIsoRemote: %1)").arg(runnerReason);
        else
            reason = exchange + QStringLiteral(" failed: ") + IsoNoAnswerReason(outFile);
        return reason + QLatin1Char('.');
    }

    void AddWriteFailure(const QString &what, const QString &path)
    {
        convertLog_.append(ErrorLine(WriteFailure(what, path)));
    }

    // One line naming the file and the cause: what shows from outside, else the system's words
    // for the failed write (systemError).
    static QString WriteFailure(const QString &what, const QString &path, const QString &systemError = QString())
    {
        const QString obstacle = WriteObstacle(path);
        const QString cause = obstacle.isEmpty() ? systemError : obstacle;
        return what + QStringLiteral(" could not be written to %1").arg(path)
               + (cause.isEmpty() ? QString() : QStringLiteral(": ") + cause) + QLatin1Char('.');
    }

    // The answer file and the log file the run was given are checked before anything is written:
    // when either is refused, the road of a refused run, with the reason said where it can be.
    // Both are resolved once and held: the answer and the log are written to the files checked
    // here, whatever their paths name by the time they are written.
    std::optional<Route> RefuseTargets()
    {
        outTarget_ = std::make_unique<TextFile::CheckedTarget>(outFile_);
        logTarget_ = std::make_unique<TextFile::CheckedTarget>(logFile_);
        const QString outRefusal = RefusedTarget(*outTarget_, inFile_, logFile_, QStringLiteral("the log file (-l)"));
        const QString logRefusal =
            RefusedTarget(*logTarget_, inFile_, outFile_, QStringLiteral("the answer file (-o)"));
        if (outRefusal.isEmpty())
            outTarget_->Hold();
        if (logRefusal.isEmpty())
            logTarget_->Hold();
        logChecked_ = logRefusal.isEmpty();
        QStringList reasons;
        if (!outRefusal.isEmpty())
            reasons << QStringLiteral("The answer file (-o) %1 is refused: %2.")
                           .arg(modUtils::Printable(outFile_), outRefusal);
        if (!logRefusal.isEmpty())
            reasons << QStringLiteral("The log file (-l) %1 is refused: %2.")
                           .arg(modUtils::Printable(logFile_), logRefusal);
        // Neither is the in-file read, nor a database path handed on, in a folder other than the
        // start's (a database with no "/" is a name on the herd system's server).
        if (const QString refusal = modUtils::RelativePathRefusal(inFile_); !refusal.isEmpty())
            reasons << QStringLiteral("The in-file (-f) %1 is refused: %2.").arg(modUtils::Printable(inFile_), refusal);
        if (const QString refusal =
                database_.contains(QLatin1Char('/')) ? modUtils::RelativePathRefusal(database_) : QString();
            !refusal.isEmpty())
            reasons
                << QStringLiteral("The database (-d) %1 is refused: %2.").arg(modUtils::Printable(database_), refusal);
        if (reasons.isEmpty())
            return std::nullopt;
        // A refused answer file alone still leaves the log file with the reason: say what was written.
        failureReason = reasons.join(QLatin1Char(' '))
                        + (logRefusal.isEmpty() ? QStringLiteral(" No answer was written, only the log file.")
                                                : QStringLiteral(" Nothing was written."));
        modUtils::WriteProgramLog(failureReason);
        if (!logRefusal.isEmpty())
            return Route::LogRefused;
        convertLog_.append(ErrorLine(failureReason));
        return Route::AnswerRefused;
    }

    // One line for the caller: the in-file's absolute path where it was not found, else the
    // reader's first error line.
    QString UnreadableInFileReason() const
    {
        const QString absolute = Native(QFileInfo(inFile_).absoluteFilePath());
        if (!QFileInfo(inFile_).isFile() || !QFileInfo(inFile_).isReadable())
            return TextFile::NotReadableText(inFile_) + absolute;
        const QString errorPrefix = QStringLiteral("  Error in line: ");
        for (const QString &line : convertLog_) {
            if (line.startsWith(errorPrefix)) {
                const QString number = line.mid(errorPrefix.size(), 5).trimmed();
                return QStringLiteral("The in-file %1 could not be read (line %2):%3")
                    .arg(absolute, number, line.mid(errorPrefix.size() + 5));
            }
        }
        return QStringLiteral("The in-file %1 could not be read.").arg(absolute);
    }

    // The reader names what it could not read (an empty file, NUL bytes, no header line); where it
    // said nothing the national program would count as an error, say that no answer came of it. A
    // file it could not open is already named by the reader ("File not found: " and the like).
    void ExplainUnreadableInFile()
    {
        for (const QString &line : std::as_const(convertLog_))
            if (line.startsWith(QLatin1String("  Error")))
                return;
        if (!QFileInfo(inFile_).isFile() || !QFileInfo(inFile_).isReadable())
            return;
        convertLog_.append(ErrorLine(
            QStringLiteral("The in-file %1 could not be read as an ADIS file: no answer is written.").arg(inFile_)));
    }

    // Hands a data file to the ISO application, which writes the answer and the log. An out-file
    // left by an earlier run must not pass for this run's answer: it is moved aside for the run
    // and put back when the run writes none. Where it cannot be moved, it counts only when the
    // run changed it.
    bool HandOverDataFile()
    {
        if (LockLost())
            return false;
        const QFileInfo before(outFile_);
        const bool existed = before.isFile();
        const QDateTime modified = existed ? before.lastModified() : QDateTime();
        const qint64 size = existed ? before.size() : -1;
        QString aside;
        for (int i = 0; existed && aside.isEmpty() && i < 100; ++i) {
            const QString candidate = outFile_ + QStringLiteral(".previous") + (i ? QString::number(i) : QString());
            if (!QFileInfo::exists(candidate) && QFile::rename(outFile_, candidate))
                aside = candidate;
        }
        const auto logBefore = TextFile::StampOf(logFile_);
        int32_t exitCode = 0;
        QString runnerReason;
        bool written =
            modTarvoCom::ExecuteIsoApp(remote_, inFile_, outFile_, logFile_, database_, &exitCode, &runnerReason);
        const auto logAfter = TextFile::StampOf(logFile_);
        logWrittenByIso_ = logAfter && (!logBefore || !(*logAfter == *logBefore));
        if (written && existed && aside.isEmpty()) {
            const QFileInfo after(outFile_);
            written = after.lastModified() != modified || after.size() != size;
        }
        if (!aside.isEmpty()) {
            if (written) {
                QFile::remove(aside);
            } else {
                QFile::remove(outFile_);
                QFile::rename(aside, outFile_);
            }
        }
        if (!written)
            failureReason = IsoFailure(QStringLiteral("The data file's exchange"), exitCode, outFile_, runnerReason);
        return written;
    }

    // On a data file's road the ISO application writes the log file. One it may not write fails the
    // run as on every other road, and the conversion's own lines (a refused "O" line, a box) are
    // added to the log it wrote, or make a log of their own where it wrote none.
    void CompleteIsoLog()
    {
        const QFileInfo log(logFile_);
        const bool writableInPlace = log.isFile() && !TextFile::IsReadOnly(logFile_);
        const auto obstacle = TextFile::WriteObstacleOf(logFile_);
        if (obstacle != TextFile::WriteObstacle::None
            && !(obstacle == TextFile::WriteObstacle::FolderNotWritable && writableInPlace)) {
            AddFailure(WriteFailure(QStringLiteral("The log file"), logFile_));
            return;
        }
        const QStringList own = convertLog_.mid(readerLines_);
        if (own.isEmpty())
            return;
        bool written = false;
        if (logWrittenByIso_) {
            QByteArray bytes;
            written = TextFile::ReadBytes(logFile_, bytes)
                      && TextFile::WriteBytesAtomic(
                          logFile_, bytes + TextFile::EncodeWindows1252(own.join(QStringLiteral("\r\n")) + "\r\n"));
        } else {
            written = modTarvoCom::WriteLinkLog(logFile_, *objOutFile, own);
        }
        if (!written)
            AddFailure(WriteFailure(QStringLiteral("The log file"), logFile_));
        else
            OpenWhenItHoldsErrors();
    }

    void AddFailure(const QString &reason)
    {
        failureReason = failureReason.isEmpty() ? reason : failureReason + QLatin1Char(' ') + reason;
    }

    // Reads the herd answer into HerdAnswerFile and, when it could be read, writes its link log and
    // sends the remaining national request (whose answer gets its repairs). False when the herd
    // answer could not be read.
    bool ReadHerdAnswer()
    {
        const QString herdOut = modTarvoCom::GetIsoOutFilePath();
        ReportIncompleteAnswer(QStringLiteral("The herd answer %1"), herdOut);
        if (!HerdAnswer().Read(herdOut, &modCommon::LogTexts, HerdDictPtr(), herdRequests_, {.checkEventNo = false}))
            return false;
        modTarvoCom::WriteLinkLog(modTarvoCom::GetAnswerLinkLogPath(herdOut), HerdAnswer(), modCommon::LogTexts);
        if (HerdHasAnimals(HerdAnswer()))
            AnswerRemainingRequest();
        return true;
    }

    // An answer of the ISO application that begins as an ADIS file but lacks its end record was cut
    // short (a writer that died, a copy that stopped): the national program must see that the answer
    // built from it may lack data. What was read is used all the same.
    void ReportIncompleteAnswer(const QString &what, const QString &path)
    {
        if (AdisFileEnds::ShapeOfFile(path) == AdisFileEnds::Shape::AdisCut)
            convertLog_.append(ErrorLine(what.arg(path)
                                         + QStringLiteral(" is incomplete: its last line is not the end-of-file "
                                                          "record \"ZN\". The answer is built from what it holds.")));
    }

    void AnswerRemainingRequest()
    {
        const QString secondIn = modTarvoCom::GetSecondIsoInFilePath();
        const QString secondOut = modTarvoCom::GetSecondIsoOutFilePath();
        if (LockLost())
            return;
        if (!modADIS::WriteRequestFile(*objRemainingInFile->RequestEvents(), secondIn, NationalDict(),
                                       objInFile->Version(), objInFile->NationalVersion(),
                                       objInFile->ManufacturerVersion())) {
            AddWriteFailure(QStringLiteral("The remaining national request"), secondIn);
            return;
        }
        modCommon::LogTexts.clear();
        // An answer left by an earlier conversion must never pass for the answer to this request.
        modUtils::DeleteFileQuietly(secondOut);
        int32_t exitCode = 0;
        QString runnerReason;
        if (!modTarvoCom::ExecuteIsoApp(remote_, secondIn, secondOut, GetConverterIsoLogFile(), database_, &exitCode,
                                        &runnerReason)) {
            AddIsoFailure(QStringLiteral("The exchange of the remaining national request"), exitCode, secondOut,
                          runnerReason);
            return;
        }
        if (LockLost())
            return;
        ReportIncompleteAnswer(QStringLiteral("The herd system's answer %1 to the remaining national request"),
                               secondOut);
        if (!objOutFile->Read(secondOut, &modCommon::LogTexts, NationalDictPtr())) {
            convertLog_.append(ErrorLine(QStringLiteral("The herd system's answer %1 to the remaining national request "
                                                        "could not be read: the answer is not repaired.")
                                             .arg(secondOut)));
            return;
        }
        modTarvoCom::WriteLinkLog(modTarvoCom::GetAnswerLinkLogPath(secondOut), *objOutFile, modCommon::LogTexts);
        RepairNationalAnswer(*objOutFile, HerdAnswer());
    }

    void WriteAnswer()
    {
        if (LockLost())
            return;
        objOutFile->SetDataDict(NationalDictPtr());
        objOutFile->SetFilePath(outFile_);
        QString whyNot;
        QString writeError;
        {
            const BoxesSaidByCaller said(reasonSaidByCaller);
            answerWritten = objOutFile->WriteData(objInFile->RequestEvents(), outFile_, &whyNot, &writeError);
        }
        modUtils::WriteProgramLog(QStringLiteral("objOutFile.WriteData ") + outFile_);
        if (!answerWritten)
            ForgetUnwrittenAnswer(whyNot, writeError);
        if (modUtils::FileExists(inFile_))
            CopyFileOver(inFile_, InFileBackupPath());
    }

    // The header lines, "EN" and "ZN", without any event block.
    void WriteAnswerWithoutData()
    {
        objOutFile = std::make_shared<clsAdisDataFile>();
        if (LockLost())
            return;
        objOutFile->SetDataDict(NationalDictPtr());
        objOutFile->SetFilePath(outFile_);
        QString whyNot;
        QString writeError;
        {
            const BoxesSaidByCaller said(reasonSaidByCaller);
            answerWritten = objOutFile->WriteData(objInFile->RequestEvents(), outFile_, &whyNot, &writeError);
        }
        if (!answerWritten)
            ForgetUnwrittenAnswer(whyNot, writeError);
    }

    // A run whose program-folder lock file was removed or replaced stops before its next use of the
    // working files and writes no answer: another conversion may have used them meanwhile, and an
    // answer made from them could be another request's. Said once, in the log file and to the
    // caller.
    bool LockLost()
    {
        if (lockLost_)
            return true;
        const QString lost = workingFiles_ ? workingFiles_->Lost() : QString();
        if (lost.isEmpty())
            return false;
        lockLost_ = true;
        failureReason = lost + QStringLiteral(" No answer was written.");
        modUtils::WriteProgramLog(failureReason);
        convertLog_.append(ErrorLine(failureReason));
        if (objOutFile)
            objOutFile->SetFilePath(QString());
        return true;
    }

    // An answer that could not be written is not named in the log file as if it had been: the
    // log says why instead (what of the answer could not be made, else what kept the file).
    void ForgetUnwrittenAnswer(const QString &unmade, const QString &writeError)
    {
        failureReason = unmade.isEmpty()
                            ? WriteFailure(QStringLiteral("The answer"), outFile_, writeError)
                            : QStringLiteral("The answer could not be written to %1: %2.").arg(outFile_, unmade);
        convertLog_.append(ErrorLine(failureReason));
        objOutFile->SetFilePath(QString());
    }

    // The link log of the conversion, opened for the user when it holds an error line.
    void WriteFinalLog()
    {
        QString writeError;
        bool written = false;
        {
            const BoxesSaidByCaller said(reasonSaidByCaller);
            written = modTarvoCom::WriteLinkLog(logFile_, *objOutFile, convertLog_, &writeError);
        }
        if (!written) {
            // The log was asked for: a run whose log could not be written has failed.
            AddFailure(WriteFailure(QStringLiteral("The log file"), logFile_, writeError));
            return;
        }
        OpenWhenItHoldsErrors();
    }

    // The log file is opened for the user when it holds an error line.
    void OpenWhenItHoldsErrors() const
    {
        if (modADIS::GetLogSeverity(logFile_) == 3) {
            if (const auto &launcher = TextViewerLauncher())
                launcher(logFile_);
            else
                OpenInTextViewer(logFile_);
        }
    }

    std::optional<WorkingFilesLock> workingFiles_;  // let go last, when the run has ended
    bool lockLost_ = false;
    const QString inFile_;
    QString &outFile_;
    // The answer file and the log file as checked, held until the run ends.
    std::unique_ptr<TextFile::CheckedTarget> outTarget_;
    std::unique_ptr<TextFile::CheckedTarget> logTarget_;
    const QString logFile_;
    const QString database_;
    const bool remote_;
    QStringList convertLog_;
    std::optional<Route> route_;    // once the request is read
    bool logChecked_ = false;       // the log file is not refused: it may be written
    qsizetype readerLines_ = 0;     // the lines of reading the in-file, at the start of convertLog_
    bool logWrittenByIso_ = false;  // the ISO application wrote the log file of a data file's road
    Value earliestDate_;
    bool milkingsAsked_ = false;
    std::shared_ptr<clsAdisEvents> herdRequests_ = std::make_shared<clsAdisEvents>();
    // One per milking request, in the order of the requests (none: its query failed).
    std::vector<std::shared_ptr<MilkingRecordset>> milkingRecordsets_;
    std::shared_ptr<MilkingLinesAhead> milkingLinesAhead_;  // reads the recordsets: ends before them

    // The in-file, its second reading that becomes the remaining request, and the answer.
    std::shared_ptr<clsAdisDataFile> objInFile = std::make_shared<clsAdisDataFile>();
    std::shared_ptr<clsAdisDataFile> objRemainingInFile = std::make_shared<clsAdisDataFile>();
    std::shared_ptr<clsAdisDataFile> objOutFile = std::make_shared<clsAdisDataFile>();
};

}  // namespace

QString GetConverterIsoLogFile() { return modCommon::GetAppFolder() + QStringLiteral("~~iso.log"); }

void OpenInTextViewer(const QString &path) { Platform::OpenTextViewer(path); }

void SetTextViewerLauncher(std::function<void(const QString &path)> launcher)
{
    TextViewerLauncher() = std::move(launcher);
}

QString RefusedTarget(const QString &path, const QString &inFile, const QString &other, const QString &otherRole)
{
    const TextFile::CheckedTarget target(path);
    return RefusedTarget(target, inFile, other, otherRole);
}

QString RefusedTarget(const TextFile::CheckedTarget &target, const QString &inFile, const QString &other,
                      const QString &otherRole)
{
    const QString &path = target.Path();
    if (path.isEmpty())
        return QString();
    // The answer path and the options are outside input: no run may have the request itself, the
    // program's own files or the herd database replaced by an answer or a log.
    if (const auto control = ControlCharacter(path))
        return QStringLiteral("it holds the control character U+%1").arg(control->unicode(), 4, 16, QLatin1Char('0'));
    if (const QString relative = modUtils::RelativePathRefusal(path); !relative.isEmpty())
        return relative;
    // A path longer than the system takes whole is resolved name by name: only the resolution
    // tells whether its folder exists.
    const QFileInfo folder(QFileInfo(path).absolutePath());
    const bool tooLong = Platform::NameTooLong(path);
    if (!folder.isDir() && !tooLong)
        return QStringLiteral("Folder not found: %1").arg(Native(folder.absoluteFilePath()));
    const Platform::ResolvedPath &resolved = target.Resolved();
    if (!resolved.refusal.isEmpty())
        return resolved.refusal;
    if (!resolved.missingFolder.isEmpty())
        return QStringLiteral("Folder not found: %1").arg(Native(resolved.missingFolder));
    if (!resolved.folder && !folder.isDir())
        return QStringLiteral("File name too long: %1").arg(Native(path));
    // The file the path names now: the one that is written, whatever the path names later.
    const QString file = resolved.folder ? target.RealPath() : path;
    if (SameFile(file, inFile))
        return QStringLiteral("it is the in-file");
    if (SameFile(file, other))
        return QStringLiteral("it is %1").arg(otherRole);
    for (const auto &[own, reason] : ProtectedFiles())
        if (SameFile(file, own))
            return reason;
    return ProgramFolderRefusal(resolved, path);
}

bool ConvertSorvo(const QString &InFile, QString &OutFile, const QString &LogFile, const QString &Database,
                  bool *answerWritten, QString *failureReason)
{
    Conversion conversion(InFile, OutFile, LogFile, Database);
    conversion.reasonSaidByCaller = failureReason != nullptr;
    bool ok = true;
    {
        const auto boxes = conversion.BoxesIntoItsLog();
        // A caller that takes the reason says it on standard error: the failure's box does not.
        auto report = [&](const QString &reason) {
            conversion.failureReason = reason;
            if (failureReason)
                modUtils::ReportRunFailure(reason);
            else
                modUtils::ReportFailure(reason);
            conversion.WriteLogAfterFailure();
            ok = false;
        };
        try {
            modUtils::WriteProgramLog(QStringLiteral("ConvertSorvo"));
            Ui().SetStatusText(modCommon::ResText(TextId::ProcessingAdisFile));
            conversion.Run();
        } catch (const std::exception &e) {
            report(ErrorReport(e));
        } catch (...) {
            report(OrvexError(ErrorNumber::Unexpected, QStringLiteral("Unexpected error")).report());
        }
    }
    CloseHerdConnection();
    Ui().SetStatusText(QString());
    if (answerWritten)
        *answerWritten = conversion.answerWritten;
    if (failureReason) {
        *failureReason = conversion.failureReason;
        if (failureReason->isEmpty() && !conversion.answerWritten)
            *failureReason = QStringLiteral("No answer was written to %1.").arg(OutFile);
    }
    return ok;
}

}  // namespace modNational
