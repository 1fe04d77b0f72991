#include "ProfileFile.h"

#include "TextFile.h"

#include <QFileInfo>
#include <QHash>
#include <vector>

namespace {

constexpr int MaxValueLength = 254;  // what fits the classic 255-character buffer with its NUL

QString TrimBlanks(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (begin < end && blank(text.at(begin)))
        ++begin;
    while (end > begin && blank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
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
        if (bytes.isEmpty())
            return result;
        result.lines = TextFile::DecodeWindows1252(bytes).split(QLatin1Char('\n'));
        if (result.lines.last().isEmpty())
            result.lines.removeLast();
        for (QString &line : result.lines) {
            if (line.endsWith(QLatin1Char('\r')))
                line.chop(1);
        }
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
        const QString t = TrimBlanks(line);
        if (!t.startsWith(QLatin1Char('[')))
            return std::nullopt;
        const qsizetype close = t.indexOf(QLatin1Char(']'));
        return TrimBlanks(close < 0 ? t.mid(1) : t.mid(1, close - 1));
    }

    // Key name of a "key=value" line; comments and lines without "=" hold no key.
    static std::optional<QString> KeyName(const QString &line)
    {
        const QString t = TrimBlanks(line);
        const qsizetype eq = t.indexOf(QLatin1Char('='));
        if (eq < 0 || t.startsWith(QLatin1Char(';')))
            return std::nullopt;
        return TrimBlanks(t.left(eq));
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
        lines.append(QLatin1Char('[') + TrimBlanks(section) + QLatin1Char(']'));
        lines.append(body);
    }
};

QString NameKey(const QString &name)
{
    return TrimBlanks(name).toCaseFolded();
}

// A file's lines with an index of its first section of each name and that section's first key of
// each name, the ones the profile rules read; built in one pass, so a lookup costs no walk.
struct IndexedLines {
    struct SectionIndex {
        qsizetype header = -1;
        qsizetype end = -1;
        QHash<QString, qsizetype> keys;
    };
    Lines lines;
    std::vector<SectionIndex> sections;
    QHash<QString, size_t> sectionByName;

    static IndexedLines FromBytes(const QByteArray &bytes)
    {
        IndexedLines result;
        result.lines = Lines::FromBytes(bytes);
        SectionIndex *current = nullptr;  // the first section of its name being read, else none
        for (qsizetype i = 0; i < result.lines.lines.size(); ++i) {
            const QString &line = result.lines.lines.at(i);
            if (const auto name = Lines::SectionName(line)) {
                if (current)
                    current->end = i;
                current = nullptr;
                const QString sectionKey = NameKey(*name);
                if (!result.sectionByName.contains(sectionKey)) {
                    result.sectionByName.insert(sectionKey, result.sections.size());
                    current = &result.sections.emplace_back();
                    current->header = i;
                }
                continue;
            }
            if (!current)
                continue;
            if (const auto key = Lines::KeyName(line)) {
                const QString keyName = NameKey(*key);
                if (!current->keys.contains(keyName))
                    current->keys.insert(keyName, i);
            }
        }
        if (current)
            current->end = result.lines.lines.size();
        return result;
    }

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
        return index->keys.value(NameKey(key), -1);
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
    const QString t = TrimBlanks(key);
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

namespace {
QString ValueOfLine(const QString &line)
{
    return TrimBlanks(line.mid(line.indexOf(QLatin1Char('=')) + 1)).left(MaxValueLength);
}
}  // namespace

std::optional<QString> ReadString(const QString &file, const QString &section, const QString &key)
{
    const auto indexed = Load(file);
    const qsizetype at = indexed->Key(section, key);
    if (at < 0)
        return std::nullopt;
    return ValueOfLine(indexed->lines.lines.at(at));
}

QList<SectionValues> ReadAllFromBytes(const QByteArray &bytes)
{
    const IndexedLines indexed = IndexedLines::FromBytes(bytes);
    QList<SectionValues> result;
    for (const auto &index : indexed.sections) {
        SectionValues &section = result.emplace_back();
        section.section = *Lines::SectionName(indexed.lines.lines.at(index.header));
        for (qsizetype i = index.header + 1; i < index.end; ++i) {
            const auto key = Lines::KeyName(indexed.lines.lines.at(i));
            // The first line of each key name is the one the rules read.
            if (key && indexed.Key(section.section, *key) == i)
                section.values.append({*key, ValueOfLine(indexed.lines.lines.at(i))});
        }
    }
    return result;
}

int LeadingNumber(const QString &value)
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
        const QString newLine = TrimBlanks(key) + QLatin1Char('=') + value;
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
        if (const auto name = Lines::KeyName(indexed->lines.lines.at(i)))
            names.append(*name);
    }
    return names;
}

QStringList SectionNames(const QString &file)
{
    QStringList names;
    for (const QString &line : Load(file)->lines.lines) {
        if (const auto name = Lines::SectionName(line))
            names.append(*name);
    }
    return names;
}

}  // namespace ProfileFile
