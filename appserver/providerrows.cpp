// Reading a provider's rows from SQLite into the answer's result set.
#include "appserver/providerrows.h"

#include "appserver/querymemory.h"
#include "appserver/sqlvalues.h"
#include "platform/core/exceptions.h"
#include "platform/core/utf8text.h"
#include "platform/db/sqliteerror.h"
#include "platform/db/statementtext.h"
#include "platform/remote/resultset.h"

#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace {

// A value past the connection's length limit and a LIKE or GLOB pattern past its own are the
// server's limits, refused as such; any other failure is the statement's.
[[noreturn]] void failed(sqlite3* db, const char* what)
{
    if (sqlite3_errcode(db) == SQLITE_TOOBIG)
        throw EOutOfResources(
            QString("Un valor de la consulta supera %1 MB, el máximo de un texto o un dato "
                    "binario en las consultas del servidor de aplicaciones.")
                .arg(sqlite3_limit(db, SQLITE_LIMIT_LENGTH, -1) / (1024 * 1024)));
    if (qstrcmp(sqlite3_errmsg(db), "LIKE or GLOB pattern too complex") == 0)
        throw EOutOfResources(QString("El patrón de LIKE o GLOB supera %1 bytes, el máximo en "
                                      "las consultas del servidor de aplicaciones.")
                                  .arg(sqlite3_limit(db, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1)));
    throw EDatabaseError(SqliteFailureMessage(db, QLatin1String(what)));
}

} // namespace

// Integers of any width and booleans are bound as 64-bit integers. A type without a case of its
// own is bound as the UTF-8 of its toString, so the caller must already have given it the text the
// database expects.
void BindSqlValue(sqlite3* db, sqlite3_stmt* st, int i, const QVariant& v)
{
    int rc = SQLITE_OK;
    if (v.isNull()) {
        rc = sqlite3_bind_null(st, i);
    } else {
        switch (v.metaType().id()) {
        case QMetaType::LongLong:
        case QMetaType::Int:
        case QMetaType::Bool:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            rc = sqlite3_bind_int64(st, i, v.toLongLong());
            break;
        case QMetaType::Double:
            rc = sqlite3_bind_double(st, i, v.toDouble());
            break;
        case QMetaType::QByteArray: {
            const QByteArray b = v.toByteArray();
            // SQLITE_TRANSIENT makes SQLite copy the bytes during the call; b is gone at the end
            // of this block, long before the statement is stepped.
            rc = sqlite3_bind_blob64(st, i, b.constData(), sqlite3_uint64(b.size()),
                                     SQLITE_TRANSIENT);
            break;
        }
        default: {
            const QByteArray t = v.toString().toUtf8();
            rc = sqlite3_bind_text64(st, i, t.constData(), sqlite3_uint64(t.size()),
                                     SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        }
        }
    }
    if (rc != SQLITE_OK)
        failed(db, "Error al ejecutar la consulta");
}

namespace {

// The cell as the Qt SQL driver reads it.
QVariant driverValue(sqlite3_stmt* st, int i)
{
    switch (sqlite3_column_type(st, i)) {
    case SQLITE_INTEGER:
        return QVariant(qlonglong(sqlite3_column_int64(st, i)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(st, i));
    case SQLITE_NULL:
        return QVariant(QMetaType::fromType<QString>());
    case SQLITE_BLOB: {
        const void* b = sqlite3_column_blob(st, i);
        return QVariant(QByteArray(static_cast<const char*>(b), sqlite3_column_bytes(st, i)));
    }
    default: {
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
        return QVariant(TextFromUtf8(t, sqlite3_column_bytes(st, i)));
    }
    }
}

// The memory a kept cell takes: its QVariant, and a text's QString (two bytes a character) or
// a blob's bytes.
qint64 weightOf(const QVariant& v)
{
    const int id = v.metaType().id();
    return qint64(sizeof(QVariant)) +
           (id == QMetaType::QString
                ? 24 + 2 * qint64(static_cast<const QString*>(v.constData())->size())
            : id == QMetaType::QByteArray
                ? 24 + qint64(static_cast<const QByteArray*>(v.constData())->size())
                : 0);
}

// A column without a declared type: the kind its values have.
VarType kindOfValues(const std::vector<QVariant>& cells, int columns, int col)
{
    bool anyInt = false, anyDouble = false, anyText = false, anyBlob = false, big = false;
    // cells holds row after row, so a column's values lie columns apart: with 3 columns, column 1
    // is at 1, 4, 7 and so on.
    for (std::size_t at = std::size_t(col); at < cells.size(); at += std::size_t(columns)) {
        const QVariant& v = cells[at];
        if (v.isNull())
            continue;
        switch (v.metaType().id()) {
        case QMetaType::LongLong: {
            anyInt = true;
            const qint64 n = v.toLongLong();
            // One value outside 32 bits widens the whole column: 5 and 3000000000 together give
            // Int64, 5 alone gives Integer.
            if (n < INT32_MIN || n > INT32_MAX)
                big = true;
            break;
        }
        case QMetaType::Double:
            anyDouble = true;
            break;
        case QMetaType::QByteArray:
            anyBlob = true;
            break;
        default:
            anyText = true;
        }
    }
    // The widest kind seen wins, in the order text, binary, double, integer: 1 and 2.5 give
    // Double, 1 and 'a' give UString. A column with nothing but nulls, or without rows, stays Null
    // and the caller settles it.
    if (anyText)
        return VarType::UString;
    if (anyBlob)
        return VarType::Binary;
    if (anyDouble)
        return VarType::Double;
    if (anyInt)
        return big ? VarType::Int64 : VarType::Integer;
    return VarType::Null;
}

// Writes n as a T after checking its range, since the cast would otherwise cut it silently: 40000
// in a SmallInt column raises EConvertError, as 32767 is the most it holds.
template <typename T> void addWhole(ResultSetWriter& w, std::int64_t n, const char* kindName)
{
    if (n < std::numeric_limits<T>::min() || n > std::numeric_limits<T>::max())
        throw EConvertError(
            QString("El valor %1 no cabe en %2").arg(n).arg(QLatin1String(kindName)));
    if constexpr (sizeof(T) == 2)
        w.addSmallInt(T(n));
    else
        w.addInteger(T(n));
}

// One cell in its column's kind: the common pairs of kind and stored class directly, the rest
// through the driver's value and FromSqlValue. The cell is read through its value object, one
// call into the statement per cell (each sqlite3_column_* call looks the column up again); the
// value is only read here, on the connection's one thread, before the next step.
// The last date text of a column and its value: a date column often repeats its date from row
// to row (the rows come in the order of a date), and the text then needs no reading again.
struct LastDate
{
    // Holds texts of up to 23 bytes, without a terminator; addCell does not remember a longer one.
    char text[23];
    // No text has length -1, so the first date of a column is always parsed, even an empty text.
    int length = -1;
    TDateTime value;
};

// Nulls are written first, whatever the kind. A stored class that does not suit the column's kind,
// such as text in an Integer column, breaks out of the switch to FromSqlValue at the end, which
// converts it or raises.
void addCell(ResultSetWriter& w, sqlite3_stmt* st, int i, VarType kind, LastDate& last)
{
    sqlite3_value* value = sqlite3_column_value(st, i);
    const int stored = sqlite3_value_type(value);
    if (stored == SQLITE_NULL) {
        w.addNull();
        return;
    }
    auto text = [value](int& n) {
        const auto* t = reinterpret_cast<const char*>(sqlite3_value_text(value));
        // The helper is only called for cells stored as text, so a null pointer here means that
        // SQLite ran out of memory while converting.
        if (!t)
            throw EOutOfMemory();
        n = sqlite3_value_bytes(value);
        return t;
    };
    switch (kind) {
    case VarType::SmallInt:
        if (stored == SQLITE_INTEGER) {
            addWhole<std::int16_t>(w, sqlite3_value_int64(value), "un entero corto");
            return;
        }
        break;
    case VarType::Integer:
        if (stored == SQLITE_INTEGER) {
            addWhole<std::int32_t>(w, sqlite3_value_int64(value), "un entero");
            return;
        }
        break;
    case VarType::Int64:
        if (stored == SQLITE_INTEGER) {
            w.addInt64(sqlite3_value_int64(value));
            return;
        }
        break;
    case VarType::Double:
        if (stored == SQLITE_FLOAT) {
            w.addDouble(sqlite3_value_double(value));
            return;
        }
        if (stored == SQLITE_INTEGER) {
            w.addDouble(double(sqlite3_value_int64(value)));
            return;
        }
        break;
    case VarType::Date:
        if (stored == SQLITE_TEXT) {
            int n = 0;
            const char* t = text(n);
            // The lengths are compared first, so memcmp runs only when n equals a remembered
            // length and never reads past the 23 bytes of last.text.
            if (n != last.length || std::memcmp(t, last.text, size_t(n)) != 0) {
                const std::optional<TDateTime> d = ParseSqliteDateUtf8(t, std::size_t(n));
                if (!d)
                    throw EConvertError(
                        QString("'%1' no es una fecha válida").arg(QString::fromUtf8(t, n)));
                last.value = *d;
                // A text too long to remember sets the length to -1, so the next row parses again;
                // last.value still serves this cell.
                last.length = n <= int(sizeof last.text) ? n : -1;
                if (last.length >= 0)
                    std::memcpy(last.text, t, size_t(n));
            }
            w.addDate(last.value);
            return;
        }
        break;
    case VarType::UString:
        if (stored == SQLITE_TEXT) {
            int n = 0;
            const char* t = text(n);
            w.addText(t, n);
            return;
        }
        break;
    default:
        break;
    }
    w.addCell(FromSqlValue(driverValue(st, i), kind));
}

} // namespace

QByteArray ReadProviderRows(sqlite3* db, sqlite3_stmt* st, const QList<StatementColumn>& columns,
                            const RowLimits& limits)
{
    const int n = int(columns.size());
    QList<ResultColumn> out;
    bool undeclared = false;
    for (const StatementColumn& c : columns) {
        const ColumnKind k = KindFromDeclType(c.declType);
        undeclared = undeclared || k.type == VarType::Null;
        out << ResultColumn{c.name, k.type, k.size};
    }

    qint64 rows = 0, bytes = 0;
    auto tooLarge = [&limits](qint64 weight) {
        if (limits.bytes > 0 && weight > limits.bytes)
            throw EOutOfResources(QString("La respuesta de la consulta supera %1 MB, el máximo "
                                          "del servidor de aplicaciones (MEGAS_RESPUESTA).")
                                      .arg(limits.bytes / (1024 * 1024)));
    };
    auto hold = [&limits](qint64 bytes) {
        if (limits.memory)
            limits.memory->hold(bytes);
    };
    qint64 kept = 0; // memory of the cells kept before an answer is written
    // countCells: the weight of the row is added up from its cells (when the rows are kept
    // before an answer is written); otherwise the writer's own byte count is the bound.
    auto step = [&](bool countCells) {
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_DONE)
            return false;
        if (rc != SQLITE_ROW)
            failed(db, "Error al ejecutar la consulta");
        ++rows;
        if (limits.rows > 0 && rows > limits.rows)
            throw EOutOfResources(QString("La consulta devuelve más de %1 filas, el máximo del "
                                          "servidor de aplicaciones (FILAS_CONSULTA).")
                                      .arg(limits.rows));
        if (countCells) {
            for (int i = 0; i < n; ++i) {
                const int t = sqlite3_column_type(st, i);
                bytes += t == SQLITE_TEXT   ? 5 + qint64(sqlite3_column_bytes(st, i))
                         : t == SQLITE_BLOB ? 5 + qint64(sqlite3_column_bytes(st, i))
                                            : 9;
            }
            tooLarge(bytes);
        }
        return true;
    };

    if (!undeclared) {
        std::vector<VarType> kinds;
        for (const ResultColumn& c : std::as_const(out))
            kinds.push_back(c.type);
        std::vector<LastDate> lastDates(static_cast<std::size_t>(n));
        ResultSetWriter w(out);
        while (step(false)) {
            w.beginRow();
            for (int i = 0; i < n; ++i)
                addCell(w, st, i, kinds[size_t(i)], lastDates[size_t(i)]);
            tooLarge(w.byteCount());
            hold(w.byteCount());
        }
        return w.finish();
    }

    // An expression's kind is known only once every value is read: the rows are kept first.
    std::vector<QVariant> cells;
    while (step(true)) {
        for (int i = 0; i < n; ++i) {
            cells.push_back(driverValue(st, i));
            kept += weightOf(cells.back());
        }
        hold(kept);
    }
    for (int i = 0; i < n; ++i) {
        if (out[i].type == VarType::Null)
            out[i].type = kindOfValues(cells, n, i);
        if (out[i].type == VarType::Null)
            out[i].type = VarType::UString;
    }
    ResultSetWriter w(out);
    // Each kept cell is let go of once written, so that the kept rows and the answer are not
    // both held whole.
    for (std::size_t at = 0; at < cells.size(); at += std::size_t(n)) {
        w.beginRow();
        for (int i = 0; i < n; ++i) {
            QVariant& cell = cells[at + std::size_t(i)];
            kept -= weightOf(cell);
            w.addCell(FromSqlValue(cell, out[i].type));
            cell = QVariant();
        }
        hold(kept + w.byteCount());
    }
    return w.finish();
}
