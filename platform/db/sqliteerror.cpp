// SQLite's failures in the clerk's words (see sqliteerror.h).
#include "platform/db/sqliteerror.h"

#include <QSqlError>

#include <sqlite3.h>

bool IsSqliteDamage(int resultCode)
{
    // An extended code carries its primary code in the low byte: SQLITE_CORRUPT_VTAB is 267, and
    // 267 & 0xff gives 11, SQLITE_CORRUPT.
    const int primary = resultCode & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

QString SqliteDamageMessage(const QStringList& files)
{
    QStringList named;
    // Blank names and repeats are dropped before counting, since the count chooses the wording
    // below.
    for (const QString& f : files)
        if (!f.trimmed().isEmpty() && !named.contains(f))
            named << f;
    const QString restore = QStringLiteral("Recupere la copia de seguridad de la base de datos");
    const QString orAsk = QStringLiteral(", o pida al administrador que la recupere.");
    if (named.isEmpty())
        return QStringLiteral("La base de datos está dañada. ") + restore + orAsk;
    if (named.size() == 1)
        return QStringLiteral("El archivo de la base de datos %1 está dañado. ").arg(named[0]) +
               restore + orAsk;
    // Which of its files is damaged the engine does not say; they are restored together.
    const QString last = named.takeLast();
    // The last name is taken off so that "y" can precede it: a, b and c read "archivos a, b y c".
    return QStringLiteral("La base de datos está dañada (archivos %1 y %2). ")
               .arg(named.join(QStringLiteral(", ")), last) +
           restore + QStringLiteral(", con todos sus archivos") + orAsk;
}

QStringList SqliteFilesOf(sqlite3* db)
{
    QStringList files;
    if (!db)
        return files;
    for (int i = 0;; ++i) {
        // SQLite numbers its schemas from 0 (main), and returns null past the last one, which ends
        // the loop.
        const char* schema = sqlite3_db_name(db, i);
        if (!schema)
            break;
        const char* file = sqlite3_db_filename(db, schema);
        if (file && *file)
            files << QString::fromUtf8(file);
    }
    return files;
}

// Reads the connection's last error, so it must be called before another SQLite call on db
// replaces it. With a null db only the context is returned.
QString SqliteFailureMessage(sqlite3* db, const QString& context)
{
    if (db && IsSqliteDamage(sqlite3_extended_errcode(db)))
        return SqliteDamageMessage(SqliteFilesOf(db));
    const QString why = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString();
    return why.isEmpty() ? context : QStringLiteral("%1: %2").arg(context, why);
}

QString SqliteFailureMessage(const QSqlError& error, const QString& context,
                             const QStringList& files)
{
    bool isNumber = false;
    const int code = error.nativeErrorCode().toInt(&isNumber);
    if (isNumber && IsSqliteDamage(code))
        return SqliteDamageMessage(files);
    // The engine's own text is preferred; error.text() may join the Qt driver's words to it and
    // serves when the engine gave none.
    const QString detail =
        (error.databaseText().isEmpty() ? error.text() : error.databaseText()).trimmed();
    return detail.isEmpty() ? context : QStringLiteral("%1: %2").arg(context, detail);
}
