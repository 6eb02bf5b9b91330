// Copying the demo rows from SQLite to PostgreSQL with COPY ... FROM STDIN (text format).
#include "pgsql/pgdemocopy.h"

#include "appserver/serverdatabase.h"
#include "platform/core/exceptions.h"

#include <QSqlDriver>
#include <QSqlQuery>
#include <QStringList>

#include <sqlite3.h>

#include <libpq-fe.h>
#include <memory>

namespace {

// Fills the PostgreSQL tables with the rows of a SQLite data file and its companion server file,
// attached as sv. After the schema is installed, PostgreSQL's own catalog decides which tables and
// columns are copied; each table is read from SQLite, encoded by appendCell and streamed through
// COPY. The same connection serves Qt queries and direct libpq calls, so each COPY must be brought
// to its end before the next query. A refused COPY stops the run with an exception.
PGconn* connectionOf(QSqlDatabase& db)
{
    const QVariant handle = db.driver()->handle();
    return *static_cast<PGconn* const*>(handle.data());
}

// COPY's text format separates columns by tabs and rows by newlines, with the backslash as escape.
// A tab inside a value is sent as backslash and t; sent raw, it would start a new column.
void appendEscaped(QByteArray& out, const char* text, int length)
{
    for (int i = 0; i < length; ++i) {
        const char c = text[i];
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
}

// Decides by the type of the stored value, not of the column, because a SQLite column may hold
// mixed types.
void appendCell(QByteArray& out, sqlite3_stmt* st, int column, bool binary)
{
    switch (sqlite3_column_type(st, column)) {
    case SQLITE_NULL:
        // COPY's mark for NULL. A text that really contains these two characters is sent with its
        // backslash doubled, so they cannot be confused.
        out += "\\N";
        break;
    case SQLITE_INTEGER:
        out += QByteArray::number(sqlite3_column_int64(st, column));
        break;
    case SQLITE_FLOAT:
        // 17 significant digits are enough to restore any double exactly.
        out += QByteArray::number(sqlite3_column_double(st, column), 'g', 17);
        break;
    case SQLITE_BLOB: {
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(st, column));
        const int n = sqlite3_column_bytes(st, column);
        // COPY consumes one of the two backslashes, leaving the \x that starts bytea hex input.
        // Bytes 01 FF are sent as \\x01ff, and an empty blob as \\x alone, which is not NULL.
        out += "\\\\x";
        out += QByteArray(bytes, n).toHex();
        break;
    }
    default: {
        // The text is fetched before its length, because fetching may convert the value and the
        // length must be that of the converted form.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, column));
        const int n = sqlite3_column_bytes(st, column);
        // Text held in SQLite for a bytea column is sent as hex of its bytes.
        if (binary) {
            out += "\\\\x";
            out += QByteArray(text, n).toHex();
        } else {
            appendEscaped(out, text, n);
        }
    }
    }
}

[[noreturn]] void fail(const QString& table, const QString& why)
{
    throw Exception(
        QStringLiteral("No fue posible copiar la tabla %1 a PostgreSQL: %2").arg(table, why));
}

} // namespace

qint64 PgDemoCopy::copy(const QString& sqliteDataFile, QSqlDatabase& admin,
                        const PgSchema::Roles& roles)
{
    // Comes first because the catalog queries below list the tables to fill.
    PgSchema::install(admin, roles);
    sqlite3* lite = nullptr;
    if (sqlite3_open_v2(sqliteDataFile.toUtf8().constData(), &lite, SQLITE_OPEN_READONLY,
                        nullptr) != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails, and it must still be closed;
        // closing null does nothing.
        sqlite3_close(lite);
        throw Exception(QStringLiteral("No se pudo abrir %1.").arg(sqliteDataFile));
    }
    // Declared before the statements, so it is destroyed after them: sqlite3_close refuses while a
    // statement is open.
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> guard(lite, sqlite3_close);
    // Quotes in the path are doubled to keep it one SQL literal.
    const QByteArray attach =
        "ATTACH DATABASE '" +
        ServerDatabase::ServerFileFor(sqliteDataFile).toUtf8().replace("'", "''") + "' AS sv";
    sqlite3_exec(lite, attach.constData(), nullptr, nullptr, nullptr);

    PGconn* pg = connectionOf(admin);
    qint64 total = 0;
    for (const QString& schema : {roles.dataSchema(), QStringLiteral("sv")}) {
        QSqlQuery tables(admin);
        tables.exec(QStringLiteral("SELECT table_name FROM information_schema.tables WHERE "
                                   "table_schema = '%1' AND table_type = 'BASE TABLE' ORDER BY 1")
                        .arg(schema));
        while (tables.next()) {
            const QString table = tables.value(0).toString();
            // This table is neither emptied nor copied, so it keeps what PostgreSQL already has.
            if (table == QLatin1String("sv_versi"))
                continue;
            QSqlQuery cols(admin);
            cols.exec(QStringLiteral("SELECT column_name, data_type FROM "
                                     "information_schema.columns WHERE table_schema = '%1' AND "
                                     "table_name = '%2' ORDER BY ordinal_position")
                          .arg(schema, table));
            // The same name list builds the SELECT and the COPY, so values match by column name
            // even if the SQLite file orders its columns differently.
            QStringList names;
            QList<bool> binary;
            while (cols.next()) {
                names << cols.value(0).toString();
                binary << (cols.value(1).toString() == QLatin1String("bytea"));
            }
            const QString source =
                (schema == QLatin1String("sv") ? QStringLiteral("sv.") : QStringLiteral("main.")) +
                table;
            sqlite3_stmt* raw = nullptr;
            const QByteArray select =
                QStringLiteral("SELECT %1 FROM %2").arg(names.join(','), source).toUtf8();
            // Prepared before the TRUNCATE, so a table skipped here is not emptied.
            if (sqlite3_prepare_v2(lite, select.constData(), -1, &raw, nullptr) != SQLITE_OK) {
                sqlite3_finalize(raw);
                continue; // a table the SQLite file does not have keeps no rows
            }
            std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> st(raw, sqlite3_finalize);
            // Emptying the table first keeps a repeated copy from duplicating rows.
            QSqlQuery(admin).exec(QStringLiteral("TRUNCATE %1.%2").arg(schema, table));
            const QByteArray copySql = QStringLiteral("COPY %1.%2 (%3) FROM STDIN")
                                           .arg(schema, table, names.join(','))
                                           .toUtf8();
            PGresult* r = PQexec(pg, copySql.constData());
            // In this state the connection accepts only COPY data until the copy is ended.
            const bool started = PQresultStatus(r) == PGRES_COPY_IN;
            PQclear(r);
            if (!started)
                fail(table, QString::fromUtf8(PQerrorMessage(pg)));
            QByteArray buffer;
            qint64 rows = 0;
            while (sqlite3_step(st.get()) == SQLITE_ROW) {
                for (int j = 0; j < names.size(); ++j) {
                    if (j > 0)
                        buffer += '\t';
                    appendCell(buffer, st.get(), j, binary[j]);
                }
                buffer += '\n';
                ++rows;
                // Checked after whole rows, so the buffer goes out once it passes 1,048,576 bytes
                // and memory does not grow with the table.
                if (buffer.size() > (1 << 20)) {
                    PQputCopyData(pg, buffer.constData(), int(buffer.size()));
                    buffer.clear();
                }
            }
            if (!buffer.isEmpty())
                PQputCopyData(pg, buffer.constData(), int(buffer.size()));
            // A null message means a normal end. The server's verdict on the rows arrives with the
            // next result.
            PQputCopyEnd(pg, nullptr);
            r = PQgetResult(pg);
            const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
            const QString why = QString::fromUtf8(PQresultErrorMessage(r));
            PQclear(r);
            // Results must be read until null before libpq accepts another command on this
            // connection.
            while ((r = PQgetResult(pg)) != nullptr)
                PQclear(r);
            if (!ok)
                fail(table, why.trimmed());
            total += rows;
        }
    }
    // The identity of the log numbers goes on after the copied ones.
    QSqlQuery(admin).exec(
        QStringLiteral("SELECT setval(pg_get_serial_sequence('%1.gn_dloge', 'rmt_erro'), "
                       "COALESCE((SELECT MAX(rmt_erro) FROM %1.gn_dloge), 0) + 1, false)")
            .arg(roles.dataSchema()));
    // Refreshes the planner's statistics after the bulk load.
    QSqlQuery(admin).exec(QStringLiteral("ANALYZE"));
    // Counts the rows of both schemas; skipped tables add nothing.
    return total;
}
