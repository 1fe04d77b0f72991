/*
 * Builds the national answer events that the herd's own data can answer. AddHerdDataEvents looks
 * up the herd event log and the animal list once. For each request event it runs
 * HerdEventBuilder's log pass and then its animal pass, and both write into the same answer file
 * and convert log. The log pass turns each fitting log line into one answer line through LogLine,
 * LogEventValue and CullValue, with the animal's line looked up by the log identity. The animal
 * pass takes values straight from the animal list. Both passes end in AddAnswerEvent, which adds a
 * line without data when no line fits.
 */
#include "national/HerdEvents.h"

#include "adis/Adis.h"
#include "national/AnswerLines.h"
#include "herdlink/HerdNumbers.h"
#include "national/NationalDataDict.h"
#include "national/NationalNumbers.h"
#include "national/ValueRules.h"

namespace modNational {

namespace {

// A culling log line whose identity begins with this text keeps its line, but every national item
// of it stays null (see LogLine).
const QString StillbornPrefix = QStringLiteral("Dödfödd - {");

// The herd event types (355072) that feed each national herd event.
bool FitsEventType(int32_t eventNo, const Value &type)
{
    // Each log event accepts exactly one herd log type, except Culling, which accepts 6, 7 and 8.
    // For example, Culling with type 7 is true and FromLogType1 with type 2 is false. An event not
    // listed here never fits.
    switch (eventNo) {
    case NationalEvent::FromLogType1:
        return ValueEquals(type, Value(1));
    case NationalEvent::FromLogType2:
        return ValueEquals(type, Value(2));
    case NationalEvent::FromLogType4:
        return ValueEquals(type, Value(4));
    case NationalEvent::Culling:
        return ValueEquals(type, Value(6)) || ValueEquals(type, Value(7)) || ValueEquals(type, Value(8));
    case NationalEvent::FromLogType5:
        return ValueEquals(type, Value(5));
    case NationalEvent::FromLogType3:
        return ValueEquals(type, Value(3));
    default:
        return false;
    }
}

// Culling codes of event 055025 from the newer edition on: the kind of exit goes to 050185, a
// detailed reason moves on to 050186 and the herd's second reason to 050187. The walk fills them
// in the order the request lists them, carrying the reason from one to the next.
Value CullValue(int32_t ddNo, const clsAdisDataLine &log, Value &carried)
{
    const Value first = LineValue(log, HerdDD::LogCullCode);
    const Value second = HerdFill(LineValue(log, HerdDD::LogSecondCullCode));
    // `carried` starts null for each log line. Trace with first = R (a reason, not a kind code)
    // and second = S: Kind maps R to a kind and carries R, Reason returns R and carries S, and
    // SecondReason returns S and clears the carry. With a kind code K, Kind returns K, Reason
    // returns S and SecondReason is null.
    switch (ddNo) {
    case NationalDD::CullingKind:
        // An empty first code yields a null kind and leaves nothing carried, so the reason falls
        // back to the second code.
        if (first.IsEmpty())
            return Value::Null();
        if (IsCullKindCode(first))
            return first;
        carried = first;
        return MapCullReasonToKind(first);
    case NationalDD::CullingReason:
        if (!carried.IsNull()) {
            const Value reason = carried;
            carried = second;
            return reason;
        }
        return second;
    case NationalDD::CullingSecondReason:
        if (!carried.IsNull() && !carried.IsEmpty()) {
            const Value reason = carried;
            carried = Value::Null();
            return reason;
        }
        return Value::Null();
    default:
        return Value::Null();
    }
}

// The value of a national DD of a herd event, from the log line and the animal's line (which is
// there for 055022 and 055027); null where the event's mapping does not name the DD.
Value LogEventValue(int32_t eventNo, int32_t ddNo, const clsAdisDataLine &log, const clsAdisDataLine *animal,
                    bool olderEdition, Value &carried)
{
    // Identity and animal number come from the log line for every event, before the event's own
    // mapping is consulted.
    switch (ddNo) {
    case NationalDD::Identity:
        return LineValue(log, HerdDD::LogIdentity);
    case NationalDD::AnimalNo:
        return LineValue(log, HerdDD::AnimalNo);
    default:
        break;
    }
    // The animal line only feeds events 1 and 3, and LogLine drops those lines when the animal is
    // missing; the null branch covers any other caller.
    const auto animalValue = [&](int32_t herdDD) { return animal ? LineValue(*animal, herdDD) : Value::Null(); };
    switch (eventNo) {
    case NationalEvent::FromLogType1:
        switch (ddNo) {
        case NationalDD::FromLogType1Date:
            return LineValue(log, HerdDD::LogDate);
        case NationalDD::FromLogType1Text:
            return LineValue(log, HerdDD::LogText);
        case NationalDD::Sex:
            return MapSexCode01ToLetter(animalValue(HerdDD::Sex));
        case NationalDD::CalvingCount:
            return animalValue(HerdDD::CalvingCount);
        case NationalDD::BirthDate:
            return animalValue(HerdDD::BirthDate);
        case NationalDD::Lactation:
            return animalValue(HerdDD::Lactation);
        case NationalDD::Name:
            return animalValue(HerdDD::Name);
        default:
            return Value::Null();
        }
    case NationalEvent::FromLogType2:
        return ddNo == NationalDD::FromLogType2Date        ? LineValue(log, HerdDD::LogDate)
               : ddNo == NationalDD::FromLogTypes2And3Text ? LineValue(log, HerdDD::LogText)
                                                           : Value::Null();
    case NationalEvent::FromLogType4:
        return ddNo == NationalDD::FromLogType4Date        ? LineValue(log, HerdDD::LogDate)
               : ddNo == NationalDD::FromLogTypes4And5Text ? LineValue(log, HerdDD::LogText)
                                                           : Value::Null();
    case NationalEvent::Culling:
        switch (ddNo) {
        case NationalDD::CullingDate:
            return LineValue(log, HerdDD::LogDate);
        case NationalDD::CullingText:
            return LineValue(log, HerdDD::LogText);
        case NationalDD::CullingKind:
            // The older edition copies the two log codes unchanged and has no second reason, so
            // `carried` is left untouched.
            return olderEdition ? LineValue(log, HerdDD::LogCullCode) : CullValue(ddNo, log, carried);
        case NationalDD::CullingReason:
            return olderEdition ? LineValue(log, HerdDD::LogSecondCullCode) : CullValue(ddNo, log, carried);
        case NationalDD::CullingSecondReason:
            return olderEdition ? Value::Null() : CullValue(ddNo, log, carried);
        default:
            return Value::Null();
        }
    case NationalEvent::FromLogType5:
        return ddNo == NationalDD::FromLogType5Date        ? LineValue(log, HerdDD::LogDate)
               : ddNo == NationalDD::FromLogTypes4And5Text ? LineValue(log, HerdDD::LogText)
                                                           : Value::Null();
    case NationalEvent::FromLogType3:
        switch (ddNo) {
        case NationalDD::FromLogType3Date:
            return LineValue(log, HerdDD::LogDate);
        case NationalDD::FromLogTypes2And3Text:
            return LineValue(log, HerdDD::LogText);
        case NationalDD::Sex:
            return MapSexCode01ToLetter(animalValue(HerdDD::Sex));
        default:
            return Value::Null();
        }
    default:
        return Value::Null();
    }
}

bool IsNationalItem(const clsAdisDataDict &dict, const clsAdisItem &item)
{
    // Whether an item is national is decided by looking up its DD number text among the national
    // dictionary's items.
    return dict.Items()->Exists(item.DDNoStr());
}

std::shared_ptr<clsAdisDataLine> NewLine(const QString &key, int32_t eventNo, std::shared_ptr<clsAdisItemValues> values)
{
    // Log lines, AnimalPass lines and placeholder lines all get line type "V" and status "N"; the
    // key becomes the line's collection key.
    auto line = std::make_shared<clsAdisDataLine>();
    line->CollectionKey = key;
    line->SetLineType(QStringLiteral("V"));
    line->SetStatus(QStringLiteral("N"));
    line->SetEventNo(eventNo);
    line->SetItemValues(std::move(values));
    return line;
}

// Holds references to the caller's files and log, so those must outlive the builder; the
// dictionary edition is judged once, at construction.
class HerdEventBuilder {
public:
    HerdEventBuilder(const clsAdisDataFile &herdAnswer, const clsAdisDataDict &dict, clsAdisDataFile &answer,
                     QStringList &convertLog)
            : herdAnswer_(herdAnswer),
              dict_(dict),
              answer_(answer),
              convertLog_(convertLog),
              olderEdition_(IsOlderEdition(dict.ManufacturerVersion()))
    {
    }

    void LogPass(const clsAdisEvent &request, const clsAdisDataEvent &log)
    {
        auto lines = std::make_shared<clsAdisDataLines>();
        // Log lines without a type or an identity are skipped before any lookup. Because the
        // answer key is the log identity, later lines of the same animal are dropped.
        for (const auto &logLine : *log.DataLines()) {
            if (LineValue(*logLine, HerdDD::LogType).IsNull() || LineValue(*logLine, HerdDD::LogIdentity).IsNull())
                continue;
            // The first fitting log line of an animal wins.
            auto line = LogLine(request, *logLine);
            if (line && !lines->Exists(line->CollectionKey))
                lines->Add(line);
        }
        // Called even when no line fitted, so every request gets an answer from this pass.
        AddAnswerEvent(request, lines);
    }

    void AnimalPass(const clsAdisEvent &request, const clsAdisDataEvent &animals)
    {
        auto lines = std::make_shared<clsAdisDataLines>();
        // Animals without an identity are skipped; the identity text keys the answer line.
        for (const auto &animal : *animals.DataLines()) {
            const Value identity = LineValue(*animal, HerdDD::Identity);
            if (identity.IsNull())
                continue;
            auto values = std::make_shared<clsAdisItemValues>();
            for (const auto &item : *request.Items())
                values->AddItem(item->DDNo(), AnimalEventValue(item->DDNo(), *animal));
            // Every request item is added to values, so this tests whether the request asks for
            // the exam date at all; a request without it gets no animal lines.
            if (values->Exists(modADIS::FormatKeyText(NationalDD::ExamDate)) && request.InSearchRange(*values))
                lines->AddItem(identity.ToText(), QStringLiteral("V"), QStringLiteral("N"), request.EventNo(), values);
        }
        AddAnswerEvent(request, lines);
    }

private:
    // The answer line of one event-log line, or none: wrong event type, an event not built from
    // the log, a missing animal (error line), no value, or outside the request's ranges.
    std::shared_ptr<clsAdisDataLine> LogLine(const clsAdisEvent &request, const clsAdisDataLine &log)
    {
        const int32_t eventNo = request.EventNo();
        const QString key = LineValue(log, HerdDD::LogIdentity).ToText();
        const auto animal = FindHerdAnimal(herdAnswer_, key);
        Value carried = Value::Null();
        auto values = std::make_shared<clsAdisItemValues>();
        for (const auto &item : *request.Items()) {
            // Items the national dictionary lacks get an empty value and never stop the line; only
            // national items go through the checks below.
            if (!IsNationalItem(dict_, *item)) {
                values->AddItem(item->DDNo(), Value::Empty());
                continue;
            }
            // 055021 and 055036 are never built from log lines: what the walk gathered before it
            // (the empty values of items the national dictionary lacks) is no line of its own, or
            // the answer would hold a line shorter than its definition and without an animal.
            if (eventNo == NationalEvent::AnimalBirth || eventNo == NationalEvent::Calving)
                return nullptr;
            if (eventNo < NationalEvent::FirstFromLog || eventNo > NationalEvent::LastFromLog
                || !FitsEventType(eventNo, LineValue(log, HerdDD::LogType)))
                return nullptr;
            if (eventNo == NationalEvent::FromLogType1)
                answer_.DataEvents()->RemoveAnswerTo(request);
            if ((eventNo == NationalEvent::FromLogType1 || eventNo == NationalEvent::FromLogType3) && !animal) {
                // Reported once per log line, because the method returns right after.
                ReportMissingAnimal(log);
                return nullptr;
            }
            if (eventNo != NationalEvent::FromLogType1)
                answer_.DataEvents()->RemoveAnswerTo(request);
            Value value = Value::Null();
            // `value` stays null for stillborn culling lines, including their identity and animal
            // number.
            if (eventNo != NationalEvent::Culling || !key.startsWith(StillbornPrefix))
                value = LogEventValue(eventNo, item->DDNo(), log, animal.get(), olderEdition_, carried);
            values->AddItem(item->DDNo(), value);
        }
        // No values means the request has no items. A line outside the request's search ranges is
        // dropped as well.
        if (values->Count() == 0 || !request.InSearchRange(*values))
            return nullptr;
        return NewLine(key, eventNo, values);
    }

    static Value AnimalEventValue(int32_t ddNo, const clsAdisDataLine &animal)
    {
        // The pregnancy code comes from the herd's exam result; any other DD gives null.
        switch (ddNo) {
        case NationalDD::Identity:
            return LineValue(animal, HerdDD::Identity);
        case NationalDD::AnimalNo:
            return LineValue(animal, HerdDD::AnimalNo);
        case NationalDD::ExamDate:
            return LineValue(animal, HerdDD::ExamDate);
        case NationalDD::PregnancyCode:
            return LineValue(animal, HerdDD::ExamResult);
        default:
            return Value::Null();
        }
    }

    void ReportMissingAnimal(const clsAdisDataLine &log)
    {
        // The line names the herd log type, the animal number and the log identity; missing values
        // show as their text form.
        convertLog_.append(QStringLiteral("  Error in event 303085 (") + LineValue(log, HerdDD::LogType).ToText()
                           + QStringLiteral("): Cow ") + LineValue(log, HerdDD::AnimalNo).ToText()
                           + QStringLiteral(" with cow id '") + LineValue(log, HerdDD::LogIdentity).ToText()
                           + QStringLiteral("' not found in database"));
    }

    // Adds the answer to the request with its lines, or with one line without data when none
    // fits; an answer the request already has stays. Each request of an event asked twice has its
    // own answer, in its own layout.
    void AddAnswerEvent(const clsAdisEvent &request, const std::shared_ptr<clsAdisDataLines> &lines)
    {
        // The placeholder line follows the same split as LogLine: null for national items, empty
        // for the rest. Its key is the text "Null".
        if (lines->Count() == 0) {
            auto values = std::make_shared<clsAdisItemValues>();
            for (const auto &item : *request.Items())
                values->AddItem(item->DDNo(), IsNationalItem(dict_, *item) ? Value::Null() : Value::Empty());
            lines->Add(NewLine(QStringLiteral("Null"), request.EventNo(), values));
        }
        // The request's own item list is passed as the answer's layout, so the lines line up with
        // what was asked.
        answer_.DataEvents()->AddAnswerTo(request, request.Items(), lines);
    }

    const clsAdisDataFile &herdAnswer_;
    const clsAdisDataDict &dict_;
    clsAdisDataFile &answer_;
    QStringList &convertLog_;
    const bool olderEdition_;
};

}  // namespace

void AddHerdDataEvents(const clsAdisDataFile &request, const clsAdisDataFile &herdAnswer,
                       const clsAdisDataDict &nationalDict, clsAdisDataFile &answer, QStringList &convertLog)
{
    HerdEventBuilder builder(herdAnswer, nationalDict, answer, convertLog);
    // Both herd events are looked up once. A missing event simply skips its pass for every
    // request, so no error is raised.
    const auto log = herdAnswer.DataEvents()->Item(modADIS::FormatEventNo(HerdEvent::EventLog));
    const auto animals = herdAnswer.DataEvents()->Item(modADIS::FormatEventNo(HerdEvent::AnimalList));
    // Request events are handled in order, each first against the log and then against the animal
    // list.
    for (const auto &event : *request.RequestEvents()) {
        if (log)
            builder.LogPass(*event, *log);
        if (animals)
            builder.AnimalPass(*event, *animals);
    }
}

}  // namespace modNational
