// The direct database connection: opening through the Qt driver of the engine kind, the
// after-connect hook, direct statements, and the values bound for each engine.
#include "platform/db/sdatabase.h"

#include "platform/core/exceptions.h"
#include "platform/db/conditionaltext.h"
#include "platform/db/sqliteerror.h"
#include "platform/db/sqlitefunctions.h"
#include "platform/db/statementtext.h"

#include <QAtomicInt>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <sqlite3.h>

namespace {

// Qt keeps connections in one registry per process, keyed by name, so every SDatabase needs a name
// of its own. The counter supplies it: the first object gets "SDatabase#0", the next
// "SDatabase#1". Relaxed ordering is enough because only uniqueness matters.
QAtomicInt connectionCounter;

// These two forms are not plain paths, so Open skips the file test for them. The comparison is
// exact: ":MEMORY:" would be looked for as a file.
bool isSqliteMemoryOrUri(const QString& database)
{
    return database == QLatin1String(":memory:") || database.startsWith(QLatin1String("file:"));
}

} // namespace

SDatabase::SDatabase(const QString& name)
    : name_(name),
      connectionName_(QStringLiteral("SDatabase#%1").arg(connectionCounter.fetchAndAddRelaxed(1)))
{
}

SDatabase::~SDatabase()
{
    Close();
}

// Setting the identifier already in place is allowed while connected. The raw texts are compared,
// so going from "MSSQL" to "mssql" on an open connection is refused although EngineKind() would
// not change.
void SDatabase::SetDriverID(const QString& id)
{
    if (connected_ && id != driverId_)
        throw EDatabaseError(
            QStringLiteral("No se puede cambiar el controlador de una conexión abierta"));
    driverId_ = id;
}

QString SDatabase::EngineKind() const
{
    return driverId_.trimmed().toUpper();
}

// Expects a kind as EngineKind() gives it; "pg" in lower case finds nothing. Open turns the empty
// result into an error.
QString SDatabase::QtDriverFor(const QString& engineKind)
{
    if (engineKind == QLatin1String("SQLITE"))
        return QStringLiteral("QSQLITE");
    if (engineKind == QLatin1String("PG"))
        return QStringLiteral("QPSQL");
    if (engineKind == QLatin1String("MSSQL") || engineKind == QLatin1String("ORA"))
        return QStringLiteral("QODBC");
    return QString();
}

QString SDatabase::odbcConnectionString() const
{
    // User and password go to the driver separately, never into this text.
    const QString driver =
        OdbcDriver.isEmpty() ? QString() : QStringLiteral("DRIVER={%1};").arg(OdbcDriver);
    // Oracle takes the place as one item. Server "srv", Port 1521 and Database "emp" give
    // "DBQ=srv:1521/emp;", and with Port 0 "DBQ=srv/emp;".
    if (EngineKind() == QLatin1String("ORA")) {
        QString dbq = Server;
        if (!Database.isEmpty())
            dbq += (Port > 0 ? QStringLiteral(":%1").arg(Port) : QString()) + QLatin1Char('/') +
                   Database;
        return driver + QStringLiteral("DBQ=%1;").arg(dbq);
    }
    // SQL Server wants the port after a comma: "srv" with Port 1433 gives
    // "SERVER=srv,1433;DATABASE=emp;".
    QString server = Server;
    if (Port > 0)
        server += QStringLiteral(",%1").arg(Port);
    return driver + QStringLiteral("SERVER=%1;DATABASE=%2;").arg(server, Database);
}

QString SDatabase::SafeMessage(const QString& driverText) const
{
    QString text = driverText;
    // Replacing an empty text would match between all characters and fill the message with
    // asterisks, hence the test.
    if (!password_.isEmpty())
        text.replace(password_, QStringLiteral("********"));
    return text.trimmed();
}

QString SDatabase::SafeMessage(const QSqlError& error) const
{
    // The native code arrives as text and may be empty; the flag tells a real 0 from no number.
    // Codes are read as SQLite's only on a SQLite connection, since the same number means
    // something else on another engine.
    bool isNumber = false;
    const int code = error.nativeErrorCode().toInt(&isNumber);
    if (EngineKind() == QLatin1String("SQLITE") && isNumber && IsSqliteDamage(code))
        return SqliteDamageMessage({Database});
    return SafeMessage(error.text());
}

void SDatabase::Open()
{
    if (connected_)
        return;
    if (BeforeConnect)
        BeforeConnect(this);
    // Read after BeforeConnect has run, so that a driver, database or server changed there takes
    // effect.
    const QString kind = EngineKind();
    const QString qtDriver = QtDriverFor(kind);
    if (qtDriver.isEmpty())
        throw EDatabaseError(
            QStringLiteral("Identificador de controlador de base de datos desconocido: \"%1\"")
                .arg(driverId_));
    if (!QSqlDatabase::isDriverAvailable(qtDriver))
        throw EDatabaseError(
            QStringLiteral("El controlador de base de datos %1 no está instalado").arg(qtDriver));
    if (Database.trimmed().isEmpty())
        throw EDatabaseError(
            QStringLiteral("No se ha configurado la base de datos de la conexión %1").arg(name_));
    // SQLite would create a missing file on opening, so the test has to come before the driver is
    // asked. A directory is refused as well.
    if (kind == QLatin1String("SQLITE") && !isSqliteMemoryOrUri(Database) &&
        !QFileInfo(Database).isFile())
        throw EDatabaseError(QStringLiteral("No existe la base de datos %1").arg(Database));

    {
        QSqlDatabase db = QSqlDatabase::addDatabase(qtDriver, connectionName_);
        // Qt's ODBC driver takes a whole connection string in place of the database name; server
        // and port are already inside it.
        if (kind == QLatin1String("MSSQL") || kind == QLatin1String("ORA")) {
            db.setDatabaseName(odbcConnectionString());
        } else {
            db.setDatabaseName(Database);
            if (!Server.isEmpty())
                db.setHostName(Server);
            if (Port > 0)
                db.setPort(Port);
        }
        // Without this option the driver would take the "file:" text as an ordinary file name.
        if (kind == QLatin1String("SQLITE") && Database.startsWith(QLatin1String("file:")))
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI"));
        db.setUserName(UserName);
        db.setPassword(password_);
        // The driver's refusal and a failed function installation both end up in this text, so one
        // clean-up path serves the two.
        QString failure;
        if (!db.open()) {
            failure = SafeMessage(db.lastError());
        } else if (kind == QLatin1String("SQLITE")) {
            // The variant holds a sqlite3*, and data() points at that pointer, hence the extra
            // dereference below. The handle can be used only once the connection is open.
            const QVariant handle = db.driver()->handle();
            auto* sqlite =
                handle.isValid() ? *static_cast<sqlite3* const*>(handle.data()) : nullptr;
            const char* failed = nullptr;
            if (!sqlite)
                failure = QStringLiteral("el controlador no entregó la conexión de SQLite");
            else if (!InstallSqliteFunctions(sqlite, &failed))
                failure = QStringLiteral("no se pudo instalar la función %1")
                              .arg(QString::fromLatin1(failed));
        }
        if (!failure.isEmpty()) {
            db.close();
            // Qt requires that no QSqlDatabase object still refers to a connection when it is
            // removed, so the local one is emptied first.
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(connectionName_);
            throw EDatabaseError(QStringLiteral("No se pudo conectar con la base de datos %1: %2")
                                     .arg(Database, failure));
        }
    }
    // Set before the hook runs: Handle() and ExecSQL() refuse to work without it, and Close() in
    // the handler below would return without disconnecting.
    connected_ = true;
    if (AfterConnect) {
        try {
            AfterConnect(this);
        } catch (...) {
            Close();
            throw;
        }
    }
}

void SDatabase::Close()
{
    if (!connected_)
        return;
    connected_ = false;
    {
        // False keeps Qt from reopening the connection just to hand it over. The inner block ends
        // the local handle before removeDatabase, which needs the name to be unused.
        QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName_);
}

// The result shares the connection and does not own it. Callers should let it go before Close(),
// because a copy or query still alive then leaves the connection in use while Qt removes it.
QSqlDatabase SDatabase::Handle() const
{
    if (!connected_)
        throw EDatabaseError(QStringLiteral("La conexión %1 no está abierta").arg(name_));
    return QSqlDatabase::database(connectionName_, false);
}

QVariant SDatabase::ToDriverValue(const Variant& value) const
{
    switch (value.type()) {
    case VarType::Empty:
    case VarType::Null:
        // Empty and Null both bind as NULL; the variant carries a type but no value.
        return QVariant(QMetaType::fromType<QString>());
    case VarType::ShortInt:
    case VarType::Byte:
    case VarType::SmallInt:
    case VarType::Word:
    case VarType::Integer:
        return QVariant(int(value.rawInt()));
    // A LongWord reaches 4294967295, beyond a 32-bit int, so it travels as 64 bits.
    case VarType::LongWord:
    case VarType::Int64:
        return QVariant(qlonglong(value.rawInt()));
    case VarType::UInt64:
        return QVariant(qulonglong(value.rawUInt()));
    case VarType::Single:
    case VarType::Double:
    case VarType::Currency:
        return QVariant(value.toDouble());
    case VarType::Date: {
        if (EngineKind() == QLatin1String("SQLITE"))
            return QVariant(SqliteDateText(value.toDate()));
        return QVariant(DateTimeToQDateTime(value.toDate()));
    }
    case VarType::Boolean:
        return QVariant(value.toBool());
    case VarType::Binary:
        return QVariant(value.rawBinary());
    case VarType::OleStr:
    case VarType::String:
    case VarType::UString:
        return QVariant(value.rawString());
    case VarType::Array:
        break;
    }
    throw EDatabaseError(QStringLiteral("No se puede enviar un arreglo como valor de parámetro"));
}

int SDatabase::ExecSQL(const QString& sql, const QList<Variant>& values)
{
    QSqlDatabase db = Handle();
    // Expansion gets the identifier as set, not EngineKind(): "mssql" connects to SQL Server yet
    // does not keep an "{IF MSSQL}" section.
    const PositionalStatement st = NamedToPositional(ExpandConditionalText(sql, DriverID()));
    QSqlQuery q(db);
    if (!q.prepare(st.text))
        throw EDatabaseError(SafeMessage(q.lastError()));
    // Each marker names the entry of values it takes. Index 2 with only two values given raises
    // the error for parameter 3; values that no marker refers to are ignored.
    for (const int index : st.markerIndex) {
        if (index >= values.size())
            throw EDatabaseError(
                QStringLiteral("Falta el valor del parámetro %1 de la sentencia").arg(index + 1));
        q.addBindValue(ToDriverValue(values.at(index)));
    }
    if (!q.exec())
        throw EDatabaseError(SafeMessage(q.lastError()));
    return q.numRowsAffected();
}
