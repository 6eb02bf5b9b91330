// SQLite's failures in the clerk's words: a database file that is damaged (SQLITE_CORRUPT) or
// is no database (SQLITE_NOTADB) is told as such, naming the file and what to do; any other
// failure keeps the engine's own text after the caller's context. Used by every SQLite
// connection that can meet a damaged file: the application server's, its query connections and
// the direct connection.
#pragma once

#include <QString>
#include <QStringList>

struct sqlite3;
class QSqlError;

// True for a result code, primary or extended, saying that a database file is damaged.
bool IsSqliteDamage(int resultCode);
// The message for a damaged database made of these files (names left empty are not told).
QString SqliteDamageMessage(const QStringList& files);
// The files a connection holds open: its main database and the attached ones (the temporary
// and in-memory ones have no file and are left out).
QStringList SqliteFilesOf(sqlite3* db);
// The message of the connection's last failure: the damage message when the failure is a
// damaged file, otherwise "context: engine's text".
QString SqliteFailureMessage(sqlite3* db, const QString& context);
// The same for a failure reported by Qt's SQLite driver on a connection over these files.
QString SqliteFailureMessage(const QSqlError& error, const QString& context,
                             const QStringList& files);
