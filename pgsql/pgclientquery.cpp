// Running one client text on PostgreSQL through libpq's extended protocol.
#include "pgsql/pgclientquery.h"

#include "platform/core/exceptions.h"
#include "platform/core/tdatetime.h"
#include "platform/core/utf8text.h"
#include "platform/remote/resultset.h"

#include <QByteArray>
#include <QSqlDriver>
#include <QStringList>

#include <cstdlib>
#include <libpq-fe.h>
#include <memory>
#include <vector>

namespace {

struct ResultDeleter
{
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

PGconn* connectionOf(QSqlDatabase& db)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    // The driver's handle is the libpq connection (its type named as typedef or as struct).
    if (!handle.isValid() ||
        (qstrcmp(handle.typeName(), "PGconn*") != 0 && qstrcmp(handle.typeName(), "pg_conn*") != 0))
        throw EDatabaseError(QStringLiteral("La conexión no es de PostgreSQL."));
    return *static_cast<PGconn* const*>(handle.data());
}

QString errorOf(PGconn* c, PGresult* r)
{
    const char* m = r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    return QString::fromUtf8(m ? m : PQerrorMessage(c)).trimmed();
}

// A fixed statement of the server (never a client's text).
void command(PGconn* c, const char* sql)
{
    Result r(PQexec(c, sql));
    if (PQresultStatus(r.get()) != PGRES_COMMAND_OK && PQresultStatus(r.get()) != PGRES_TUPLES_OK)
        throw EDatabaseError(QStringLiteral("PostgreSQL: %1").arg(errorOf(c, r.get())));
}

void commandWith(PGconn* c, const char* sql, const QByteArray& value)
{
    const char* values[] = {value.constData()};
    Result r(PQexecParams(c, sql, 1, nullptr, values, nullptr, nullptr, 0));
    if (PQresultStatus(r.get()) != PGRES_COMMAND_OK && PQresultStatus(r.get()) != PGRES_TUPLES_OK)
        throw EDatabaseError(QStringLiteral("PostgreSQL: %1").arg(errorOf(c, r.get())));
}

QByteArray quotedIdentifier(const QString& name)
{
    QString q = name;
    q.replace('"', QLatin1String("\"\""));
    return ('"' + q + '"').toUtf8();
}

} // namespace

namespace {

// Runs the text in the client's transaction and hands the result to read; the transaction is
// always ended.
template <typename Read>
void inClientTransaction(QSqlDatabase& db, const QString& clientRole, const QList<int>& companies,
                         const QString& sql, const QVariantList& values,
                         const PgClientQuery::Limits& limits, Read&& read)
{
    PGconn* c = connectionOf(db);
    QStringList list;
    for (int code : companies)
        list << QString::number(code);
    command(c, "BEGIN TRANSACTION READ ONLY");
    try {
        commandWith(c, "SELECT set_config('zentar.empresas', $1, true)", list.join(',').toUtf8());
        command(c, QByteArray("SET LOCAL statement_timeout = ")
                       .append(QByteArray::number(std::max(1, limits.timeoutMs)))
                       .constData());
        command(c, "SET LOCAL search_path = zentar");
        command(c, QByteArray("SET LOCAL ROLE ").append(quotedIdentifier(clientRole)).constData());

        std::vector<QByteArray> texts;
        std::vector<const char*> pointers;
        texts.reserve(size_t(values.size()));
        for (const QVariant& v : values) {
            if (v.isNull()) {
                texts.emplace_back();
                pointers.push_back(nullptr);
            } else {
                texts.push_back(v.toString().toUtf8());
                pointers.push_back(texts.back().constData());
            }
        }
        Result r(PQexecParams(c, sql.toUtf8().constData(), int(pointers.size()), nullptr,
                              pointers.data(), nullptr, nullptr, 0));
        if (PQresultStatus(r.get()) != PGRES_TUPLES_OK) {
            const char* state = PQresultErrorField(r.get(), PG_DIAG_SQLSTATE);
            if (state && qstrcmp(state, "57014") == 0)
                throw EOutOfResources(QStringLiteral("La consulta superó %1 segundos, el tiempo "
                                                     "máximo del servidor de aplicaciones "
                                                     "(SEGUNDOS_CONSULTA).")
                                          .arg(std::max(1, limits.timeoutMs) / 1000.0));
            const QString why = errorOf(c, r.get());
            throw EDatabaseError(
                PQresultStatus(r.get()) == PGRES_COMMAND_OK
                    ? QStringLiteral("La consulta debe ser una sola sentencia SELECT.")
                    : QStringLiteral("PostgreSQL: %1").arg(why));
        }
        if (PQntuples(r.get()) > limits.maxRows)
            throw EOutOfResources(QStringLiteral("La consulta devuelve más de %1 filas, el máximo "
                                                 "del servidor de aplicaciones (FILAS_CONSULTA).")
                                      .arg(limits.maxRows));
        read(r.get());
        command(c, "ROLLBACK");
    } catch (...) {
        Result end(PQexec(c, "ROLLBACK"));
        throw;
    }
}

// Type identifiers of PostgreSQL's built-in types (pg_type.oid, fixed by the server).
enum PgType : Oid
{
    Bool = 16,
    Bytea = 17,
    Int8 = 20,
    Int2 = 21,
    Int4 = 23,
    Text = 25,
    Float4 = 700,
    Float8 = 701,
    Bpchar = 1042,
    Varchar = 1043,
    DateType = 1082,
    Timestamp = 1114,
    Numeric = 1700,
};

VarType kindOf(Oid type)
{
    switch (type) {
    case Bool:
        return VarType::Boolean;
    case Bytea:
        return VarType::Binary;
    case Int8:
        return VarType::Int64;
    case Int2:
        return VarType::SmallInt;
    case Int4:
        return VarType::Integer;
    case Float4:
    case Float8:
    case Numeric:
        return VarType::Double;
    case DateType:
    case Timestamp:
        return VarType::Date;
    default:
        return VarType::UString;
    }
}

// "yyyy-mm-dd[ hh:mm:ss[.ffffff]]" as PostgreSQL writes dates and timestamps (ISO style).
bool parseTimestamp(const char* s, int length, TDateTime& out)
{
    auto digits = [&](int at, int count) {
        int v = 0;
        for (int k = at; k < at + count; ++k) {
            if (k >= length || s[k] < '0' || s[k] > '9')
                return -1;
            v = v * 10 + (s[k] - '0');
        }
        return v;
    };
    const int y = digits(0, 4), mo = digits(5, 2), d = digits(8, 2);
    if (y < 0 || mo < 0 || d < 0 || length < 10)
        return false;
    int h = 0, mi = 0, se = 0, ms = 0;
    if (length >= 19) {
        h = digits(11, 2);
        mi = digits(14, 2);
        se = digits(17, 2);
        if (h < 0 || mi < 0 || se < 0)
            return false;
        if (length > 20 && s[19] == '.') {
            int scale = 100;
            for (int k = 20; k < length && k < 23 && s[k] >= '0' && s[k] <= '9'; ++k) {
                ms += (s[k] - '0') * scale;
                scale /= 10;
            }
        }
    }
    TDateTime date, time;
    if (!TryEncodeDate(y, mo, d, date) || !TryEncodeTime(h, mi, se, ms, time))
        return false;
    out = EncodeDateTime(y, mo, d, h, mi, se, ms);
    return true;
}

} // namespace

QByteArray PgClientQuery::runResultSet(QSqlDatabase& db, const QString& clientRole,
                                       const QList<int>& companies, const QString& sql,
                                       const QVariantList& values, const Limits& limits)
{
    QByteArray bytes;
    inClientTransaction(db, clientRole, companies, sql, values, limits, [&](PGresult* r) {
        const int cols = PQnfields(r);
        QList<ResultColumn> columns;
        std::vector<Oid> types;
        for (int j = 0; j < cols; ++j) {
            types.push_back(PQftype(r, j));
            ResultColumn col;
            col.name = QString::fromUtf8(PQfname(r, j));
            col.type = kindOf(types.back());
            const int mod = PQfmod(r, j);
            if ((types.back() == Bpchar || types.back() == Varchar) && mod > 4)
                col.size = mod - 4;
            columns << col;
        }
        ResultSetWriter writer(columns);
        const int rows = PQntuples(r);
        for (int i = 0; i < rows; ++i) {
            writer.beginRow();
            for (int j = 0; j < cols; ++j) {
                if (PQgetisnull(r, i, j)) {
                    writer.addNull();
                    continue;
                }
                const char* v = PQgetvalue(r, i, j);
                const int n = PQgetlength(r, i, j);
                switch (kindOf(types[size_t(j)])) {
                case VarType::SmallInt:
                    writer.addSmallInt(std::int16_t(std::atoi(v)));
                    break;
                case VarType::Integer:
                    writer.addInteger(std::int32_t(std::atol(v)));
                    break;
                case VarType::Int64:
                    writer.addInt64(std::atoll(v));
                    break;
                case VarType::Double:
                    writer.addDouble(std::strtod(v, nullptr));
                    break;
                case VarType::Date: {
                    TDateTime when;
                    if (parseTimestamp(v, n, when))
                        writer.addDate(when);
                    else
                        writer.addNull();
                    break;
                }
                case VarType::Boolean:
                    writer.addCell(Variant(v[0] == 't'));
                    break;
                case VarType::Binary: {
                    size_t length = 0;
                    unsigned char* raw =
                        PQunescapeBytea(reinterpret_cast<const unsigned char*>(v), &length);
                    writer.addCell(Variant::fromBinary(
                        QByteArray(reinterpret_cast<const char*>(raw), qsizetype(length))));
                    PQfreemem(raw);
                    break;
                }
                default:
                    writer.addText(v, n);
                }
            }
        }
        bytes = writer.finish();
    });
    return bytes;
}

PgRows PgClientQuery::run(QSqlDatabase& db, const QString& clientRole, const QList<int>& companies,
                          const QString& sql, const QVariantList& values, const Limits& limits)
{
    PgRows out;
    inClientTransaction(db, clientRole, companies, sql, values, limits, [&](PGresult* r) {
        const int rows = PQntuples(r);
        const int cols = PQnfields(r);
        for (int j = 0; j < cols; ++j)
            out.columns << QString::fromUtf8(PQfname(r, j));
        out.rows.reserve(rows);
        for (int i = 0; i < rows; ++i) {
            QVariantList row;
            row.reserve(cols);
            for (int j = 0; j < cols; ++j)
                row << (PQgetisnull(r, i, j)
                            ? QVariant()
                            : QVariant(TextFromUtf8(PQgetvalue(r, i, j), PQgetlength(r, i, j))));
            out.rows << row;
        }
    });
    return out;
}
