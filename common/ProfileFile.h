#pragma once
// A private-profile INI file with the classic rules: section and key names compare without regard
// to letter case, values come back trimmed and cut to 254 characters, writing creates the missing
// file, section or key and keeps the order of everything else. Windows-1252 with CR LF on disk;
// every write replaces the file atomically.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <deque>
#include <optional>
#include <utility>

namespace ProfileFile {
// The value as the profile service answers it (trimmed, cut to 254), or nothing when the file,
// section or key is missing.
std::optional<QString> ReadString(const QString &file, const QString &section, const QString &key);
// The number at the start of the value, 0 when it begins with none; the default when missing.
int ReadInt(const QString &file, const QString &section, const QString &key, int defaultValue);
// The classic reading of a value as a number: an optional sign and the digits at its start
// (0 when there are none); overflow wraps around.
int LeadingNumber(QStringView value);
bool WriteString(const QString &file, const QString &section, const QString &key, const QString &value);
bool DeleteKey(const QString &file, const QString &section, const QString &key);
// Replaces the section's lines by the given "key=value" lines (empty list: no keys left).
bool WriteSection(const QString &file, const QString &section, const QStringList &lines);
bool DeleteSection(const QString &file, const QString &section);
// Names of the keys of a section in file order (empty when missing).
QStringList KeyNames(const QString &file, const QString &section);
QStringList SectionNames(const QString &file);
// The file's bytes read by the same rules, in memory: for each section (the first of each name,
// in file order) its name and each key that ReadString answers with that answer.
struct SectionValues {
    QString section;
    QList<std::pair<QString, QString>> values;
};
QList<SectionValues> ReadAllFromBytes(const QByteArray &bytes);

// A whole profile text read once by the same rules, every section's keys indexed: for a reader that
// asks for many keys by name (a dictionary asks for hundreds). A section is found once for all of
// its keys, names are views into one folded copy of the text and values views into the text, so
// reading makes no string per line. Names asked for are given folded (QString::toCaseFolded, which
// makes lower case of ASCII).
class Text {
public:
    using Section = QHash<QStringView, QStringView>;  // folded key name -> value

    explicit Text(QString text);
    Text(const Text &) = delete;
    Text &operator=(const Text &) = delete;

    // The first section of that (folded) name; none when missing.
    const Section *Find(QStringView name) const;
    // The section named `prefix` (folded) followed by `suffix`, a text as written.
    const Section *Find(QStringView prefix, QStringView suffix) const;
    // The value of a key, or of the key `prefix` followed by the number n when n is given (n in
    // decimal); `key` folded. None when the section or key is missing.
    std::optional<QStringView> Read(const Section *section, QStringView key, int n = -1) const;
    QString ReadText(const Section *section, QStringView key, int n = -1, const QString &defaultText = QString()) const
    {
        const auto value = Read(section, key, n);
        return value ? value->toString() : defaultText;
    }
    QStringView ReadView(const Section *section, QStringView key, int n = -1, QStringView defaultText = {}) const
    {
        return Read(section, key, n).value_or(defaultText);
    }
    // The number at the start of the value (LeadingNumber); the default when missing or empty.
    int ReadInt(const Section *section, QStringView key, int n = -1, int defaultValue = 0) const;
    // The largest n (at most `limit`) for which the section holds the key prefix + n, n written as
    // a plain decimal from 1; 0 when there is none. A count above it names only missing keys, so a
    // loop over a count stops there instead of asking for every one of up to 32767 keys. `prefix`
    // folded.
    int LastIndex(const Section *section, QStringView prefix, int limit) const;

private:
    const QString text_;
    const QString folded_;
    std::deque<QString> otherNames_;
    QHash<QStringView, Section> sections_;
    mutable QString name_;
};

}  // namespace ProfileFile
