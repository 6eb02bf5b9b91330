// Roles, schemas, the numbered scripts and the row policies on PostgreSQL.
#include "pgsql/pgschema.h"

#include "appserver/serverdatabase.h"
#include "platform/core/exceptions.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QThread>

namespace {

// Role and schema names are the installation's own constants, never a client's text; they are
// still quoted as identifiers.
QString ident(const QString& name)
{
    // A quote inside the name is doubled: a"b becomes "a""b".
    QString q = name;
    q.replace('"', QLatin1String("\"\""));
    return '"' + q + '"';
}

QString literal(const QString& text)
{
    QString q = text;
    q.replace('\'', QLatin1String("''"));
    return '\'' + q + '\'';
}

// The text may hold several statements separated by semicolons. Outside a BEGIN PostgreSQL runs
// such a text as one transaction, so a failure leaves none of them done. step is only the label
// the error message carries.
void exec(QSqlDatabase& db, const QString& sql, const QString& step)
{
    QSqlQuery q(db);
    if (!q.exec(sql))
        throw EDatabaseError(
            QStringLiteral("PostgreSQL: %1: %2").arg(step, q.lastError().databaseText().trimmed()));
}

// First column of the first row. No row and a failed query both give an invalid QVariant, so
// isValid() answers whether a row was found, and toInt() on it gives 0.
QVariant scalar(QSqlDatabase& db, const QString& sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql) || !q.next())
        return QVariant();
    return q.value(0);
}

// Roles, their memberships and the grants on parameters live in the cluster's shared catalogs,
// which another database's installation may be changing at the same moment: a role found
// missing is then created by both ("duplicate key value violates unique constraint"), or one
// update finds the row changed under it ("tuple concurrently updated"). Such a step is read
// again and repeated; a lock cannot order them, since advisory locks belong to one database.
bool concurrentCatalogChange(const QSqlError& error)
{
    // 23505 is a unique violation and 42710 an object that already exists. XX000 covers any
    // internal error, so its text must also speak of a concurrent change before the step is
    // repeated.
    const QString code = error.nativeErrorCode();
    return code == QLatin1String("23505") || code == QLatin1String("42710") ||
           (code == QLatin1String("XX000") &&
            error.databaseText().contains(QLatin1String("concurrently")));
}

// Takes a function and not a text, because the statement is built anew at each attempt from what
// the catalog then says. Other errors are raised at once; a concurrent change is tried up to 8
// times, with waits of 10, 20 ... 70 ms between them, 280 ms in all. Call it outside a transaction
// block: after an error PostgreSQL refuses everything in the block until it is rolled back.
template <typename Statement>
void execShared(QSqlDatabase& db, Statement&& statement, const QString& step)
{
    constexpr int kAttempts = 8;
    for (int attempt = 1;; ++attempt) {
        QSqlQuery q(db);
        if (q.exec(statement()))
            return;
        const QSqlError error = q.lastError();
        if (attempt == kAttempts || !concurrentCatalogChange(error))
            throw EDatabaseError(
                QStringLiteral("PostgreSQL: %1: %2").arg(step, error.databaseText().trimmed()));
        QThread::msleep(static_cast<unsigned long>(10 * attempt));
    }
}

// Creates the role or brings an existing one back to these options, so that running it again also
// undoes attributes changed by hand. NOINHERIT means a membership gives its privileges only after
// SET ROLE, and NOBYPASSRLS keeps the row policies in force. With an empty password the clause is
// left out, and an existing role keeps the one it had.
void ensureRole(QSqlDatabase& db, const QString& role, bool login, const QString& password)
{
    QString options = login ? QStringLiteral("LOGIN") : QStringLiteral("NOLOGIN");
    options += QStringLiteral(" NOSUPERUSER NOCREATEDB NOCREATEROLE NOINHERIT NOBYPASSRLS");
    if (!password.isEmpty())
        options += QStringLiteral(" PASSWORD ") + literal(password);
    execShared(
        db,
        [&] {
            // Looked up inside the function so that, when another installation creates the role
            // first, the next attempt finds it and turns from CREATE to ALTER.
            const bool exists =
                scalar(
                    db,
                    QStringLiteral("SELECT 1 FROM pg_roles WHERE rolname = %1").arg(literal(role)))
                    .isValid();
            return QStringLiteral("%1 ROLE %2 %3")
                .arg(exists ? QStringLiteral("ALTER") : QStringLiteral("CREATE"), ident(role),
                     options);
        },
        QStringLiteral("rol %1").arg(role));
}

// Ordinary tables only (relkind 'r'), by name. condition is SQL added to the WHERE as it is, so it
// must begin with AND. The names are all read before returning, so the caller can alter or move
// the tables while going through them.
QStringList tablesOf(QSqlDatabase& db, const QString& schema, const QString& condition)
{
    QStringList out;
    QSqlQuery q(db);
    q.exec(QStringLiteral("SELECT c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = "
                          "c.relnamespace WHERE c.relkind = 'r' AND n.nspname = %1 %2 ORDER BY 1")
               .arg(literal(schema), condition));
    while (q.next())
        out << q.value(0).toString();
    return out;
}

} // namespace

int PgSchema::version(QSqlDatabase& db)
{
    // sv is asked first because install moves the sv_ tables there; a table still in zentar is
    // found second. Without the table, or with it empty, the version is 0 and install starts at
    // script 1.
    for (const char* schema : {"sv", "zentar"}) {
        const QVariant has = scalar(
            db, QStringLiteral("SELECT 1 FROM pg_class c JOIN pg_namespace n ON n.oid = "
                               "c.relnamespace WHERE n.nspname = '%1' AND c.relname = 'sv_versi'")
                    .arg(QLatin1String(schema)));
        if (has.isValid())
            return scalar(db, QStringLiteral("SELECT COALESCE(MAX(NUM_VERS), 0) FROM %1.SV_VERSI")
                                  .arg(QLatin1String(schema)))
                .toInt();
    }
    return 0;
}

// Can be run again on an installed database: roles are altered, schemas created only if missing,
// scripts resumed after the last version recorded, and policies and grants made anew. Roles and
// schemas come first, under the admin's own role, since the scripts then run as an owner that may
// create neither roles nor databases.
void PgSchema::install(QSqlDatabase& admin, const Roles& r)
{
    const QString data = ident(r.dataSchema());
    const QString database = scalar(admin, QStringLiteral("SELECT current_database()")).toString();

    // The number is the major version times 10000 plus the minor: 15.4 gives 150004 and passes,
    // 14.9 gives 140009 and is refused. GRANT SET ON PARAMETER, used below, exists from 15 on.
    if (scalar(admin, QStringLiteral("SELECT current_setting('server_version_num')::int")).toInt() <
        150000)
        throw EDatabaseError(
            QStringLiteral("El servidor de aplicaciones necesita PostgreSQL 15 o "
                           "posterior (la base de datos %1 está en %2).")
                .arg(database, scalar(admin, QStringLiteral("SELECT current_setting("
                                                            "'server_version')"))
                                   .toString()));
    // Keeps out the notices that IF EXISTS and IF NOT EXISTS give on each repeated run.
    exec(admin, QStringLiteral("SET client_min_messages = warning"), QStringLiteral("avisos"));
    // The owner and the client cannot log in; they are reached by SET ROLE. Only the server and
    // the library have passwords.
    ensureRole(admin, r.owner(), false, QString());
    ensureRole(admin, r.client(), false, QString());
    ensureRole(admin, r.server(), true, r.serverPassword);
    ensureRole(admin, r.library(), true, r.libraryPassword);
    // The server may take the client role for a client's text and the library role for the
    // library's writes of a client (SET LOCAL ROLE); it inherits none of their privileges
    // otherwise.
    execShared(
        admin,
        [&] { return QStringLiteral("GRANT %1 TO %2").arg(ident(r.client()), ident(r.server())); },
        QStringLiteral("roles"));
    execShared(
        admin,
        [&] { return QStringLiteral("GRANT %1 TO %2").arg(ident(r.library()), ident(r.server())); },
        QStringLiteral("roles"));
    // Every role counts as PUBLIC, so after the revoke the two login roles need CONNECT by name.
    exec(admin,
         QStringLiteral("REVOKE ALL ON DATABASE %1 FROM PUBLIC; GRANT CONNECT ON DATABASE %1 TO "
                        "%2, %3; REVOKE ALL ON SCHEMA public FROM PUBLIC")
             .arg(ident(database), ident(r.server()), ident(r.library())),
         QStringLiteral("base de datos"));
    // What reaches locks, waits, other sessions, large objects, notifications, session settings
    // or runs a text of its own is executable by none of the roles but where they need it.
    {
        // The signatures come from the catalog because REVOKE needs the argument types to tell
        // overloads apart, and the overloads vary with the PostgreSQL version. In the pattern a
        // name ending in $ is matched whole and the others are prefixes, so pg_sleep also takes
        // pg_sleep_for.
        QStringList withheld;
        QSqlQuery q(admin);
        if (!q.exec(QStringLiteral(
                "SELECT format('pg_catalog.%I(%s)', p.proname, "
                "pg_get_function_identity_arguments(p.oid)) FROM pg_proc p WHERE p.pronamespace = "
                "'pg_catalog'::regnamespace AND p.proname ~ '^(pg_(try_)?advisory_|pg_sleep|"
                "pg_notify$|pg_cancel_backend$|pg_terminate_backend$|lo_|lo(read|write)$|"
                "(query|cursor|table|schema|database)_to_xml|set_config$)' ORDER BY 1")))
            throw EDatabaseError(QStringLiteral("PostgreSQL: funciones: %1")
                                     .arg(q.lastError().databaseText().trimmed()));
        while (q.next())
            withheld << q.value(0).toString();
        for (const QString& function : std::as_const(withheld))
            exec(admin, QStringLiteral("REVOKE EXECUTE ON FUNCTION %1 FROM PUBLIC").arg(function),
                 QStringLiteral("funciones"));
    }
    // Two of the functions withheld above are given back by role: set_config to the server and the
    // library, the bigint transaction lock to the server alone. The client gets neither; with
    // set_config a SELECT could change zentar.empresas, the setting its row policy reads.
    exec(
        admin,
        QStringLiteral("GRANT EXECUTE ON FUNCTION pg_catalog.set_config(text, text, boolean) TO "
                       "%1, %2; GRANT EXECUTE ON FUNCTION pg_catalog.pg_advisory_xact_lock(bigint) "
                       "TO %1")
            .arg(ident(r.server()), ident(r.library())),
        QStringLiteral("funciones"));
    // The server keeps the query trees it reads from the log, and bounds a client text's
    // temporary files (PgClientQuery); both settings are the superuser's otherwise.
    execShared(
        admin,
        [&] {
            return QStringLiteral("GRANT SET ON PARAMETER log_min_messages, temp_file_limit TO %1")
                .arg(ident(r.server()));
        },
        QStringLiteral("parámetros"));
    exec(admin,
         QStringLiteral("CREATE SCHEMA IF NOT EXISTS %1 AUTHORIZATION %2; CREATE SCHEMA IF NOT "
                        "EXISTS sv AUTHORIZATION %2")
             .arg(data, ident(r.owner())),
         QStringLiteral("esquemas"));

    // The scripts run as the owner, so that it owns what they create.
    exec(admin, QStringLiteral("SET ROLE %1; SET search_path = %2, sv").arg(ident(r.owner()), data),
         QStringLiteral("dueño"));
    // The role and the search path now belong to the owner's work, so any way out from here must
    // reset them.
    try {
        const int latest = ServerDatabase::latestSchemaVersion();
        // The installed version is read once: with 3 installed and 5 the latest, 4 and 5 run. Each
        // has its own transaction, so if 5 fails, 4 stays and the next run resumes at 5.
        for (int v = version(admin) + 1; v <= latest; ++v) {
            const QString step = QStringLiteral("versión %1 del esquema").arg(v);
            exec(admin, QStringLiteral("BEGIN"), step);
            try {
                exec(admin, ServerDatabase::schemaScript(v, QStringLiteral("PG")), step);
                // Recorded in the script's own transaction, so a version is never noted without
                // its changes nor the reverse. The bare name is found through the search path,
                // whether the table is still in the data schema or already in sv.
                exec(admin,
                     QStringLiteral("INSERT INTO SV_VERSI (NUM_VERS, DES_VERS, FEC_APLI) VALUES "
                                    "(%1, 'Versión %1', LOCALTIMESTAMP)")
                         .arg(v),
                     step);
                exec(admin, QStringLiteral("COMMIT"), step);
            } catch (...) {
                exec(admin, QStringLiteral("ROLLBACK"), step);
                throw;
            }
        }

        // Runs at every install, even with no script pending, so tables added by new scripts get
        // their policies and grants. One transaction for all of it: other sessions never see a
        // table whose policies were dropped and not yet created again.
        const QString step = QStringLiteral("aislamiento");
        exec(admin, QStringLiteral("BEGIN"), step);
        // Server tables a script made in the data schema move to sv.
        for (const QString& t :
             tablesOf(admin, r.dataSchema(), QStringLiteral("AND c.relname LIKE 'sv\\_%'")))
            exec(admin, QStringLiteral("ALTER TABLE %1.%2 SET SCHEMA sv").arg(data, ident(t)),
                 step);
        // With zentar.empresas set to '1,3' the rows of companies 0, 1 and 3 pass. Unset or empty,
        // it becomes NULL, the ANY test is not true for any row, and only the rows of company 0
        // remain.
        const QString companies = QStringLiteral(
            "(cod_empr = 0 OR cod_empr = ANY (string_to_array(NULLIF(current_setting("
            "'zentar.empresas', true), ''), ',')::smallint[]))");
        // Asked after the move to sv, so the server's tables get no company policy even if they
        // have the column.
        const QStringList withCompany = tablesOf(
            admin, r.dataSchema(),
            QStringLiteral("AND EXISTS (SELECT 1 FROM pg_attribute a WHERE a.attrelid = c.oid "
                           "AND a.attname = 'cod_empr' AND NOT a.attisdropped)"));
        for (const QString& t : withCompany) {
            const QString table = data + '.' + ident(t);
            // CREATE POLICY cannot replace an existing policy, hence the drops first. The client's
            // policy covers SELECT only; the library's also checks the rows it writes, so it
            // cannot store one for a company outside its list; the server sees them all. FORCE
            // applies row security to the table's owner too, whom none of these policies names.
            exec(admin,
                 QStringLiteral(
                     "ALTER TABLE %1 ENABLE ROW LEVEL SECURITY; ALTER TABLE %1 FORCE ROW LEVEL "
                     "SECURITY; DROP POLICY IF EXISTS empresa_cliente ON %1; DROP POLICY IF "
                     "EXISTS empresa_biblioteca ON %1; DROP POLICY IF EXISTS todo_servidor ON %1; "
                     "CREATE POLICY empresa_cliente ON %1 FOR SELECT TO %2 USING %5; "
                     "CREATE POLICY empresa_biblioteca ON %1 TO %3 USING %5 WITH CHECK %5; "
                     "CREATE POLICY todo_servidor ON %1 TO %4 USING (true) WITH CHECK (true)")
                     .arg(table, ident(r.client()), ident(r.library()), ident(r.server()),
                          companies),
                 step);
        }
        // The only tables the library role may write; of the rest it can read just GN_PROGR.
        const QString libraryTables =
            QStringLiteral("%1.GN_DLOGE, %1.GN_LOGPR, %1.GN_RGPRO, %1.GN_DLOGF, %1.GN_CORMT")
                .arg(data);
        // ON ALL TABLES reaches only the tables that exist at this moment, so this must follow the
        // scripts, and also the move: a new server table still in the data schema would be
        // readable by the client. The client gets nothing in sv.
        exec(
            admin,
            QStringLiteral(
                "REVOKE ALL ON ALL TABLES IN SCHEMA %1 FROM PUBLIC; REVOKE ALL ON ALL TABLES IN "
                "SCHEMA sv FROM PUBLIC; REVOKE ALL ON SCHEMA sv FROM PUBLIC; "
                "GRANT USAGE ON SCHEMA %1 TO %2, %3, %4; "
                "GRANT SELECT ON ALL TABLES IN SCHEMA %1 TO %2; "
                "GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA %1 TO %3; "
                "GRANT USAGE ON SCHEMA sv TO %3; "
                "GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA sv TO %3; "
                "GRANT USAGE ON ALL SEQUENCES IN SCHEMA %1 TO %3, %4; "
                "GRANT SELECT, INSERT, UPDATE, DELETE ON %5 TO %4; "
                "GRANT SELECT ON %1.GN_PROGR TO %4")
                .arg(data, ident(r.client()), ident(r.server()), ident(r.library()), libraryTables),
            step);
        exec(admin, QStringLiteral("COMMIT"), step);
    } catch (...) {
        // Run without exec() so that a failure here cannot replace the error being raised.
        // ROLLBACK goes first because an aborted transaction refuses RESET; when a script failed
        // it has already been rolled back, and a second one only warns.
        QSqlQuery(admin).exec(QStringLiteral("ROLLBACK"));
        // SET ROLE was issued before any BEGIN, so the rollback does not undo it.
        QSqlQuery(admin).exec(QStringLiteral("RESET ROLE; RESET search_path"));
        throw;
    }
    // Gives the caller's connection back under its own role and default search path; a failure
    // here is raised like that of any other step.
    exec(admin, QStringLiteral("RESET ROLE; RESET search_path"), QStringLiteral("fin"));
}
