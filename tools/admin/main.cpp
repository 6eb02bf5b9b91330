// zentar-admin: sets up and keeps the application server's database, on SQLite or PostgreSQL as
// the server's settings say (platform/os/serversettings.h), and the clerks' accounts in it.
//   zentar-admin [--raiz CARPETA] ORDEN [ARGUMENTOS] [OPCIONES]
// The orders, their options and exit codes are in its manual page (docs/man/zentar-admin.1)
// and its --help. It runs as the owner of the installation root (the system user of the
// server) and refuses any other; it refuses to upgrade the schema under a running server. Every
// change is written, with who made it, to the server's log of administration (SV_BITAC, in the
// same transaction) and to the system log. Passwords come from a file, the terminal without
// echo or a pipe, never from the arguments.
#include "appserver/appserverconfig.h"
#include "appserver/passwordhash.h"
#include "appserver/serverdatabase.h"
#include "passwordinput.h"
#include "pgsql/pgdemocopy.h"
#include "pgsql/pgschema.h"
#include "pgsql/pgserversession.h"
#include "pgsql/pgsettings.h"
#include "platform/core/exceptions.h"
#include "platform/os/installroot.h"
#include "platform/os/outputfile.h"
#include "platform/os/serverlock.h"
#include "platform/os/serversettings.h"
#include "serveradmin.h"
#include "tools/demo-db/demogenerator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <pwd.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>

namespace {

// The exit codes that scripts see, also listed under "Salida" in the help text. A UsageError ends
// in kUsage, a Refusal in kRefused, and other exceptions in kFailed.
constexpr int kDone = 0, kFailed = 1, kUsage = 2, kRefused = 3;

// Written by hand, so it has to be kept in step with orders() and argumentCounts(), and with the
// defaults that accounts() applies: 20 log lines, type C, and consultar, imprimir, exportar.
const char* const kUsageText =
    "Uso: zentar-admin [--raiz CARPETA] ORDEN [ARGUMENTOS] [OPCIONES]\n"
    "Prepara la base de datos del servidor de aplicaciones de ZENTAR HCM (SQLite o PostgreSQL,\n"
    "según /etc/zentar/appserver.ini y Version/AppServer.ini de la instalación) y las cuentas\n"
    "de los usuarios. Se ejecuta como el dueño de la instalación: sudo -u zentar zentar-admin ...\n"
    "\n"
    "La base de datos:\n"
    "  crear-base [--demostracion] [--admin-pg CONEXION]\n"
    "                      crea la base: esquema y, en PostgreSQL, roles y políticas de filas;\n"
    "                      sin filas de demostración salvo con --demostracion\n"
    "  actualizar-base [--admin-pg CONEXION]\n"
    "                      lleva el esquema a la versión de este programa (con el servidor\n"
    "                      detenido)\n"
    "  comprobar-base      comprueba la base sin cambiarla\n"
    "Las cuentas:\n"
    "  crear-usuario USUARIO [--nombre TEXTO] [--archivo-clave ARCHIVO]\n"
    "  borrar-usuario USUARIO\n"
    "  clave USUARIO [--archivo-clave ARCHIVO | --generar]\n"
    "                      fija una contraseña nueva (--generar la inventa y la muestra)\n"
    "  bloquear USUARIO [--motivo TEXTO]\n"
    "  desbloquear USUARIO también borra el bloqueo por intentos fallidos\n"
    "  dar-empresa USUARIO EMPRESA [--tipo C|D|A]\n"
    "  quitar-empresa USUARIO EMPRESA\n"
    "  dar-permiso USUARIO EMPRESA [--programa ZNmRiret] [--operaciones LISTA]\n"
    "                      LISTA: consultar,insertar,modificar,borrar,imprimir,exportar\n"
    "                      (por omisión consultar,imprimir,exportar)\n"
    "  quitar-permiso USUARIO EMPRESA [--programa ZNmRiret]\n"
    "  usuarios            lista las cuentas con sus empresas y permisos\n"
    "  sesiones            lista las sesiones abiertas\n"
    "  bitacora [--ultimas N]\n"
    "                      lista las últimas acciones de administración (20)\n"
    "\n"
    "Opciones generales:\n"
    "  --raiz CARPETA      la instalación (por omisión $ZENTAR_HOME, o /var/lib/zentar si es\n"
    "                      del usuario que ejecuta, o la carpeta de datos del usuario)\n"
    "  -h, --help, --ayuda muestra esta ayuda y termina\n"
    "  --version           muestra la versión y termina\n"
    "\n"
    "La contraseña se lee del archivo de --archivo-clave (\"-\": la entrada estándar), o de la\n"
    "terminal sin eco (dos veces), o de la primera línea de la entrada si no es una terminal.\n"
    "Salida: 0 hecho, 1 falló, 2 opciones mal dadas, 3 rechazado (otro usuario, servidor en uso).\n"
    "Vea man zentar-admin.\n";

// Thrown when the order is well formed but must not run now or by this user: a wrong owner, or a
// server in use. It is a plain struct, not an Exception, so a handler for Exception lets it pass
// and main can give it its own exit code.
struct Refusal
{
    QString message;
};
// Thrown for a bad command line, by parse and also later, when a value is first looked at
// (openAdmin, company, accounts). main adds the program's name and the pointer to --help, so the
// message holds the bare reason.
struct UsageError
{
    QString message;
};

// What parse hands to the rest of the program. By then the name is a key of orders(), args has
// exactly the count that argumentCounts() asks for, and options holds nothing the order does not
// take; accounts() relies on this when it reads args[1].
struct Order
{
    QString name;
    QStringList args;
    QMap<QString, QString> options; // "--nombre" -> value ("" for flags)
};

// Options each order takes: name -> takes a value.
const QMap<QString, QMap<QString, bool>>& orders()
{
    // This table is also the list of valid orders: parse rejects a name that is not a key here, so
    // an order without options still needs its empty entry. True means that the option takes a
    // value, false that it is a flag.
    static const QMap<QString, QMap<QString, bool>> o{
        {"crear-base", {{"--demostracion", false}, {"--admin-pg", true}}},
        {"actualizar-base", {{"--admin-pg", true}}},
        {"comprobar-base", {}},
        {"crear-usuario", {{"--nombre", true}, {"--archivo-clave", true}}},
        {"borrar-usuario", {}},
        {"clave", {{"--archivo-clave", true}, {"--generar", false}}},
        {"bloquear", {{"--motivo", true}}},
        {"desbloquear", {}},
        {"dar-empresa", {{"--tipo", true}}},
        {"quitar-empresa", {}},
        {"dar-permiso", {{"--programa", true}, {"--operaciones", true}}},
        {"quitar-permiso", {{"--programa", true}}},
        {"usuarios", {}},
        {"sesiones", {}},
        {"bitacora", {{"--ultimas", true}}},
    };
    return o;
}

const QMap<QString, int>& argumentCounts()
{
    // Orders missing from this table take no arguments, because parse reads it with a default of
    // 0.
    static const QMap<QString, int> n{
        {"crear-usuario", 1},  {"borrar-usuario", 1}, {"clave", 1},
        {"bloquear", 1},       {"desbloquear", 1},    {"dar-empresa", 2},
        {"quitar-empresa", 2}, {"dar-permiso", 2},    {"quitar-permiso", 2}};
    return n;
}

// Walks the words once, from left to right. The first word that is not an option is the order and
// later ones are its arguments. Options are checked against the order, so they must come after it;
// --raiz alone may stand anywhere. The root is returned apart, and stays untouched when --raiz is
// not given.
Order parse(const QStringList& a, QString* root)
{
    Order o;
    for (int i = 1; i < a.size(); ++i) {
        QString s = a[i];
        QString value;
        bool hasValue = false;
        // Splits at the first equals sign only, so that a value may hold more of them:
        // "--admin-pg=host=db1 port=5433" gives the option "--admin-pg" and the value "host=db1
        // port=5433".
        if (s.startsWith(QLatin1String("--")) && s.contains('=')) {
            value = s.section('=', 1);
            s = s.section('=', 0, 0);
            hasValue = true;
        }
        // Gives the option's value in either form, "--tipo=A" or "--tipo A". In the second it
        // moves i past the next word, whatever that word looks like, which is how "--archivo-clave
        // -" gets its dash. It must be called at most once for each option.
        auto take = [&]() -> QString {
            if (hasValue)
                return value;
            if (i + 1 >= a.size())
                throw UsageError{QStringLiteral("falta el valor de %1").arg(s)};
            return a[++i];
        };
        if (s == QLatin1String("--raiz")) {
            *root = take();
            continue;
        }
        // A lone dash counts as a plain word, not as an option.
        if (!s.startsWith('-') || s == QLatin1String("-")) {
            if (o.name.isEmpty()) {
                if (!orders().contains(s))
                    throw UsageError{QStringLiteral("orden desconocida: %1").arg(s)};
                o.name = s;
            } else {
                o.args << s;
            }
            continue;
        }
        if (o.name.isEmpty())
            throw UsageError{QStringLiteral("opción desconocida: %1").arg(s)};
        // The name was checked against orders() when it was stored, so an empty map here means an
        // order without options, not an unknown order.
        const QMap<QString, bool>& known = orders().value(o.name);
        if (!known.contains(s))
            throw UsageError{QStringLiteral("%1 no lleva la opción %2").arg(o.name, s)};
        // Without this a flag's value would be dropped in silence: "--generar=abc" must fail, not
        // generate some other password.
        if (!known.value(s) && hasValue)
            throw UsageError{QStringLiteral("%1 no lleva valor").arg(s)};
        // A repeated option replaces the earlier one, so the last value counts. Flags are stored
        // with a null string, and are therefore tested with contains(), not by their value.
        o.options.insert(s, known.value(s) ? take() : QString());
        // Arguments can be seen by other users of the machine in the list of processes, so a
        // password there ends the run before a connection is tried. The pattern wants the start of
        // the text or a space before the key. openAdmin checks again, since its text can also come
        // from the environment.
        if (s == QLatin1String("--admin-pg") &&
            o.options.value(s).contains(QRegularExpression(QStringLiteral("(^| )password="))))
            throw UsageError{QStringLiteral("la clave del administrador de PostgreSQL no va en "
                                            "la línea de órdenes: se pregunta en la terminal (o "
                                            "use PGPASSWORD o ~/.pgpass)")};
    }
    if (o.name.isEmpty())
        throw UsageError{QStringLiteral("falta la orden")};
    // For example "dar-empresa ANA" has 1 argument of 2 and is told how many it needs, while
    // "usuarios ANA" has 1 of 0 and is told that "ANA", the first one too many, is unexpected.
    const int wanted = argumentCounts().value(o.name, 0);
    if (o.args.size() != wanted)
        throw UsageError{
            o.args.size() < wanted
                ? QStringLiteral("%1 pide %2 argumento(s)").arg(o.name).arg(wanted)
                : QStringLiteral("argumento inesperado: %1").arg(o.args.value(wanted))};
    return o;
}

// Falls back to the number when the system has no account for the uid, as happens with files left
// by a deleted user.
QString ownerName(uint uid)
{
    const passwd* pw = ::getpwuid(uid);
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QString::number(uid);
}

// The installation belongs to the server's user: files made by anyone else would be out of the
// server's reach (or the server's out of theirs).
void checkUser()
{
    // The root comes from ZENTAR_HOME when that is set, so main has to settle the variable before
    // it calls this.
    const QString root = ZentarRoot();
    const QFileInfo info(root);
    const uint me = ::geteuid();
    // The effective user must be the owner exactly. Root gets no exception: run as root on an
    // installation of the user zentar, the uids differ and the order is refused.
    if (info.exists()) {
        if (info.ownerId() != me)
            throw Refusal{QStringLiteral("La instalación %1 es del usuario %2 y zentar-admin corre "
                                         "como %3: ejecútelo como su dueño (sudo -u %2 "
                                         "zentar-admin ...), para que la base de datos siga "
                                         "siendo del servidor.")
                              .arg(root, ownerName(info.ownerId()), ownerName(me))};
        return;
    }
    // With no root folder yet there is no owner to compare with, so an ordinary user may go on and
    // make it, while root would leave behind files that the server's user does not own.
    if (me == 0)
        throw Refusal{QStringLiteral("No existe la instalación %1, y zentar-admin no la crea como "
                                     "root: el servidor no podría usarla. Ejecútelo como el "
                                     "usuario del servidor (sudo -u zentar zentar-admin ...).")
                          .arg(root)};
}

// Looks at the lock file of this installation, so it does not see a server that uses the same
// PostgreSQL database from elsewhere; upgradeDatabase counts connections for that case.
void refuseUnderServer()
{
    if (ServerLock::inUse(ServerLock::defaultFile()))
        throw Refusal{QStringLiteral("zentar-appserver está atendiendo la instalación %1: "
                                     "deténgalo primero (sudo systemctl stop zentar-appserver) "
                                     "y vuelva a intentarlo.")
                          .arg(ZentarRoot())};
}

// Writes the order and its arguments but not its options: "dar-empresa ANA 5 --tipo A" is logged
// as "dar-empresa ANA 5". Callers reach it after the work has succeeded, so a failed order leaves
// no line here. The texts go in as arguments of a fixed format, which keeps a percent sign typed
// by the user from being read as a conversion.
void logToSystem(const AdminActor& actor, const Order& o)
{
    QStringList what{o.name};
    what << o.args;
    ::syslog(LOG_AUTHPRIV | LOG_NOTICE, "%s en %s: %s", actor.user.toUtf8().constData(),
             actor.host.toUtf8().constData(), what.join(' ').toUtf8().constData());
}

// An exact comparison: any other engine name that reaches this point takes the SQLite branch
// throughout the program.
bool onPg(const AppServerConfig& config)
{
    return config.engine == QLatin1String("PG");
}

// The superuser's connection that installs the schema on PostgreSQL: the server's host, port
// and database unless the text names others; user postgres unless it names one. Its password
// comes from libpq (PGPASSWORD, ~/.pgpass) or, when asked for, from the terminal.
QSqlDatabase openAdmin(const Order& o, const PgSettings& pg)
{
    // The option wins over the environment variable even when it is given empty. An empty text
    // means the server's host, port and database with the user postgres.
    const QString text = o.options.contains("--admin-pg") ? o.options.value("--admin-pg")
                                                          : qEnvironmentVariable("ZENTAR_PG_ADMIN");
    // Starts from a copy of the server's settings so that the place to connect to is the same by
    // default. The password is cleared because it belongs to the server's role, not to the
    // superuser.
    PgSettings admin = pg;
    admin.user = QStringLiteral("postgres");
    admin.password.clear();
    // With "host=db1 user=ana", host and user change while port and database stay as the server
    // has them. Pairs are split at spaces, so a value cannot contain one. An unknown key is an
    // error, since a misspelt one would otherwise leave the order working on the default database.
    for (const QString& pair : text.split(' ', Qt::SkipEmptyParts)) {
        const QString key = pair.section('=', 0, 0).trimmed().toLower();
        const QString value = pair.section('=', 1);
        if (key == QLatin1String("password"))
            throw UsageError{QStringLiteral("la clave del administrador de PostgreSQL no va en "
                                            "la línea de órdenes: se pregunta en la terminal (o "
                                            "use PGPASSWORD o ~/.pgpass)")};
        if (key == QLatin1String("host"))
            admin.host = value;
        else if (key == QLatin1String("port"))
            admin.port = value.toInt();
        else if (key == QLatin1String("user"))
            admin.user = value;
        else if (key == QLatin1String("dbname"))
            admin.database = value;
        else
            throw UsageError{QStringLiteral("--admin-pg: clave desconocida %1 (host, port, user, "
                                            "dbname)")
                                 .arg(key)};
    }
    // The first try goes without a password, which leaves libpq free to find one by itself or to
    // need none. The prompt comes only if the failure speaks of a password and there is a terminal
    // to ask at; any other failure, such as a host that does not answer, goes up unchanged.
    try {
        return admin.open(QStringLiteral("zentar-admin-pg"));
    } catch (const EDatabaseError& e) {
        // libpq's words, in English or in the machine's language.
        const bool asks = e.Message().contains(QLatin1String("password")) ||
                          e.Message().contains(QLatin1String("contraseña"));
        if (!asks || !::isatty(STDIN_FILENO))
            throw;
    }
    admin.password =
        ReadPassword(PasswordSource{},
                     QStringLiteral("Contraseña de PostgreSQL de %1: ").arg(admin.user), false);
    return admin.open(QStringLiteral("zentar-admin-pg"));
}

// The handle is emptied before the connection is removed, because Qt warns and leaves queries
// unusable if a QSqlDatabase copy is still alive at removeDatabase. The name must be the one that
// openAdmin used.
void closeAdmin(QSqlDatabase& db)
{
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("zentar-admin-pg"));
}

// Returns the first column of the first row. With no row the result is an invalid QVariant, so
// callers can use isValid() to ask whether a row exists, or toInt() to read a missing count as 0.
QVariant adminScalar(QSqlDatabase& db, const QString& sql, const QVariantList& values = {})
{
    QSqlQuery q(db);
    q.prepare(sql);
    for (const QVariant& v : values)
        q.addBindValue(v);
    if (!q.exec())
        throw EDatabaseError(
            QStringLiteral("PostgreSQL: %1").arg(q.lastError().databaseText().trimmed()));
    return q.next() ? q.value(0) : QVariant();
}

// The connection that the account orders and the check share. Creation::Refuse keeps a mistyped
// path or a missing file from turning into a new, empty database; createDatabase is the one place
// that allows it.
std::unique_ptr<ServerDatabase> openServerDatabase(const AppServerConfig& config)
{
    if (onPg(config))
        return PgServerSession::openDatabase(QStringLiteral("zentar-admin"),
                                             PgSettings::fromInstallation());
    return std::make_unique<ServerDatabase>(config.databaseFile, ServerDatabase::Creation::Refuse);
}

// The version of a SQLite database's schema, read without changing it (0: none).
int sqliteVersion(const QString& file)
{
    // A connection name of its own keeps this reading apart from the connection that
    // ServerDatabase opens on the same file afterwards.
    const QString name = QStringLiteral("zentar-admin-lectura");
    int version = 0;
    {
        QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        d.setDatabaseName(file);
        // Read-only also means that SQLite does not create the file if it is missing.
        d.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (d.open()) {
            // A file that cannot be opened, a missing SV_VERSI table and an empty one all end in
            // 0: MAX over no rows gives NULL, and toInt() makes that 0.
            QSqlQuery q(d);
            if (q.exec(QStringLiteral("SELECT MAX(NUM_VERS) FROM SV_VERSI")) && q.next())
                version = q.value(0).toInt();
        }
        d.close();
    }
    QSqlDatabase::removeDatabase(name);
    return version;
}

// The server role's password on PostgreSQL: the file that ArchivoClave names, made with a new
// random password when it does not exist yet (created says so).
QString serverPassword(const PgSettings& pg, bool* created)
{
    *created = false;
    // Without ArchivoClave there is no file to make, and whatever password the settings already
    // carry is returned, possibly an empty one.
    QString file = ServerSettings().ReadString("POSTGRESQL", "ArchivoClave", QString()).trimmed();
    if (file.isEmpty())
        return pg.password;
    if (!QDir::isAbsolutePath(file))
        file = ZentarPath(file);
    // Reads the settings again instead of using pg, which createDatabase may have put together
    // without a password after a first failed reading. If the file exists but is no good, the
    // exception comes out of here.
    if (QFileInfo::exists(file))
        return PgSettings::fromInstallation().password;
    const QString password = PasswordHash::randomPassword(32);
    QDir().mkpath(QFileInfo(file).absolutePath());
    OutputFile out(file);
    // The existence check above and this write are separate steps; a password file that appears
    // between them must not be replaced, since a server may already be using it.
    out.setReplaceExisting(false);
    out.write((password + '\n').toUtf8());
    out.commitOrThrow();
    *created = true;
    std::printf("Contraseña del rol del servidor escrita en %s (solo la lee su dueño).\n",
                qUtf8Printable(file));
    return password;
}

// Creates and never upgrades: a database that already holds the schema is left alone on both
// engines. Each branch ends the same way, opening the new database as the server does, writing the
// log entry and registering the program in a transaction. Failures are thrown, so the value
// returned is kDone.
int createDatabase(const Order& o, const AppServerConfig& config, const AdminActor& actor)
{
    const bool demo = o.options.contains("--demostracion");
    QTemporaryDir scratch;
    DemoOptions d;
    // The demonstration brings companies and their data but no accounts; those are made afterwards
    // with crear-usuario.
    d.makeUsers = false;
    if (!onPg(config)) {
        if (QFileInfo::exists(config.databaseFile))
            throw Exception(
                QStringLiteral("Ya existe la base de datos %1: no se toca. Para llevarla "
                               "a la versión de este programa use zentar-admin "
                               "actualizar-base.")
                    .arg(config.databaseFile));
        // The generator runs first and writes the file itself; the open below then finds it and
        // completes it. Without --demostracion that same open creates the file, which is why
        // creation is allowed there.
        if (demo) {
            d.databaseFile = config.databaseFile;
            GenerateDemoDatabase(d);
        }
        ServerDatabase db(config.databaseFile, ServerDatabase::Creation::Allowed);
        ServerAdmin admin(db, actor);
        admin.logOnly(QStringLiteral("crear-base"),
                      QStringLiteral("SQLite %1, versión %2%3")
                          .arg(config.databaseFile)
                          .arg(db.schemaVersion())
                          .arg(demo ? QStringLiteral(", con la demostración") : QString()));
        db.transaction();
        ServerAdmin::registerProgram(db);
        db.commit();
        std::printf("Base de datos creada: %s (y %s), versión %d del esquema%s.\n",
                    qUtf8Printable(config.databaseFile), qUtf8Printable(db.serverFile()),
                    db.schemaVersion(), demo ? " con las empresas de demostración" : ", sin datos");
        return kDone;
    }
    // The password file may not exist on the first run, and that makes the normal reading fail.
    // The fallback reads the other keys one by one, so that the superuser can connect before the
    // server's password has been made.
    const PgSettings pg = [] {
        try {
            return PgSettings::fromInstallation();
        } catch (const Exception&) {
            // A password file not made yet is made below; a bad one is told there.
            PgSettings s = PgSettings::fromConnectionText(QString());
            const ServerSettings ini;
            s.host = ini.ReadString("POSTGRESQL", "Servidor", QString()).trimmed();
            s.port = ini.ReadInteger("POSTGRESQL", "Puerto", 5432);
            s.database = ini.ReadString("POSTGRESQL", "Base", s.database).trimmed();
            s.user = ini.ReadString("POSTGRESQL", "Usuario", s.user).trimmed();
            return s;
        }
    }();
    QSqlDatabase admin = openAdmin(o, pg);
    // Closes the superuser's connection on each way out, exceptions included. It is declared after
    // admin, so it is destroyed while admin is still alive, and queries made later must not
    // outlive it.
    struct Close
    {
        QSqlDatabase& db;
        ~Close() { closeAdmin(db); }
    } close{admin};
    const int before = PgSchema::version(admin);
    if (before > 0)
        throw Exception(QStringLiteral("La base PostgreSQL %1 ya tiene el esquema del servidor "
                                       "(versión %2): no se toca. Para llevarla a la versión de "
                                       "este programa use zentar-admin actualizar-base.")
                            .arg(pg.describe())
                            .arg(before));
    PgSchema::Roles roles;
    bool madeFile = false;
    roles.serverPassword = serverPassword(pg, &madeFile);
    // A password already set on the role, together with a file made just now, means that another
    // installation uses the role. Installing would replace that password with the new random one
    // and lock the other server out. pg_authid is used because it shows whether a password exists,
    // which takes a superuser to read.
    if (madeFile && adminScalar(admin,
                                QStringLiteral("SELECT 1 FROM pg_authid WHERE rolname = ? AND "
                                               "rolpassword IS NOT NULL"),
                                {roles.server()})
                        .isValid()) {
        const QString file = ServerSettings().ReadString("POSTGRESQL", "ArchivoClave", QString());
        // The new file has to go before the error is thrown. If it stayed, the next run would find
        // it, madeFile would be false, this check would be skipped and the role's password would
        // be changed after all.
        QFile::remove(QDir::isAbsolutePath(file) ? file : ZentarPath(file));
        throw Exception(QStringLiteral("El rol %1 ya existe en este PostgreSQL con su contraseña "
                                       "(lo usa otro servidor de aplicaciones): copie aquí su "
                                       "archivo de la clave (ArchivoClave, %2) y vuelva a "
                                       "intentarlo; cambiarla dejaría fuera al otro servidor.")
                            .arg(roles.server(), file));
    }
    if (demo) {
        // PostgreSQL gets its demonstration by way of a SQLite file that is generated in the
        // temporary folder and copied across. The folder and the file disappear when the function
        // returns.
        d.databaseFile = scratch.filePath(QStringLiteral("demo.db"));
        GenerateDemoDatabase(d);
        PgDemoCopy::copy(d.databaseFile, admin, roles);
    } else {
        PgSchema::install(admin, roles);
    }
    // The server's own login, as the server makes it: the settings are proved here.
    std::unique_ptr<ServerDatabase> db = PgServerSession::openDatabase(
        QStringLiteral("zentar-admin"), PgSettings::fromInstallation(), roles);
    ServerAdmin a(*db, actor);
    a.logOnly(QStringLiteral("crear-base"),
              QStringLiteral("PostgreSQL %1, versión %2%3")
                  .arg(pg.describe())
                  .arg(db->schemaVersion())
                  .arg(demo ? QStringLiteral(", con la demostración") : QString()));
    db->transaction();
    ServerAdmin::registerProgram(*db);
    db->commit();
    std::printf("Base de datos creada en PostgreSQL %s, versión %d del esquema%s; el servidor "
                "entra como %s.\n",
                qUtf8Printable(pg.describe()), db->schemaVersion(),
                demo ? " con las empresas de demostración" : ", sin datos",
                qUtf8Printable(roles.server()));
    return kDone;
}

int upgradeDatabase(const Order& o, const AppServerConfig& config, const AdminActor& actor)
{
    // Comes first, before the database is looked at, and applies to both engines.
    refuseUnderServer();
    if (!onPg(config)) {
        if (!QFileInfo::exists(config.databaseFile))
            throw Exception(QStringLiteral("No existe la base de datos %1: créela con zentar-admin "
                                           "crear-base.")
                                .arg(config.databaseFile));
        // The old version has to be read before ServerDatabase opens the file: there is no
        // separate upgrade call in this branch, so the open is the step that brings the schema up
        // to date. Read afterwards, both numbers would be the same.
        const int before = sqliteVersion(config.databaseFile);
        ServerDatabase db(config.databaseFile, ServerDatabase::Creation::Refuse);
        const int after = db.schemaVersion();
        ServerAdmin(db, actor).logOnly(QStringLiteral("actualizar-base"),
                                       QStringLiteral("SQLite %1, versión %2 a %3")
                                           .arg(config.databaseFile)
                                           .arg(before)
                                           .arg(after));
        db.transaction();
        ServerAdmin::registerProgram(db);
        db.commit();
        // Both formats take the file and then the version, in that order, because they share one
        // list of arguments; a change to one has to respect this. From 3 to 5 prints "actualizada
        // a la versión 5", from 5 to 5 "ya estaba en la versión 5".
        std::printf(before == after ? "La base de datos %s ya estaba en la versión %d.\n"
                                    : "Base de datos %s actualizada a la versión %d.\n",
                    qUtf8Printable(config.databaseFile), after);
        return kDone;
    }
    const PgSettings pg = PgSettings::fromInstallation();
    QSqlDatabase admin = openAdmin(o, pg);
    struct Close
    {
        QSqlDatabase& db;
        ~Close() { closeAdmin(db); }
    } close{admin};
    PgSchema::Roles roles;
    // The lock checked at the start covers this installation alone, while a PostgreSQL database
    // may be shared. The count has to be taken before openDatabase below, because that login uses
    // the server's role and would be counted too.
    const int open = adminScalar(admin,
                                 QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity WHERE "
                                                "datname = current_database() AND usename = ?"),
                                 {roles.server()})
                         .toInt();
    if (open > 0)
        throw Refusal{QStringLiteral("Hay %1 conexión(es) del servidor de aplicaciones (rol %2) "
                                     "abiertas en la base %3: detenga los servidores que la "
                                     "usan y vuelva a intentarlo.")
                          .arg(open)
                          .arg(roles.server(), pg.describe())};
    // Version 0 means no schema. It is refused here because install, which createDatabase also
    // calls for a new database, would otherwise create one under the name of an upgrade.
    const int before = PgSchema::version(admin);
    if (before == 0)
        throw Exception(QStringLiteral("La base PostgreSQL %1 no tiene el esquema del servidor: "
                                       "créela con zentar-admin crear-base.")
                            .arg(pg.describe()));
    // install receives the password that the settings already hold, so the role keeps the one the
    // server logs in with. Here it is never generated, unlike in createDatabase.
    roles.serverPassword = pg.password;
    PgSchema::install(admin, roles);
    std::unique_ptr<ServerDatabase> db =
        PgServerSession::openDatabase(QStringLiteral("zentar-admin"), pg, roles);
    const int after = db->schemaVersion();
    ServerAdmin(*db, actor)
        .logOnly(QStringLiteral("actualizar-base"), QStringLiteral("PostgreSQL %1, versión %2 a %3")
                                                        .arg(pg.describe())
                                                        .arg(before)
                                                        .arg(after));
    db->transaction();
    ServerAdmin::registerProgram(*db);
    db->commit();
    std::printf(before == after ? "La base PostgreSQL %s ya estaba en la versión %d.\n"
                                : "Base PostgreSQL %s actualizada a la versión %d.\n",
                qUtf8Printable(pg.describe()), after);
    return kDone;
}

// Looks without changing anything; every finding on its own line.
int checkDatabase(const AppServerConfig& config)
{
    // Findings are counted as they are printed, so that one run shows as many problems as it can.
    // The early returns are for the cases where the later checks could not run: no file, another
    // schema version, or a failed connection.
    int faults = 0;
    auto say = [&](bool ok, const QString& s) {
        std::printf("%s: %s\n", ok ? "bien" : "FALLA", qUtf8Printable(s));
        faults += ok ? 0 : 1;
    };
    auto good = [&](const QString& s) { say(true, s); };
    auto bad = [&](const QString& s) { say(false, s); };
    std::unique_ptr<ServerDatabase> db;
    if (!onPg(config)) {
        const QFileInfo data(config.databaseFile);
        if (!data.exists()) {
            bad(QStringLiteral("no existe la base de datos %1 (zentar-admin crear-base)")
                    .arg(config.databaseFile));
            return kFailed;
        }
        // The version is compared before the database is opened for the checks, because opening
        // through ServerDatabase can upgrade it and this order promises to change nothing. A
        // different version in either direction ends the check, and so does an unreadable file,
        // which counts as 0.
        const int version = sqliteVersion(config.databaseFile);
        if (version != ServerDatabase::latestSchemaVersion()) {
            bad(QStringLiteral("la base %1 está en la versión %2 del esquema y este programa usa "
                               "la %3 (zentar-admin actualizar-base)")
                    .arg(config.databaseFile)
                    .arg(version)
                    .arg(ServerDatabase::latestSchemaVersion()));
            return kFailed;
        }
        db = openServerDatabase(config);
        good(QStringLiteral("SQLite %1, versión %2 del esquema")
                 .arg(config.databaseFile)
                 .arg(version));
        for (const QString& schema : {QStringLiteral("main"), QStringLiteral("sv")}) {
            const QString r =
                db->scalar(QStringLiteral("PRAGMA %1.quick_check").arg(schema)).toString();
            if (r == QLatin1String("ok"))
                good(QStringLiteral("integridad del archivo %1")
                         .arg(schema == QLatin1String("sv") ? db->serverFile() : db->file()));
            else
                bad(QStringLiteral("el archivo %1 está dañado: %2")
                        .arg(schema == QLatin1String("sv") ? db->serverFile() : db->file(), r));
        }
        const QFileInfo server(db->serverFile());
        // Looks at the accounts file only. Mode 640 has ReadGroup set and is reported, mode 600
        // has neither bit and says nothing.
        if (server.permissions() & (QFile::ReadGroup | QFile::ReadOther))
            bad(QStringLiteral("el archivo de usuarios %1 lo pueden leer otros (chmod 600)")
                    .arg(db->serverFile()));
        // Compares with the effective user, which checkUser has already matched to the owner of
        // the root, so a file of another owner was left by someone else, root for instance.
        for (const QFileInfo& f : {data, server})
            if (f.ownerId() != ::geteuid())
                bad(QStringLiteral("%1 es de %2, no del dueño de la instalación")
                        .arg(f.filePath(), ownerName(f.ownerId())));
    } else {
        const PgSettings pg = PgSettings::fromInstallation();
        // A failed login is a finding of this order, so it is printed with the others on standard
        // output instead of going up to main. The exit code is the same either way.
        try {
            db = openServerDatabase(config);
        } catch (const Exception& e) {
            bad(e.Message());
            return kFailed;
        }
        good(QStringLiteral("PostgreSQL %1 como %2, versión %3 del esquema")
                 .arg(pg.describe(), pg.user)
                 .arg(db->schemaVersion()));
    }
    // Codes are compared trimmed and in capitals, so "ZNmRiret" stored with trailing spaces still
    // matches the capitals bound here.
    if (db->scalar("SELECT COD_PROG FROM GN_PROGR WHERE UPPER(TRIM(COD_PROG)) = ?",
                   {QStringLiteral("ZNMRIRET")})
            .isValid())
        good(QStringLiteral("el programa ZNmRiret está en el maestro de programas"));
    else
        bad(QStringLiteral("el programa ZNmRiret no está en el maestro de programas "
                           "(zentar-admin actualizar-base lo registra)"));
    const int companies = db->scalar("SELECT COUNT(*) FROM GN_EMPRE").toInt();
    say(companies > 0, QStringLiteral("%1 empresa(s) en GN_EMPRE").arg(companies));
    const int accounts = db->scalar("SELECT COUNT(*) FROM SV_USUAR").toInt();
    // Counts the active, unlocked accounts that can use the program in at least one company. The
    // joins give a row for each company, so DISTINCT keeps a user with three companies from
    // counting as three. The LEFT JOIN keeps the users of type A, who need no row in SV_USPRO; the
    // others need one with IND_PERM 'S' for the same company.
    const int working =
        db->scalar("SELECT COUNT(DISTINCT U.COD_USUA) FROM SV_USUAR U JOIN SV_USEMP G ON "
                   "G.COD_USUA = U.COD_USUA LEFT JOIN SV_USPRO P ON P.COD_USUA = G.COD_USUA AND "
                   "P.COD_EMPR = G.COD_EMPR AND UPPER(TRIM(P.COD_PROG)) = 'ZNMRIRET' WHERE "
                   "U.IND_ACTI = 'S' AND U.IND_BLOQ <> 'S' AND (G.TIP_USUA = 'A' OR P.IND_PERM "
                   "= 'S')")
            .toInt();
    // Accounts that exist but cannot work are a fault too: 4 accounts with 0 able to use the
    // program print FALLA, while 4 with 1 print bien.
    say(working > 0, QStringLiteral("%1 cuenta(s), %2 con el programa en alguna empresa")
                         .arg(accounts)
                         .arg(working));
    std::printf(faults == 0 ? "La base de datos está lista.\n" : "%d falla(s) encontrada(s).\n",
                faults);
    return faults == 0 ? kDone : kFailed;
}

// Turns an argument into a company code, and is called before the change is made, so that a bad
// code leaves the database untouched. "12" gives 12; an empty text, "12a", "-1" and "40000" are
// usage errors.
int company(const QString& text)
{
    bool ok = false;
    const int c = text.toInt(&ok);
    if (!ok || c < 0 || c > 32767)
        throw UsageError{
            QStringLiteral("el código de empresa «%1» no es un número de 0 a 32767").arg(text)};
    return c;
}

// Runs the orders on accounts over a single connection. The three listings come first and return
// at once, so they need no user and leave no line in the system log; the orders after them change
// something and share the ending at the bottom.
int accounts(const Order& o, const AppServerConfig& config, const AdminActor& actor)
{
    std::unique_ptr<ServerDatabase> db = openServerDatabase(config);
    ServerAdmin admin(*db, actor);
    auto print = [](const QStringList& lines) {
        for (const QString& l : lines)
            std::printf("%s\n", qUtf8Printable(l));
    };
    if (o.name == QLatin1String("usuarios")) {
        print(admin.users());
        return kDone;
    }
    if (o.name == QLatin1String("sesiones")) {
        print(admin.sessions());
        return kDone;
    }
    if (o.name == QLatin1String("bitacora")) {
        // ok starts as true because toInt() sets it only when the option is given; the default of
        // 20 must not look like a failed conversion.
        bool ok = true;
        const int last =
            o.options.contains("--ultimas") ? o.options.value("--ultimas").toInt(&ok) : 20;
        if (!ok || last < 1)
            throw UsageError{QStringLiteral("--ultimas pide un número mayor que 0")};
        print(admin.log(last));
        return kDone;
    }
    // The code is put in its standard form once, here, so that the prompts, the calls and the
    // messages below name the same account.
    const QString user = ServerAdmin::userCode(o.args.value(0));
    // Without --archivo-clave the name is empty, and ReadPassword then chooses between the
    // terminal and the standard input.
    const PasswordSource source{o.options.value("--archivo-clave")};
    if (o.name == QLatin1String("crear-usuario")) {
        const QString password =
            ReadPassword(source, QStringLiteral("Contraseña de %1: ").arg(user), true);
        admin.createUser(user, o.options.value("--nombre").trimmed(), password);
        std::printf("Cuenta %s creada; dele sus empresas (dar-empresa) y el permiso del programa "
                    "(dar-permiso).\n",
                    qUtf8Printable(user));
    } else if (o.name == QLatin1String("borrar-usuario")) {
        const QString removed = admin.removeUser(user);
        std::printf("Cuenta %s borrada, con %s.\n", qUtf8Printable(user), qUtf8Printable(removed));
    } else if (o.name == QLatin1String("clave")) {
        // Checked before a password is read or generated, so a contradictory order changes
        // nothing.
        if (o.options.contains("--generar") && o.options.contains("--archivo-clave"))
            throw UsageError{QStringLiteral("--generar y --archivo-clave no van juntas")};
        const bool generate = o.options.contains("--generar");
        const QString password =
            generate
                ? PasswordHash::randomPassword(12)
                : ReadPassword(source, QStringLiteral("Contraseña nueva de %1: ").arg(user), true);
        admin.setPassword(user, password);
        // A generated password is printed because this is the one moment at which it can be
        // learnt; one that the caller supplied is never shown.
        if (generate)
            std::printf("Contraseña nueva de %s: %s\n", qUtf8Printable(user),
                        qUtf8Printable(password));
        else
            std::printf("Contraseña de %s cambiada.\n", qUtf8Printable(user));
    } else if (o.name == QLatin1String("bloquear")) {
        admin.lock(user, o.options.value("--motivo").trimmed());
        std::printf("Cuenta %s bloqueada; sus sesiones abiertas terminan en su siguiente acción.\n",
                    qUtf8Printable(user));
    } else if (o.name == QLatin1String("desbloquear")) {
        admin.unlock(user);
        std::printf("Cuenta %s desbloqueada.\n", qUtf8Printable(user));
    } else if (o.name == QLatin1String("dar-empresa")) {
        const int c = company(o.args[1]);
        admin.grantCompany(user, c, o.options.value("--tipo", QStringLiteral("C")));
        std::printf("Empresa %d dada a %s.\n", c, qUtf8Printable(user));
    } else if (o.name == QLatin1String("quitar-empresa")) {
        const int c = company(o.args[1]);
        admin.revokeCompany(user, c);
        std::printf("Empresa %d quitada a %s (con sus permisos).\n", c, qUtf8Printable(user));
    } else if (o.name == QLatin1String("dar-permiso")) {
        const int c = company(o.args[1]);
        const QString program =
            o.options.value("--programa", QString::fromLatin1(ServerAdmin::kProgram));
        // Empty pieces are dropped, so "consultar,,borrar" gives two operations. The list replaces
        // the default and does not add to it: "--operaciones insertar" grants no consultar unless
        // it is named as well.
        const QStringList ops =
            o.options.value("--operaciones", QStringLiteral("consultar,imprimir,exportar"))
                .split(',', Qt::SkipEmptyParts);
        admin.grantProgram(user, c, program, ops);
        std::printf("%s puede usar %s en la empresa %d (%s).\n", qUtf8Printable(user),
                    qUtf8Printable(program), c, qUtf8Printable(ops.join(", ")));
    } else if (o.name == QLatin1String("quitar-permiso")) {
        const int c = company(o.args[1]);
        const QString program =
            o.options.value("--programa", QString::fromLatin1(ServerAdmin::kProgram));
        admin.revokeProgram(user, c, program);
        std::printf("%s ya no puede usar %s en la empresa %d.\n", qUtf8Printable(user),
                    qUtf8Printable(program), c);
    }
    // Reached when the order has done its work: errors leave by exception and skip it.
    logToSystem(actor, o);
    return kDone;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    // Help and version are answered before anything is parsed or opened, so they work without an
    // order, without an installation and for a user whom checkUser would refuse.
    for (int i = 1; i < a.size(); ++i) {
        if (a[i] == QLatin1String("--"))
            break;
        if (a[i] == QLatin1String("-h") || a[i] == QLatin1String("--help") ||
            a[i] == QLatin1String("--ayuda")) {
            std::fputs(kUsageText, stdout);
            return kDone;
        }
        if (a[i] == QLatin1String("--version")) {
            std::printf("zentar-admin 1.0.0\nEsquema de la base de datos: versión %d\n",
                        ServerDatabase::latestSchemaVersion());
            return kDone;
        }
    }
    try {
        QString root;
        // The whole command line is checked before the environment, the settings or the database
        // are touched.
        const Order o = parse(a, &root);
        if (!root.isEmpty()) {
            // Made absolute against the current folder, so the root no longer depends on where the
            // program runs: "--raiz datos" from /srv becomes /srv/datos. An empty --raiz counts as
            // not given.
            qputenv("ZENTAR_HOME", QFile::encodeName(QFileInfo(root).absoluteFilePath()));
        } else if (!qEnvironmentVariableIsSet("ZENTAR_HOME")) {
            // The system installation, when it is the running user's.
            const QFileInfo system(QStringLiteral("/var/lib/zentar"));
            if (system.isDir() && system.ownerId() == ::geteuid())
                qputenv("ZENTAR_HOME", "/var/lib/zentar");
        }
        // From here on the root is settled. The check of the owner comes before the settings are
        // read and before a database can be created, so a refused user leaves no files behind.
        checkUser();
        ::openlog("zentar-admin", LOG_PID, LOG_AUTHPRIV);
        const AppServerConfig config = AppServerConfig::fromInstallation();
        const AdminActor actor = AdminActor::current();
        // The two orders that make or upgrade the schema open the database in their own way, so
        // they are kept out of accounts(), which needs one that is ready. The system log gets its
        // line only if they return.
        if (o.name == QLatin1String("crear-base")) {
            const int rc = createDatabase(o, config, actor);
            logToSystem(actor, o);
            return rc;
        }
        if (o.name == QLatin1String("actualizar-base")) {
            const int rc = upgradeDatabase(o, config, actor);
            logToSystem(actor, o);
            return rc;
        }
        // Changes nothing, so it is not written to the system log; its exit code tells whether
        // faults were found.
        if (o.name == QLatin1String("comprobar-base"))
            return checkDatabase(config);
        // Whatever is left is an order on accounts, since parse lets no unknown name through.
        return accounts(o, config, actor);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "zentar-admin: %s; vea zentar-admin --help\n",
                     qUtf8Printable(e.message));
        return kUsage;
    } catch (const Refusal& e) {
        std::fprintf(stderr, "zentar-admin: %s\n", qUtf8Printable(e.message));
        return kRefused;
    } catch (const Exception& e) {
        std::fprintf(stderr, "zentar-admin: %s\n", qUtf8Printable(e.Message()));
        return kFailed;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zentar-admin: error interno: %s\n", e.what());
        return kFailed;
    }
}
