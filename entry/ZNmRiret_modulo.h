// The module's objects between the load and the unload entries: the listing data module, the
// general library data module, the listing form and the progress window, created and destroyed
// in the module's fixed orders. The entries reach them through this unit.
#pragma once

#include <QString>

#include <cstdint>

class TDtmNmRiret;
class TDtmGnLibre;
class TFrmNmRiret;
class TFrmInfoP50;
class SesionModulo;

namespace ModuloNmRiret {
TDtmNmRiret* DtmNmRiret();
TDtmGnLibre* DtmGnLibre();
TFrmNmRiret* FrmNmRiret();
TFrmInfoP50* FrmInfoP50();
// The session of the last load (nullptr before the first).
SesionModulo* Sesion();

// The eight texts of the load entries, stored as the session, then the objects created.
std::uint32_t Cargar(const QString& protocolo, const QString& datoSesion, const QString& servidor,
                     const QString& usuario, const QString& credencial, const QString& empresaTipo,
                     const QString& argumento8, const QString& versionFecha);
void Descargar();
// Whether the last load opened its session on the server; when it did not, *motivo says so as
// the form's status bar does ("No se inició la sesión en el servidor: " and the refusal or the
// error, in the clerk's words).
bool SesionIniciada(QString* motivo);
// Whether the last load opened no session because the application server could not be reached.
bool ServidorInalcanzable();
// Splits "version;date-time[;...]" into its first two parts.
void DividirVersionFecha(const QString& texto, QString* version, QString* fecha);
// The order in which objects were created and destroyed, for checks ("+DtmNmRiret", "-...").
const QStringList& Bitacora();
} // namespace ModuloNmRiret
