// The library's statements a session runs for its client, their checks, and the sequence
// numbers.
#include "appserver/librarystatements.h"

#include "appserver/callargs.h"
#include "appserver/serverdatabase.h"
#include "appserver/sessionstate.h"
#include "appserver/sqlvalues.h"
#include "platform/core/exceptions.h"

#include <QMap>
#include <QRegularExpression>
#include <QSqlQuery>

#include <algorithm>

namespace {

// Reduces two texts of one statement to a common form: capitals, single blanks, none just inside
// parentheses, none at the ends. " where  ( A = :B ) " becomes "WHERE (A = :B)". A blank before an
// opening parenthesis stays, so "UPPER (X)" and "UPPER(X)" still differ.
QString normalized(const QString& s)
{
    static const QRegularExpression blanks("\\s+");
    QString t = s.toUpper();
    // Blanks must be collapsed before the parentheses are tidied: the next replacements remove one
    // blank only, and would leave the rest of a longer run.
    t.replace(blanks, " ");
    t.replace("( ", "(").replace(" )", ")");
    return t.trimmed();
}

// Each entry is matched whole, so spacing and case are free but columns, markers and their order
// are not. A new entry needs a company marker and a user marker among those isCompanyMarker and
// isUserMarker know, or checkValues refuses it; if it writes a text, checkSizes must know that
// text's marker too.
const char* const kAllowed[] = {
    // The deletions of a run (LimpiarLogErrores, LimpiarRegistroProc).
    " DELETE FROM GN_DLOGE  WHERE (COD_EMPR = :PSM_COD_EMPR)    AND (RMT_LOGP = :PIN_RMT_LOGP)"
    "    AND (UPPER(RTRIM(COD_USUA)) = UPPER(RTRIM(:PST_COD_USUA)))    AND "
    "(UPPER(RTRIM(COD_PROG)) = UPPER(RTRIM(:PST_COD_PROG))) ",
    " DELETE FROM GN_LOGPR  WHERE (COD_EMPR = :PSM_COD_EMPR)    AND (RMT_LOGP = :PIN_RMT_LOGP)"
    "    AND (UPPER(RTRIM(COD_USUA)) = UPPER(RTRIM(:PST_COD_USUA)))    AND "
    "(UPPER(RTRIM(COD_PROG)) = UPPER(RTRIM(:PST_COD_PROG))) ",
    " DELETE FROM GN_RGPRO  WHERE (COD_EMPR = :PSM_COD_EMPR) AND        (RMT_IPRO = :PIN_RMT_IPRO)"
    " AND        (UPPER (COD_USUA) = UPPER (:PST_COD_USUA)) AND        (UPPER (COD_PROG) = UPPER "
    "(:PST_COD_PROG)) ",
    // The error log row of a run and thread: its insert and the append of a text (the form of
    // every engine but SQL Server and Oracle).
    " INSERT INTO GN_DLOGE (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, RMT_LOGP, COD_USUA, "
    "COD_PROG, FEC_PROC, RMT_THRD, TXT_ERRO) VALUES (:PST_ACT_USUA, :PDT_ACT_HORA, "
    ":PST_ACT_ESTA, :PSM_COD_EMPR, :PIN_RMT_LOGP, :PST_COD_USUA, :PST_COD_PROG, :PDT_FEC_PROC, "
    ":PIN_RMT_THRD, :PST_TXT_ERRO) ",
    " UPDATE GN_DLOGE SET TXT_ERRO = TXT_ERRO || CHR(13)||CHR(10) || :PST_TXT_ERRO  WHERE "
    "COD_EMPR = :PSM_COD_EMPR AND RMT_LOGP = :PIN_RMT_LOGP AND UPPER(RTRIM(COD_USUA)) = "
    "UPPER(:PST_COD_USUA) AND UPPER(RTRIM(COD_PROG)) = UPPER(:PST_COD_PROG) AND RMT_THRD = "
    ":PIN_RMT_THRD ",
    // A process flag.
    "INSERT INTO GN_DLOGF(ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG, "
    "FEC_PROC, RMT_FLAG, TXT_FLAG ) VALUES(:PSTACT_USUA, :PDTACT_HORA, :PSTACT_ESTA, "
    ":PSMCOD_EMPR, :PINRMT_LOGP, :PSTCOD_USUA, :PSTCOD_PROG, :PDTFEC_PROC, :PINRMT_FLAG, "
    ":PSTTXT_FLAG ) ",
};

// Takes the marker's name without its colon. Both spellings are needed: the process flag's insert
// writes its markers without the underscore after the three-letter prefix, the other statements
// with it.
bool isCompanyMarker(const QString& name)
{
    const QString n = name.toUpper();
    return n == QLatin1String("PSM_COD_EMPR") || n == QLatin1String("PSMCOD_EMPR");
}

// Covers the row's owner (COD_USUA) and the user recorded as writing it (ACT_USUA); checkValues
// holds both to the session's user.
bool isUserMarker(const QString& name)
{
    static const char* const names[] = {"PST_COD_USUA", "PSTCOD_USUA", "PST_ACT_USUA",
                                        "PSTACT_USUA"};
    const QString n = name.toUpper();
    return std::any_of(std::begin(names), std::end(names),
                       [&n](const char* u) { return n == QLatin1String(u); });
}

// A table or column name of a sequence key: a plain identifier, or refused.
QString identifier(const Variant& v, const char* what)
{
    // At most 63 characters, ASCII only. Dots, quotes and inner blanks do not match, so a
    // qualified name such as "main.X" is refused here.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]{0,62}$"));
    const QString name = VarToStr(v).trimmed();
    if (!re.match(name).hasMatch())
        throw Exception(QString("El nombre de %1 \"%2\" de la secuencia no es válido.")
                            .arg(QLatin1String(what), name.left(64)));
    return name;
}

// Names ready to be put into the text of a statement, where a bound value cannot stand for a table
// or column. dataTable fills both from the catalogue's spelling, not the client's.
struct SequenceTable
{
    QString table;  // quoted and qualified by the data's schema
    QString column; // quoted
};

// Takes its argument by value because replace changes it in place. A quote inside the name is
// doubled: a"b gives "a""b".
QString quoted(QString name)
{
    return '"' + name.replace('"', QStringLiteral("\"\"")) + '"';
}

// The table's and column's names as the data's catalogue holds them, the table qualified by the
// data's schema; its columns must include COD_EMPR and the sequence's. Raises the refusal
// otherwise.
SequenceTable dataTable(ServerDatabase& db, const QString& table, const QString& column)
{
    // Any engine other than "PG" is read through SQLite's catalogue below.
    const bool pg = db.engine() == QLatin1String("PG");
    const auto refused = [&] {
        return Exception(QString("La tabla %1 no tiene secuencias en el servidor de aplicaciones: "
                                 "debe ser una tabla de los datos con las columnas COD_EMPR y %2.")
                             .arg(table, column));
    };
    // The server's own tables are never a sequence's, whatever a schema holds.
    if (table.startsWith(QLatin1String("SV_"), Qt::CaseInsensitive))
        throw refused();
    QString schema;
    QString stored;
    QStringList columns; // as stored
    if (pg) {
        // Only base tables of the current schema count, so a view or a same-named table of another
        // schema leaves stored empty and is refused. One row comes back per column, each repeating
        // the schema and table.
        QSqlQuery q = db.exec("SELECT c.table_schema, c.table_name, c.column_name "
                              "FROM information_schema.columns c JOIN information_schema.tables "
                              "t ON t.table_schema = c.table_schema AND t.table_name = "
                              "c.table_name WHERE c.table_schema = current_schema() AND "
                              "t.table_type = 'BASE TABLE' AND upper(c.table_name) = upper(?)",
                              {table});
        while (q.next()) {
            schema = q.value(0).toString();
            stored = q.value(1).toString();
            columns << q.value(2).toString();
        }
    } else {
        schema = QStringLiteral("main");
        // Asks main's own catalogue, so neither a temporary table nor an attached file's can
        // answer. No match gives an empty name, refused further down.
        stored = db.scalar("SELECT name FROM main.sqlite_master WHERE type = 'table' AND "
                           "upper(name) = upper(?)",
                           {table})
                     .toString();
        if (!stored.isEmpty()) {
            QSqlQuery q = db.exec("SELECT name FROM pragma_table_info(?, 'main')", {stored});
            while (q.next())
                columns << q.value(0).toString();
        }
    }
    // Finds a column whatever its case and answers it as stored, or an empty text when there is
    // none.
    const auto find = [&columns](const QString& name) {
        const auto it = std::find_if(columns.cbegin(), columns.cend(), [&name](const QString& c) {
            return c.compare(name, Qt::CaseInsensitive) == 0;
        });
        return it == columns.cend() ? QString() : *it;
    };
    // The stored spelling matters because the name is quoted later, and PostgreSQL compares quoted
    // names by case.
    const QString storedColumn = find(column);
    if (stored.isEmpty() || find(QStringLiteral("COD_EMPR")).isEmpty() || storedColumn.isEmpty())
        throw refused();
    return {quoted(schema) + '.' + quoted(stored), quoted(storedColumn)};
}

} // namespace

namespace LibraryStatements {

// Compares the whole text, not its beginning, so a listed statement with anything added after it
// is not allowed. The list is normalized by the same function as the client's text, so its entries
// can keep their original spacing.
bool isAllowed(const QString& sql)
{
    const QString n = normalized(sql);
    return std::any_of(std::begin(kAllowed), std::end(kAllowed),
                       [&n](const char* a) { return n == normalized(QString::fromLatin1(a)); });
}

// Pairs markers and values by position, then requires every company to be permitted and every user
// to be the session's own.
void checkValues(const QStringList& markers, const VariantArray& values,
                 const SessionState& session)
{
    if (values.size() != std::size_t(markers.size()))
        throw Exception(QString("La sentencia espera %1 valores y se recibieron %2.")
                            .arg(markers.size())
                            .arg(values.size()));
    bool company = false, user = false;
    for (int i = 0; i < markers.size(); ++i) {
        if (isCompanyMarker(markers[i])) {
            session.requirePermitted(values[std::size_t(i)]);
            company = true;
        } else if (isUserMarker(markers[i])) {
            // Only the value received is put in capitals and trimmed, so session.user must already
            // be held in that form.
            if (CallArgs::upperTrim(values[std::size_t(i)]) != session.user)
                throw Exception("Solo se pueden grabar o borrar los registros del propio usuario "
                                "de la sesión.");
            user = true;
        }
    }
    // A statement lacking either marker would have gone through the loop with nothing tying it to
    // the session, so it is refused.
    if (!company || !user)
        throw Exception("La sentencia no está autorizada para EjecutarSQL.");
}

// Tells the statements apart by their markers: the flag's text, the text of a new log row, or a
// text appended to an existing row. The deletions carry no text and return without a query.
void checkSizes(ServerDatabase& db, const QStringList& markers, const VariantArray& values)
{
    // Keys are in capitals, so the lookups below work whatever the case of the client's markers.
    QMap<QString, Variant> byName;
    for (int i = 0; i < markers.size() && std::size_t(i) < values.size(); ++i)
        byName.insert(markers[i].toUpper(), values[std::size_t(i)]);
    const auto length = [&byName](const char* name) {
        return qint64(VarToStr(byName.value(QString::fromLatin1(name))).size());
    };
    bool ok = false;
    const qint64 whole =
        db.setting("CARACTERES_LOG", QString::number(kDefaultLogText)).toLongLong(&ok);
    // A setting that is not a number, or is below what a new row may hold, is ignored in favour of
    // the default.
    const qint64 limit = ok && whole >= kNewLogText ? whole : kDefaultLogText;
    const auto refuse = [](const char* what, qint64 size, qint64 most, const char* setting) {
        return Exception(
            QString("%1 tendría %2 caracteres y supera el máximo de %3 del servidor "
                    "de aplicaciones%4.")
                .arg(QString::fromUtf8(what))
                .arg(size)
                .arg(most)
                .arg(setting ? QString(" (%1)").arg(QLatin1String(setting)) : QString()));
    };
    if (byName.contains("PSTTXT_FLAG") && length("PSTTXT_FLAG") > limit)
        throw refuse("El texto de la bandera", length("PSTTXT_FLAG"), limit, "CARACTERES_LOG");
    if (!byName.contains("PST_TXT_ERRO"))
        return;
    // Both the insert and the append carry PST_TXT_ERRO; only the insert also carries
    // PST_ACT_USUA.
    if (byName.contains("PST_ACT_USUA")) {
        // A new row of the error log.
        if (length("PST_TXT_ERRO") > kNewLogText)
            throw refuse("El texto de una fila nueva del registro de errores",
                         length("PST_TXT_ERRO"), kNewLogText, nullptr);
        return;
    }
    // A text appended to the row of a run and thread.
    const QVariant stored = db.scalar(
        "SELECT MAX(LENGTH(TXT_ERRO)) FROM GN_DLOGE WHERE COD_EMPR = ? AND RMT_LOGP = ? AND "
        "UPPER(RTRIM(COD_USUA)) = UPPER(?) AND UPPER(RTRIM(COD_PROG)) = UPPER(?) AND RMT_THRD = ?",
        {ToSqlValue(byName.value("PSM_COD_EMPR")), ToSqlValue(byName.value("PIN_RMT_LOGP")),
         ToSqlValue(byName.value("PST_COD_USUA")), ToSqlValue(byName.value("PST_COD_PROG")),
         ToSqlValue(byName.value("PIN_RMT_THRD"))});
    // The 2 is the CR and LF the update puts before the new text: 100 stored and 50 new make 152.
    // With no row yet MAX is NULL and counts as 0.
    const qint64 total = stored.toLongLong() + 2 + length("PST_TXT_ERRO");
    if (total > limit)
        throw refuse("La fila del registro de errores", total, limit, "CARACTERES_LOG");
}

QString counterRead(const QString& engine)
{
    QString sql = QStringLiteral(" SELECT RMT_MAXI  FROM GN_CORMT  WHERE (COD_EMPR = ?) AND  "
                                 "(UPPER (NOM_TABL) = UPPER (?)) ");
    // Keeps the counter's row locked until the transaction ends, so a second session asking for
    // the same sequence waits instead of reading the same number. SQLite has no such clause.
    if (engine == QLatin1String("PG"))
        sql += QStringLiteral(" FOR UPDATE ");
    return sql;
}

// Gives one more than the larger of the kept counter and the column's highest value for the
// company, and stores it as the new counter.
std::int32_t nextNumber(ServerDatabase& db, const SessionState& session, const Variant& key)
{
    if (!key.isArray() || key.count() < 3)
        throw Exception("La clave de la secuencia debe tener empresa, nombre de tabla y nombre de "
                        "columna.");
    session.requirePermitted(key[0]);
    const int company = CallArgs::firstValue(key[0]).toInteger();
    const QString table = identifier(key[1], "tabla");
    const QString column = identifier(key[2], "columna");
    // Resolved before the transaction opens, so a refused name leaves nothing to roll back.
    const SequenceTable target = dataTable(db, table, column);

    db.transaction();
    try {
        QSqlQuery counter = db.exec(counterRead(db.engine()), {company, table});
        const bool kept = counter.next() && !counter.value(0).isNull();
        const qint64 stored = kept ? counter.value(0).toLongLong() : 0;
        // Ends the read before the same row is written and the transaction closed.
        counter.finish();
        // Names cannot be bound, so they are inserted as dataTable quoted them; the company stays
        // a bound value.
        const QVariant highest =
            db.scalar(QString(" SELECT MAX (%1) AS SECUENCIAL  FROM %2 WHERE (COD_EMPR = ?) ")
                          .arg(target.column, target.table),
                      {company});
        bool whole = true;
        const qint64 inTable = highest.isNull() ? 0 : highest.toLongLong(&whole);
        if (!whole)
            throw Exception(
                QString("La columna %1 de la tabla %2 no guarda números.").arg(column, table));
        // With a counter at 40 and rows up to 57 the answer is 58; with the counter at 60 it is
        // 61, so numbers of deleted rows are not given again. An empty table without a counter
        // starts at 1.
        const qint64 n = std::max(stored, inTable) + 1;
        // The answer is 32 bits wide; 2147483647 is the last number given.
        if (n > INT32_MAX)
            throw Exception(
                QString("La secuencia de la tabla %1 llegó a su último número.").arg(table));
        // The insert names no columns, so its values depend on the table's column order: company,
        // table name, number. The name is stored in capitals, and compared so, to keep one counter
        // per table whatever case the client uses.
        if (kept)
            db.exec(" UPDATE GN_CORMT SET RMT_MAXI = ?  WHERE (COD_EMPR = ?) AND  (UPPER "
                    "(NOM_TABL) = UPPER (?)) ",
                    {n, company, table});
        else
            db.exec(" INSERT INTO GN_CORMT  VALUES (?, UPPER (?), ?) ", {company, table, n});
        db.commit();
        return std::int32_t(n);
    } catch (...) {
        // Reached also when the commit raises; the caller gets the original exception and no
        // number.
        db.rollback();
        throw;
    }
}

} // namespace LibraryStatements
