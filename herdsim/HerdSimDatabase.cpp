/*
 * Turns the embedded schema text into separate SQL statements and runs them on a SQLite
 * connection, opens and closes named connections, and converts dates to and from their stored
 * text. SchemaStatements feeds RunStatements, which CreateSchema and CreateIndexes call with
 * opposite selections, so a loader can create tables first and indexes last. A connection added by
 * OpenDatabase stays registered under its name until CloseDatabase removes it.
 */
#include "herdsim/HerdSimDatabase.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

#include "HerdSimSchemaSql.h"  // generated from schema.sql

namespace HerdSim {

QStringList SchemaStatements()
{
    // Comments go first, so that a semicolon inside a comment cannot end a statement.
    QString text = QString::fromUtf8(SchemaSqlText);
    text.remove(QRegularExpression(QStringLiteral("--[^\n]*")));
    QStringList statements;
    // Statements are cut at every semicolon; pieces that are blank after trimming, such as the
    // text after the last semicolon, are dropped.
    for (const QString &piece : text.split(QLatin1Char(';'))) {
        const QString statement = piece.trimmed();
        if (!statement.isEmpty())
            statements << statement;
    }
    return statements;
}

static bool RunStatements(QSqlDatabase &db, bool tables, bool indexes, QString *error)
{
    QSqlQuery query(db);
    for (const QString &statement : SchemaStatements()) {
        // Only the leading text decides: anything not starting with CREATE INDEX, in any case,
        // counts as a table statement.
        const bool isIndex = statement.startsWith(QLatin1String("CREATE INDEX"), Qt::CaseInsensitive);
        if ((isIndex && !indexes) || (!isIndex && !tables))
            continue;
        // Stops at the first failing statement; statements already run stay applied, and the error
        // is the failing one's.
        if (!query.exec(statement)) {
            if (error)
                *error = query.lastError().text();
            return false;
        }
    }
    return true;
}

bool CreateSchema(QSqlDatabase &db, QString *error, bool withIndexes)
{
    return RunStatements(db, true, withIndexes, error);
}

bool CreateIndexes(QSqlDatabase &db, QString *error) { return RunStatements(db, false, true, error); }

bool OpenDatabase(const QString &path, const QString &connectionName, QSqlDatabase &db, QString *error)
{
    db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    db.setDatabaseName(path);
    if (!db.open()) {
        if (error)
            *error = db.lastError().text();
        return false;
    }
    return true;
}

void CloseDatabase(const QString &connectionName)
{
    {
        QSqlDatabase db = QSqlDatabase::database(connectionName, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
}

QString DateTimeText(const QDateTime &value)
{
    return value.isValid() ? value.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
}

QString DateText(const QDate &value)
{
    return value.isValid() ? value.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00") : QString();
}

QString DurationText(int seconds)
{
    // Example: 3725 seconds gives "1899-12-30 01:02:05"; QTime wraps at a day, so 90000 seconds
    // reads as 01:00:00.
    return QStringLiteral("1899-12-30 ") + QTime(0, 0).addSecs(seconds).toString(QStringLiteral("HH:mm:ss"));
}

QDateTime ParseDateTime(const QString &text)
{
    QDateTime value = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!value.isValid())
        value = QDateTime(QDate::fromString(text, QStringLiteral("yyyy-MM-dd")), QTime(0, 0));
    return value;
}

}  // namespace HerdSim
