// Positional statement texts and result-column descriptions.
#include "appserver/statementguard.h"

#include "platform/core/exceptions.h"
#include "platform/db/sqliteerror.h"
#include "platform/db/sqlitestatement.h"
#include "platform/db/statementtext.h"

#include <sqlite3.h>

PositionalText ToPositional(const QString& text)
{
    // The same marker scanning as the direct database library; here every marker keeps its
    // own place, so a name used twice is bound twice, and a bare "?" has an empty name that no
    // parameter answers.
    const PositionalStatement st = NamedToPositional(text);
    PositionalText r;
    r.sql = st.text;
    r.names.reserve(st.markerIndex.size());
    for (int index : st.markerIndex)
        r.names << st.names.at(index);
    return r;
}

namespace {

QList<StatementColumn> columnsOf(sqlite3_stmt* st)
{
    QList<StatementColumn> cols;
    const int n = sqlite3_column_count(st);
    for (int i = 0; i < n; ++i) {
        StatementColumn c;
        c.name = QString::fromUtf8(sqlite3_column_name(st, i));
        const char* d = sqlite3_column_decltype(st, i);
        c.declType = d ? QByteArray(d) : QByteArray();
        cols << c;
    }
    return cols;
}

} // namespace

QList<StatementColumn> DescribeStatement(sqlite3* db, const QString& sql)
{
    const QByteArray utf8 = sql.toUtf8();
    const SqliteStatement st(db, utf8);
    if (!st.ok())
        throw EDatabaseError(SqliteFailureMessage(db, "Error en la sentencia"));
    return columnsOf(st.get());
}
