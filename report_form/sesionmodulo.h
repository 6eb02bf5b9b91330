// SesionModulo: the session of one load of a report module: what the host handed over, the
// identity of the module's application server, and what the start-up derives from them. The
// module's entry owns one object from the load entry on and hands it to the form and the data
// modules; a new load starts from a new object.
#pragma once

#include "report_form/identidadservidor.h"

#include <QString>

#include <cstdint>

class SesionModulo
{
public:
    // Sets the five identity values.
    void AsignarIdentidad(const IdentidadServidor& identidad)
    {
        gStServerGUID = identidad.guid;
        gStServerName = identidad.name;
        gStServerGUIDNet = identidad.guidNet;
        gStServerNameNet = identidad.nameNet;
        gStServerPublicT = identidad.publicToken;
    }

    // Handed over by the host.
    QString gStProtocolo;
    QString gStDatoSesion;
    QString gStServidor;
    QString gStUsuario;
    QString gStCredencial;
    QString gStEmpresaTipo;
    QString gStArgumento8;
    QString gStVersionCliente;
    QString gStFechaCliente;

    // Identity of the application server.
    QString gStServerGUID;
    QString gStServerName;
    QString gStServerGUIDNet;
    QString gStServerNameNet;
    QString gStServerPublicT;

    // Derived at start-up.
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
};
