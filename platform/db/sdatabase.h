// SDatabase, the direct database connection of the library data module, over Qt SQL.
//
// The driver identifier names the engine kind: "SQLITE" (the embedded database, the
// installation's default), "PG" (PostgreSQL), "MSSQL" and "ORA" (SQL Server and Oracle through
// Qt's ODBC driver, for installations that have such a server). Statements whose text differs
// by engine look at DriverID(); "{IF kind}...{fi}" sections are expanded for it before a
// statement reaches the database.
//
// Server, database, user and password are set by the owner from the installation's settings;
// nothing is built in. The password is handed to the driver only: it is never part of an error
// text (a driver message that repeats it has it masked) and is never logged.
//
// SQLite connections get the functions the suite's statements need (sqlitefunctions.h). A
// SQLite database file must exist: a misspelt path is an error, not a new empty database.
#pragma once

#include "platform/core/variant.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>

#include <functional>

class QSqlError;

class SDatabase final
{
public:
    using TConnectEvent = std::function<void(SDatabase*)>;

    explicit SDatabase(const QString& name = QString());
    ~SDatabase();
    SDatabase(const SDatabase&) = delete;
    SDatabase& operator=(const SDatabase&) = delete;

    const QString& Name() const { return name_; }
    void SetName(const QString& name) { name_ = name; }

    // The identifier as set ("MSSQL", "ora", ...); statement builders compare it as it stands.
    const QString& DriverID() const { return driverId_; }
    void SetDriverID(const QString& id);
    // The identifier trimmed and upper-cased.
    QString EngineKind() const;

    bool LoginPrompt = false; // kept for the settings; a prompt is never shown
    QString Server;
    QString Database; // for SQLite the database file (":memory:" for a private one)
    QString UserName;
    int Port = 0;
    QString OdbcDriver; // ODBC driver name for "MSSQL" and "ORA"
    void SetPassword(const QString& password) { password_ = password; }
    bool HasPassword() const { return !password_.isEmpty(); }

    // Runs before every connect and may still change the settings; an error there passes on
    // and nothing is connected.
    TConnectEvent BeforeConnect;
    // Runs after every successful connect; an error there disconnects and passes on.
    TConnectEvent AfterConnect;

    void Open();
    void Close();
    bool Connected() const { return connected_; }
    void SetConnected(bool connected) { connected ? Open() : Close(); }

    // Runs one statement (conditional text expanded) with positional values for its "?"
    // or ":name" markers in order; returns the rows affected (-1 when the driver cannot say).
    int ExecSQL(const QString& sql, const QList<Variant>& values = {});

    // For the queries of this connection.
    QSqlDatabase Handle() const;
    // A driver message with the password masked.
    QString SafeMessage(const QString& driverText) const;
    // The message of a driver's error: a damaged SQLite file is told as such (sqliteerror.h),
    // any other error is the driver's message with the password masked.
    QString SafeMessage(const QSqlError& error) const;
    // Qt driver name for an engine kind, or empty when the kind is unknown.
    static QString QtDriverFor(const QString& engineKind);
    // Bound value of a variant for this engine (dates as ISO text on SQLite).
    QVariant ToDriverValue(const Variant& value) const;

private:
    QString odbcConnectionString() const;

    QString name_;
    QString driverId_ = QStringLiteral("SQLITE");
    QString password_;
    QString connectionName_;
    bool connected_ = false;
};
