#include "clsAdisDataDict.h"

#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ProfileFile.h"
#include "TextFile.h"
#include "modUtils.h"
#include "AdisCodec.h"

namespace {

// The dictionary's INI file read once, with the rules of the profile functions: section and key
// names without regard to letter case and surrounding blanks, the first of equal names counts,
// values trimmed and cut to 254 characters, lines beginning ";" are comments. A dictionary is
// hundreds of keys asked for by name and number: a section is found once for all of its keys, and
// the folded name asked for is made in one reused text.
class IniText {
public:
    using Section = QHash<QString, QString>;

    explicit IniText(const QString &text)
    {
        Section *current = nullptr;
        for (QStringView line : QStringView(text).split(u'\n')) {
            if (line.endsWith(u'\r'))
                line.chop(1);
            const QStringView t = modUtils::TrimBlanks(line);
            if (t.startsWith(u'[')) {
                const qsizetype close = t.indexOf(u']');
                const QString name = Fold(modUtils::TrimBlanks(close < 0 ? t.sliced(1) : t.sliced(1, close - 1)));
                current = sections_.contains(name) ? nullptr : &sections_[name];
                continue;
            }
            const qsizetype eq = t.indexOf(u'=');
            if (!current || eq < 0 || t.startsWith(u';'))
                continue;
            const QString key = Fold(modUtils::TrimBlanks(t.first(eq)));
            if (!current->contains(key))
                current->insert(key, modUtils::TrimBlanks(t.sliced(eq + 1)).left(254).toString());
        }
    }

    const Section *Find(QStringView section) const
    {
        const auto s = sections_.constFind(Folded(section));
        return s == sections_.constEnd() ? nullptr : &*s;
    }
    // The value of a key, or of the key `prefix` followed by the number n when n is given.
    std::optional<QString> Read(const Section *section, QStringView key, int n = -1) const
    {
        if (!section)
            return std::nullopt;
        const auto k = section->constFind(Folded(key, n));
        if (k == section->constEnd())
            return std::nullopt;
        return *k;
    }
    QString ReadText(const Section *section, QStringView key, int n = -1, const QString &defaultText = QString()) const
    {
        return Read(section, key, n).value_or(defaultText);
    }
    // The number at the start of the value (0 when it begins with none); the default when missing.
    int ReadInt(const Section *section, QStringView key, int n = -1, int defaultValue = 0) const
    {
        const auto value = Read(section, key, n);
        if (!value || value->isEmpty())
            return defaultValue;
        return ProfileFile::LeadingNumber(*value);
    }

    // The largest n (at most `limit`) for which the section holds the key prefix + n, n written
    // as a plain decimal from 1; 0 when there is none. A count above it names only missing keys,
    // so a loop over a count stops there instead of asking for every one of up to 32767 keys.
    int LastIndex(const Section *section, QStringView prefix, int limit) const
    {
        if (!section)
            return 0;
        const QString folded = Fold(prefix);
        int last = 0;
        for (auto k = section->keyBegin(); k != section->keyEnd(); ++k) {
            const QStringView digits = QStringView(*k);
            if (!digits.startsWith(folded) || digits.size() == folded.size() || digits.size() > folded.size() + 5
                || digits[folded.size()] == u'0')
                continue;
            int n = 0;
            for (QChar c : digits.sliced(folded.size()))
                n = c.isDigit() && c.unicode() < 128 && n >= 0 ? n * 10 + (c.unicode() - '0') : -1;
            if (n > last)
                last = std::min(n, limit);
        }
        return last;
    }

private:
    // Case folding; plain ASCII (every name a dictionary uses) without the Unicode tables.
    static void FoldInto(QString &out, QStringView t)
    {
        const qsizetype at = out.size();
        for (QChar c : t) {
            if (c.unicode() >= 0x80) {
                out.append(t.toString().toCaseFolded());
                return;
            }
        }
        out.resize(at + t.size());
        char16_t *dst = reinterpret_cast<char16_t *>(out.data()) + at;
        for (qsizetype i = 0; i < t.size(); ++i) {
            const char16_t c = t[i].unicode();
            dst[i] = (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
        }
    }
    static QString Fold(QStringView t)
    {
        QString out;
        FoldInto(out, t);
        return out;
    }
    // The trimmed, folded name (and number) in the reused text.
    const QString &Folded(QStringView name, int n = -1) const
    {
        scratch_.resize(0);
        FoldInto(scratch_, modUtils::TrimBlanks(name));
        if (n >= 0) {
            char buffer[12];
            const int size = std::snprintf(buffer, sizeof buffer, "%d", n);
            modADIS::AppendAscii(scratch_, buffer, size);
        }
        return scratch_;
    }

    QHash<QString, Section> sections_;
    mutable QString scratch_;
};

// A new INI file written section by section, in the order of writing; a name or value that would
// break the file's lines is left out, as the profile functions refuse it.
class IniWriter {
public:
    void Section(const QString &name)
    {
        sectionOk_ = Valid(name) && !name.trimmed().isEmpty() && !name.contains(QLatin1Char(']'));
        if (!sectionOk_)
            return;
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
        return !t.contains(QLatin1Char('\r')) && !t.contains(QLatin1Char('\n')) && !t.contains(QChar(0));
    }
    void AppendNumber(int n)
    {
        char buffer[12];
        modADIS::AppendAscii(text_, buffer, std::snprintf(buffer, sizeof buffer, "%d", n));
    }
    QString text_;
    bool sectionOk_ = false;
};

// 16-bit count read from the file; a larger one cannot have been written.
int Count16(int n) { return std::clamp(n, 0, 32767); }

std::optional<int16_t> Int16(int n)
{
    if (n < -32768 || n > 32767)
        return std::nullopt;
    return int16_t(n);
}

}  // namespace

clsAdisDataDict::clsAdisDataDict()
{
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
    if (!item)
        throw OrvexError(91, QStringLiteral("Object variable or With block variable not set"));
    const auto event = events_->Item(modADIS::EventKeyOf(eventNo));
    if (!event) {
        auto items = std::make_shared<clsAdisItems>();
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
    Reset();
    const IniText ini(TextFile::DecodeWindows1252(bytes));

    const IniText::Section *dd = ini.Find(u"Data Dictionary");
    const QString fileVersion = ini.ReadText(dd, u"Version");
    if (!fileVersion.isEmpty()) {
        version_ = fileVersion;
        if (!version.isEmpty() && version != version_)
            return false;
        nationalVersion_ = ini.ReadText(dd, u"NationalVersion");
        if (!nationalVersion.isEmpty() && nationalVersion != nationalVersion_)
            return false;
        manufacturerVersion_ = ini.ReadText(dd, u"ManufacturerVersion");
        if (!manufacturerVersion.isEmpty() && manufacturerVersion != manufacturerVersion_)
            return false;
        const int itemCount = ini.LastIndex(dd, u"Item", Count16(ini.ReadInt(dd, u"ItemCount")));
        for (int n = 1; n <= itemCount; ++n) {
            const QString ddText = ini.ReadText(dd, u"Item", n);
            if (ddText.isEmpty())
                continue;
            const auto ddNo = modADIS::TryInt32(ddText);
            const auto type = Int16(ini.ReadInt(dd, u"Type", n));
            const auto length = Int16(ini.ReadInt(dd, u"Length", n));
            const auto resolution = Int16(ini.ReadInt(dd, u"Resolution", n));
            if (ddNo && type && length && resolution)
                items_->AddItem(*ddNo, *type, *length, *resolution);
        }
    }

    const IniText::Section *eventsSection = ini.Find(u"Events");
    // A missing "Event n" reads as "0": past the last one given, only the first missing one counts.
    const int eventCountGiven = Count16(ini.ReadInt(eventsSection, u"EventCount"));
    const int eventCount = std::min(eventCountGiven, ini.LastIndex(eventsSection, u"Event", eventCountGiven) + 1);
    const QString zero = QStringLiteral("0");
    for (int n = 1; n <= eventCount; ++n) {
        const QString e = ini.ReadText(eventsSection, u"Event", n, zero);
        if (e.isEmpty())
            continue;
        // An event already loaded under its key keeps what it has (a later entry would be refused
        // anyway): its section is not read again. A short file with a large count names the same
        // event in every missing entry.
        const double eventNumber = std::trunc(modADIS::LenientNumber(e));
        if (eventNumber < -2147483648.0 || eventNumber > 2147483647.0
            || events_->Exists(modADIS::EventKeyOf(int32_t(eventNumber))))
            continue;
        const IniText::Section *section = ini.Find(QString(QStringLiteral("Event") + e));
        auto items = std::make_shared<clsAdisItems>();
        const int count = ini.LastIndex(section, u"Item", Count16(ini.ReadInt(section, u"ItemCount")));
        for (int j = 1; j <= count; ++j) {
            const QString ddText = ini.ReadText(section, u"Item", j);
            if (ddText.isEmpty())
                continue;
            // An event item the dictionary's items lack has nothing to define it: left out.
            if (const auto item = items_->Item(ddText))
                items->AddItem(item->DDNo(), item->DataType(), item->Length(), item->Resolution());
        }
        auto keyItems = std::make_shared<clsAdisKeyItems>();
        const int keyCount = ini.LastIndex(section, u"KeyItem", Count16(ini.ReadInt(section, u"KeyItemCount")));
        for (int j = 1; j <= keyCount; ++j) {
            const QString keyText = ini.ReadText(section, u"KeyItem", j);
            if (keyText.isEmpty())
                continue;
            if (const auto ddNo = modADIS::TryInt32(keyText))
                keyItems->AddItem(*ddNo);
        }
        events_->AddItem(int32_t(eventNumber), keyItems, 0, items);
    }

    const IniText::Section *codeSetsSection = ini.Find(u"CodeSets");
    const int codeSetCountGiven = Count16(ini.ReadInt(codeSetsSection, u"CodeSetCount"));
    const int codeSetCount =
        std::min(codeSetCountGiven, ini.LastIndex(codeSetsSection, u"CodeSet", codeSetCountGiven) + 1);
    for (int n = 1; n <= codeSetCount; ++n) {
        const QString key = ini.ReadText(codeSetsSection, u"CodeSet", n, zero);
        // As with events: a table already loaded under the key is not read again.
        if (codeSets_->Exists(key))
            continue;
        const IniText::Section *section = ini.Find(QString(QStringLiteral("CodeSet") + key));
        auto table = std::make_shared<clsCodeSetItems>();
        const int count = ini.LastIndex(section, u"Code", Count16(ini.ReadInt(section, u"ItemCount")));
        for (int j = 1; j <= count; ++j) {
            const QString code = ini.ReadText(section, u"Code", j);
            const QString shortText = ini.ReadText(section, u"ShortText", j);
            const QString longText = ini.ReadText(section, u"LongText", j);
            if (code.isEmpty() || shortText.isEmpty() || longText.isEmpty())
                continue;
            // A code that is no 16-bit number is left out.
            if (const auto number = modADIS::TryInt16(code))
                table->AddItem(*number, shortText, longText);
        }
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
        ini.Key(u"Item", n, item->DDNoStr());
        ini.Key(u"Type", n, item->DataType());
        ini.Key(u"Length", n, item->Length());
        ini.Key(u"Resolution", n, item->Resolution());
    }
    ini.Section(QStringLiteral("Events"));
    ini.Key(u"EventCount", events_->Count());
    n = 0;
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
    for (int32_t k = 0; k < codeSets_->Count(); ++k)
        ini.Key(u"CodeSet", k + 1, codeSets_->KeyAt(size_t(k)));
    n = 0;
    for (const auto &table : *codeSets_) {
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
    return TextFile::EncodeWindows1252(ini.Text());
}
