// Storage of the module-wide session values.
#include "report_form/UPARAREP_sesion.h"

// Defines the globals and the two functions that set them as groups. AsignarIdentidadServidor
// fills the five server identity strings from constants, and ReiniciarSesion puts the other values
// back to empty, zero or false. The numbers and flags carry initial values, so those start out in
// the same state that a reset gives them.
QString gStProtocolo;
QString gStDatoSesion;
QString gStServidor;
QString gStUsuario;
QString gStCredencial;
QString gStEmpresaTipo;
QString gStArgumento8;
QString gStVersionCliente;
QString gStFechaCliente;

QString gStServerGUID;
QString gStServerName;
QString gStServerGUIDNet;
QString gStServerNameNet;
QString gStServerPublicT;

QString gStUsuarioRed;
QString gStCodEmpresa;
QString gStEmpresaInicial;
std::int16_t gSmEmpresaActual = 0;
QString gStTipoUsuario;
std::int16_t gSmPosTipo = 0;
QString gStPermisos;
QString gStMotor;
bool gBoAccesoTotal = false;
QString gStIpLocal;
QString gStPrograma;
bool gBoColoresCambiados = false;
std::uintptr_t gHwAdmonTareas = 0;

void AsignarIdentidadServidor()
{
    gStServerGUID = QString::fromLatin1(ServidorNmRiret::kGUID);
    gStServerName = QString::fromLatin1(ServidorNmRiret::kName);
    gStServerGUIDNet = QString::fromLatin1(ServidorNmRiret::kGUIDNet);
    gStServerNameNet = QString::fromLatin1(ServidorNmRiret::kNameNet);
    gStServerPublicT = QString::fromLatin1(ServidorNmRiret::kPublicT);
}

void ReiniciarSesion()
{
    // The list holds pointers so that clear() acts on the globals and not on copies. A new session
    // string has to be added here, or its old value survives into the next load.
    for (QString* s :
         {&gStProtocolo, &gStDatoSesion, &gStServidor, &gStUsuario, &gStCredencial, &gStEmpresaTipo,
          &gStArgumento8, &gStVersionCliente, &gStFechaCliente, &gStUsuarioRed, &gStCodEmpresa,
          &gStEmpresaInicial, &gStTipoUsuario, &gStPermisos, &gStMotor, &gStIpLocal, &gStPrograma})
        s->clear();
    gSmEmpresaActual = 0;
    gSmPosTipo = 0;
    gBoAccesoTotal = false;
    gBoColoresCambiados = false;
    gHwAdmonTareas = 0;
}
