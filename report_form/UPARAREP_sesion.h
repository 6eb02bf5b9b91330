// The module-wide session values: what the host handed over at load, the identity of the
// application server, and what the start-up derives from them. One value per name, alive from
// the load entry until the module is unloaded.
#pragma once

#include <QString>

#include <cstdint>

// Handed over by the host.
extern QString gStProtocolo;
extern QString gStDatoSesion;
extern QString gStServidor;
extern QString gStUsuario;
extern QString gStCredencial;
extern QString gStEmpresaTipo;
extern QString gStArgumento8;
extern QString gStVersionCliente;
extern QString gStFechaCliente;

// Identity of the application server.
extern QString gStServerGUID;
extern QString gStServerName;
extern QString gStServerGUIDNet;
extern QString gStServerNameNet;
extern QString gStServerPublicT;

// Derived at start-up.
extern QString gStUsuarioRed;
extern QString gStCodEmpresa;
extern QString gStEmpresaInicial;
extern std::int16_t gSmEmpresaActual;
extern QString gStTipoUsuario;
extern std::int16_t gSmPosTipo;
extern QString gStPermisos;
extern QString gStMotor;
extern bool gBoAccesoTotal;
extern QString gStIpLocal;
extern QString gStPrograma;
extern bool gBoColoresCambiados;
extern std::uintptr_t gHwAdmonTareas;

// The fixed identity values of the module's application server.
namespace ServidorNmRiret {
inline constexpr const char* kGUID = "{A53132B4-DD72-4A5A-AA44-05EBEB0E08E5}";
inline constexpr const char* kName = "ZNmRiret.ZNmRiretDmr";
inline constexpr const char* kGUIDNet = "{29500CDF-7280-4A70-8A7A-32A2635463E7}";
inline constexpr const char* kNameNet = "ZNmRiretBD.ZNmRiret";
inline constexpr const char* kPublicT = "b4e1c7a05d93f826";
} // namespace ServidorNmRiret

// Sets the five identity values.
void AsignarIdentidadServidor();
// Every value back to its state before a load (for a new load in the same process).
void ReiniciarSesion();
