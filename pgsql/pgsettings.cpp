// Reading the PostgreSQL settings and opening a connection with them.
#include "pgsql/pgsettings.h"

#include "platform/core/exceptions.h"
#include "platform/os/installroot.h"
#include "platform/os/serversettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>

// Gathers the connection values from either a keyword text or the installation's settings, and
// turns them into an open Qt connection. Both readers start from the defaults of the struct and
// overwrite what they find, so a partial source still gives usable settings. Nothing is contacted
// until open, which registers the connection under the caller's name and withdraws it again if the
// server refuses. Error messages identify the server through describe, which leaves the password
// out.
PgSettings PgSettings::fromConnectionText(const QString& text)
{
    PgSettings s;
    // Splits at each space, so a value cannot hold one. Unknown keywords are ignored, and a
    // repeated one takes its last value.
    for (const QString& pair : text.split(' ', Qt::SkipEmptyParts)) {
        const QString key = pair.section('=', 0, 0).trimmed().toLower();
        // Everything after the first "=", so "password=a=b" gives "a=b".
        const QString value = pair.section('=', 1);
        if (key == QLatin1String("host"))
            s.host = value;
        else if (key == QLatin1String("port"))
            s.port = value.toInt();
        else if (key == QLatin1String("user"))
            s.user = value;
        else if (key == QLatin1String("dbname"))
            s.database = value;
        else if (key == QLatin1String("password"))
            s.password = value;
    }
    return s;
}

PgSettings PgSettings::fromInstallation()
{
    PgSettings s;
    const ServerSettings ini;
    const QString section = QStringLiteral("POSTGRESQL");
    s.host = ini.ReadString(section, "Servidor", QString()).trimmed();
    s.port = ini.ReadInteger(section, "Puerto", 5432);
    // The struct's own default is passed as the fallback, which keeps it in one place.
    s.database = ini.ReadString(section, "Base", s.database).trimmed();
    s.user = ini.ReadString(section, "Usuario", s.user).trimmed();
    QString file = ini.ReadString(section, "ArchivoClave", QString()).trimmed();
    if (!file.isEmpty()) {
        if (!QDir::isAbsolutePath(file))
            file = ZentarPath(file);
        const QFileInfo info(file);
        // One group or other bit is enough to refuse: 0640 fails, 0600 and 0400 pass. Write access
        // counts too, since it would let another user replace the password. A missing file reports
        // no permissions, passes here and fails at the opening below.
        if (info.permissions() &
            (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther))
            throw Exception(QStringLiteral("El archivo de la clave de PostgreSQL (%1) puede ser "
                                           "leído por otros usuarios; déjelo legible solo por su "
                                           "dueño (chmod 600).")
                                .arg(file));
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly))
            throw Exception(
                QStringLiteral("No se pudo leer el archivo de la clave de PostgreSQL %1.")
                    .arg(file));
        // Only the first line counts; trimming drops its line end, and also blanks at either end
        // of the password.
        s.password = QString::fromUtf8(in.readLine()).trimmed();
    } else {
        // Consulted only when no file is configured; an unset variable gives an empty password.
        s.password = qEnvironmentVariable("ZENTAR_PG_CLAVE");
    }
    return s;
}

QString PgSettings::describe() const
{
    // With the defaults this reads "local:5432/zentar".
    return QStringLiteral("%1:%2/%3")
        .arg(host.isEmpty() ? QStringLiteral("local") : host)
        .arg(port)
        .arg(database);
}

QSqlDatabase PgSettings::open(const QString& connectionName) const
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName);
    if (!db.isValid())
        throw EDatabaseError(QStringLiteral("El controlador de PostgreSQL (QPSQL) no está "
                                            "instalado (paquete libqt6sql6-psql)."));
    db.setHostName(host);
    db.setPort(port);
    db.setDatabaseName(database);
    db.setUserName(user);
    db.setPassword(password);
    // The timeout is in seconds, so an unreachable host fails instead of hanging; the application
    // name is what PostgreSQL shows for the session in pg_stat_activity.
    db.setConnectOptions(QStringLiteral("connect_timeout=10;application_name=zentar-appserver"));
    if (!db.open()) {
        // Taken before the handle is dropped, which has to happen before the name can be removed.
        const QString why = db.lastError().text();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(connectionName);
        throw EDatabaseError(QStringLiteral("No fue posible conectarse a PostgreSQL (%1) como "
                                            "%2: %3")
                                 .arg(describe(), user, why));
    }
    // The handle shares the registered connection: every copy must be gone before the name is
    // removed.
    return db;
}
