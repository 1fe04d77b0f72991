/*
 * Keeps a data dictionary in shared lists and reads it from, or writes it to, Windows-1252 INI
 * text. Reset replaces the item, event, code-set and not-supported lists, but the key-item list is
 * created only by the constructor. LoadBytes must read the data dictionary section first, because
 * each event copies its item definitions from the dictionary's items; then it reads events and
 * code sets. SaveBytes checks the 16-bit limits before building any text, then writes the sections
 * through the local IniWriter in a fixed order with keys numbered from 1, the numbering LoadBytes
 * reads back.
 */
#include "adis/clsAdisDataDict.h"

#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <cmath>
#include <deque>

#include "common/ProfileFile.h"
#include "common/TextFile.h"
#include "common/modUtils.h"
#include "adis/AdisCodec.h"
#include "adis/AdisDigits.h"

namespace {

// n in decimal, as "%d" writes it.
void AppendDecimal(QString &out, int n)
{
    char digits[12];
    char *const end = digits + sizeof digits;
    // The unsigned negation also handles the most negative int: -2147483648 becomes 2147483648u.
    // Ten digits and a sign fit in the twelve characters.
    char *first = AdisDigits::DecimalDigits(n < 0 ? 0u - unsigned(n) : unsigned(n), end);
    if (n < 0)
        *--first = '-';
    modADIS::AppendAscii(out, first, end - first);
}

// A new INI file written section by section, in the order of writing; a name or value that would
// break the file's lines is left out, as the profile functions refuse it.
class IniWriter {
public:
    void Section(const QString &name)
    {
        // A refused section makes every Key call up to the next Section drop its line, so those
        // keys never land in the previous section.
        sectionOk_ = Valid(name) && !name.trimmed().isEmpty() && !name.contains(QLatin1Char(']'));
        if (!sectionOk_)
            return;
        // A blank line separates sections; none comes before the first.
        if (!text_.isEmpty())
            text_ += QStringLiteral("\r\n");
        text_ += QLatin1Char('[') + name.trimmed() + QStringLiteral("]\r\n");
    }
    // The key `prefix`, followed by the number n when n is given, with its value.
    void Key(QStringView prefix, int n, QStringView value)
    {
        if (!sectionOk_ || !Valid(value))
            return;
        text_ += prefix;
        // n below 0 means no number suffix, as the two-argument Key overloads pass -1.
        if (n >= 0)
            AppendNumber(n);
        text_ += QLatin1Char('=');
        text_ += value;
        text_ += QLatin1String("\r\n");
    }
    void Key(QStringView prefix, int n, int value)
    {
        if (!sectionOk_)
            return;
        text_ += prefix;
        if (n >= 0)
            AppendNumber(n);
        text_ += QLatin1Char('=');
        AppendNumber(value);
        text_ += QLatin1String("\r\n");
    }
    void Key(QStringView key, QStringView value) { Key(key, -1, value); }
    void Key(QStringView key, int value) { Key(key, -1, value); }
    const QString &Text() const { return text_; }

private:
    static bool Valid(QStringView t)
    {
        // CR or LF would split a line and NUL would cut it.
        return !t.contains(QLatin1Char('\r')) && !t.contains(QLatin1Char('\n')) && !t.contains(QChar(0));
    }
    void AppendNumber(int n) { AppendDecimal(text_, n); }
    QString text_;
    // False until the first accepted Section, so keys written before any section are dropped.
    bool sectionOk_ = false;
};

// 16-bit count read from the file; a larger one cannot have been written.
int Count16(int n) { return std::clamp(n, 0, 32767); }

// An out-of-range value gives nothing instead of wrapping, so the caller skips the entry.
std::optional<int16_t> Int16(int n)
{
    if (n < -32768 || n > 32767)
        return std::nullopt;
    return int16_t(n);
}

}  // namespace

clsAdisDataDict::clsAdisDataDict()
{
    // Made once here: Reset and hence Load do not replace it.
    keyItems_ = std::make_shared<clsAdisKeyItems>();
    Reset();
}

void clsAdisDataDict::Reset()
{
    items_ = std::make_shared<clsAdisItems>();
    events_ = std::make_shared<clsAdisEvents>();
    codeSets_ = std::make_shared<clsCodeSets>();
    notSupported_ = std::make_shared<clsNotSupportedList>();
}

std::shared_ptr<clsAdisItem> clsAdisDataDict::AddItem(int32_t ddNo, int16_t dataType, int16_t length,
                                                      int16_t resolution)
{
    return items_->AddItem(ddNo, dataType, length, resolution);
}

std::shared_ptr<clsAdisKeyItem> clsAdisDataDict::AddKeyItem(int32_t ddNo) { return keyItems_->AddItem(ddNo); }

bool clsAdisDataDict::NotSupported(int32_t ddNo) const { return notSupported_->Exists(modADIS::KeyOf(ddNo)); }

void clsAdisDataDict::AddEventDDNo(int32_t eventNo, int32_t ddNo)
{
    const auto item = items_->Item(modADIS::KeyOf(ddNo));
    // The error is raised before any event is created.
    if (!item)
        throw OrvexError(91, QStringLiteral("Object variable or With block variable not set"));
    const auto event = events_->Item(modADIS::EventKeyOf(eventNo));
    if (!event) {
        auto items = std::make_shared<clsAdisItems>();
        // The event's entry takes the dictionary item's type, length and resolution.
        items->AddItem(ddNo, item->DataType(), item->Length(), item->Resolution());
        events_->AddItem(eventNo, std::make_shared<clsAdisKeyItems>(), 0, items);
    } else {
        event->Items()->AddItem(ddNo, item->DataType(), item->Length(), item->Resolution());
    }
}

void clsAdisDataDict::AddEventKeyDDNo(int32_t eventNo, const std::vector<int32_t> &keyDDNoArr)
{
    const auto event = events_->Item(modADIS::EventKeyOf(eventNo));
    if (!event) {
        auto keyItems = std::make_shared<clsAdisKeyItems>();
        for (int32_t ddNo : keyDDNoArr)
            keyItems->AddItem(ddNo);
        events_->AddItem(eventNo, keyItems, 0, nullptr);
    } else {
        for (int32_t ddNo : keyDDNoArr)
            event->KeyItems()->AddItem(ddNo);
    }
}

void clsAdisDataDict::AddEventItem(int32_t eventNo, const std::shared_ptr<clsAdisKeyItems> &keyItems, int32_t ddNo,
                                   int16_t dataType, int16_t length, int16_t resolution)
{
    // The item also goes into the dictionary's own item list, not only the event's.
    items_->AddItem(ddNo, dataType, length, resolution);
    const auto event = events_->Item(modADIS::EventKeyOf(eventNo));
    if (!event) {
        auto items = std::make_shared<clsAdisItems>();
        items->AddItem(ddNo, dataType, length, resolution);
        events_->AddItem(eventNo, keyItems, 0, items);
    } else {
        event->Items()->AddItem(ddNo, dataType, length, resolution);
    }
}

void clsAdisDataDict::AddCodeSetItem(const QString &key, int16_t code, const QString &longText,
                                     const QString &shortText)
{
    // An existing table takes the code; otherwise a new table is registered under the key.
    if (const auto table = codeSets_->Item(key)) {
        table->AddItem(code, shortText, longText);
        return;
    }
    auto table = std::make_shared<clsCodeSetItems>();
    table->AddItem(code, shortText, longText);
    codeSets_->AddItem(key, table);
}

void clsAdisDataDict::AddNotSupportedItem(int32_t ddNo)
{
    auto entry = std::make_shared<clsNotSupportedDDNo>();
    entry->CollectionKey = modADIS::FormatKeyText(ddNo);
    entry->DDNo = ddNo;
    notSupported_->Add(entry);
}

bool clsAdisDataDict::Match(const QString &version, const QString &nationalVersion) const
{
    // Texts compared by character codes.
    return nationalVersion == nationalVersion_ && QString::compare(version, version_, Qt::CaseSensitive) <= 0;
}

bool clsAdisDataDict::Load(const QString &filePath, const QString &version, const QString &nationalVersion,
                           const QString &manufacturerVersion)
{
    // The lists are emptied before any check, so a failed load leaves them empty. The version
    // texts are not reset.
    Reset();
    if (!QFileInfo(filePath).isFile())
        return false;
    QByteArray bytes;
    if (!TextFile::ReadBytes(filePath, bytes))
        return false;
    return LoadBytes(bytes, version, nationalVersion, manufacturerVersion);
}

bool clsAdisDataDict::LoadBytes(const QByteArray &bytes, const QString &version, const QString &nationalVersion,
                                const QString &manufacturerVersion)
{
    // This resets again because LoadBytes can be called directly.
    Reset();
    const ProfileFile::Text ini(TextFile::DecodeWindows1252(bytes));

    const ProfileFile::Text::Section *dd = ini.Find(u"data dictionary");
    const QString fileVersion = ini.ReadText(dd, u"version");
    // Items and versions are read only when a version is given; without one no items load, so
    // every event item is then left out.
    if (!fileVersion.isEmpty()) {
        version_ = fileVersion;
        // version_ is stored before the check, so a mismatch still leaves the file's version in
        // place.
        if (!version.isEmpty() && version != version_)
            return false;
        nationalVersion_ = ini.ReadText(dd, u"nationalversion");
        if (!nationalVersion.isEmpty() && nationalVersion != nationalVersion_)
            return false;
        manufacturerVersion_ = ini.ReadText(dd, u"manufacturerversion");
        if (!manufacturerVersion.isEmpty() && manufacturerVersion != manufacturerVersion_)
            return false;
        // The stated count is clamped to 0..32767 and bounded through LastIndex.
        const int itemCount = ini.LastIndex(dd, u"item", Count16(ini.ReadInt(dd, u"itemcount")));
        for (int n = 1; n <= itemCount; ++n) {
            const QStringView ddText = ini.ReadView(dd, u"item", n);
            if (ddText.isEmpty())
                continue;
            const auto ddNo = modADIS::TryInt32(ddText);
            const auto type = Int16(ini.ReadInt(dd, u"type", n));
            const auto length = Int16(ini.ReadInt(dd, u"length", n));
            const auto resolution = Int16(ini.ReadInt(dd, u"resolution", n));
            // An entry is skipped whole when its DD number is no 32-bit integer or any other field
            // is outside 16 bits.
            if (ddNo && type && length && resolution)
                items_->AddItem(*ddNo, *type, *length, *resolution);
        }
    }

    const ProfileFile::Text::Section *eventsSection = ini.Find(u"events");
    // A missing "Event n" reads as "0": past the last one given, only the first missing one counts.
    const int eventCountGiven = Count16(ini.ReadInt(eventsSection, u"eventcount"));
    // Example: EventCount=5 with entries up to Event2 gives a loop to 3, and Event3 reads as "0".
    const int eventCount = std::min(eventCountGiven, ini.LastIndex(eventsSection, u"event", eventCountGiven) + 1);
    for (int n = 1; n <= eventCount; ++n) {
        const QStringView e = ini.ReadView(eventsSection, u"event", n, u"0");
        if (e.isEmpty())
            continue;
        // An event already loaded under its key keeps what it has (a later entry would be refused
        // anyway): its section is not read again. A short file with a large count names the same
        // event in every missing entry.
        const double eventNumber = std::trunc(modADIS::LenientNumber(e));
        // This range check comes before the int32_t conversion, which would be undefined for a
        // value outside it.
        if (eventNumber < -2147483648.0 || eventNumber > 2147483647.0
            || events_->Exists(modADIS::EventKeyOf(int32_t(eventNumber))))
            continue;
        const ProfileFile::Text::Section *section = ini.Find(u"event", e);
        auto items = std::make_shared<clsAdisItems>();
        const int count = ini.LastIndex(section, u"item", Count16(ini.ReadInt(section, u"itemcount")));
        for (int j = 1; j <= count; ++j) {
            const QStringView ddText = ini.ReadView(section, u"item", j);
            if (ddText.isEmpty())
                continue;
            // An event item the dictionary's items lack has nothing to define it: left out.
            if (const auto item = items_->Item(ddText))
                items->AddItem(item->DDNo(), item->DataType(), item->Length(), item->Resolution());
        }
        auto keyItems = std::make_shared<clsAdisKeyItems>();
        const int keyCount = ini.LastIndex(section, u"keyitem", Count16(ini.ReadInt(section, u"keyitemcount")));
        for (int j = 1; j <= keyCount; ++j) {
            const QStringView keyText = ini.ReadView(section, u"keyitem", j);
            if (keyText.isEmpty())
                continue;
            // Key items are not checked against the dictionary's items; they only need to parse as
            // 32-bit integers.
            if (const auto ddNo = modADIS::TryInt32(keyText))
                keyItems->AddItem(*ddNo);
        }
        // An event is added even when its section is missing and both lists are empty.
        events_->AddItem(int32_t(eventNumber), keyItems, 0, items);
    }

    const ProfileFile::Text::Section *codeSetsSection = ini.Find(u"codesets");
    const int codeSetCountGiven = Count16(ini.ReadInt(codeSetsSection, u"codesetcount"));
    const int codeSetCount =
        std::min(codeSetCountGiven, ini.LastIndex(codeSetsSection, u"codeset", codeSetCountGiven) + 1);
    for (int n = 1; n <= codeSetCount; ++n) {
        // A code set key stays text; a missing entry defaults to "0", as with events.
        const QString key = ini.ReadText(codeSetsSection, u"codeset", n, QStringLiteral("0"));
        // As with events: a table already loaded under the key is not read again.
        if (codeSets_->Exists(key))
            continue;
        const ProfileFile::Text::Section *section = ini.Find(u"codeset", key);
        auto table = std::make_shared<clsCodeSetItems>();
        const int count = ini.LastIndex(section, u"code", Count16(ini.ReadInt(section, u"itemcount")));
        for (int j = 1; j <= count; ++j) {
            const QStringView code = ini.ReadView(section, u"code", j);
            const QStringView shortText = ini.ReadView(section, u"shorttext", j);
            const QStringView longText = ini.ReadView(section, u"longtext", j);
            // All three of code, short text and long text must be present.
            if (code.isEmpty() || shortText.isEmpty() || longText.isEmpty())
                continue;
            // A code that is no 16-bit number is left out.
            if (const auto number = modADIS::TryInt16(code))
                table->AddItem(*number, shortText.toString(), longText.toString());
        }
        // A table is added even when it is empty.
        codeSets_->AddItem(key, table);
    }
    return true;
}

void clsAdisDataDict::Save(const QString &filePath) const
{
    // Replaced as a whole: a failed write leaves the old file as it was.
    TextFile::WriteBytesAtomic(filePath, SaveBytes());
}

QByteArray clsAdisDataDict::SaveBytes() const
{
    // Counts and positions are 16-bit in the file: a longer list cannot be saved, and the file is
    // left as it was rather than written short.
    bool tooLong = items_->Count() > 32767 || events_->Count() > 32767 || codeSets_->Count() > 32767;
    for (const auto &event : *events_)
        tooLong = tooLong || event->Items()->Count() > 32767 || event->KeyItems()->Count() > 32767;
    for (const auto &table : *codeSets_)
        tooLong = tooLong || table->Count() > 32767;
    if (tooLong)
        throw OrvexError::Standard(ErrorNumber::Overflow);

    IniWriter ini;
    ini.Section(QStringLiteral("Data Dictionary"));
    ini.Key(u"Version", version_);
    ini.Key(u"NationalVersion", nationalVersion_);
    ini.Key(u"ManufacturerVersion", manufacturerVersion_);
    ini.Key(u"ItemCount", items_->Count());
    int n = 0;
    for (const auto &item : *items_) {
        ++n;
        // Positions start at 1, as Load's loops expect.
        ini.Key(u"Item", n, item->DDNoStr());
        ini.Key(u"Type", n, item->DataType());
        ini.Key(u"Length", n, item->Length());
        ini.Key(u"Resolution", n, item->Resolution());
    }
    ini.Section(QStringLiteral("Events"));
    ini.Key(u"EventCount", events_->Count());
    n = 0;
    // The numbered event list comes first, then one section per event named "Event" plus its
    // number.
    for (const auto &event : *events_)
        ini.Key(u"Event", ++n, event->EventNoStr());
    for (const auto &event : *events_) {
        ini.Section(QStringLiteral("Event") + event->EventNoStr());
        ini.Key(u"ItemCount", event->Items()->Count());
        int j = 0;
        for (const auto &item : *event->Items())
            ini.Key(u"Item", ++j, item->DDNoStr());
        ini.Key(u"KeyItemCount", event->KeyItems()->Count());
        j = 0;
        for (const auto &keyItem : *event->KeyItems())
            ini.Key(u"KeyItem", ++j, keyItem->DDNoStr());
    }
    ini.Section(QStringLiteral("CodeSets"));
    ini.Key(u"CodeSetCount", codeSets_->Count());
    // Keys are taken by index, so the list and the section names below follow the same order.
    for (int32_t k = 0; k < codeSets_->Count(); ++k)
        ini.Key(u"CodeSet", k + 1, codeSets_->KeyAt(size_t(k)));
    n = 0;
    for (const auto &table : *codeSets_) {
        // n walks the same indices as the iteration, so each section is named after its own
        // table's key.
        ini.Section(QStringLiteral("CodeSet") + codeSets_->KeyAt(size_t(n++)));
        ini.Key(u"ItemCount", table->Count());
        int j = 0;
        for (const auto &code : *table) {
            ++j;
            ini.Key(u"Code", j, code->Code());
            ini.Key(u"ShortText", j, code->ShortText());
            ini.Key(u"LongText", j, code->LongText());
        }
    }
    // Encoded as Windows-1252, the code page Load decodes.
    return TextFile::EncodeWindows1252(ini.Text());
}
