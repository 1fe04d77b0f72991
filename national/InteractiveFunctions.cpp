// The functions of the main window's commands: identity check, lookup initialisation, Send ADIS
// data and Add animals. Each talks to the herd system through the working files of the program
// folder and one run of its ISO application, and shows its progress in the status text.
#include "InteractiveFunctions.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <array>
#include <optional>
#include <vector>

#include "Adis.h"
#include "ConverterHerdRequest.h"
#include "HerdDatabase.h"
#include "OrvexError.h"
#include "TarvoCom.h"
#include "UiServices.h"
#include "modCommon.h"
#include "modUtils.h"

namespace modNational {

namespace {

constexpr int32_t TextInformation = 150;
constexpr int32_t TextNoDataAvailable = 159;
constexpr int32_t TextSendingData = 161;
constexpr int32_t TextReceivingData = 162;
constexpr int32_t TextError = 168;
constexpr int32_t TextWrongHerdNumber = 178;
constexpr int32_t TextRequiredDataMissing = 179;

constexpr int32_t AnimalListEvent = 1;          // herd event 000001
constexpr int32_t NationalAnimalEvent = 55501;  // national event 055501
constexpr int32_t NewAnimalsEvent = 390001;
constexpr int32_t AnimalIdentityEvent = 390002;

QString ResText(int32_t number)
{
    return modUtils::GetResString(number, modCommon::SatelliteResources);
}

void SetStatus(const QString &text)
{
    Ui().SetStatusText(text);
}

// Runs a function's body. A failure nobody expected (a dictionary without a table or item the
// function needs, an object that is missing) is reported once as "number description", in a
// critical box and the program log; the status text is cleared and the answer is false.
template <class Body>
bool ReportingFailures(Body body)
{
    try {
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
        throw OrvexError(ErrorNumber::ObjectRequired,
                         QStringLiteral("Object required: %1").arg(QLatin1String(name)));
    return dict;
}

// The value of a DD number in a line; null when the line has no such field.
Value LineValue(const clsAdisDataLine &line, int32_t ddNo)
{
    const Value *value = line.ItemValues()->ValueOf(ddNo);
    return value ? *value : Value::Null();
}

// The answer to an import: read into an object of the caller's; true when it was read and holds
// no data events (the herd system refused nothing). Its messages are added to LogTexts.
bool ReadImportAnswer()
{
    clsAdisDataFile answer;
    answer.Clear();
    answer.SetFilePath(modTarvoCom::GetIsoOutFilePath());
    const bool read = answer.Read(modTarvoCom::GetIsoOutFilePath(), &modCommon::LogTexts,
                                  RequiredDict(modCommon::HerdDataDict, "HerdDataDict"), nullptr, false, true, true);
    return read && answer.DataEvents()->Count() == 0;
}

// Runs the ISO application on "~isoin.dat" and reads its answer to the import.
bool SendIsoInFile()
{
    if (!modTarvoCom::ExecuteIsoApp(modCommon::LinkSettings.RemoteConnection))
        return false;
    return ReadImportAnswer();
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
    if (expectedLength != 0 ? trimmed.size() != expectedLength
                            : trimmed.isEmpty() || trimmed == QStringLiteral("-"))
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
constexpr std::array<LookupFeed, 9> LookupFeeds{{{"050082", 6, 0},
                                                 {"050052", 14, 0},
                                                 {"050322", 73, 0},
                                                 {"050185", 75, 0},
                                                 {"050185-6", 75, '6'},
                                                 {"050185-7", 75, '7'},
                                                 {"050185-8", 75, '8'},
                                                 {"050305", 78, 0},
                                                 {"050308", 79, 0}}};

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
        : file_(file), codeSets_(*nationalDict.CodeSets()), conditions_(EmptyShowConditions())
    {
    }

    void Build()
    {
        AddEvent(390055, {370010});
        const auto status = file_.DataEvents()->Item(modADIS::FormatEventNo(390055));
        const auto line = status->DataLines()->AddItem(QStringLiteral("2"), QStringLiteral("V"), QStringLiteral("N"), 390055);
        line->ItemValues()->AddItem(370010, Value(2));

        modADIS::AddValueLine2(AddEvent(303078, {354006, 354007}), Value::Null(), Value::Null());
        AddTable(AddEvent(303079, {354011, 354012}), "050052");
        modADIS::AddValueLine2(AddEvent(303080, {354016, 354017}), Value::Null(), Value::Null());
        AddTable(AddEvent(303081, {354021, 354022}), "050322");
        AddTable(AddEvent(303082, {355061, 355062}), "050305");
        AddTable(AddEvent(303083, {355066, 355067}), "050082");

        const clsAdisDataEvent &culling = AddEvent(303084, {355091, 355092, 355093});
        if (codeSets_.Exists(QStringLiteral("050185")))
            AddTableInGroups(culling, "050185", true);
        for (const char *table : {"050185-6", "050185-7", "050185-8"})
            if (codeSets_.Exists(QLatin1String(table)))
                AddTableInGroups(culling, table, true);

        AddTable(AddEvent(303087, {355121, 355122}), "050308");
        const clsAdisDataEvent &reasons = AddEvent(303093, {355391, 355392, 355393});
        if (codeSets_.Exists(QStringLiteral("050186")))
            AddTableInGroups(reasons, "050186", false);
    }

    const std::vector<LookupShowCondition> &Conditions() const { return conditions_; }

private:
    const clsAdisDataEvent &AddEvent(int32_t eventNo, std::initializer_list<int32_t> items)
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
            throw OrvexError(ErrorNumber::SubscriptOutOfRange,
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
        const std::vector<int> groups = hyphen < 0 ? std::vector<int>{6, 7, 8} : std::vector<int>{name.mid(hyphen + 1).toInt()};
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

constexpr std::array<int32_t, 9> RequiredNationalItems{900070, 900080, 900053, 900028, 900035,
                                                       900030, 900094, 50305,  900044};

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
    const Value herdNo = LineValue(line, 50011);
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
    const Value number = LineValue(line, 900070);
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
            const Value identity = LineValue(*line, 300348);
            // The animal number as the log shows it; a missing one shows as nothing.
            const QString animal = LineValue(*line, 300001).ToText();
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
        SetStatus(ResText(TextReceivingData));
        auto requests = std::make_shared<clsAdisEvents>();
        AddHerdRequest(*requests, *RequiredDict(modCommon::HerdDataDict, "HerdDataDict"), AnimalListEvent, {300001},
                       {300001, 300348, 303924});
        bool result = false;
        if (modTarvoCom::RequestHerdData(requests, modCommon::LinkSettings.RemoteConnection)) {
            const auto &events = *modCommon::HerdAnswerFile->DataEvents();
            const auto animals = events.Item(modADIS::FormatEventNo(AnimalListEvent));
            // An answer without the animal list (with no data at all, or only other events) has
            // nothing to check.
            if (animals) {
                result = CheckOfficialIds(*animals->DataLines(), 14);
            } else {
                Ui().MessageBox(ResText(TextNoDataAvailable), MsgButtons::OK, MsgIcon::Information,
                                ResText(TextInformation));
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

        SetStatus(ResText(TextSendingData));
        bool result = false;
        if (file.WriteData() && modTarvoCom::ExecuteIsoApp(modCommon::LinkSettings.RemoteConnection)) {
            // No code list at all: no entry matches a national code, so all stay hidden.
            const QString show = DialectInUse().ShowLookupsStatement(conditions);
            if (!show.isEmpty() && !ExecuteSql(show))
                return false;
            result = true;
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
        SetStatus(ResText(TextSendingData));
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
        SetStatus(ResText(TextReceivingData));
        const auto &herdDict = RequiredDict(modCommon::HerdDataDict, "HerdDataDict");
        const auto &nationalDict = RequiredDict(modCommon::NationalDataDict, "NationalDataDict");

        auto finish = [](bool result) {
            SetStatus(QString());
            return result;
        };

        auto requests = std::make_shared<clsAdisEvents>();
        AddHerdRequest(*requests, *herdDict, AnimalListEvent, {300001}, {300001, 300348});
        if (!modTarvoCom::RequestHerdData(requests, modCommon::LinkSettings.RemoteConnection))
            return finish(false);

        if (!modCommon::NationalDataFile)
            modCommon::NationalDataFile = std::make_shared<clsAdisDataFile>();
        clsAdisDataFile &national = *modCommon::NationalDataFile;
        if (!national.Read(path, &modCommon::LogTexts, nationalDict, nullptr, false, true, true))
            return finish(false);

        // A file without the animal event lacks every item it needs.
        const auto animals = national.DataEvents()->Item(modADIS::FormatEventNo(NationalAnimalEvent));
        bool complete = animals != nullptr;
        for (int32_t dd : RequiredNationalItems)
            complete = complete && DefinesItem(*animals, dd);
        if (!complete) {
            Ui().MessageBox(ResText(TextRequiredDataMissing), MsgButtons::OK, MsgIcon::Exclamation, ResText(TextError));
            return finish(false);
        }

        // A line without an official registration number has no key in the herd data file; it is
        // left out, and the link log says so.
        for (const auto &line : *animals->DataLines()) {
            if (LineValue(*line, 900080).IsNull())
                modCommon::LogTexts.append(QStringLiteral("Warning: animal %1 has no official registration number "
                                                          "(DD 900080) and is not added")
                                               .arg(LineValue(*line, 900070).KeyText()));
        }

        modTarvoCom::WriteLinkLog(linkLog, national, modCommon::LogTexts);
        if (modADIS::GetLogSeverity(linkLog) == 3)
            return finish(false);

        // The whole file is refused when any line belongs to another herd (or names none).
        const QString herdNumber = modTarvoCom::GetIsoHerdNumber();
        for (const auto &line : *animals->DataLines()) {
            if (LineHerdNumber(*line) != herdNumber) {
                Ui().MessageBox(ResText(TextWrongHerdNumber), MsgButtons::OK, MsgIcon::Exclamation, ResText(TextError));
                return finish(false);
            }
        }

        clsAdisDataFile herdFile;
        herdFile.Clear();
        herdFile.SetDataDict(herdDict);
        herdFile.SetFilePath(modTarvoCom::GetIsoInFilePath());
        herdFile.DataEvents()->AddItem(NewAnimalsEvent, 0);
        for (int32_t dd : {303910, 300348, 300003, 300002, 300033, 300035, 300036, 300034, 300357, 300037, 303911,
                           351141, 351142, 300194, 303912, 303926})
            herdFile.AddDataEventItem(NewAnimalsEvent, dd);
        herdFile.DataEvents()->AddItem(AnimalIdentityEvent, 0);
        for (int32_t dd : {300001, 300348, 300033, 303923, 303924, 303925, 303926, 351150})
            herdFile.AddDataEventItem(AnimalIdentityEvent, dd);
        const auto newAnimals = herdFile.DataEvents()->Item(modADIS::FormatEventNo(NewAnimalsEvent));
        const auto identities = herdFile.DataEvents()->Item(modADIS::FormatEventNo(AnimalIdentityEvent));
        const bool definesDate = DefinesItem(*animals, 900059);

        for (const auto &line : *animals->DataLines()) {
            const Value registration = LineValue(*line, 900080);
            if (registration.IsNull())
                continue;
            const QString key = registration.ToText().left(15);
            const int32_t group = GetNewAnimalGroup(*line);
            if (group <= 0)
                continue;
            const Value sex = MapLetterToSexCode01(LineValue(*line, 900046));
            if (!IsKnownAnimal(*line)) {
                AddAnimalLine(*newAnimals, key, *line,
                              {{303910, LineValue(*line, 900070)},
                               {300348, registration},
                               {300003, Value(group)},
                               {300002, Value::Null()},
                               {300033, LineValue(*line, 900053)},
                               {300035, LineValue(*line, 900028)},
                               {300036, LineValue(*line, 900035)},
                               {300034, Value::Null()},
                               {300357, LineValue(*line, 900030)},
                               {300037, LineValue(*line, 900094)},
                               {303911, MapPregnancyCode(LineValue(*line, 50305))},
                               {351141, definesDate ? LineValue(*line, 900059) : Value::Null()},
                               {351142, LineValue(*line, 50305)},
                               {300194, LineValue(*line, 900044)},
                               {303912, Value::Null()},
                               {303926, sex}});
            }
            AddAnimalLine(*identities, key, *line,
                          {{300001, LineValue(*line, 900070)},
                           {300348, registration},
                           {300033, LineValue(*line, 900053)},
                           {303923, LineValue(*line, 50084)},
                           {303924, LineValue(*line, 900083)},
                           {303925, Value::Null()},
                           {303926, sex},
                           {351150, NameValue(LineValue(*line, 900045))}});
        }

        SetStatus(ResText(TextSendingData));
        if (!herdFile.WriteData())
            return finish(false);
        return finish(SendIsoInFile());
    });
}

}  // namespace modNational
