// Opening the server's SQLite database through Qt SQL and keeping its schema current.
#include "appserver/serverdatabase.h"

#include "appserver/appserverconfig.h"
#include "appserver/sqlvalues.h"
#include "platform/core/exceptions.h"
#include "platform/db/sqliteerror.h"
#include "platform/db/sqlitefunctions.h"

#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QStringList>
#include <QThread>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <map>

// Opens the server's database, either as a SQLite data file with a second file attached as sv or
// over a PostgreSQL connection registered beforehand, and offers statements, transactions and
// settings on it. The SQLite constructor checks the file, opens it through Qt, takes the native
// handle from the driver, attaches the server file and then applies the missing schema steps. Qt
// queries and the native handle work on the same connection, so a transaction begun through one
// covers the other. On PostgreSQL the schema is only checked, not changed.
static void initResources()
{
    // Q_INIT_RESOURCE must not be used inside a namespace, which is why this function stands
    // outside the one below. The static makes the registration run once, however often the
    // function is called.
    static bool done = [] {
        Q_INIT_RESOURCE(appserver);
        return true;
    }();
    (void)done;
}

namespace {
struct SchemaStep
{
    // Versions must rise from one entry to the next: the steps are applied in this order and the
    // last entry is taken as the latest version. A change of schema is a new entry at the end,
    // since a database that already has a version does not run that step again.
    int version;
    const char* resource;
    const char* description;
};
const SchemaStep kSteps[] = {
    {1, ":/appserver/schema/001_inicial.sql", "Esquema inicial"},
    {2, ":/appserver/schema/002_indices_contratos.sql", "Índices de los contratos por periodo"},
    {3, ":/appserver/schema/003_archivo_servidor.sql",
     "Tablas del servidor en su propio archivo; intentos fallidos por usuario y dirección"},
    {4, ":/appserver/schema/004_indices_empleados.sql",
     "Índices de los contratos por periodo con el empleado"},
    {5, ":/appserver/schema/005_generacion_permisos.sql",
     "Generación de los permisos, que las sesiones abiertas comparan; notas por usuario"},
    {6, ":/appserver/schema/006_bitacora.sql", "Bitácora de la administración del servidor"},
    {7, ":/appserver/schema/007_indices_movimiento.sql",
     "Índices del movimiento de personal por centro de costo y residencia"},
};

// Gives each connection of the process its own name, as Qt replaces a connection when another is
// added under the same name. Relaxed order is enough because only the uniqueness of the number
// matters.
QAtomicInt connectionCounter;

// The gate of the writers of one data file in this process, by its absolute path.
std::shared_ptr<std::timed_mutex> gateOf(const QString& file)
{
    static std::mutex lock;
    static std::map<QString, std::weak_ptr<std::timed_mutex>> gates;
    const QString key = QFileInfo(file).absoluteFilePath();
    std::lock_guard<std::mutex> l(lock);
    std::shared_ptr<std::timed_mutex> gate = gates[key].lock();
    if (!gate) {
        gate = std::make_shared<std::timed_mutex>();
        gates[key] = gate;
    }
    return gate;
}

QString heldTooLong(int writeWaitMs)
{
    return QString("Otra sesión del servidor de aplicaciones lleva más de %1 segundos "
                   "escribiendo en la base de datos; intente de nuevo en unos momentos.")
        .arg(writeWaitMs / 1000.0);
}

} // namespace

QString ServerDatabase::dbError(const QString& what, const QSqlError& e) const
{
    // PostgreSQL ending the connection (a restart, an administrator: SQLSTATE class 57P) or the
    // connection failing (class 08) is said as the providers say it, naming PostgreSQL.
    const QString state = e.nativeErrorCode();
    if (onPg() && (state.startsWith(QLatin1String("57P")) ||
                   state.startsWith(QLatin1String("08")) || e.type() == QSqlError::ConnectionError))
        return QString("Se perdió la conexión del servidor de aplicaciones con PostgreSQL (%1/%2). "
                       "La próxima acción se conectará de nuevo.")
            .arg(pgServer_, pgDatabase_);
    // A damaged SQLite file is told as such, whichever statement met it.
    return SqliteFailureMessage(e, what, onPg() ? QStringList() : QStringList{file_, serverFile_});
}

QString ServerDatabase::ServerFileFor(const QString& dataFile)
{
    const QFileInfo fi(dataFile);
    // Only the last suffix is dropped: "/datos/demo.db" gives "/datos/demo-servidor.db" and
    // "/datos/demo.v2.db" gives "/datos/demo.v2-servidor.db".
    return QDir::cleanPath(fi.absolutePath() + "/" + fi.completeBaseName() + "-servidor.db");
}

void ServerDatabase::refuseUnusable(Creation creation) const
{
    const QFileInfo fi(file_);
    const QString how =
        QString("Créela con zentar-admin crear-base (o la de demostración con zentar-demo-db) "
                "o indique su archivo en %1, sección [BASEDATOS], clave Archivo.")
            .arg(AppServerConfig::settingsFiles());
    if (!fi.exists()) {
        if (creation == Creation::Allowed)
            return;
        throw EDatabaseError(
            QString("No existe la base de datos del servidor de aplicaciones %1. %2")
                .arg(file_, how));
    }
    QFile f(file_);
    if (!fi.isFile() || !f.open(QIODevice::ReadOnly))
        throw EDatabaseError(
            QString("No es posible leer la base de datos del servidor de aplicaciones %1: %2. %3")
                .arg(file_, fi.isFile() ? f.errorString() : QString("no es un archivo"), how));
    const QByteArray head = f.read(16);
    if (head.isEmpty() && creation == Creation::Allowed)
        return;
    if (head != QByteArray("SQLite format 3\0", 16))
        throw EDatabaseError(QString("El archivo %1 no es una base de datos del servidor de "
                                     "aplicaciones. %2")
                                 .arg(file_, how));
}

ServerDatabase::ServerDatabase(const QString& file, Creation creation, const QString& serverFile)
    : file_(QDir::cleanPath(file)),
      serverFile_(serverFile.isEmpty() ? ServerFileFor(file_) : QDir::cleanPath(serverFile))
{
    initResources();
    refuseUnusable(creation);
    connectionName_ = QString("zentar-appserver-%1").arg(connectionCounter.fetchAndAddRelaxed(1));
    QFileInfo fi(file_);
    const bool created = !fi.exists();
    if (!QDir().mkpath(fi.absolutePath()))
        throw EDatabaseError(QString("No fue posible crear la carpeta de la base de datos %1")
                                 .arg(fi.absolutePath()));
    {
        QSqlDatabase d = QSqlDatabase::addDatabase("QSQLITE", connectionName_);
        d.setDatabaseName(file_);
        d.setConnectOptions("QSQLITE_BUSY_TIMEOUT=10000");
        if (!d.open()) {
            QString msg = dbError(QString("No fue posible abrir la base de datos %1").arg(file_),
                                  d.lastError());
            d = QSqlDatabase();
            QSqlDatabase::removeDatabase(connectionName_);
            throw EDatabaseError(msg);
        }
        QVariant h = d.driver()->handle();
        if (h.isValid() && qstrcmp(h.typeName(), "sqlite3*") == 0)
            handle_ = *static_cast<sqlite3* const*>(h.constData());
    }
    if (!handle_) {
        QSqlDatabase::removeDatabase(connectionName_);
        throw EDatabaseError("El controlador de SQLite no entrega su conexión nativa.");
    }
    // The library's statements a session runs for its client (librarystatements.h) use CHR and
    // compare codes with accents as the direct connection does.
    if (const char* failed = nullptr; !InstallSqliteFunctions(handle_, &failed)) {
        closeConnection();
        throw EDatabaseError(QString("No fue posible instalar la función %1 en la base de datos "
                                     "del servidor de aplicaciones.")
                                 .arg(QString::fromLatin1(failed)));
    }
    if (created)
        QFile::setPermissions(file_, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    gate_ = gateOf(file_);
    // A file that cannot be used (damaged, of another schema) leaves no connection open behind
    // the error: a server that goes on would hold it for good.
    try {
        prepareFiles();
    } catch (...) {
        closeConnection();
        throw;
    }
}

void ServerDatabase::prepareFiles()
{
    exec("PRAGMA journal_mode=WAL");
    // The server file exists once version 3 is in place; before that, the step creates it.
    const int version = schemaVersion();
    const bool serverCreated = !QFileInfo::exists(serverFile_);
    if (serverCreated && version >= 3)
        throw EDatabaseError(QString("No existe el archivo de usuarios y permisos del servidor de "
                                     "aplicaciones %1 que acompaña a la base de datos %2. "
                                     "Recupérelo de una copia, o cree la base de datos de nuevo "
                                     "con zentar-admin crear-base.")
                                 .arg(serverFile_, file_));
    exec("ATTACH DATABASE ? AS sv", {serverFile_});
    // The users' password hashes live here: a new file is for its owner only (SQLite gives its
    // journal files the same mode).
    if (serverCreated)
        QFile::setPermissions(serverFile_, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // A new server file turns to WAL; another session creating it at the same moment may hold
    // it for a while, and the change of journal waits for no busy handler.
    for (int attempt = 0;; ++attempt) {
        QSqlQuery q(db());
        if (q.exec("PRAGMA sv.journal_mode=WAL"))
            break;
        // A damaged file does not mend by waiting.
        if (attempt == 100 || IsSqliteDamage(q.lastError().nativeErrorCode().toInt()))
            throw EDatabaseError(dbError(
                QString("No fue posible preparar el archivo del servidor %1").arg(serverFile_),
                q.lastError()));
        QThread::msleep(50);
    }
    // The server file's commits (each login's attempt, lock counters and session row) wait for
    // no disk flush: in WAL mode the file stays whole whatever happens, a process that dies
    // loses nothing, and only a machine that loses power may lose its last commits. The data
    // file keeps a flush at every commit.
    exec("PRAGMA sv.synchronous=NORMAL");
    exec("PRAGMA secure_delete=ON");
    upgradeSchema();
}

std::unique_ptr<ServerDatabase> ServerDatabase::overPostgreSql(const QString& connectionName,
                                                               const QString& databaseName,
                                                               const QString& serverName)
{
    initResources();
    // The connection must already be registered and open under this name. From here on the object
    // owns it: the destructor closes and removes it, also when upgradeSchema raises on an
    // unsuitable schema version.
    std::unique_ptr<ServerDatabase> d(new ServerDatabase());
    d->engine_ = QStringLiteral("PG");
    d->connectionName_ = connectionName;
    d->pgDatabase_ = databaseName;
    d->pgServer_ = serverName;
    d->file_ = databaseName;
    d->upgradeSchema();
    return d;
}

QString ServerDatabase::databaseName() const
{
    return onPg() ? pgDatabase_ : QFileInfo(file_).completeBaseName();
}

QString ServerDatabase::serverName() const
{
    return onPg() ? pgServer_ : QString();
}

ServerDatabase::~ServerDatabase()
{
    closeConnection();
}

void ServerDatabase::closeConnection()
{
    leaveGate();
    generation_.reset();
    {
        QSqlDatabase d = QSqlDatabase::database(connectionName_, false);
        if (d.isOpen())
            d.close();
    }
    QSqlDatabase::removeDatabase(connectionName_);
    handle_ = nullptr;
}

QSqlDatabase ServerDatabase::db() const
{
    // Looked up by name at each call instead of being kept in a member, so no copy is left to hold
    // the connection when it is removed.
    return QSqlDatabase::database(connectionName_, false);
}

QSqlQuery ServerDatabase::exec(const QString& sql, const QVariantList& values)
{
    QSqlQuery q(db());
    // Has to be set before the statement runs. Callers can then only advance through the rows with
    // next(), and Qt need not keep the rows already read.
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw EDatabaseError(dbError("Error en la sentencia", q.lastError()));
    for (const QVariant& v : values)
        q.addBindValue(v);
    if (!q.exec())
        throw EDatabaseError(dbError("Error al ejecutar la sentencia", q.lastError()));
    return q;
}

QVariant ServerDatabase::scalar(const QString& sql, const QVariantList& values)
{
    QSqlQuery q = exec(sql, values);
    // No row gives an invalid QVariant, which callers such as divisionNames use to tell that
    // nothing was found.
    if (q.next())
        return q.value(0);
    return QVariant();
}

int ServerDatabase::nextNumber(const char* table, const char* column)
{
    // An empty table gives 0 + 1 = 1, and a highest number of 41 gives 42. The result is reserved
    // for the caller only inside transaction(). The names go into the text because identifiers
    // cannot be bound, so they must be constants of the code and not input.
    return scalar(QString("SELECT COALESCE(MAX(%1), 0) + 1 FROM %2")
                      .arg(QLatin1String(column), QLatin1String(table)))
        .toInt();
}

void ServerDatabase::enterGate()
{
    if (!gate_ || gateHeld_)
        return;
    // As long as SQLite's busy timeout would wait for a writer of another process.
    if (!gate_->try_lock_for(std::chrono::milliseconds(writeWaitMs_)))
        throw EDatabaseError(heldTooLong(writeWaitMs_));
    gateHeld_ = true;
}

void ServerDatabase::leaveGate()
{
    if (gateHeld_) {
        gateHeld_ = false;
        gate_->unlock();
    }
}

void ServerDatabase::transaction()
{
    transaction(QStringList());
    // The same on PostgreSQL: one lock every server write transaction takes first, held to its
    // end (the key is this server's own: "ZNTR"), waited for as long as on SQLite.
    if (onPg()) {
        QSqlQuery q(db());
        if (!q.exec("SELECT pg_advisory_xact_lock(1515081298)")) {
            const QSqlError e = q.lastError();
            const QString msg = e.nativeErrorCode() == QLatin1String("55P03")
                                    ? heldTooLong(writeWaitMs_)
                                    : dbError("No fue posible iniciar la transacción", e);
            rollback();
            throw EDatabaseError(msg);
        }
    }
}

void ServerDatabase::transaction(const QStringList& keys)
{
    // Immediate: the write lock is taken (waiting up to the busy timeout) before anything is
    // read, so that a number read inside cannot be taken by a parallel session meanwhile.
    enterGate();
    QSqlQuery q(db());
    if (!q.exec(onPg() ? "BEGIN" : "BEGIN IMMEDIATE")) {
        const QString msg = dbError("No fue posible iniciar la transacción", q.lastError());
        leaveGate();
        throw EDatabaseError(msg);
    }
    if (onPg() && !q.exec(QString("SET LOCAL lock_timeout = %1").arg(writeWaitMs_))) {
        const QString msg = dbError("No fue posible iniciar la transacción", q.lastError());
        rollback();
        throw EDatabaseError(msg);
    }
    for (const QString& key : keys)
        lockAlso(key);
}

void ServerDatabase::lockAlso(const QString& key)
{
    if (!onPg())
        return;
    QSqlQuery q(db());
    q.prepare("SELECT pg_advisory_xact_lock(?)");
    q.addBindValue(lockKey(key));
    if (!q.exec()) {
        const QSqlError e = q.lastError();
        const QString msg = e.nativeErrorCode() == QLatin1String("55P03")
                                ? heldTooLong(writeWaitMs_)
                                : dbError("No fue posible iniciar la transacción", e);
        rollback();
        throw EDatabaseError(msg);
    }
}

qint64 ServerDatabase::lockKey(const QString& key)
{
    // FNV-1a of the server's prefix and the key's UTF-8 bytes: the same in every process (Qt's
    // hashes are seeded per process).
    std::uint64_t h = 14695981039346656037ull;
    for (const char c : QByteArray("ZNTR:") + key.toUtf8()) {
        h ^= std::uint8_t(c);
        h *= 1099511628211ull;
    }
    return qint64(h);
}

QSqlQuery ServerDatabase::write(const QString& sql, const QVariantList& values)
{
    if (gateHeld_ || !gate_)
        return exec(sql, values);
    enterGate();
    try {
        QSqlQuery q = exec(sql, values);
        leaveGate();
        return q;
    } catch (...) {
        leaveGate();
        throw;
    }
}

int ServerDatabase::execForLibrary(const QString& sql, const QVariantList& values,
                                   const QList<int>& companies)
{
    if (!onPg() || libraryRole_.isEmpty())
        return write(sql, values).numRowsAffected();
    QStringList codes;
    for (int c : companies)
        codes << QString::number(c);
    QSqlQuery q(db());
    if (!q.exec("BEGIN"))
        throw EDatabaseError(dbError("No fue posible iniciar la transacción", q.lastError()));
    try {
        QString role = libraryRole_;
        role.replace('"', QLatin1String("\"\""));
        if (!q.exec(QString("SET LOCAL ROLE \"%1\"").arg(role))) {
            // A database installed before the server could take the library's role.
            if (q.lastError().nativeErrorCode() == QLatin1String("42501"))
                throw EDatabaseError(
                    "La base de datos PostgreSQL no tiene los permisos que usa esta versión del "
                    "servidor de aplicaciones; instale de nuevo su esquema (zentar-demo-db "
                    "--postgresql o el instalador del esquema).");
            throw EDatabaseError(
                dbError("No fue posible tomar el rol de la biblioteca", q.lastError()));
        }
        exec("SELECT set_config('zentar.empresas', ?, true)", {codes.join(',')});
        const int affected = exec(sql, values).numRowsAffected();
        commit();
        return affected;
    } catch (...) {
        rollback();
        throw;
    }
}

void ServerDatabase::setWriteWait(int milliseconds)
{
    writeWaitMs_ = std::max(1, milliseconds);
    if (handle_)
        sqlite3_busy_timeout(handle_, writeWaitMs_);
}

void ServerDatabase::commit()
{
    QSqlQuery q(db());
    if (!q.exec("COMMIT"))
        throw EDatabaseError(dbError("No fue posible confirmar la transacción", q.lastError()));
    leaveGate();
}

void ServerDatabase::rollback()
{
    QSqlQuery q(db());
    q.exec("ROLLBACK");
    leaveGate();
}

qint64 ServerDatabase::grantsGeneration()
{
    // A connection opened again (PostgreSQL restarted) has lost the prepared statement: it is
    // prepared anew once.
    for (int attempt = 0;; ++attempt) {
        if (!generation_) {
            generation_ = std::make_unique<QSqlQuery>(db());
            generation_->setForwardOnly(true);
            if (!generation_->prepare(
                    "SELECT NUM_GENE FROM SV_GENER WHERE COD_GENE = 'PERMISOS'")) {
                const QString why = dbError("Error al leer la generación de los permisos",
                                            generation_->lastError());
                generation_.reset();
                throw EDatabaseError(why);
            }
        }
        if (generation_->exec()) {
            const qint64 value = generation_->next() ? generation_->value(0).toLongLong() : 0;
            generation_->finish();
            return value;
        }
        const QString why =
            dbError("Error al leer la generación de los permisos", generation_->lastError());
        generation_.reset();
        if (attempt > 0)
            throw EDatabaseError(why);
    }
}

QString ServerDatabase::setting(const QString& name, const QString& def) const
{
    QSqlQuery q(db());
    q.prepare("SELECT VAL_PARA FROM SV_PARAM WHERE NOM_PARA = ?");
    q.addBindValue(name);
    // Never raises for a query that fails: that case, a name without a row and a NULL value all
    // give the default. An empty text that is stored is returned as it is.
    if (q.exec() && q.next() && !q.value(0).isNull())
        return q.value(0).toString();
    return def;
}

void ServerDatabase::setSetting(const QString& name, const QString& value)
{
    // Deleting and inserting in one transaction replaces the value without a moment in which
    // others find none. Do not call this within an open transaction, as SQLite refuses a BEGIN
    // inside another.
    transaction();
    try {
        exec("DELETE FROM SV_PARAM WHERE NOM_PARA = ?", {name});
        exec("INSERT INTO SV_PARAM (NOM_PARA, VAL_PARA) VALUES (?, ?)", {name, value});
        commit();
    } catch (...) {
        rollback();
        throw;
    }
}

int ServerDatabase::latestSchemaVersion()
{
    return kSteps[std::size(kSteps) - 1].version;
}

QString ServerDatabase::expandEngineSections(const QString& script, const QString& engine)
{
    QStringList out;
    QString current; // engine of the open section, empty outside
    bool inSection = false;
    for (const QString& line : script.split('\n')) {
        const QString t = line.trimmed();
        if (t.startsWith("{IF ") && t.endsWith('}')) {
            inSection = true;
            // Takes what lies between "{IF " and "}": "{IF PG}" has 7 characters, so mid(4, 2)
            // gives "PG".
            current = t.mid(4, t.size() - 5).trimmed().toUpper();
            continue;
        }
        if (t == "{fi}") {
            inSection = false;
            continue;
        }
        // Lines outside a section go to both engines and the marker lines to neither. Sections do
        // not nest: a second {IF replaces the open one, and the first {fi} closes it.
        if (!inSection || current == engine.toUpper())
            out << line;
    }
    return out.join('\n');
}

QString ServerDatabase::schemaScript(int version, const QString& engine)
{
    initResources();
    for (const SchemaStep& s : kSteps) {
        if (s.version != version)
            continue;
        QFile f(QString::fromLatin1(s.resource));
        if (!f.open(QIODevice::ReadOnly))
            throw EDatabaseError(QString("No se encuentra el guion del esquema %1").arg(version));
        return expandEngineSections(QString::fromUtf8(f.readAll()), engine);
    }
    throw EDatabaseError(QString("No existe la versión %1 del esquema").arg(version));
}

int ServerDatabase::schemaVersion()
{
    if (onPg()) {
        // to_regclass gives NULL for a table that does not exist, where a direct query on it would
        // raise an error.
        if (scalar("SELECT to_regclass('SV_VERSI') IS NOT NULL").toBool() == false)
            return 0;
        const QVariant v = scalar("SELECT MAX(NUM_VERS) FROM SV_VERSI");
        // MAX over an empty table still returns a row, holding NULL; it counts as version 0.
        return v.isNull() ? 0 : v.toInt();
    }
    QVariant has = scalar(
        "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND UPPER(name) = 'SV_VERSI'");
    if (has.toInt() == 0)
        return 0;
    QVariant v = scalar("SELECT MAX(NUM_VERS) FROM SV_VERSI");
    return v.isNull() ? 0 : v.toInt();
}

void ServerDatabase::runScript(const QString& script)
{
    char* err = nullptr;
    QByteArray utf8 = script.toUtf8();
    if (sqlite3_exec(handle_, utf8.constData(), nullptr, nullptr, &err) != SQLITE_OK) {
        sqlite3_free(err);
        throw EDatabaseError(
            SqliteFailureMessage(handle_, "Error al aplicar el esquema de la base de datos"));
    }
}

void ServerDatabase::upgradeSchema()
{
    int current = schemaVersion();
    if (onPg()) {
        // The server's role owns nothing: the schema's owner installs and upgrades it.
        if (current != latestSchemaVersion())
            throw EDatabaseError(
                QString("La base de datos PostgreSQL %1 (%2) tiene la versión %3 del esquema y "
                        "este servidor de aplicaciones usa la %4; créela o actualícela con "
                        "zentar-admin crear-base o actualizar-base.")
                    .arg(pgDatabase_, pgServer_)
                    .arg(current)
                    .arg(latestSchemaVersion()));
        return;
    }
    if (current == 0) {
        QVariant tables = scalar("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'");
        if (tables.toInt() > 0)
            throw EDatabaseError(QString("La base de datos %1 no tiene el esquema del servidor de "
                                         "aplicaciones.")
                                     .arg(file_));
    }
    if (current > latestSchemaVersion())
        throw EDatabaseError(QString("La base de datos %1 tiene la versión %2 del esquema, más "
                                     "reciente que la de este servidor (%3).")
                                 .arg(file_)
                                 .arg(current)
                                 .arg(latestSchemaVersion()));
    for (const SchemaStep& s : kSteps) {
        if (s.version <= current)
            continue;
        const QString script = schemaScript(s.version, "SQLITE");
        // Sessions may open an older file at the same time: the step is taken under the write
        // lock, and only by the one that still finds it missing.
        runScript("BEGIN IMMEDIATE");
        try {
            if (schemaVersion() >= s.version) {
                runScript("COMMIT");
                continue;
            }
            runScript(script);
            exec("INSERT INTO SV_VERSI (NUM_VERS, DES_VERS, FEC_APLI) VALUES (?, ?, ?)",
                 {s.version, QString::fromUtf8(s.description), SqlDateText(Now())});
            runScript("COMMIT");
        } catch (...) {
            sqlite3_exec(handle_, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }
}
