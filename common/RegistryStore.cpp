// Registry store on two files in the registry-export text format, one per root:
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_LOCAL_MACHINE\Software\Kavrel\Orvex Deru DO]
//   "HerdNo"="12-345"                 REG_SZ: the text plus its NUL (\\ and \" escaped)
//   "RemoteConnection"=dword:00000001 REG_DWORD
//   "Flags"=hex:ff,ff                 REG_BINARY
//   "Path"=hex(2):25,00,00,00         any other type, or a REG_SZ without its NUL: hex(type)
//
// A REG_SZ value holds its text as UTF-8, so a quoted text keeps every character.
// The bytes of a hex(...) value are the value's bytes as they stand (files exported by regedit
// hold REG_EXPAND_SZ as UTF-16LE, and those bytes are kept as they are). The file is UTF-8 (a
// UTF-16LE file with its byte-order mark, as regedit writes it, is read too); CR LF or LF line
// ends; a "\" at a line end continues a hex list. Lines the store does not understand (comments,
// deletion entries) are kept as they stand when the file is rewritten.
//
// Where the files live: ORVEX_REGISTRY_DIR, when set, holds machine.reg and user.reg; otherwise
// the machine-wide file is /etc/xdg/orvex/machine.reg (on Windows %ProgramData%\orvex) and the
// per-user one is <per-user config folder>/orvex/user.reg (none for a user without a home folder).
#include "common/RegistryStore.h"

#include "common/TextFile.h"
#include "platform/Registry.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>
#include <QtEndian>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

namespace {

const QString Header = QStringLiteral("Windows Registry Editor Version 5.00");

QString RootName(RegRoot root)
{
    return root == RegRoot::LocalMachine ? QStringLiteral("HKEY_LOCAL_MACHINE") : QStringLiteral("HKEY_CURRENT_USER");
}

// "Software\\Kavrel\\\\X\\" and "software\kavrel\x" name the same key.
QString NormalKey(const QString &path)
{
    return path.split(QLatin1Char('\\'), Qt::SkipEmptyParts).join(QLatin1Char('\\')).toCaseFolded();
}

QString FullKey(RegRoot root, const QString &keyPath)
{
    const QString key = NormalKey(keyPath);
    return RootName(root).toCaseFolded() + (key.isEmpty() ? QString() : QLatin1Char('\\') + key);
}

bool BadText(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20)
            return true;
    }
    return false;
}

// The file is read as UTF-8 bytes: everything that gives it structure is ASCII, so lines, names
// and values are found without decoding the whole file, and a value is worked out only when it
// is asked for. A file that is rewritten keeps the bytes of every line it does not change.
struct Entry {
    QString name;  // value name; empty for the default value "@"
    // A value as read: the text after "=" (in the file's bytes, or in a joined continuation),
    // known to be well-formed; its line as it stands, written back while the value is unchanged.
    QByteArrayView data;
    QByteArrayView asRead;
    std::optional<RegValue> value;  // a value set by this process
    // A line kept as it stands (comment, deletion, anything not understood): its bytes, never
    // empty (blank lines are dropped), so that a rewrite gives the very same line back (a text
    // decoded from it would lose a byte-order mark at its start, and an empty text would read as
    // a value).
    QByteArray raw;
};

struct Section {
    QString path;  // as written between the brackets, root included
    std::vector<Entry> entries;
};

struct RegFile {
    QByteArray bytes;               // the file as read (UTF-8); the entries point into it
    std::deque<QByteArray> joined;  // hex lists joined from continuation lines
    QList<QByteArray> preamble;     // lines before the first section, header line excepted
    std::vector<Section> sections;
    QHash<QString, size_t> firstSection;  // normal key -> first section of that key

    Section *AddSection(const QString &path)
    {
        sections.push_back(Section{path, {}});
        const QString key = NormalKey(path);
        if (!firstSection.contains(key))  // an earlier one of the same key stays the one read
            firstSection.insert(key, sections.size() - 1);
        return &sections.back();
    }
};

// A name from the file's UTF-8 with every character kept: a byte-order mark at its start is part
// of the name (dropping it would give the key or value another name when the file is rewritten).
QString Utf8Text(QByteArrayView bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return utf8.decode(bytes);
}

bool StartsWithNoCase(QByteArrayView text, const char *prefix)
{
    const qsizetype n = qsizetype(qstrlen(prefix));
    return text.size() >= n && qstrnicmp(text.data(), n, prefix, n) == 0;
}

// Reads a quoted name or text starting at pos (at the opening quote); pos ends after the closing
// one. "\\" and "\"" stand for one backslash and one quote. With no output it only checks.
bool ReadQuoted(QByteArrayView line, qsizetype &pos, QByteArray *text)
{
    if (pos >= line.size() || line.at(pos) != '"')
        return false;
    // Runs up to the next quote or backslash are taken whole, found by the library's byte search
    // (values can be megabytes long). The search looks a window ahead at a time, so that both
    // searches read bytes the cache still holds, and the next quote is searched for again only
    // once passed, so that a text of many backslashes stays linear.
    constexpr qsizetype kWindow = 1 << 16;
    const auto find = [&](char c, qsizetype from, qsizetype to) {
        const void *at = std::memchr(line.data() + from, c, size_t(to - from));
        return at ? qsizetype(static_cast<const char *>(at) - line.data()) : to;
    };
    qsizetype quote = -1;  // the next quote, or the end of the window searched for one
    bool quoteFound = false;
    for (++pos; pos < line.size();) {
        if (quote < pos || (quote == pos && !quoteFound)) {
            const qsizetype windowEnd = std::min(line.size(), pos + kWindow);
            quote = find('"', pos, windowEnd);
            quoteFound = quote < windowEnd;
        }
        const qsizetype end = find('\\', pos, quote);
        if (text)
            text->append(line.sliced(pos, end - pos));
        pos = end;
        if (pos >= line.size())
            break;
        if (pos == quote && !quoteFound)
            continue;
        if (line.at(pos) == '"') {
            ++pos;
            return true;
        }
        if (pos + 1 < line.size() && (line.at(pos + 1) == '\\' || line.at(pos + 1) == '"'))
            ++pos;
        if (text)
            text->append(line.at(pos));
        ++pos;
    }
    return false;
}

QString Quote(const QString &text)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out + QLatin1Char('"');
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// "01,ab, ff": one or two hex digits per byte, blanks around them allowed; an empty list is none.
bool ParseHexList(QByteArrayView text, QByteArray *bytes)
{
    if (text.trimmed().isEmpty())
        return true;
    if (bytes)
        bytes->reserve(text.size() / 3 + 1);
    qsizetype pos = 0;
    while (true) {
        const qsizetype comma = text.indexOf(',', pos);
        const QByteArrayView part = text.sliced(pos, (comma < 0 ? text.size() : comma) - pos).trimmed();
        if (part.isEmpty() || part.size() > 2)
            return false;
        int value = 0;
        for (const char c : part) {
            const int digit = HexDigit(c);
            if (digit < 0)
                return false;
            value = value * 16 + digit;
        }
        if (bytes)
            bytes->append(char(value));
        if (comma < 0)
            return true;
        pos = comma + 1;
    }
}

// The value of the text after "=": checked only (no output), or worked out.
bool ParseData(QByteArrayView data, RegValue *out)
{
    qsizetype pos = 0;
    if (data.startsWith('"')) {
        QByteArray text;
        if (!ReadQuoted(data, pos, out ? &text : nullptr) || !data.sliced(pos).trimmed().isEmpty())
            return false;
        if (out) {
            out->type = RegType::String;
            out->data = text.append('\0');  // the file's UTF-8 is the value's UTF-8
        }
        return true;
    }
    if (StartsWithNoCase(data, "dword:")) {
        const QByteArrayView digits = data.sliced(6).trimmed();
        bool ok = false;
        const uint number = digits.toByteArray().toUInt(&ok, 16);
        if (!ok || digits.size() > 8)
            return false;
        if (out)
            *out = RegDwordValue(number);
        return true;
    }
    RegType type = RegType::Binary;
    QByteArrayView list;
    if (StartsWithNoCase(data, "hex:")) {
        list = data.sliced(4);
    } else if (StartsWithNoCase(data, "hex(")) {
        const qsizetype close = data.indexOf("):");
        bool ok = false;
        const int number = close > 4 ? data.sliced(4, close - 4).toByteArray().toInt(&ok, 16) : 0;
        if (!ok)
            return false;
        type = static_cast<RegType>(number);
        list = data.sliced(close + 2);
    } else {
        return false;
    }
    QByteArray bytes;
    if (!ParseHexList(list, out ? &bytes : nullptr))
        return false;
    if (out) {
        out->type = type;
        out->data = bytes;
    }
    return true;
}

RegValue ValueOf(const Entry &entry)
{
    if (entry.value)
        return *entry.value;
    RegValue value;
    ParseData(entry.data, &value);
    return value;
}

// A value line: its name and (checked, not worked out) data; nothing when it is not one.
std::optional<Entry> ParseValueLine(QByteArrayView line)
{
    Entry entry;
    qsizetype pos = 0;
    if (line.startsWith('@')) {
        pos = 1;
    } else {
        QByteArray name;
        if (!ReadQuoted(line, pos, &name))
            return std::nullopt;
        entry.name = Utf8Text(name);
    }
    while (pos < line.size() && (line.at(pos) == ' ' || line.at(pos) == '\t'))
        ++pos;
    if (pos >= line.size() || line.at(pos) != '=')
        return std::nullopt;
    entry.data = line.sliced(pos + 1).trimmed();
    if (!ParseData(entry.data, nullptr))
        return std::nullopt;
    return entry;
}

// The file's bytes as UTF-8: a UTF-16LE file with its byte-order mark (as regedit writes it) is
// converted, a UTF-8 byte-order mark dropped.
QByteArray Utf8Bytes(const QByteArray &bytes)
{
    if (bytes.startsWith("\xFF\xFE"))
        return QString(QStringDecoder(QStringDecoder::Utf16LE, QStringDecoder::Flag::Stateless).decode(bytes.sliced(2)))
            .toUtf8();
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return bytes.sliced(3);
    return bytes;
}

// One pass over the lines; a hex list that continues over many lines is joined in linear time.
RegFile Parse(const QByteArray &fileBytes)
{
    RegFile file;
    file.bytes = Utf8Bytes(fileBytes);
    const QByteArrayView text(file.bytes);
    qsizetype next = 0;
    auto takeLine = [&](QByteArrayView &line) {
        if (next > text.size())
            return false;
        qsizetype end = text.indexOf('\n', next);
        if (end < 0)
            end = text.size();
        line = text.sliced(next, end - next);
        if (line.endsWith('\r'))
            line.chop(1);
        next = end + 1;
        return true;
    };
    bool headerSeen = false;
    Section *current = nullptr;
    QByteArrayView line;
    while (takeLine(line)) {
        bool wasJoined = false;
        // The line as the file holds it; for a joined list, all of its lines with the line ends
        // between them, so that a list that cannot be read is written back as it stood (one line
        // ending in a backslash would join the line after it on the next read).
        QByteArrayView asInFile = line;
        // A hex list continues on the next line after a trailing backslash; only a value line
        // ("name"=hex... or @=hex...) holds one.
        const QByteArrayView start = line.trimmed();
        qsizetype afterName = 1;
        const bool named = start.startsWith('@') || (afterName = 0, ReadQuoted(start, afterName, nullptr));
        if (named && start.endsWith('\\') && StartsWithNoCase(start.sliced(afterName), "=hex") && next <= text.size()) {
            QByteArray joined = start.chopped(1).toByteArray();
            QByteArrayView more;
            for (qsizetype at = next; takeLine(more); at = next) {
                const QByteArrayView t = more.trimmed();
                // A section or another value begins a line of its own, never a continuation.
                if (t.startsWith('[') || t.startsWith('"') || t.startsWith('@')) {
                    next = at;
                    break;
                }
                asInFile = QByteArrayView(asInFile.data(), more.data() + more.size() - asInFile.data());
                if (t.endsWith('\\') && next <= text.size()) {
                    joined += t.chopped(1);
                    continue;
                }
                joined += t;
                break;
            }
            file.joined.push_back(joined);
            line = file.joined.back();
            wasJoined = true;
        }
        const QByteArrayView t = line.trimmed();
        if (!headerSeen && !t.isEmpty()) {
            headerSeen = true;
            if (t == QByteArrayView("Windows Registry Editor Version 5.00") || t == QByteArrayView("REGEDIT4"))
                continue;
        }
        if (t.startsWith('[') && t.endsWith(']')) {
            current = file.AddSection(Utf8Text(t.sliced(1, t.size() - 2)));
            continue;
        }
        if (t.isEmpty())
            continue;
        if (!current) {
            file.preamble.append(asInFile.toByteArray());
            continue;
        }
        if (auto entry = ParseValueLine(t)) {
            if (!wasJoined)
                entry->asRead = t;
            current->entries.push_back(std::move(*entry));
        } else {
            current->entries.push_back(Entry{QString(), {}, {}, std::nullopt, asInFile.toByteArray()});
        }
    }
    return file;
}

QString FormatValue(const RegValue &value)
{
    const QByteArray &data = value.data;
    if (value.type == RegType::String && data.endsWith('\0') && data.indexOf('\0') == data.size() - 1) {
        const QString text = RegStringText(value);
        if (!BadText(text) && text.toUtf8() + '\0' == data)
            return Quote(text);
    }
    if (value.type == RegType::Dword && data.size() == 4)
        return QStringLiteral("dword:%1").arg(qFromLittleEndian<quint32>(data.constData()), 8, 16, QLatin1Char('0'));
    QString out =
        value.type == RegType::Binary ? QStringLiteral("hex:") : QStringLiteral("hex(%1):").arg(int(value.type), 0, 16);
    for (qsizetype i = 0; i < data.size(); ++i) {
        if (i)
            out += QLatin1Char(',');
        out += QStringLiteral("%1").arg(uchar(data.at(i)), 2, 16, QLatin1Char('0'));
    }
    return out;
}

QByteArray Serialize(const RegFile &file)
{
    QByteArray out;
    out.reserve(file.bytes.size() + 4096);
    out += Header.toUtf8() + "\r\n";
    for (const QByteArray &line : file.preamble)
        out += line + "\r\n";
    for (const Section &section : file.sections) {
        out += "\r\n[" + section.path.toUtf8() + "]\r\n";
        for (const Entry &entry : section.entries) {
            if (!entry.raw.isEmpty())
                out += entry.raw;
            else if (!entry.value && !entry.asRead.isEmpty())
                out += entry.asRead;
            else
                out += ((entry.name.isEmpty() ? QStringLiteral("@") : Quote(entry.name)) + QLatin1Char('=')
                        + FormatValue(ValueOf(entry)))
                           .toUtf8();
            out += "\r\n";
        }
    }
    return out;
}

Section *FindSection(RegFile &file, const QString &fullKey)
{
    const auto at = file.firstSection.constFind(fullKey);
    return at == file.firstSection.cend() ? nullptr : &file.sections[*at];
}

const Section *FindSection(const RegFile &file, const QString &fullKey)
{
    return FindSection(const_cast<RegFile &>(file), fullKey);
}

bool KeyExists(const RegFile &file, const QString &fullKey)
{
    if (file.firstSection.contains(fullKey))
        return true;
    const QString parent = fullKey + QLatin1Char('\\');
    for (auto at = file.firstSection.keyBegin(); at != file.firstSection.keyEnd(); ++at) {
        if (at->startsWith(parent))
            return true;
    }
    return false;
}

template <class SectionType>
auto FindEntry(SectionType &section, const QString &valueName) -> decltype(&section.entries.front())
{
    for (auto &entry : section.entries) {
        if (entry.raw.isEmpty() && entry.name.compare(valueName, Qt::CaseInsensitive) == 0)
            return &entry;
    }
    return nullptr;
}

// The parsed file, reused while the file's stamp stays the same: a conversion reads the
// registry dozens of times, and a write by another process changes the stamp at once.
std::shared_ptr<const RegFile> Load(const QString &path)
{
    static TextFile::ParsedFileCache<RegFile> hives(Parse);
    return hives.Get(path);
}

// Whether the key's section holds every one of the values with the same type and bytes.
bool HoldsValues(const RegFile &file, const QString &fullKey, const QList<QPair<QString, RegValue>> &values)
{
    const Section *section = FindSection(file, fullKey);
    if (!section)
        return false;
    for (const auto &[name, value] : values) {
        const Entry *entry = FindEntry(*section, name);
        if (!entry)
            return false;
        const RegValue held = ValueOf(*entry);
        if (held.type != value.type || held.data != value.data)
            return false;
    }
    return true;
}

bool DefaultWritable(const QString &path)
{
    // A read-only file stops every writer, as the writes themselves do.
    const QFileInfo info(path);
    return info.isWritable() && !(info.isFile() && TextFile::IsReadOnly(path));
}

std::mutex storeMutex;
std::shared_ptr<RegistryStore> store;

}  // namespace

RegistryStore &Registry()
{
    std::lock_guard<std::mutex> guard(storeMutex);
    if (!store)
        store = std::make_shared<FileRegistryStore>();
    return *store;
}

void SetRegistry(std::shared_ptr<RegistryStore> newStore)
{
    std::lock_guard<std::mutex> guard(storeMutex);
    store = std::move(newStore);
}

FileRegistryStore::FileRegistryStore()
{
    const QString dir = qEnvironmentVariable("ORVEX_REGISTRY_DIR");
    if (!dir.isEmpty()) {
        machineFile_ = QDir(dir).filePath(QStringLiteral("machine.reg"));
        userFile_ = QDir(dir).filePath(QStringLiteral("user.reg"));
        return;
    }
    machineFile_ = Platform::MachineRegistryFile();
    userFile_ = Platform::UserRegistryFile();
}

FileRegistryStore::FileRegistryStore(const QString &machineFile, const QString &userFile)
        : machineFile_(machineFile),
          userFile_(userFile)
{
}

QString FileRegistryStore::FilePath(RegRoot root) const
{
    return root == RegRoot::LocalMachine ? machineFile_ : userFile_;
}

void FileRegistryStore::SetWritableCheck(std::function<bool(const QString &path)> check)
{
    writable_ = std::move(check);
}

bool FileRegistryStore::CanWrite(RegRoot root) const
{
    const auto check = writable_ ? writable_ : DefaultWritable;
    // A root without a file (a user without a home folder) stores nothing.
    if (FilePath(root).isEmpty())
        return false;
    QFileInfo info(FilePath(root));
    if (info.exists())
        return info.isFile() && check(info.filePath());
    // A missing file can be created where its nearest existing folder is writable.
    QString folder = info.absolutePath();
    while (!QFileInfo(folder).isDir()) {
        const QString parent = QFileInfo(folder).absolutePath();
        if (parent == folder)
            return false;
        folder = parent;
    }
    return check(folder);
}

bool FileRegistryStore::CanOpenKey(RegRoot root, const QString &keyPath, bool allAccess)
{
    if (allAccess && !CanWrite(root))
        return false;
    const QString key = FullKey(root, keyPath);
    if (NormalKey(keyPath).isEmpty())
        return true;
    return KeyExists(*Load(FilePath(root)), key);
}

std::optional<RegValue> FileRegistryStore::QueryValue(RegRoot root, const QString &keyPath, const QString &valueName)
{
    const std::shared_ptr<const RegFile> file = Load(FilePath(root));
    const Section *section = FindSection(*file, FullKey(root, keyPath));
    if (!section)
        return std::nullopt;
    const Entry *entry = FindEntry(*section, valueName);
    if (!entry)
        return std::nullopt;
    return ValueOf(*entry);
}

bool RegistryStore::SetValues(RegRoot root, const QString &keyPath, const QList<QPair<QString, RegValue>> &values)
{
    bool all = true;
    for (const auto &[name, value] : values)
        all = SetValue(root, keyPath, name, value) && all;
    return all;
}

bool FileRegistryStore::SetValue(RegRoot root, const QString &keyPath, const QString &valueName, const RegValue &value)
{
    return SetValues(root, keyPath, {{valueName, value}});
}

// One locked rewrite of the file for all the values: a large file is read and written once.
bool FileRegistryStore::SetValues(RegRoot root, const QString &keyPath, const QList<QPair<QString, RegValue>> &values)
{
    const QString cleanPath = keyPath.split(QLatin1Char('\\'), Qt::SkipEmptyParts).join(QLatin1Char('\\'));
    if (BadText(cleanPath) || cleanPath.contains(QLatin1Char(']')) || !CanWrite(root))
        return false;
    for (const auto &entry : values) {
        if (BadText(entry.first))
            return false;
    }
    const QString path = FilePath(root);
    // Values the file already holds as given are not written again: rewriting a large file for
    // nothing costs more than the rest of a conversion (a run stores its options every time).
    if (HoldsValues(*Load(path), FullKey(root, keyPath), values))
        return true;
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    return TextFile::RewriteLocked(path, [&](QByteArray &bytes, bool) {
        RegFile file = Parse(bytes);
        Section *section = FindSection(file, FullKey(root, keyPath));
        if (!section)
            section =
                file.AddSection(RootName(root) + (cleanPath.isEmpty() ? QString() : QLatin1Char('\\') + cleanPath));
        for (const auto &[valueName, value] : values) {
            if (Entry *entry = FindEntry(*section, valueName)) {
                entry->value = value;
            } else {
                Entry added;
                added.name = valueName;
                added.value = value;
                section->entries.push_back(std::move(added));
            }
        }
        bytes = Serialize(file);
        return true;
    });
}

bool FileRegistryStore::DeleteValue(RegRoot root, const QString &keyPath, const QString &valueName)
{
    if (!QueryValue(root, keyPath, valueName) || !CanWrite(root))
        return false;
    return TextFile::RewriteLocked(FilePath(root), [&](QByteArray &bytes, bool) {
        RegFile file = Parse(bytes);
        Section *section = FindSection(file, FullKey(root, keyPath));
        if (!section)
            return false;
        auto &entries = section->entries;
        const auto before = entries.size();
        std::erase_if(entries, [&](const Entry &e) {
            return e.raw.isEmpty() && e.name.compare(valueName, Qt::CaseInsensitive) == 0;
        });
        if (entries.size() == before)
            return false;
        bytes = Serialize(file);
        return true;
    });
}

QByteArray RegistryFileRewrite(
    const QByteArray &fileBytes,
    const std::function<void(const QString &sectionPath, const QString &valueName, const RegValue &value)> &visit)
{
    const RegFile file = Parse(fileBytes);
    if (visit) {
        for (const Section &section : file.sections) {
            if (FindSection(file, NormalKey(section.path)) != &section)
                continue;
            for (const Entry &entry : section.entries)
                if (entry.raw.isEmpty() && FindEntry(section, entry.name) == &entry)
                    visit(section.path, entry.name, ValueOf(entry));
        }
    }
    return Serialize(file);
}

RegValue RegStringValue(const QString &text)
{
    RegValue value;
    value.type = RegType::String;
    value.data = text.toUtf8();
    value.data.append('\0');
    return value;
}

QString RegStringText(const RegValue &value)
{
    const qsizetype nul = value.data.indexOf('\0');
    const QByteArray bytes = nul < 0 ? value.data : value.data.left(nul);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    return utf8.hasError() ? TextFile::DecodeWindows1252(bytes) : text;
}

RegValue RegDwordValue(quint32 number)
{
    RegValue value;
    value.type = RegType::Dword;
    value.data.resize(4);
    qToLittleEndian(number, value.data.data());
    return value;
}
