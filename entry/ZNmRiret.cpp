// The module's main source: the exported entries, the load and unload orders.
#include "entry/ZNmRiret.h"

#include "appserver/embeddedserver.h"
#include "appserver/serveridentity.h"
#include "entry/ZNmRiret_modulo.h"
#include "library/UGnLibre.h"
#include "listing/DNmRiret.h"
#include "listing/UNmRiret.h"
#include "platform/core/exceptions.h"
#include "platform/core/numberformat.h"
#include "platform/core/widestring.h"
#include "platform/remote/endpoint.h"
#include "platform/remote/networktransport.h"
#include "progress/UINFOP50.h"
#include "report_form/aplicacion.h"
#include "report_form/sesionmodulo.h"

#include <QApplication>
#include <QPointer>
#include <QStringList>

#include <cstdio>
#include <memory>

namespace {
// The session of the current load; it outlives the objects created over it, and a new load
// starts from a new one.
std::unique_ptr<SesionModulo> gSesion;
// Owned here and built over the session, which is declared before them so that it's also destroyed
// after them at process exit.
std::unique_ptr<TDtmNmRiret> gDtmNmRiret;
std::unique_ptr<TDtmGnLibre> gDtmGnLibre;
// A QPointer doesn't own the form but turns null when the form is deleted, whoever deletes it, so
// the tests on it in the entries stay valid.
QPointer<TFrmNmRiret> gFrmNmRiret;
std::unique_ptr<TFrmInfoP50> gFrmInfoP50;
// The second reference to the listing form, used by the size entries.
QPointer<TFrmNmRiret> gFrmTamano;
// Records creations as "+Name" and destructions as "-Name", in order. Cargar() empties it, so
// after an unload it can still be read until the next load.
QStringList gBitacora;

using ServidorNmRiret::kGUIDNet;
using ServidorNmRiret::kNameNet;
using ServidorNmRiret::kPublicT;
// The caption of the module's working window, which the host shows in its title.
const QString kTituloModulo =
    QStringLiteral("GESTION ADMON. DE REC. HUMANOS - Nómina - Listado de Ingresos y Retiros");

// A null pointer becomes an empty string; otherwise the text is read up to its terminating zero.
QString texto(const char16_t* s)
{
    return s ? QString::fromUtf16(s) : QString();
}

IdentidadServidor IdentidadNmRiret()
{
    // Filled by position, so the order must follow the fields of IdentidadServidor; swapping two
    // would compile without complaint, as all are strings.
    return {texto(ServidorNmRiret::kGUID), texto(ServidorNmRiret::kName), texto(kGUIDNet),
            texto(kNameNet), texto(kPublicT)};
}

// Runs an entry's work; an error is shown through the module's error display and never
// reaches the host, which gets the fallback value.
template <typename Work> auto protegido(Work work, decltype(work()) fallback) -> decltype(work())
{
    // The error is caught here and thrown again inside EjecutarProtegido(), which lets any type of
    // exception reach the display. The fallback is an argument, so it's evaluated by the caller
    // before the work starts.
    try {
        return work();
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        EjecutarProtegido([&] { std::rethrow_exception(error); });
    }
    return fallback;
}
} // namespace

namespace ModuloNmRiret {

// Like the accessors after it, this lends a pointer that stays owned by the module. It's null
// before the first load and after an unload, so it shouldn't be kept across either.
TDtmNmRiret* DtmNmRiret()
{
    return gDtmNmRiret.get();
}
TDtmGnLibre* DtmGnLibre()
{
    return gDtmGnLibre.get();
}
TFrmNmRiret* FrmNmRiret()
{
    return gFrmNmRiret.data();
}
TFrmInfoP50* FrmInfoP50()
{
    return gFrmInfoP50.get();
}
const QStringList& Bitacora()
{
    return gBitacora;
}
SesionModulo* Sesion()
{
    // Descargar() doesn't release the session, so this still answers after an unload, until the
    // next Cargar() replaces it.
    return gSesion.get();
}

void DividirVersionFecha(const QString& texto, QString* version, QString* fecha)
{
    // "3.1;abc" gives version "3.1" and date "abc". Without a semicolon the whole text is the
    // version and the date is empty; anything after a second semicolon is dropped. Both pointers
    // are written without a test, so neither may be null.
    const QStringList partes = texto.split(';');
    *version = partes.value(0);
    *fecha = partes.size() > 1 ? partes[1] : QString();
}

std::uint32_t Cargar(const QString& protocolo, const QString& datoSesion, const QString& servidor,
                     const QString& usuario, const QString& credencial, const QString& empresaTipo,
                     const QString& argumento8, const QString& versionFecha)
{
    // A load over a loaded module unloads it first, because the next step destroys the old
    // session, which the old form and data modules were given by reference.
    if (gFrmNmRiret)
        Descargar();
    gSesion = std::make_unique<SesionModulo>();
    SesionModulo& sesion = *gSesion;
    Application().Reiniciar();
    Application().Title = kTituloModulo;
    gBitacora.clear();
    // The embedded server answers unless another in-process server (a test's) is registered.
    const IdentidadServidor identidad = IdentidadNmRiret();
    // The results are only tested: each pair of identifier and name is tried, and the embedded
    // server is registered when neither finds one. A second load in the same process therefore
    // doesn't register it again if it already answers.
    if (!InProcessServers::create(identidad.guid, identidad.name) &&
        !InProcessServers::create(identidad.guidNet, identidad.nameNet))
        RegisterEmbeddedAppServer();
    // Another computer (or a "host:port") is served by zentar-appserver over TLS.
    NetworkTransport::install();
    // The session is filled in completely before the objects below receive it.
    sesion.gStServidor = servidor;
    sesion.gStUsuario = usuario;
    sesion.gStCredencial = credencial;
    sesion.gStEmpresaTipo = empresaTipo;
    sesion.gStDatoSesion = datoSesion;
    sesion.gStArgumento8 = argumento8;
    sesion.gStProtocolo = protocolo;
    sesion.AsignarIdentidad(identidad);
    DividirVersionFecha(versionFecha, &sesion.gStVersionCliente, &sesion.gStFechaCliente);

    gDtmNmRiret = std::make_unique<TDtmNmRiret>(sesion);
    gBitacora << QStringLiteral("+DtmNmRiret");
    gDtmGnLibre = std::make_unique<TDtmGnLibre>();
    gBitacora << QStringLiteral("+DtmGnLibre");
    // The listing's audit stamps and session fields go through the library's one instance.
    gDtmNmRiret->DtmGnLibre = gDtmGnLibre.get();
    gFrmNmRiret = new TFrmNmRiret(sesion);
    // Closing the window only hides it; the object remains until Descargar() deletes it.
    gFrmNmRiret->setAttribute(Qt::WA_DeleteOnClose, false);
    if (gFrmNmRiret->windowTitle().isEmpty())
        gFrmNmRiret->setWindowTitle(kTituloModulo);
    gBitacora << QStringLiteral("+FrmNmRiret");
    gFrmInfoP50 = std::make_unique<TFrmInfoP50>();
    gBitacora << QStringLiteral("+FrmInfoP50");
    // Set once the progress window exists. The data module gets a plain pointer, and ownership
    // stays with gFrmInfoP50.
    gDtmNmRiret->FrmInfoP50 = gFrmInfoP50.get();
    gFrmTamano = gFrmNmRiret;
    // winId() creates the native window if there is none yet, so the host receives a handle even
    // though the form hasn't been shown here.
    return std::uint32_t(gFrmNmRiret->winId());
}

bool SesionIniciada(QString* motivo)
{
    // Emptied first so that the caller never reads an old reason. A false result with no form
    // loaded leaves it empty; with a form, it carries the text for the missing session.
    if (motivo)
        motivo->clear();
    if (!gFrmNmRiret)
        return false;
    if (gFrmNmRiret->SesionIniciada())
        return true;
    if (motivo)
        *motivo = TfrmFormaReporte::TextoSinSesion(gFrmNmRiret->MotivoSinSesion());
    return false;
}

bool ServidorInalcanzable()
{
    // False when nothing is loaded or a session was started, so false alone doesn't mean that the
    // server answers.
    return gFrmNmRiret && !gFrmNmRiret->SesionIniciada() && gFrmNmRiret->ServidorInalcanzable();
}

// Each step tests its object first, so a second call, or one without a load, does nothing and adds
// nothing to the log.
void Descargar()
{
    if (gFrmNmRiret) {
        gFrmNmRiret->close();
        // Deleting the form also sets gFrmTamano to null, since both point at the same object, and
        // from then on the size entries do nothing.
        delete gFrmNmRiret.data();
        gBitacora << QStringLiteral("-FrmNmRiret");
    }
    if (gDtmGnLibre) {
        gDtmGnLibre.reset();
        gBitacora << QStringLiteral("-DtmGnLibre");
    }
    if (gDtmNmRiret) {
        gDtmNmRiret.reset();
        gBitacora << QStringLiteral("-DtmNmRiret");
    }
    if (gFrmInfoP50) {
        gFrmInfoP50.reset();
        gBitacora << QStringLiteral("-FrmInfoP50");
    }
}

} // namespace ModuloNmRiret

// The leading integer is ignored. This entry differs from ZOpLoadDllW only in how the strings
// arrive; both end in Cargar().
extern "C" std::uint32_t ZOpLoadDll(std::int32_t, char16_t* protocolo, char16_t* datoSesion,
                                    char16_t* servidor, char16_t* usuario, char16_t* credencial,
                                    char16_t* empresaTipo, char16_t* argumento8,
                                    char16_t* versionFecha)
{
    return protegido(
        [&] {
            return ModuloNmRiret::Cargar(
                ZWideStrToQString(protocolo), ZWideStrToQString(datoSesion),
                ZWideStrToQString(servidor), ZWideStrToQString(usuario),
                ZWideStrToQString(credencial), ZWideStrToQString(empresaTipo),
                ZWideStrToQString(argumento8), ZWideStrToQString(versionFecha));
        },
        std::uint32_t(gFrmNmRiret ? gFrmNmRiret->winId() : 0));
}

extern "C" std::uint32_t ZOpLoadDllW(std::int32_t, const char16_t* protocolo,
                                     const char16_t* datoSesion, const char16_t* servidor,
                                     const char16_t* usuario, const char16_t* credencial,
                                     const char16_t* empresaTipo, const char16_t* argumento8,
                                     const char16_t* versionFecha)
{
    return protegido(
        [&] {
            return ModuloNmRiret::Cargar(texto(protocolo), texto(datoSesion), texto(servidor),
                                         texto(usuario), texto(credencial), texto(empresaTipo),
                                         texto(argumento8), texto(versionFecha));
        },
        std::uint32_t(gFrmNmRiret ? gFrmNmRiret->winId() : 0));
}

extern "C" void ZOpUnLoadDll()
{
    // The work returns a dummy 0 because protegido() takes a fallback of the same type as the
    // result, and a parameter can't be void.
    protegido(
        [] {
            ModuloNmRiret::Descargar();
            return 0;
        },
        0);
}

extern "C" char16_t* getServerGuidNet()
{
    // std::size counts the terminating zero, hence the minus one: u"AB" has size 3 and length 2.
    // This holds only while the constant is an array and not a pointer.
    return ZWideStrAllocUnits(kGUIDNet, std::uint32_t(std::size(kGUIDNet) - 1));
}

extern "C" char16_t* getServerNameNet()
{
    return ZWideStrAllocUnits(kNameNet, std::uint32_t(std::size(kNameNet) - 1));
}

extern "C" char16_t* getServerPublicT()
{
    return ZWideStrAllocUnits(kPublicT, std::uint32_t(std::size(kPublicT) - 1));
}

// Hands out the address of the module's own constant: nothing is allocated, the caller must not
// free it, and it's valid while the module stays loaded. A null argument is ignored.
extern "C" void getServerGuidNetW(const char16_t** valor)
{
    if (valor)
        *valor = kGUIDNet;
}

extern "C" void getServerNameNetW(const char16_t** valor)
{
    if (valor)
        *valor = kNameNet;
}

extern "C" void getServerPublicTW(const char16_t** valor)
{
    if (valor)
        *valor = kPublicT;
}

// Ignored while no form is loaded, so the host may send sizes before a load or after an unload.
extern "C" void CambiarAltura(std::int32_t Alto)
{
    if (gFrmTamano)
        gFrmTamano->CambiarAltura(Alto);
}

extern "C" void CambiarTamano(std::int32_t Alto, std::int32_t Ancho)
{
    if (gFrmTamano)
        gFrmTamano->CambiarTamano(Alto, Ancho);
}

extern "C" void CambiarTamanoW(const char16_t* Alto, const char16_t* Ancho)
{
    protegido(
        [&] {
            // Both texts are converted before anything is resized, so an error in either one
            // leaves the form as it was and is shown through protegido(). A null pointer arrives
            // here as an empty text.
            const int alto = StrToInt(texto(Alto));
            const int ancho = StrToInt(texto(Ancho));
            CambiarTamano(alto, ancho);
            return 0;
        },
        0);
}
