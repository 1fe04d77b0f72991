#include "common/ProfileFile.h"

#include "common/TextFile.h"
#include "common/modUtils.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr int MaxValueLength = 254;  // what fits the classic 255-character buffer with its NUL

using modUtils::TrimBlanks;

// ---- the reading rules -----------------------------------------------------------------------------
// One set for every reader: a decoded text (QStringView) or a Windows-1252 file's bytes
// (QByteArrayView; every character that shapes a line is ASCII, so both find the same names).

// Without the blanks (spaces and tabs) around it.
QStringView WithoutBlanks(QStringView t) { return TrimBlanks(t); }
QByteArrayView WithoutBlanks(QByteArrayView t)
{
    while (!t.isEmpty() && (t.front() == ' ' || t.front() == '\t'))
        t = t.sliced(1);
    while (!t.isEmpty() && (t.back() == ' ' || t.back() == '\t'))
        t.chop(1);
    return t;
}

// The name of a "[section]" line (up to the first "]", the rest of the line without one), blanks
// around it dropped; none for any other line.
template <class View>
std::optional<View> SectionNameOf(View line)
{
    using Char = typename View::value_type;
    const View t = WithoutBlanks(line);
    if (t.isEmpty() || t.front() != Char(u'['))
        return std::nullopt;
    const qsizetype close = t.indexOf(Char(u']'));
    return WithoutBlanks(close < 0 ? t.sliced(1) : t.sliced(1, close - 1));
}

// The key name of a "key=value" line, blanks around it dropped; comments (";") and lines without
// "=" hold no key.
template <class View>
std::optional<View> KeyNameOf(View line)
{
    using Char = typename View::value_type;
    const View t = WithoutBlanks(line);
    const qsizetype eq = t.indexOf(Char(u'='));
    if (eq < 0 || t.front() == Char(u';'))
        return std::nullopt;
    return WithoutBlanks(t.first(eq));
}

// The value of a key line: after the first "=", blanks around it dropped, at most 254 characters.
template <class View>
View ValueOf(View line)
{
    using Char = typename View::value_type;
    return WithoutBlanks(line.sliced(line.indexOf(Char(u'=')) + 1)).left(MaxValueLength);
}

// Calls f(line) for each line of a text: split at LF, a CR before it dropped, no empty last line.
template <class View, class F>
void ForEachLine(View text, F &&f)
{
    for (qsizetype start = 0; start < text.size();) {
        qsizetype end = text.indexOf(typename View::value_type(u'\n'), start);
        const qsizetype next = end < 0 ? text.size() : end + 1;
        if (end < 0)
            end = text.size();
        View line = text.sliced(start, end - start);
        if (line.endsWith(typename View::value_type(u'\r')))
            line.chop(1);
        f(line);
        start = next;
    }
}

bool SameName(const QString &a, const QString &b)
{
    return TrimBlanks(a).compare(TrimBlanks(b), Qt::CaseInsensitive) == 0;
}

// The file as lines, without their line ends (CR LF or LF).
struct Lines {
    QStringList lines;

    static Lines FromBytes(const QByteArray &bytes)
    {
        Lines result;
        const QString text = TextFile::DecodeWindows1252(bytes);
        ForEachLine(QStringView(text), [&](QStringView line) { result.lines.append(line.toString()); });
        return result;
    }

    QByteArray ToBytes() const
    {
        QString text;
        for (const QString &line : lines)
            text += line + QStringLiteral("\r\n");
        return TextFile::EncodeWindows1252(text);
    }

    static std::optional<QString> SectionName(const QString &line)
    {
        const auto name = SectionNameOf(QStringView(line));
        return name ? std::optional<QString>(name->toString()) : std::nullopt;
    }

    static std::optional<QString> KeyName(const QString &line)
    {
        const auto name = KeyNameOf(QStringView(line));
        return name ? std::optional<QString>(name->toString()) : std::nullopt;
    }

    // [header, end) of the first section of that name; header -1 when missing.
    std::pair<qsizetype, qsizetype> FindSection(const QString &section) const
    {
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const auto name = SectionName(lines.at(i));
            if (name && SameName(*name, section)) {
                qsizetype end = i + 1;
                while (end < lines.size() && !SectionName(lines.at(end)))
                    ++end;
                return {i, end};
            }
        }
        return {-1, -1};
    }

    qsizetype FindKey(std::pair<qsizetype, qsizetype> range, const QString &key) const
    {
        if (range.first < 0)
            return -1;
        for (qsizetype i = range.first + 1; i < range.second; ++i) {
            const auto name = KeyName(lines.at(i));
            if (name && SameName(*name, key))
                return i;
        }
        return -1;
    }

    // Where a new line of the section goes: after its last non-blank line.
    qsizetype InsertPosition(std::pair<qsizetype, qsizetype> range) const
    {
        qsizetype pos = range.second;
        while (pos > range.first + 1 && TrimBlanks(lines.at(pos - 1)).isEmpty())
            --pos;
        return pos;
    }

    void AppendSection(const QString &section, const QStringList &body)
    {
        if (!lines.isEmpty() && !TrimBlanks(lines.last()).isEmpty())
            lines.append(QString());
        lines.append(QLatin1Char('[') + TrimBlanks(section).toString() + QLatin1Char(']'));
        lines.append(body);
    }
};

QString NameKey(QStringView name) { return TrimBlanks(name).toString().toCaseFolded(); }

// Guards the key indexes that the read files build on first use.
std::mutex keyIndexMutex;

// Windows-1252 gives each character one byte, and every character that shapes a line (line ends,
// brackets, "=", ";", blanks) is ASCII: a file's lines, section names and key names are found in
// its bytes, and only what is asked for is decoded.
QString Decode(QByteArrayView bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    TextFile::DecodeWindows1252(bytes.data(), bytes.size(), reinterpret_cast<char16_t *>(text.data()));
    return text;
}

// A file's bytes with its lines as views, an index of its first section of each name and, made
// the first time that section is searched, of that section's first key of each name: the ones
// the profile rules read. A lookup costs no walk, and a large section nobody reads costs no index
// and is never decoded.
struct IndexedLines {
    struct SectionIndex {
        qsizetype header = -1;
        qsizetype end = -1;
        mutable std::shared_ptr<const QHash<QString, qsizetype>> keys;
    };
    QByteArray bytes;
    std::vector<QByteArrayView> lines;
    std::vector<SectionIndex> sections;
    QHash<QString, size_t> sectionByName;

    static IndexedLines FromBytes(const QByteArray &fileBytes)
    {
        IndexedLines result;
        result.bytes = fileBytes;
        ForEachLine(QByteArrayView(result.bytes), [&](QByteArrayView line) { result.lines.push_back(line); });
        SectionIndex *current = nullptr;  // the first section of its name being read, else none
        for (qsizetype i = 0; i < qsizetype(result.lines.size()); ++i) {
            const auto name = SectionNameOf(result.lines[size_t(i)]);
            if (!name)
                continue;
            if (current)
                current->end = i;
            current = nullptr;
            const QString sectionKey = NameKey(Decode(*name));
            if (!result.sectionByName.contains(sectionKey)) {
                result.sectionByName.insert(sectionKey, result.sections.size());
                current = &result.sections.emplace_back();
                current->header = i;
            }
        }
        if (current)
            current->end = qsizetype(result.lines.size());
        return result;
    }

    QString Line(qsizetype i) const { return Decode(lines[size_t(i)]); }

    const SectionIndex *Section(const QString &section) const
    {
        const auto at = sectionByName.constFind(NameKey(section));
        return at == sectionByName.cend() ? nullptr : &sections[*at];
    }

    // The line of the key in the first section of that name; -1 when missing.
    qsizetype Key(const QString &section, const QString &key) const
    {
        const SectionIndex *index = Section(section);
        if (!index)
            return -1;
        std::shared_ptr<const QHash<QString, qsizetype>> keys;
        {
            std::lock_guard<std::mutex> guard(keyIndexMutex);
            if (!index->keys) {
                auto made = std::make_shared<QHash<QString, qsizetype>>();
                for (qsizetype i = index->header + 1; i < index->end; ++i) {
                    if (const auto name = KeyNameOf(lines[size_t(i)])) {
                        const QString keyName = NameKey(Decode(*name));
                        if (!made->contains(keyName))
                            made->insert(keyName, i);
                    }
                }
                index->keys = std::move(made);
            }
            keys = index->keys;
        }
        return keys->value(NameKey(key), -1);
    }
};

// The file as read, reused while it is unchanged: the settings and the dictionaries read
// one file key by key.
std::shared_ptr<const IndexedLines> Load(const QString &file)
{
    static TextFile::ParsedFileCache<IndexedLines> cache(IndexedLines::FromBytes);
    return cache.Get(file);
}

// A line break in a name or value would cut the file into other keys; such a write is refused.
bool ValidText(const QString &text)
{
    return !text.contains(QLatin1Char('\r')) && !text.contains(QLatin1Char('\n')) && !text.contains(QChar(0));
}

bool ValidSection(const QString &section)
{
    return ValidText(section) && !TrimBlanks(section).isEmpty() && !section.contains(QLatin1Char(']'));
}

bool ValidKey(const QString &key)
{
    const QString t = TrimBlanks(key).toString();
    return ValidText(key) && !t.isEmpty() && !t.contains(QLatin1Char('=')) && !t.startsWith(QLatin1Char('['))
           && !t.startsWith(QLatin1Char(';'));
}

bool Edit(const QString &file, const std::function<bool(Lines &lines)> &change)
{
    return TextFile::RewriteLocked(file, [&](QByteArray &bytes, bool) {
        Lines lines = Lines::FromBytes(bytes);
        if (!change(lines))
            return false;
        bytes = lines.ToBytes();
        return true;
    });
}

}  // namespace

namespace ProfileFile {

std::optional<QString> ReadString(const QString &file, const QString &section, const QString &key)
{
    const auto indexed = Load(file);
    const qsizetype at = indexed->Key(section, key);
    if (at < 0)
        return std::nullopt;
    return ValueOf(QStringView(indexed->Line(at))).toString();
}

QList<SectionValues> ReadAllFromBytes(const QByteArray &bytes)
{
    const QString decoded = TextFile::DecodeWindows1252(bytes);
    const Text text(decoded);
    QList<SectionValues> result;
    QSet<const Text::Section *> seen;
    const Text::Section *current = nullptr;  // the first section of its name being read, else none
    QSet<QString> keys;                      // the key names of `current` given so far, folded
    ForEachLine(QStringView(decoded), [&](QStringView line) {
        if (const auto name = SectionNameOf(line)) {
            current = text.Find(name->toString().toCaseFolded());
            if (!current || seen.contains(current)) {
                current = nullptr;
                return;
            }
            seen.insert(current);
            keys.clear();
            result.append({name->toString(), {}});
            return;
        }
        const auto key = KeyNameOf(line);
        if (!current || !key)
            return;
        // The first line of each key name is the one the rules read.
        const QString folded = key->toString().toCaseFolded();
        if (keys.contains(folded))
            return;
        keys.insert(folded);
        result.last().values.append({key->toString(), text.Read(current, folded)->toString()});
    });
    return result;
}

Text::Text(QString text) : text_(std::move(text)), folded_(text_.toCaseFolded())
{
    // Names are found in the folded text at the places they have in the text; a text whose
    // folding changes its length (a letter beyond Latin that folds to two) has its names folded
    // one by one.
    const bool sameLength = folded_.size() == text_.size();
    const QStringView all(text_);
    const auto folded = [&](QStringView name) {
        if (sameLength)
            return QStringView(folded_).sliced(name.data() - all.data(), name.size());
        return QStringView(otherNames_.emplace_back(name.toString().toCaseFolded()));
    };
    Section *current = nullptr;  // the first section of its name being read, else none
    ForEachLine(all, [&](QStringView line) {
        if (const auto name = SectionNameOf(line)) {
            const QStringView key = folded(*name);
            current = sections_.contains(key) ? nullptr : &sections_[key];
            return;
        }
        if (!current)
            return;
        if (const auto key = KeyNameOf(line)) {
            const QStringView name = folded(*key);
            if (!current->contains(name))
                current->insert(name, ValueOf(line));
        }
    });
}

const Text::Section *Text::Find(QStringView name) const
{
    const auto s = sections_.constFind(name);
    return s == sections_.constEnd() ? nullptr : &*s;
}

const Text::Section *Text::Find(QStringView prefix, QStringView suffix) const
{
    name_ = WithoutBlanks(suffix).toString().toCaseFolded();
    name_.prepend(prefix);
    return Find(name_);
}

std::optional<QStringView> Text::Read(const Section *section, QStringView key, int n) const
{
    if (!section)
        return std::nullopt;
    name_.resize(0);
    name_ += key;
    if (n >= 0) {
        char digits[12];
        char *const end = digits + sizeof digits;
        char *first = end;
        unsigned u = unsigned(n);
        do {
            *--first = char('0' + u % 10);
            u /= 10;
        } while (u != 0);
        name_ += QLatin1StringView(first, end - first);
    }
    const auto k = section->constFind(name_);
    if (k == section->constEnd())
        return std::nullopt;
    return *k;
}

int Text::ReadInt(const Section *section, QStringView key, int n, int defaultValue) const
{
    const auto value = Read(section, key, n);
    if (!value || value->isEmpty())
        return defaultValue;
    return LeadingNumber(*value);
}

int Text::LastIndex(const Section *section, QStringView prefix, int limit) const
{
    if (!section)
        return 0;
    int last = 0;
    for (auto k = section->keyBegin(); k != section->keyEnd(); ++k) {
        const QStringView digits = *k;
        if (!digits.startsWith(prefix) || digits.size() == prefix.size() || digits.size() > prefix.size() + 5
            || digits[prefix.size()] == u'0')
            continue;
        int number = 0;
        for (QChar c : digits.sliced(prefix.size()))
            number = c.isDigit() && c.unicode() < 128 && number >= 0 ? number * 10 + (c.unicode() - '0') : -1;
        if (number > last)
            last = std::min(number, limit);
    }
    return last;
}

int LeadingNumber(QStringView value)
{
    qsizetype i = 0;
    bool negative = false;
    if (!value.isEmpty() && (value.at(0) == QLatin1Char('-') || value.at(0) == QLatin1Char('+'))) {
        negative = value.at(0) == QLatin1Char('-');
        ++i;
    }
    quint32 number = 0;  // wraps like the classic reader on overflow
    for (; i < value.size() && value.at(i) >= QLatin1Char('0') && value.at(i) <= QLatin1Char('9'); ++i)
        number = number * 10u + quint32(value.at(i).unicode() - '0');
    return int(negative ? 0u - number : number);
}

int ReadInt(const QString &file, const QString &section, const QString &key, int defaultValue)
{
    const auto value = ReadString(file, section, key);
    if (!value || value->isEmpty())
        return defaultValue;
    return LeadingNumber(*value);
}

bool WriteString(const QString &file, const QString &section, const QString &key, const QString &value)
{
    if (!ValidSection(section) || !ValidKey(key) || !ValidText(value))
        return false;
    return Edit(file, [&](Lines &lines) {
        const auto range = lines.FindSection(section);
        const QString newLine = TrimBlanks(key).toString() + QLatin1Char('=') + value;
        if (range.first < 0) {
            lines.AppendSection(section, {newLine});
            return true;
        }
        const qsizetype at = lines.FindKey(range, key);
        if (at >= 0) {
            const QString &old = lines.lines.at(at);
            lines.lines[at] = old.left(old.indexOf(QLatin1Char('='))) + QLatin1Char('=') + value;
        } else {
            lines.lines.insert(lines.InsertPosition(range), newLine);
        }
        return true;
    });
}

bool DeleteKey(const QString &file, const QString &section, const QString &key)
{
    if (Load(file)->Key(section, key) < 0)
        return true;  // nothing to delete, nothing to write
    return Edit(file, [&](Lines &lines) {
        const qsizetype at = lines.FindKey(lines.FindSection(section), key);
        if (at >= 0)
            lines.lines.removeAt(at);
        return true;
    });
}

bool WriteSection(const QString &file, const QString &section, const QStringList &body)
{
    if (!ValidSection(section))
        return false;
    for (const QString &line : body) {
        if (!ValidText(line))
            return false;
    }
    return Edit(file, [&](Lines &lines) {
        const auto range = lines.FindSection(section);
        if (range.first < 0) {
            lines.AppendSection(section, body);
            return true;
        }
        const qsizetype keep = lines.InsertPosition(range);
        lines.lines.remove(range.first + 1, keep - range.first - 1);
        for (qsizetype i = 0; i < body.size(); ++i)
            lines.lines.insert(range.first + 1 + i, body.at(i));
        return true;
    });
}

bool DeleteSection(const QString &file, const QString &section)
{
    if (!Load(file)->Section(section))
        return true;
    return Edit(file, [&](Lines &lines) {
        const auto range = lines.FindSection(section);
        if (range.first >= 0)
            lines.lines.remove(range.first, range.second - range.first);
        return true;
    });
}

QStringList KeyNames(const QString &file, const QString &section)
{
    const auto indexed = Load(file);
    QStringList names;
    const auto *index = indexed->Section(section);
    for (qsizetype i = index ? index->header + 1 : 0; index && i < index->end; ++i) {
        if (const auto name = KeyNameOf(indexed->lines[size_t(i)]))
            names.append(Decode(*name));
    }
    return names;
}

QStringList SectionNames(const QString &file)
{
    QStringList names;
    for (const QByteArrayView line : Load(file)->lines) {
        if (const auto name = SectionNameOf(line))
            names.append(Decode(*name));
    }
    return names;
}

}  // namespace ProfileFile
