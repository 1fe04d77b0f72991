#include "clsAdisDataDict.h"

#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <cmath>

#include "ProfileFile.h"
#include "TextFile.h"
#include "modUtils.h"
#include "AdisCodec.h"

namespace {

// The dictionary's INI file read once, with the rules of the profile functions: section and key
// names without regard to letter case and surrounding blanks, the first of equal names counts,
// values trimmed and cut to 254 characters, lines beginning ";" are comments.
class IniText {
public:
    explicit IniText(const QString &text)
    {
        QHash<QString, QString> *current = nullptr;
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

    std::optional<QString> Read(const QString &section, const QString &key) const
    {
        const auto s = sections_.constFind(Fold(modUtils::TrimBlanks(section)));
        if (s == sections_.constEnd())
            return std::nullopt;
        const auto k = s->constFind(Fold(modUtils::TrimBlanks(key)));
        if (k == s->constEnd())
            return std::nullopt;
        return *k;
    }
    QString ReadText(const QString &section, const QString &key, const QString &defaultText = QString()) const
    {
        return Read(section, key).value_or(defaultText);
    }
    // The number at the start of the value (0 when it begins with none); the default when missing.
    int ReadInt(const QString &section, const QString &key, int defaultValue = 0) const
    {
        const auto value = Read(section, key);
        if (!value || value->isEmpty())
            return defaultValue;
        return ProfileFile::LeadingNumber(*value);
    }

    // The largest n (at most `limit`) for which the section holds the key prefix + n, n written
    // as a plain decimal from 1; 0 when there is none. A count above it names only missing keys,
    // so a loop over a count stops there instead of asking for every one of up to 32767 keys.
    int LastIndex(const QString &section, QStringView prefix, int limit) const
    {
        const auto s = sections_.constFind(Fold(modUtils::TrimBlanks(section)));
        if (s == sections_.constEnd())
            return 0;
        const QString folded = Fold(prefix);
        int last = 0;
        for (auto k = s->keyBegin(); k != s->keyEnd(); ++k) {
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
    static QString Fold(QStringView t) { return t.toString().toCaseFolded(); }

    QHash<QString, QHash<QString, QString>> sections_;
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
    void Key(const QString &key, const QString &value)
    {
        if (sectionOk_ && Valid(value))
            text_ += key + QLatin1Char('=') + value + QStringLiteral("\r\n");
    }
    void Key(const QString &key, int value) { Key(key, QString::number(value)); }
    const QString &Text() const { return text_; }

private:
    static bool Valid(const QString &t)
    {
        return !t.contains(QLatin1Char('\r')) && !t.contains(QLatin1Char('\n')) && !t.contains(QChar(0));
    }
    QString text_;
    bool sectionOk_ = false;
};

// 16-bit count read from the file; a larger one cannot have been written.
int Count16(int n) { return std::clamp(n, 0, 32767); }

std::optional<int32_t> StrictNumber(const QString &text)
{
    try {
        return modADIS::StrictInt32(text);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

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

bool clsAdisDataDict::NotSupported(int32_t ddNo) const { return notSupported_->Exists(modADIS::FormatKeyText(ddNo)); }

void clsAdisDataDict::AddEventDDNo(int32_t eventNo, int32_t ddNo)
{
    const auto item = items_->Item(modADIS::FormatKeyText(ddNo));
    if (!item)
        throw OrvexError(91, QStringLiteral("Object variable or With block variable not set"));
    const auto event = events_->Item(modADIS::FormatEventNo(eventNo));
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
    const auto event = events_->Item(modADIS::FormatEventNo(eventNo));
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
    const auto event = events_->Item(modADIS::FormatEventNo(eventNo));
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

    const QString dd = QStringLiteral("Data Dictionary");
    const QString fileVersion = ini.ReadText(dd, QStringLiteral("Version"));
    if (!fileVersion.isEmpty()) {
        version_ = fileVersion;
        if (!version.isEmpty() && version != version_)
            return false;
        nationalVersion_ = ini.ReadText(dd, QStringLiteral("NationalVersion"));
        if (!nationalVersion.isEmpty() && nationalVersion != nationalVersion_)
            return false;
        manufacturerVersion_ = ini.ReadText(dd, QStringLiteral("ManufacturerVersion"));
        if (!manufacturerVersion.isEmpty() && manufacturerVersion != manufacturerVersion_)
            return false;
        const int itemCount = ini.LastIndex(dd, u"Item", Count16(ini.ReadInt(dd, QStringLiteral("ItemCount"))));
        for (int n = 1; n <= itemCount; ++n) {
            const QString suffix = QString::number(n);
            const QString ddText = ini.ReadText(dd, QStringLiteral("Item") + suffix);
            if (ddText.isEmpty())
                continue;
            const auto ddNo = StrictNumber(ddText);
            const auto type = Int16(ini.ReadInt(dd, QStringLiteral("Type") + suffix));
            const auto length = Int16(ini.ReadInt(dd, QStringLiteral("Length") + suffix));
            const auto resolution = Int16(ini.ReadInt(dd, QStringLiteral("Resolution") + suffix));
            if (ddNo && type && length && resolution)
                items_->AddItem(*ddNo, *type, *length, *resolution);
        }
    }

    const QString eventsSection = QStringLiteral("Events");
    // A missing "Event n" reads as "0": past the last one given, only the first missing one counts.
    const int eventCountGiven = Count16(ini.ReadInt(eventsSection, QStringLiteral("EventCount")));
    const int eventCount = std::min(eventCountGiven, ini.LastIndex(eventsSection, u"Event", eventCountGiven) + 1);
    for (int n = 1; n <= eventCount; ++n) {
        const QString e = ini.ReadText(eventsSection, QStringLiteral("Event") + QString::number(n), QStringLiteral("0"));
        if (e.isEmpty())
            continue;
        // An event already loaded under its key keeps what it has (a later entry would be refused
        // anyway): its section is not read again. A short file with a large count names the same
        // event in every missing entry.
        const double eventNumber = std::trunc(modADIS::LenientNumber(e));
        if (eventNumber < -2147483648.0 || eventNumber > 2147483647.0
            || events_->Exists(modADIS::FormatEventNo(int32_t(eventNumber))))
            continue;
        const QString section = QStringLiteral("Event") + e;
        auto items = std::make_shared<clsAdisItems>();
        const int count = ini.LastIndex(section, u"Item", Count16(ini.ReadInt(section, QStringLiteral("ItemCount"))));
        for (int j = 1; j <= count; ++j) {
            const QString ddText = ini.ReadText(section, QStringLiteral("Item") + QString::number(j));
            if (ddText.isEmpty())
                continue;
            // An event item the dictionary's items lack has nothing to define it: left out.
            if (const auto item = items_->Item(ddText))
                items->AddItem(item->DDNo(), item->DataType(), item->Length(), item->Resolution());
        }
        auto keyItems = std::make_shared<clsAdisKeyItems>();
        const int keyCount =
            ini.LastIndex(section, u"KeyItem", Count16(ini.ReadInt(section, QStringLiteral("KeyItemCount"))));
        for (int j = 1; j <= keyCount; ++j) {
            const QString keyText = ini.ReadText(section, QStringLiteral("KeyItem") + QString::number(j));
            if (keyText.isEmpty())
                continue;
            if (const auto ddNo = StrictNumber(keyText))
                keyItems->AddItem(*ddNo);
        }
        events_->AddItem(int32_t(eventNumber), keyItems, 0, items);
    }

    const QString codeSetsSection = QStringLiteral("CodeSets");
    const int codeSetCountGiven = Count16(ini.ReadInt(codeSetsSection, QStringLiteral("CodeSetCount")));
    const int codeSetCount =
        std::min(codeSetCountGiven, ini.LastIndex(codeSetsSection, u"CodeSet", codeSetCountGiven) + 1);
    for (int n = 1; n <= codeSetCount; ++n) {
        const QString key = ini.ReadText(codeSetsSection, QStringLiteral("CodeSet") + QString::number(n), QStringLiteral("0"));
        // As with events: a table already loaded under the key is not read again.
        if (codeSets_->Exists(key))
            continue;
        const QString section = QStringLiteral("CodeSet") + key;
        auto table = std::make_shared<clsCodeSetItems>();
        const int count = ini.LastIndex(section, u"Code", Count16(ini.ReadInt(section, QStringLiteral("ItemCount"))));
        for (int j = 1; j <= count; ++j) {
            const QString suffix = QString::number(j);
            const QString code = ini.ReadText(section, QStringLiteral("Code") + suffix);
            const QString shortText = ini.ReadText(section, QStringLiteral("ShortText") + suffix);
            const QString longText = ini.ReadText(section, QStringLiteral("LongText") + suffix);
            if (code.isEmpty() || shortText.isEmpty() || longText.isEmpty())
                continue;
            try {
                table->AddItem(modADIS::StrictInt16(code), shortText, longText);
            } catch (const std::exception &) {
                // a code that is no 16-bit number is left out
            }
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
    ini.Key(QStringLiteral("Version"), version_);
    ini.Key(QStringLiteral("NationalVersion"), nationalVersion_);
    ini.Key(QStringLiteral("ManufacturerVersion"), manufacturerVersion_);
    ini.Key(QStringLiteral("ItemCount"), items_->Count());
    int n = 0;
    for (const auto &item : *items_) {
        const QString suffix = QString::number(++n);
        ini.Key(QStringLiteral("Item") + suffix, item->DDNoStr());
        ini.Key(QStringLiteral("Type") + suffix, item->DataType());
        ini.Key(QStringLiteral("Length") + suffix, item->Length());
        ini.Key(QStringLiteral("Resolution") + suffix, item->Resolution());
    }
    ini.Section(QStringLiteral("Events"));
    ini.Key(QStringLiteral("EventCount"), events_->Count());
    n = 0;
    for (const auto &event : *events_)
        ini.Key(QStringLiteral("Event") + QString::number(++n), event->EventNoStr());
    for (const auto &event : *events_) {
        ini.Section(QStringLiteral("Event") + event->EventNoStr());
        ini.Key(QStringLiteral("ItemCount"), event->Items()->Count());
        int j = 0;
        for (const auto &item : *event->Items())
            ini.Key(QStringLiteral("Item") + QString::number(++j), item->DDNoStr());
        ini.Key(QStringLiteral("KeyItemCount"), event->KeyItems()->Count());
        j = 0;
        for (const auto &keyItem : *event->KeyItems())
            ini.Key(QStringLiteral("KeyItem") + QString::number(++j), keyItem->DDNoStr());
    }
    ini.Section(QStringLiteral("CodeSets"));
    ini.Key(QStringLiteral("CodeSetCount"), codeSets_->Count());
    for (int32_t k = 0; k < codeSets_->Count(); ++k)
        ini.Key(QStringLiteral("CodeSet") + QString::number(k + 1), codeSets_->KeyAt(size_t(k)));
    n = 0;
    for (const auto &table : *codeSets_) {
        ini.Section(QStringLiteral("CodeSet") + codeSets_->KeyAt(size_t(n++)));
        ini.Key(QStringLiteral("ItemCount"), table->Count());
        int j = 0;
        for (const auto &code : *table) {
            const QString suffix = QString::number(++j);
            ini.Key(QStringLiteral("Code") + suffix, code->Code());
            ini.Key(QStringLiteral("ShortText") + suffix, code->ShortText());
            ini.Key(QStringLiteral("LongText") + suffix, code->LongText());
        }
    }
    return TextFile::EncodeWindows1252(ini.Text());
}
