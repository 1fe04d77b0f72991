#pragma once
// The stand-in herd database: its schema, how it is opened, and the text forms of its dates.
#include <QDate>
#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace HerdSim {

// Registry key and values that point the link and the stand-in at the herd database, and the
// value that names the herd system's ISO application.
inline constexpr const char *DatabaseSettingsKey = "Software\\Kavrel\\Gardlo\\Database Settings";
inline constexpr const char *IsoKey = "Software\\Kavrel\\Gardlo\\ISO";
inline constexpr const char *IsoApplicationValue = "IsoApplication";
inline constexpr const char *EngineValue = "Engine";
inline constexpr const char *DatabaseNameValue = "DatabaseName";
inline constexpr const char *ProviderNameValue = "ProviderName";
inline constexpr const char *SqliteEngine = "SQLite";

// The statements of schema.sql, in file order, without the closing semicolons.
QStringList SchemaStatements();

// Creates every missing table; with indexes off the CREATE INDEX statements are left out, so a
// bulk load can build them once at its end with CreateIndexes.
bool CreateSchema(QSqlDatabase &db, QString *error, bool withIndexes = true);
bool CreateIndexes(QSqlDatabase &db, QString *error);

// Opens (creating when missing) the SQLite file under a connection name of its own.
// The caller removes the connection with CloseDatabase.
bool OpenDatabase(const QString &path, const QString &connectionName, QSqlDatabase &db, QString *error);
void CloseDatabase(const QString &connectionName);

// Text forms of stored dates: "YYYY-MM-DD HH:MM:SS"; a date alone carries 00:00:00; a duration
// is a time of day on the zero date "1899-12-30".
QString DateTimeText(const QDateTime &value);
QString DateText(const QDate &value);
QString DurationText(int seconds);
// Reads a stored text back; an invalid QDateTime for NULL or a text of another form.
QDateTime ParseDateTime(const QString &text);

}  // namespace HerdSim
