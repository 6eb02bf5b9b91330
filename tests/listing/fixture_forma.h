// The listing form over the fixture server as the host starts it: the fixture's database and
// scripted dialogs, the session filled with the fixture's user and the listing server's
// identity, the library, the data module and the form; and the small helpers the form's tests
// share.
#pragma once

#include "fixture_listado.h"
#include "library/UGnLibre.h"
#include "listing/DNmRiret.h"
#include "listing/UNmRiret.h"
#include "platform/core/exceptions.h"
#include "platform/ui/dialogservice.h"
#include "progress/UINFOP50.h"
#include "report_form/aplicacion.h"

#include <functional>
#include <memory>

namespace fixture {

// The message of the error f raises (empty when it raises none).
inline QString mensaje(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    return {};
}

struct FormaListado
{
    explicit FormaListado(int extraPais6 = 0) : base(extraPais6) {}
    ~FormaListado() { Cerrar(); }

    // Company and type as the host hands them ("1A"); progreso, when given, is the data
    // module's progress window.
    void Abrir(const QString& empresaTipo = QStringLiteral("1A"), const QString& clave = kClave,
               TFrmInfoP50* progreso = nullptr)
    {
        Application().Reiniciar();
        Application().Title = QStringLiteral("Listado");
        sesion.gStProtocolo = QStringLiteral("DCOM");
        sesion.gStUsuario = kUsuario;
        sesion.gStCredencial = clave;
        sesion.gStEmpresaTipo = empresaTipo;
        sesion.AsignarIdentidad({QString::fromUtf16(ServidorNmRiret::kGUID),
                                 QString::fromUtf16(ServidorNmRiret::kName),
                                 QString::fromUtf16(ServidorNmRiret::kGUIDNet),
                                 QString::fromUtf16(ServidorNmRiret::kNameNet),
                                 QString::fromUtf16(ServidorNmRiret::kPublicT)});
        dm = std::make_unique<TDtmNmRiret>(sesion);
        dm->DtmGnLibre = &lib;
        if (progreso)
            dm->FrmInfoP50 = progreso;
        f = std::make_unique<TFrmNmRiret>(sesion);
    }
    void Cerrar()
    {
        if (f)
            f->close();
        f.reset();
        dm.reset();
    }

    Base base;
    ScopedScriptedDialogs dialogos;
    SesionModulo sesion;
    TDtmGnLibre lib;
    std::unique_ptr<TDtmNmRiret> dm;
    std::unique_ptr<TFrmNmRiret> f;
};

} // namespace fixture
