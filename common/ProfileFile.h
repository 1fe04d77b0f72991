#pragma once
// A private-profile INI file with the classic rules: section and key names compare without regard
// to letter case, values come back trimmed and cut to 254 characters, writing creates the missing
// file, section or key and keeps the order of everything else. Windows-1252 with CR LF on disk;
// every write replaces the file atomically.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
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
}  // namespace ProfileFile
