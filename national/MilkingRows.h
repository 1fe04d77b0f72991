#pragma once
// Reading the rows of a milking statement into a recordset: straight from SQLite where the herd
// database is a SQLite file, through the Qt driver otherwise.
#include <QByteArray>
#include <QSqlDatabase>
#include <QString>

#include "national/MilkingSearch.h"

struct sqlite3;

namespace MilkingRows {

// The connection's SQLite handle when the database is SQLite, else none.
sqlite3 *SqliteHandle(const QSqlDatabase &database);

// Runs the statement on a SQLite connection and fetches its rows into the recordset; false when
// SQLite refuses the statement. A failure while fetching raises HerdDatabaseError.
bool FetchSqliteStatement(sqlite3 *handle, const QByteArray &sql, MilkingRecordset &recordset);

// Runs the statement and fetches its rows into the recordset; raises HerdDatabaseError.
void FetchStatement(const QSqlDatabase &database, const QString &sql, MilkingRecordset &recordset);

// The file of a SQLite connection's main database; empty for none (no connection, a database in
// memory).
QString DatabaseFile(sqlite3 *handle);

}  // namespace MilkingRows
