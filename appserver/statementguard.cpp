// The single-read-only-SELECT check through SQLite's own parser.
#include "appserver/statementguard.h"

#include "platform/core/exceptions.h"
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

bool isServerTable(const char* name)
{
    if (!name)
        return false;
    QByteArray t = QByteArray(name).toUpper();
    return t.startsWith("SV_") || t.startsWith("SQLITE_");
}

int clientAuthorizer(void* flag, int action, const char* a, const char*, const char*, const char*)
{
    switch (action) {
    case SQLITE_SELECT:
    case SQLITE_RECURSIVE:
        return SQLITE_OK;
    case SQLITE_READ:
        if (isServerTable(a)) {
            *static_cast<bool*>(flag) = true;
            return SQLITE_DENY;
        }
        return SQLITE_OK;
    case SQLITE_FUNCTION:
        if (a && QByteArray(a).toLower() == "load_extension")
            return SQLITE_DENY;
        return SQLITE_OK;
    default:
        return SQLITE_DENY;
    }
}

// Skips blanks, comments and the given separator; an unterminated comment runs to the end.
const char* skipFiller(const char* s, char separator)
{
    while (*s) {
        if (*s == ' ' || *s == '\t' || *s == '\r' || *s == '\n' || *s == '\f' || *s == separator) {
            ++s;
        } else if (s[0] == '-' && s[1] == '-') {
            while (*s && *s != '\n')
                ++s;
        } else if (s[0] == '/' && s[1] == '*') {
            const char* e = strstr(s + 2, "*/");
            if (!e)
                return s + strlen(s);
            s = e + 2;
        } else {
            break;
        }
    }
    return s;
}

// True when the text holds only blanks, comments and semicolons.
bool onlyBlanks(const char* s)
{
    return *skipFiller(s, ';') == '\0';
}

// First keyword of the text after blanks, comments and opening brackets, upper-cased.
QByteArray firstKeyword(const char* s)
{
    s = skipFiller(s, '(');
    QByteArray w;
    while (*s && ((*s >= 'A' && *s <= 'Z') || (*s >= 'a' && *s <= 'z')))
        w += *s++;
    return w.toUpper();
}

const char* kOnlySelect =
    "El servidor de aplicaciones solo ejecuta una única sentencia SELECT de consulta.";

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

QList<StatementColumn> CheckClientSelect(sqlite3* db, const QString& sql, QString* statement)
{
    const QByteArray utf8 = sql.toUtf8();
    const QByteArray kw = firstKeyword(utf8.constData());
    if (kw != "SELECT" && kw != "WITH")
        throw EDatabaseError(kOnlySelect);

    bool serverTable = false;
    sqlite3_set_authorizer(db, clientAuthorizer, &serverTable);
    const SqliteStatement st(db, utf8);
    sqlite3_set_authorizer(db, nullptr, nullptr);
    const int rc = st.prepareResult();
    if (serverTable)
        throw EDatabaseError(
            "La sentencia consulta tablas reservadas del servidor de aplicaciones.");
    if (rc != SQLITE_OK) {
        if (rc == SQLITE_AUTH)
            throw EDatabaseError(kOnlySelect);
        throw EDatabaseError(
            QString("Error en la sentencia: %1").arg(QString::fromUtf8(sqlite3_errmsg(db))));
    }
    if (!st.ok())
        throw EDatabaseError(kOnlySelect);
    if (!sqlite3_stmt_readonly(st.get()))
        throw EDatabaseError(kOnlySelect);
    if (!onlyBlanks(utf8.constData() + st.tailOffset()))
        throw EDatabaseError("La sentencia contiene más de una instrucción; el servidor de "
                             "aplicaciones solo ejecuta una única sentencia SELECT de consulta.");
    if (sqlite3_column_count(st.get()) == 0)
        throw EDatabaseError(kOnlySelect);
    if (statement)
        *statement = QString::fromUtf8(utf8.constData(), st.tailOffset());
    return columnsOf(st.get());
}

QList<StatementColumn> DescribeStatement(sqlite3* db, const QString& sql)
{
    const QByteArray utf8 = sql.toUtf8();
    const SqliteStatement st(db, utf8);
    if (!st.ok())
        throw EDatabaseError(
            QString("Error en la sentencia: %1").arg(QString::fromUtf8(sqlite3_errmsg(db))));
    return columnsOf(st.get());
}
