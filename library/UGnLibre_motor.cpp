// Engine-kind rules of the general library and its direct connection: the statements run
// after DBGnLibre connects, the text-append clause of the log, the connection settings of the
// installation, the server date text, the SQL Server version setting and the cleaning of
// driver messages.
//
// The connection settings live in <root>/Version/Conexion.ini, section "DBGnLibre":
//   DriverID        "SQLITE" (default), "PG", "MSSQL" or "ORA"
//   Servidor        server name (not used by SQLite)
//   BaseDatos       database name; for SQLite the file (relative paths under the root),
//                   default the application server's own database: key "Archivo" of section
//                   "BASEDATOS" of the server's settings (platform/os/serversettings.h),
//                   else Datos/zentar.db
//   Usuario, Puerto, ControladorODBC
//   ArchivoClave    file holding the password on its first line, readable by its owner only
// The password may also come from the environment variable ZENTAR_DB_CLAVE. It is never
// written in the settings file itself: a "Clave" key there is refused.
#include "library/UGnLibre.h"
#include "platform/core/dateformat.h"
#include "platform/core/exceptions.h"
#include "platform/db/sdatabase.h"
#include "platform/db/squery.h"
#include "platform/os/inifile.h"
#include "platform/os/installroot.h"
#include "platform/os/serversettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const char* const kSeccion = "DBGnLibre";

QString rutaInstalacion(const QString& valor)
{
    if (valor.isEmpty() || QDir::isAbsolutePath(valor) || valor.startsWith(QLatin1String(":")) ||
        valor.startsWith(QLatin1String("file:")))
        return valor;
    return ZentarPath(valor);
}

QString leerClave(const QString& archivo)
{
    QFile f(archivo);
    const QFileDevice::Permissions otros = QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                           QFileDevice::WriteGroup | QFileDevice::WriteOther;
    if (!f.exists())
        throw Exception(
            QStringLiteral("No existe el archivo de clave de la base de datos %1").arg(archivo));
    if (f.permissions() & otros)
        throw Exception(QStringLiteral("El archivo de clave de la base de datos %1 no debe ser "
                                       "legible por otros usuarios")
                            .arg(archivo));
    if (!f.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("No se pudo leer el archivo de clave de la base de "
                                       "datos %1")
                            .arg(archivo));
    return QString::fromUtf8(f.readLine()).remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
}

} // namespace

QStringList TDtmGnLibre::SentenciasAlConectar(const QString& driverId)
{
    const QString kind = driverId.toUpper();
    if (kind == QLatin1String("MSSQL"))
        return {QStringLiteral("SET NOCOUNT OFF"), QStringLiteral("SET DATEFORMAT dmy")};
    if (kind == QLatin1String("ORA"))
        return {QStringLiteral("ALTER SESSION SET NLS_DATE_FORMAT = 'DD/MM/YYYY'")};
    return {};
}

void TDtmGnLibre::DBGnLibreAfterConnect(SDatabase* Sender)
{
    for (const QString& sentencia : SentenciasAlConectar(DBGnLibre->DriverID()))
        DBGnLibre->ExecSQL(sentencia);
}

QString TDtmGnLibre::ClausulaConcatenacion(const QString& driverId)
{
    if (driverId == QLatin1String("MSSQL"))
        return QStringLiteral(
            " TXT_ERRO = CAST(TXT_ERRO AS NVARCHAR(MAX)) + CHAR(13) + CHAR(10) + :PST_TXT_ERRO ");
    return QStringLiteral(" TXT_ERRO = TXT_ERRO || CHR(13)||CHR(10) || :PST_TXT_ERRO ");
}

QString TDtmGnLibre::BaseDatosDelServidor()
{
    const ServerSettings ini;
    const QString archivo =
        ini.ReadString(QStringLiteral("BASEDATOS"), QStringLiteral("Archivo"), QString()).trimmed();
    return archivo.isEmpty() ? QStringLiteral("Datos/zentar.db") : archivo;
}

QString TDtmGnLibre::ArchivoConexion()
{
    return ZentarPath(QStringLiteral("Version/Conexion.ini"));
}

void TDtmGnLibre::ConfigurarDBGnLibre()
{
    const TIniFile ini(ArchivoConexion());
    const QString seccion = QString::fromLatin1(kSeccion);
    if (ini.ValueExists(seccion, QStringLiteral("Clave")))
        throw Exception(
            QStringLiteral(
                "La clave de la base de datos no se guarda en %1: use ArchivoClave o la variable "
                "de entorno ZENTAR_DB_CLAVE")
                .arg(ArchivoConexion()));
    DBGnLibre->Close();
    DBGnLibre->SetDriverID(
        ini.ReadString(seccion, QStringLiteral("DriverID"), QStringLiteral("SQLITE")));
    DBGnLibre->Server = ini.ReadString(seccion, QStringLiteral("Servidor"), QString());
    QString base = ini.ReadString(seccion, QStringLiteral("BaseDatos"), QString());
    if (base.isEmpty() && DBGnLibre->EngineKind() == QLatin1String("SQLITE"))
        base = BaseDatosDelServidor();
    DBGnLibre->Database =
        DBGnLibre->EngineKind() == QLatin1String("SQLITE") ? rutaInstalacion(base) : base;
    DBGnLibre->UserName = ini.ReadString(seccion, QStringLiteral("Usuario"), QString());
    DBGnLibre->Port = ini.ReadInteger(seccion, QStringLiteral("Puerto"), 0);
    DBGnLibre->OdbcDriver = ini.ReadString(seccion, QStringLiteral("ControladorODBC"), QString());
    const QByteArray entorno = qgetenv("ZENTAR_DB_CLAVE");
    const QString archivoClave = ini.ReadString(seccion, QStringLiteral("ArchivoClave"), QString());
    if (!entorno.isEmpty())
        DBGnLibre->SetPassword(QString::fromUtf8(entorno));
    else if (!archivoClave.isEmpty())
        DBGnLibre->SetPassword(leerClave(rutaInstalacion(archivoClave)));
    else
        DBGnLibre->SetPassword(QString());
    // Callers may write to the log without opening one: the stored append statement must
    // speak the configured engine's dialect.
    QryUpdGnDloge->SetSQL(sentenciaAgregarTexto());
}

QString TDtmGnLibre::FechaServidor(TDateTime pDTFecha)
{
    const TIniFile ini(MapSuitePath(QStringLiteral("C:\\Zentar\\Version\\Textos.ini")));
    const QString formato = ini.ReadString(QStringLiteral("FormatoFechaServidor"),
                                           QStringLiteral("Formato"), QString());
    if (formato.isEmpty())
        throw Exception(QStringLiteral("No se ha configurado un formato para fecha de servidor"));
    return FormatDateTime(formato, pDTFecha);
}

std::int16_t TDtmGnLibre::VersionMSSQL()
{
    // The same file as Textos.ini above: the suite writes its name in lower case here, which
    // names the same file only where file names ignore case.
    const TIniFile ini(MapSuitePath(QStringLiteral("C:\\Zentar\\Version\\Textos.ini")));
    const QString valor =
        ini.ReadString(QStringLiteral("VERSION"), QStringLiteral("MSSQL"), QStringLiteral("65"));
    bool ok = false;
    const short version = valor.trimmed().toShort(&ok);
    return ok ? std::int16_t(version) : std::int16_t(65);
}

QString TDtmGnLibre::LimpiarMensajeError(const QString& texto)
{
    static const char* const piezas[] = {
        "[Phys]",
        "[ODBC]",
        "[Microsoft]",
        "[SQL Server Native Client 10.0]",
        "[SQL Server Native Client 11.0]",
        "[SQL Server Native Client 12.0]",
        "[SQL Server]",
        "dbo.",
        "[Firedac]",
    };
    QString limpio = texto;
    for (const char* pieza : piezas)
        limpio.remove(QString::fromLatin1(pieza), Qt::CaseInsensitive);
    return limpio;
}
