#include "HerdEvents.h"

#include "Adis.h"
#include "AnswerLines.h"
#include "NationalDataDict.h"
#include "ValueRules.h"

namespace modNational {

namespace {

// Herd DDs of an event-log line (herd event 303085).
constexpr int32_t LogAnimalNo = 300001;
constexpr int32_t LogDate = 355071;
constexpr int32_t LogType = 355072;
constexpr int32_t LogCullCode = 355073;
constexpr int32_t LogText = 355074;
constexpr int32_t LogIdentity = 355078;
constexpr int32_t LogSecondCullCode = 355080;

// Herd DDs of an animal line (herd event 000001).
constexpr int32_t AnimalIdentity = 300348;
constexpr int32_t AnimalNumber = 300001;
constexpr int32_t AnimalBirthDate = 300033;
constexpr int32_t AnimalLactation = 300036;
constexpr int32_t AnimalCalvingCount = 303923;
constexpr int32_t AnimalSex = 303926;
constexpr int32_t AnimalExamDate = 351141;
constexpr int32_t AnimalExamResult = 351142;
constexpr int32_t AnimalName = 351150;

const QString StillbornPrefix = QStringLiteral("Dödfödd - {");

// The herd event types (355072) that feed each national herd event.
bool FitsEventType(int32_t eventNo, const Value &type)
{
    switch (eventNo) {
    case 55022: return ValueEquals(type, Value(1));
    case 55023: return ValueEquals(type, Value(2));
    case 55024: return ValueEquals(type, Value(4));
    case 55025: return ValueEquals(type, Value(6)) || ValueEquals(type, Value(7)) || ValueEquals(type, Value(8));
    case 55026: return ValueEquals(type, Value(5));
    case 55027: return ValueEquals(type, Value(3));
    default: return false;
    }
}

// Culling codes of event 055025 from the newer edition on: the kind of exit goes to 050185, a
// detailed reason moves on to 050186 and the herd's second reason to 050187. The walk fills them
// in the order the request lists them, carrying the reason from one to the next.
Value CullValue(int32_t ddNo, const clsAdisDataLine &log, Value &carried)
{
    const Value first = LineValue(log, LogCullCode);
    const Value second = HerdFill(LineValue(log, LogSecondCullCode));
    switch (ddNo) {
    case 50185:
        if (first.IsEmpty())
            return Value::Null();
        if (IsCullKindCode(first))
            return first;
        carried = first;
        return MapCullReasonToKind(first);
    case 50186:
        if (!carried.IsNull()) {
            const Value reason = carried;
            carried = second;
            return reason;
        }
        return second;
    case 50187:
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
    switch (ddNo) {
    case 900080: return LineValue(log, LogIdentity);
    case 900070: return LineValue(log, LogAnimalNo);
    default: break;
    }
    const auto animalValue = [&](int32_t herdDD) { return animal ? LineValue(*animal, herdDD) : Value::Null(); };
    switch (eventNo) {
    case 55022:
        switch (ddNo) {
        case 900034: return LineValue(log, LogDate);
        case 50181: return LineValue(log, LogText);
        case 900046: return MapSexCode01ToLetter(animalValue(AnimalSex));
        case 50084: return animalValue(AnimalCalvingCount);
        case 900053: return animalValue(AnimalBirthDate);
        case 900035: return animalValue(AnimalLactation);
        case 900045: return animalValue(AnimalName);
        default: return Value::Null();
        }
    case 55023:
        return ddNo == 50134 ? LineValue(log, LogDate) : ddNo == 50184 ? LineValue(log, LogText) : Value::Null();
    case 55024:
        return ddNo == 50135 ? LineValue(log, LogDate) : ddNo == 50183 ? LineValue(log, LogText) : Value::Null();
    case 55025:
        switch (ddNo) {
        case 900038: return LineValue(log, LogDate);
        case 50182: return LineValue(log, LogText);
        case 50185: return olderEdition ? LineValue(log, LogCullCode) : CullValue(ddNo, log, carried);
        case 50186: return olderEdition ? LineValue(log, LogSecondCullCode) : CullValue(ddNo, log, carried);
        case 50187: return olderEdition ? Value::Null() : CullValue(ddNo, log, carried);
        default: return Value::Null();
        }
    case 55026:
        return ddNo == 50138 ? LineValue(log, LogDate) : ddNo == 50183 ? LineValue(log, LogText) : Value::Null();
    case 55027:
        switch (ddNo) {
        case 50139: return LineValue(log, LogDate);
        case 50184: return LineValue(log, LogText);
        case 900046: return MapSexCode01ToLetter(animalValue(AnimalSex));
        default: return Value::Null();
        }
    default:
        return Value::Null();
    }
}

bool IsNationalItem(const clsAdisDataDict &dict, const clsAdisItem &item)
{
    return dict.Items()->Exists(item.DDNoStr());
}

std::shared_ptr<clsAdisDataLine> NewLine(const QString &key, int32_t eventNo,
                                         std::shared_ptr<clsAdisItemValues> values)
{
    auto line = std::make_shared<clsAdisDataLine>();
    line->CollectionKey = key;
    line->SetLineType(QStringLiteral("V"));
    line->SetStatus(QStringLiteral("N"));
    line->SetEventNo(eventNo);
    line->SetItemValues(std::move(values));
    return line;
}

class HerdEventBuilder {
public:
    HerdEventBuilder(const clsAdisDataFile &herdAnswer, const clsAdisDataDict &dict, clsAdisDataFile &answer,
                     QStringList &convertLog)
        : herdAnswer_(herdAnswer), dict_(dict), answer_(answer), convertLog_(convertLog),
          olderEdition_(IsOlderEdition(dict.ManufacturerVersion()))
    {
    }

    void LogPass(const clsAdisEvent &request, const clsAdisDataEvent &log)
    {
        auto lines = std::make_shared<clsAdisDataLines>();
        for (const auto &logLine : *log.DataLines()) {
            if (LineValue(*logLine, LogType).IsNull() || LineValue(*logLine, LogIdentity).IsNull())
                continue;
            // The first fitting log line of an animal wins.
            auto line = LogLine(request, *logLine);
            if (line && !lines->Exists(line->CollectionKey))
                lines->Add(line);
        }
        AddAnswerEvent(request, lines);
    }

    void AnimalPass(const clsAdisEvent &request, const clsAdisDataEvent &animals)
    {
        auto lines = std::make_shared<clsAdisDataLines>();
        for (const auto &animal : *animals.DataLines()) {
            const Value identity = LineValue(*animal, AnimalIdentity);
            if (identity.IsNull())
                continue;
            auto values = std::make_shared<clsAdisItemValues>();
            for (const auto &item : *request.Items())
                values->AddItem(item->DDNo(), AnimalEventValue(item->DDNo(), *animal));
            if (values->Exists(modADIS::FormatKeyText(900059)) && request.InSearchRange(*values))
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
        const QString key = LineValue(log, LogIdentity).ToText();
        const auto animal = FindHerdAnimal(herdAnswer_, key);
        Value carried = Value::Null();
        auto values = std::make_shared<clsAdisItemValues>();
        for (const auto &item : *request.Items()) {
            if (!IsNationalItem(dict_, *item)) {
                values->AddItem(item->DDNo(), Value::Empty());
                continue;
            }
            // 055021 and 055036 are never built from log lines, but what the walk has gathered
            // (the empty values of items the national dictionary lacks) still makes a line.
            if (eventNo == 55021 || eventNo == 55036)
                break;
            if (eventNo < 55022 || eventNo > 55027 || !FitsEventType(eventNo, LineValue(log, LogType)))
                return nullptr;
            if (eventNo == 55022)
                RemoveAnswerEvent(eventNo);
            if ((eventNo == 55022 || eventNo == 55027) && !animal) {
                ReportMissingAnimal(log);
                return nullptr;
            }
            if (eventNo != 55022)
                RemoveAnswerEvent(eventNo);
            Value value = Value::Null();
            if (eventNo != 55025 || !key.startsWith(StillbornPrefix))
                value = LogEventValue(eventNo, item->DDNo(), log, animal.get(), olderEdition_, carried);
            values->AddItem(item->DDNo(), value);
        }
        if (values->Count() == 0 || !request.InSearchRange(*values))
            return nullptr;
        return NewLine(key, eventNo, values);
    }

    static Value AnimalEventValue(int32_t ddNo, const clsAdisDataLine &animal)
    {
        switch (ddNo) {
        case 900080: return LineValue(animal, AnimalIdentity);
        case 900070: return LineValue(animal, AnimalNumber);
        case 900059: return LineValue(animal, AnimalExamDate);
        case 50305: return LineValue(animal, AnimalExamResult);
        default: return Value::Null();
        }
    }

    void RemoveAnswerEvent(int32_t eventNo)
    {
        const QString key = modADIS::FormatEventNo(eventNo);
        if (answer_.DataEvents()->Exists(key))
            answer_.DataEvents()->Remove(key);
    }

    void ReportMissingAnimal(const clsAdisDataLine &log)
    {
        convertLog_.append(QStringLiteral("  Error in event 303085 (") + LineValue(log, LogType).ToText() +
                           QStringLiteral("): Cow ") + LineValue(log, LogAnimalNo).ToText() +
                           QStringLiteral(" with cow id '") + LineValue(log, LogIdentity).ToText() +
                           QStringLiteral("' not found in database"));
    }

    // Adds the event with its lines, or with one line without data when none fits; an event the
    // answer already holds stays.
    void AddAnswerEvent(const clsAdisEvent &request, const std::shared_ptr<clsAdisDataLines> &lines)
    {
        if (lines->Count() == 0) {
            auto values = std::make_shared<clsAdisItemValues>();
            for (const auto &item : *request.Items())
                values->AddItem(item->DDNo(), IsNationalItem(dict_, *item) ? Value::Null() : Value::Empty());
            lines->Add(NewLine(QStringLiteral("Null"), request.EventNo(), values));
        }
        answer_.DataEvents()->AddItem(request.EventNo(), 0, request.Items(), lines);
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
    const auto log = herdAnswer.DataEvents()->Item(modADIS::FormatEventNo(303085));
    const auto animals = herdAnswer.DataEvents()->Item(modADIS::FormatEventNo(1));
    for (const auto &event : *request.RequestEvents()) {
        if (log)
            builder.LogPass(*event, *log);
        if (animals)
            builder.AnimalPass(*event, *animals);
    }
}

}  // namespace modNational
