// The functions of the main window's commands: identity check, lookup initialisation, Send ADIS
// data and Add animals. Each talks to the herd system through the working files of the program
// folder and one run of its ISO application, and shows its progress in the status text.
#include "national/InteractiveFunctions.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <array>
#include <optional>
#include <span>
#include <vector>

#include "adis/Adis.h"
#include "national/ConverterHerdRequest.h"
#include "national/HerdDatabase.h"
#include "herdlink/HerdNumbers.h"
#include "national/NationalNumbers.h"
#include "common/OrvexError.h"
#include "common/StringTable.h"
#include "herdlink/TarvoCom.h"
#include "common/UiServices.h"
#include "common/WorkingFilesLock.h"
#include "common/modCommon.h"
#include "common/modUtils.h"

namespace modNational {

namespace {

constexpr int32_t AnimalListEvent = HerdEvent::AnimalList;
constexpr int32_t NationalAnimalEvent = NationalEvent::NewAnimal;
constexpr int32_t NewAnimalsEvent = HerdEvent::NewAnimals;
constexpr int32_t AnimalIdentityEvent = HerdEvent::AnimalIdentities;

using modCommon::ResText;

void SetStatus(const QString &text) { Ui().SetStatusText(text); }

// Runs a function's body while it holds the program folder's working files. A failure nobody
// expected (a dictionary without a table or item the function needs, an object that is missing)
// and working files that cannot be had are reported once as "number description", in a critical
// box and the program log; the status text is cleared and the answer is false.
template <class Body>
bool ReportingFailures(Body body)
{
    try {
        const WorkingFilesLock workingFiles;
        workingFiles.Require();
        return body();
    } catch (const std::exception &e) {
        modUtils::ReportFailure(ErrorReport(e));
    } catch (...) {
        modUtils::ReportFailure(OrvexError(ErrorNumber::Unexpected, QStringLiteral("Unexpected failure")).report());
    }
    SetStatus(QString());
    return false;
}

const std::shared_ptr<clsAdisDataDict> &RequiredDict(const std::shared_ptr<clsAdisDataDict> &dict, const char *name)
{
    if (!dict)
        throw OrvexError(ErrorNumber::ObjectRequired, QStringLiteral("Object required: %1").arg(QLatin1String(name)));
    return dict;
}

// The value of a DD number in a line; null when the line has no such field.
Value LineValue(const clsAdisDataLine &line, int32_t ddNo)
{
    const Value *value = line.ItemValues()->ValueOf(ddNo);
    return value ? *value : Value::Null();
}

// After a failed exchange: an ISO application that ended with 0 but wrote no answer fails it
// without any message of the runner's, so the farmer is told here, with the reason a command-line
// run writes to its log. exitCode is the run's (-1 when none ran or it could not start).
void ReportMissingAnswer(int32_t exitCode)
{
    const QString outFile = modTarvoCom::GetIsoOutFilePath();
    if (exitCode != 0 || modUtils::FileExists(outFile))
        return;
    const QString text = ResText(TextId::ErrorRunningIso) + QStringLiteral("\r\n\r\n\"")
                         + modTarvoCom::GetIsoApplicationPath(modCommon::LinkSettings.RemoteConnection)
                         + QStringLiteral("\" (0): ") + IsoNoAnswerReason(outFile) + QLatin1Char('.');
    Ui().MessageBox(text, MsgButtons::OK, MsgIcon::Critical, ResText(TextId::Error));
}

// The answer to an import: read into an object of the caller's; true when it was read and holds
// no data events (the herd system refused nothing). Its messages are added to LogTexts.
bool ReadImportAnswer()
{
    clsAdisDataFile answer;
    answer.Clear();
    answer.SetFilePath(modTarvoCom::GetIsoOutFilePath());
    const bool read = answer.Read(modTarvoCom::GetIsoOutFilePath(), &modCommon::LogTexts,
                                  RequiredDict(modCommon::HerdDataDict, "HerdDataDict"));
    return read && answer.DataEvents()->Count() == 0;
}

// Runs the ISO application on "~isoin.dat" and reads its answer to the import.
bool SendIsoInFile()
{
    int32_t exitCode = -1;
    if (!modTarvoCom::ExecuteIsoApp(modCommon::LinkSettings.RemoteConnection, QString(), QString(), QString(),
                                    QString(), &exitCode)) {
        ReportMissingAnswer(exitCode);
        return false;
    }
    return ReadImportAnswer();
}

// Asks the herd system for data (RequestHerdData) and tells the farmer of a missing answer.
bool RequestHerdDataReported(const std::shared_ptr<clsAdisEvents> &requests)
{
    int32_t exitCode = -1;
    if (modTarvoCom::RequestHerdData(requests, modCommon::LinkSettings.RemoteConnection, &exitCode))
        return true;
    ReportMissingAnswer(exitCode);
    return false;
}

// ---- identity check --------------------------------------------------------------------------

// Why an identity fails the national form; 0 when it passes. The tests run in this order.
enum class IdentityFault { None, Missing, Length, Pieces, Country, Middle, Last };

IdentityFault JudgeIdentity(const Value &identity, int32_t expectedLength)
{
    if (identity.IsNull())
        return IdentityFault::Missing;
    const QString text = identity.ToText();
    const QString trimmed = modUtils::TrimSpaces(text);
    if (expectedLength != 0 ? trimmed.size() != expectedLength : trimmed.isEmpty() || trimmed == QStringLiteral("-"))
        return IdentityFault::Length;
    QStringList pieces;
    if (modUtils::SplitToCollection(text, pieces, QLatin1Char('-'), false, true, true) != 3)
        return IdentityFault::Pieces;
    if (pieces.at(0) != QStringLiteral("SE"))
        return IdentityFault::Country;
    if (!modADIS::IsNumeric(pieces.at(1)) || pieces.at(1).size() != 6)
        return IdentityFault::Middle;
    if (!modADIS::IsNumeric(pieces.at(2)) || pieces.at(2).size() != 4)
        return IdentityFault::Last;
    return IdentityFault::None;
}

// ---- lookup initialisation -------------------------------------------------------------------

// A national code table and the Text_Lookup collection it feeds.
struct LookupFeed {
    const char *table;
    int32_t collectionId;
    char nameEnd;  // the group digit that the entry's name ends with, or 0
};
constexpr std::array<LookupFeed, 9> LookupFeeds{{{NationalCodeTable::Breed, 6, 0},
                                                 {NationalCodeTable::CalvingEase, 14, 0},
                                                 {NationalCodeTable::CalfUse, 73, 0},
                                                 {NationalCodeTable::Culling, 75, 0},
                                                 {NationalCodeTable::CullingGroup6, 75, '6'},
                                                 {NationalCodeTable::CullingGroup7, 75, '7'},
                                                 {NationalCodeTable::CullingGroup8, 75, '8'},
                                                 {NationalCodeTable::Pregnancy, 78, 0},
                                                 {NationalCodeTable::Strength, 79, 0}}};

std::vector<LookupShowCondition> EmptyShowConditions()
{
    std::vector<LookupShowCondition> conditions;
    for (const LookupFeed &feed : LookupFeeds)
        conditions.push_back({feed.collectionId, feed.nameEnd ? QChar(QLatin1Char(feed.nameEnd)) : QChar(), {}});
    return conditions;
}

void AppendCode(std::vector<LookupShowCondition> &conditions, const char *table, int16_t code)
{
    for (size_t i = 0; i < LookupFeeds.size(); ++i) {
        if (qstrcmp(LookupFeeds[i].table, table) != 0)
            continue;
        QString &list = conditions[i].codeList;
        if (!list.isEmpty())
            list += QStringLiteral(", ");
        list += QLatin1Char('\'') + QString::number(code) + QLatin1Char('\'');
    }
}

// The code tables of the national dictionary as the herd data file of the initialisation, and
// the code lists of the statement that shows the matching entries again.
class LookupFileBuilder {
public:
    LookupFileBuilder(clsAdisDataFile &file, const clsAdisDataDict &nationalDict)
            : file_(file),
              codeSets_(*nationalDict.CodeSets()),
              conditions_(EmptyShowConditions())
    {
    }

    void Build()
    {
        using namespace HerdEvent;
        using namespace HerdDD;
        namespace Table = NationalCodeTable;
        const int32_t statusItems[] = {LinkStatusCode};
        AddEvent(LinkStatus, statusItems);
        const auto status = file_.DataEvents()->Item(modADIS::FormatEventNo(LinkStatus));
        const auto line =
            status->DataLines()->AddItem(QStringLiteral("2"), QStringLiteral("V"), QStringLiteral("N"), LinkStatus);
        line->ItemValues()->AddItem(LinkStatusCode, Value(2));

        modADIS::AddValueLine2(AddEvent(CodesWithoutTableA, CodesWithoutTableAItems), Value::Null(), Value::Null());
        AddTable(AddEvent(CalvingEaseCodes, CalvingEaseCodeItems), Table::CalvingEase);
        modADIS::AddValueLine2(AddEvent(CodesWithoutTableB, CodesWithoutTableBItems), Value::Null(), Value::Null());
        AddTable(AddEvent(CalfUseCodes, CalfUseCodeItems), Table::CalfUse);
        AddTable(AddEvent(PregnancyCodes, PregnancyCodeItems), Table::Pregnancy);
        AddTable(AddEvent(BreedCodes, BreedCodeItems), Table::Breed);

        const clsAdisDataEvent &culling = AddEvent(CullingCodes, CullingCodeItems);
        if (codeSets_.Exists(QLatin1String(Table::Culling)))
            AddTableInGroups(culling, Table::Culling, true);
        for (const char *table : {Table::CullingGroup6, Table::CullingGroup7, Table::CullingGroup8})
            if (codeSets_.Exists(QLatin1String(table)))
                AddTableInGroups(culling, table, true);

        AddTable(AddEvent(StrengthCodes, StrengthCodeItems), Table::Strength);
        const clsAdisDataEvent &reasons = AddEvent(CullingReasonCodes, CullingReasonCodeItems);
        if (codeSets_.Exists(QLatin1String(Table::CullingReason)))
            AddTableInGroups(reasons, Table::CullingReason, false);
    }

    const std::vector<LookupShowCondition> &Conditions() const { return conditions_; }

private:
    const clsAdisDataEvent &AddEvent(int32_t eventNo, std::span<const int32_t> items)
    {
        file_.DataEvents()->AddItem(eventNo, 0);
        for (int32_t dd : items)
            file_.AddDataEventItem(eventNo, dd);
        return *file_.DataEvents()->Item(modADIS::FormatEventNo(eventNo));
    }

    const clsCodeSetItems &Table(const char *key) const
    {
        const auto table = codeSets_.Item(QLatin1String(key));
        if (!table)
            throw OrvexError(
                ErrorNumber::SubscriptOutOfRange,
                QStringLiteral("The national data dictionary has no code table %1").arg(QLatin1String(key)));
        return *table;
    }

    static Value CodeText(const clsCodeSetItem &code)
    {
        return Value(modCommon::LinkSettings.LookupShortText ? code.ShortText() : code.LongText());
    }

    void AddTable(const clsAdisDataEvent &event, const char *key)
    {
        for (const auto &code : Table(key)) {
            modADIS::AddValueLine2(event, Value(int(code->Code())), CodeText(*code));
            AppendCode(conditions_, key, code->Code());
        }
    }

    // A table of one group ("050185-6"): one line per code with its group; a table of all groups
    // ("050185", "050186"): three lines per code, groups 6, 7 and 8.
    void AddTableInGroups(const clsAdisDataEvent &event, const char *key, bool feedsCollection)
    {
        const QString name = QLatin1String(key);
        const qsizetype hyphen = name.indexOf(QLatin1Char('-'));
        const std::vector<int> groups =
            hyphen < 0 ? std::vector<int>{6, 7, 8} : std::vector<int>{name.mid(hyphen + 1).toInt()};
        for (const auto &code : Table(key)) {
            for (int group : groups)
                modADIS::AddValueLine3(event, Value(int(code->Code())), CodeText(*code), Value(group));
            if (feedsCollection)
                AppendCode(conditions_, key, code->Code());
        }
    }

    clsAdisDataFile &file_;
    const clsCodeSets &codeSets_;
    std::vector<LookupShowCondition> conditions_;
};

}  // namespace

QString IsoNoAnswerReason(const QString &outFile)
{
    return QStringLiteral("the ISO application wrote no answer ") + outFile;
}

std::vector<LookupShowCondition> BuildHerdLookupFile(clsAdisDataFile &file, const clsAdisDataDict &nationalDict)
{
    LookupFileBuilder builder(file, nationalDict);
    builder.Build();
    return builder.Conditions();
}

namespace {

const HerdSqlDialect &DialectInUse()
{
    return HerdConnection ? HerdConnection->Dialect() : SqlDialect(ReadHerdEngine());
}

// ---- Add animals -----------------------------------------------------------------------------

constexpr std::array<int32_t, 9> RequiredNationalItems{
    NationalDD::AnimalNo,          NationalDD::Identity,      NationalDD::BirthDate,
    NationalDD::CalvingDate,       NationalDD::Lactation,     NationalDD::InseminationDate,
    NationalDD::InseminationCount, NationalDD::PregnancyCode, NationalDD::DryOffDate};

bool DefinesItem(const clsAdisDataEvent &event, int32_t ddNo)
{
    return event.Items()->Exists(modADIS::FormatKeyText(ddNo));
}

// 900045 (the animal's name): a text of blanks only, or of nothing, is sent as null.
Value NameValue(const Value &name)
{
    if (name.IsText() && modUtils::TrimSpaces(name.Text()).isEmpty())
        return Value::Null();
    return name;
}

// The herd number of a national line as the herd system writes it: trimmed, as text, right-aligned
// with zeros in 8 characters. A line without a herd number has none (nullopt).
std::optional<QString> LineHerdNumber(const clsAdisDataLine &line)
{
    const Value herdNo = LineValue(line, NationalDD::HerdNo);
    if (herdNo.IsNull())
        return std::nullopt;
    return modUtils::PadZero(modUtils::TrimSpaces(herdNo.ToText()), 8);
}

bool IsKnownAnimal(const clsAdisDataLine &line)
{
    const auto &answer = modCommon::HerdAnswerFile;
    if (!answer || answer->DataEvents()->Count() == 0)
        return false;
    const auto animals = answer->DataEvents()->Item(modADIS::FormatEventNo(AnimalListEvent));
    if (!animals || animals->DataLines()->Count() == 0)
        return false;
    const Value number = LineValue(line, NationalDD::AnimalNo);
    // An animal without a number cannot be found in the herd: it is new.
    if (number.IsNull())
        return false;
    return animals->DataLines()->Exists(number.KeyText());
}

void SetValues(clsAdisDataLine &target, const std::vector<std::pair<int32_t, Value>> &values)
{
    for (const auto &[dd, value] : values)
        target.ItemValues()->AddItem(dd, value);
}

// Adds the line of an animal to a herd event, keyed by the first 15 characters of its official
// registration number. A key held already keeps its line and values.
void AddAnimalLine(const clsAdisDataEvent &event, const QString &key, const clsAdisDataLine &national,
                   const std::vector<std::pair<int32_t, Value>> &values)
{
    const auto line = event.DataLines()->AddItem(key, national.LineType(), national.Status(), event.EventNo());
    SetValues(*line, values);
}

}  // namespace

// ---- identity check ----------------------------------------------------------------------------

bool CheckOfficialIds(const clsAdisDataLines &lines, int32_t expectedLength)
{
    return ReportingFailures([&] {
        QSet<QString> seen;  // identities met so far, compared without regard to letter case
        QList<QVariantList> invalid;
        QList<QVariantList> duplicates;
        for (const auto &line : lines) {
            const Value identity = LineValue(*line, HerdDD::Identity);
            // The animal number as the log shows it; a missing one shows as nothing.
            const QString animal = LineValue(*line, HerdDD::AnimalNo).ToText();
            if (!identity.IsNull()) {
                const QString folded = identity.ToText().toCaseFolded();
                if (seen.contains(folded))
                    duplicates.append({animal, identity.ToText()});
                else
                    seen.insert(folded);
            }
            const IdentityFault fault = JudgeIdentity(identity, expectedLength);
            if (fault != IdentityFault::None)
                invalid.append({animal, fault == IdentityFault::Missing ? QStringLiteral("") : identity.ToText()});
        }
        // The check passes only when nothing was found; a log that could not be written does not
        // make invalid identities correct.
        modTarvoCom::WriteIdCheckLog(invalid, duplicates);
        return invalid.isEmpty() && duplicates.isEmpty();
    });
}

bool CheckHerdAnimalIds(QObject *)
{
    return ReportingFailures([] {
        SetStatus(ResText(TextId::ReceivingData));
        auto requests = std::make_shared<clsAdisEvents>();
        AddHerdRequest(*requests, *RequiredDict(modCommon::HerdDataDict, "HerdDataDict"), AnimalListEvent,
                       {HerdDD::AnimalNo}, {HerdDD::AnimalNo, HerdDD::Identity, HerdDD::DamIdentity});
        bool result = false;
        if (RequestHerdDataReported(requests)) {
            const auto &events = *modCommon::HerdAnswerFile->DataEvents();
            const auto animals = events.Item(modADIS::FormatEventNo(AnimalListEvent));
            // An answer without the animal list (with no data at all, or only other events) has
            // nothing to check.
            if (animals) {
                result = CheckOfficialIds(*animals->DataLines(), 14);
            } else {
                Ui().MessageBox(ResText(TextId::NoDataAvailable), MsgButtons::OK, MsgIcon::Information,
                                ResText(TextId::Information));
            }
        }
        SetStatus(QString());
        return result;
    });
}

// ---- lookup initialisation -----------------------------------------------------------------------

bool InitializeHerdLookups()
{
    return ReportingFailures([] {
        // The file is made before the database is touched, so a dictionary that lacks a table or
        // an item leaves the lookup lists as they were.
        clsAdisDataFile file;
        file.Clear();
        file.SetDataDict(RequiredDict(modCommon::HerdDataDict, "HerdDataDict"));
        file.SetFilePath(modTarvoCom::GetIsoInFilePath());
        const std::vector<LookupShowCondition> conditions =
            BuildHerdLookupFile(file, *RequiredDict(modCommon::NationalDataDict, "NationalDataDict"));

        if (!ExecuteSql(HerdSqlDialect::HideLookupsStatement()))
            return false;

        SetStatus(ResText(TextId::SendingData));
        bool result = false;
        int32_t exitCode = -1;
        if (file.WriteData()) {
            if (modTarvoCom::ExecuteIsoApp(modCommon::LinkSettings.RemoteConnection, QString(), QString(), QString(),
                                           QString(), &exitCode)) {
                // No code list at all: no entry matches a national code, so all stay hidden.
                const QString show = DialectInUse().ShowLookupsStatement(conditions);
                if (!show.isEmpty() && !ExecuteSql(show))
                    return false;
                result = true;
            } else {
                ReportMissingAnswer(exitCode);
            }
        }
        CloseHerdConnection();
        SetStatus(QString());
        return result;
    });
}

// ---- Send ADIS data ----------------------------------------------------------------------------

bool SendAdisFileToHerd(const QString &path)
{
    return ReportingFailures([&] {
        SetStatus(ResText(TextId::SendingData));
        const QString inFile = modTarvoCom::GetIsoInFilePath();
        // The program folder's own in-file is sent as it is: deleting it first would lose it.
        const QString chosen = QFileInfo(path).canonicalFilePath();
        const bool isInFile = !chosen.isEmpty() && chosen == QFileInfo(inFile).canonicalFilePath();
        if (!isInFile) {
            modUtils::DeleteFileQuietly(inFile);
            QFile source(path);
            if (!source.copy(inFile)) {
                const int number = QFileInfo::exists(path) ? ErrorNumber::PermissionDenied : ErrorNumber::FileNotFound;
                throw OrvexError(number, QStringLiteral("%1: %2 (%3)")
                                             .arg(number == ErrorNumber::FileNotFound ? QStringLiteral("File not found")
                                                                                      : QStringLiteral("Cannot copy"),
                                                  path, source.errorString()));
            }
        }
        bool result = false;
        if (modUtils::FileExists(inFile))
            result = SendIsoInFile();
        SetStatus(QString());
        return result;
    });
}

// ---- Add animals ---------------------------------------------------------------------------------

bool AddAnimalsFromNationalFile(const QString &path)
{
    return ReportingFailures([&] {
        const QString linkLog = modTarvoCom::GetLinkLogFilePath();
        modUtils::DeleteFileQuietly(linkLog);
        SetStatus(ResText(TextId::ReceivingData));
        const auto &herdDict = RequiredDict(modCommon::HerdDataDict, "HerdDataDict");
        const auto &nationalDict = RequiredDict(modCommon::NationalDataDict, "NationalDataDict");

        auto finish = [](bool result) {
            SetStatus(QString());
            return result;
        };

        auto requests = std::make_shared<clsAdisEvents>();
        AddHerdRequest(*requests, *herdDict, AnimalListEvent, {HerdDD::AnimalNo}, {HerdDD::AnimalNo, HerdDD::Identity});
        if (!RequestHerdDataReported(requests))
            return finish(false);

        if (!modCommon::NationalDataFile)
            modCommon::NationalDataFile = std::make_shared<clsAdisDataFile>();
        clsAdisDataFile &national = *modCommon::NationalDataFile;
        if (!national.Read(path, &modCommon::LogTexts, nationalDict))
            return finish(false);

        // A file without the animal event lacks every item it needs.
        const auto animals = national.DataEvents()->Item(modADIS::FormatEventNo(NationalAnimalEvent));
        bool complete = animals != nullptr;
        for (int32_t dd : RequiredNationalItems)
            complete = complete && DefinesItem(*animals, dd);
        if (!complete) {
            Ui().MessageBox(ResText(TextId::RequiredDataMissing), MsgButtons::OK, MsgIcon::Exclamation,
                            ResText(TextId::Error));
            return finish(false);
        }

        // A line without an official registration number has no key in the herd data file; it is
        // left out, and the link log says so.
        for (const auto &line : *animals->DataLines()) {
            if (LineValue(*line, NationalDD::Identity).IsNull())
                modCommon::LogTexts.append(QStringLiteral("Warning: animal %1 has no official registration number "
                                                          "(DD 900080) and is not added")
                                               .arg(LineValue(*line, NationalDD::AnimalNo).KeyText()));
        }

        // The reading is judged by the log this run wrote. Where it could not be written, the file
        // in its place (if any) is an earlier function's, which says nothing of this file: the
        // messages themselves are judged.
        const bool logWritten = modTarvoCom::WriteLinkLog(linkLog, national, modCommon::LogTexts);
        if ((logWritten ? modADIS::GetLogSeverity(linkLog) : modADIS::GetLinesSeverity(modCommon::LogTexts)) == 3)
            return finish(false);

        // The whole file is refused when any line belongs to another herd (or names none).
        const QString herdNumber = modTarvoCom::GetIsoHerdNumber();
        for (const auto &line : *animals->DataLines()) {
            if (LineHerdNumber(*line) != herdNumber) {
                Ui().MessageBox(ResText(TextId::WrongHerdNumber), MsgButtons::OK, MsgIcon::Exclamation,
                                ResText(TextId::Error));
                return finish(false);
            }
        }

        clsAdisDataFile herdFile;
        herdFile.Clear();
        herdFile.SetDataDict(herdDict);
        herdFile.SetFilePath(modTarvoCom::GetIsoInFilePath());
        herdFile.DataEvents()->AddItem(NewAnimalsEvent, 0);
        using namespace HerdDD;
        for (int32_t dd :
             {NewAnimalNo, Identity, Group, EmptyNumber, BirthDate, CalvingDate, Lactation, EmptyDate, InseminationDate,
              InseminationCount, PregnancyFlag, ExamDate, ExamResult, DryOffDate, EmptyFlag, Sex})
            herdFile.AddDataEventItem(NewAnimalsEvent, dd);
        herdFile.DataEvents()->AddItem(AnimalIdentityEvent, 0);
        for (int32_t dd : {AnimalNo, Identity, BirthDate, CalvingCount, DamIdentity, EmptyText, Sex, Name})
            herdFile.AddDataEventItem(AnimalIdentityEvent, dd);
        const auto newAnimals = herdFile.DataEvents()->Item(modADIS::FormatEventNo(NewAnimalsEvent));
        const auto identities = herdFile.DataEvents()->Item(modADIS::FormatEventNo(AnimalIdentityEvent));
        const bool definesDate = DefinesItem(*animals, NationalDD::ExamDate);

        for (const auto &line : *animals->DataLines()) {
            const Value registration = LineValue(*line, NationalDD::Identity);
            if (registration.IsNull())
                continue;
            const QString key = registration.ToText().left(15);
            const int32_t group = GetNewAnimalGroup(*line);
            if (group <= 0)
                continue;
            const Value sex = MapLetterToSexCode01(LineValue(*line, NationalDD::Sex));
            if (!IsKnownAnimal(*line)) {
                AddAnimalLine(*newAnimals, key, *line,
                              {{NewAnimalNo, LineValue(*line, NationalDD::AnimalNo)},
                               {Identity, registration},
                               {Group, Value(group)},
                               {EmptyNumber, Value::Null()},
                               {BirthDate, LineValue(*line, NationalDD::BirthDate)},
                               {CalvingDate, LineValue(*line, NationalDD::CalvingDate)},
                               {Lactation, LineValue(*line, NationalDD::Lactation)},
                               {EmptyDate, Value::Null()},
                               {InseminationDate, LineValue(*line, NationalDD::InseminationDate)},
                               {InseminationCount, LineValue(*line, NationalDD::InseminationCount)},
                               {PregnancyFlag, MapPregnancyCode(LineValue(*line, NationalDD::PregnancyCode))},
                               {ExamDate, definesDate ? LineValue(*line, NationalDD::ExamDate) : Value::Null()},
                               {ExamResult, LineValue(*line, NationalDD::PregnancyCode)},
                               {DryOffDate, LineValue(*line, NationalDD::DryOffDate)},
                               {EmptyFlag, Value::Null()},
                               {Sex, sex}});
            }
            AddAnimalLine(*identities, key, *line,
                          {{AnimalNo, LineValue(*line, NationalDD::AnimalNo)},
                           {Identity, registration},
                           {BirthDate, LineValue(*line, NationalDD::BirthDate)},
                           {CalvingCount, LineValue(*line, NationalDD::CalvingCount)},
                           {DamIdentity, LineValue(*line, NationalDD::DamIdentity)},
                           {EmptyText, Value::Null()},
                           {Sex, sex},
                           {Name, NameValue(LineValue(*line, NationalDD::Name))}});
        }

        SetStatus(ResText(TextId::SendingData));
        if (!herdFile.WriteData())
            return finish(false);
        return finish(SendIsoInFile());
    });
}

}  // namespace modNational
