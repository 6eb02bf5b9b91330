// The selection component: its settings, its dialog and the run of a selection.
#include "platform/ui/zsdbqbe.h"

#include "platform/remote/remoteclientdataset.h"
#include "platform/ui/dialogservice.h"
#include "platform/ui/errorguard.h"
#include "platform/ui/zsdbqbedialogo.h"

#include <utility>

// Lets the user pick conditions and an ordering for the form's dataset and opens the dataset with
// them. Ejecutar fills a dialog from the held selection; on acceptance Aceptar checks the new
// lists, stores them and calls Seleccionar, which hands the resulting text to OnSeleccionar or,
// without it, to AbrirConSeleccion. The dataset and the source columns must be set first: without
// a dataset no dialog opens and no selection runs, and without columns no field is offered.
TZSDBQbe::TZSDBQbe(QWidget* parent) : QPushButton(parent)
{
    ErrorGuard::Connect(this, &QPushButton::clicked, this, [this] { Ejecutar(); });
}

TZSDBQbe::~TZSDBQbe() = default;

void TZSDBQbe::Inicializar(bool accesoTotal)
{
    accesoTotal_ = accesoTotal;
    inicializado_ = true;
}

void TZSDBQbe::SetOrigenCampo(const QString& campo, const QString& columna)
{
    origenes_.insert(campo, columna);
}

QList<TQbeCampo> TZSDBQbe::Campos() const
{
    if (!dataset_)
        return {};
    return CamposSeleccionables(*dataset_, origenes_, excluidos_, accesoTotal_);
}

void TZSDBQbe::SetSeleccion(const QList<TQbeCondicion>& condiciones,
                            const QList<TQbeOrden>& ordenes)
{
    condiciones_ = condiciones;
    ordenes_ = ordenes;
}

TQbeTexto TZSDBQbe::TextoSeleccion() const
{
    // The extra condition is joined as written, so it must bring its own " AND ". Orden is a
    // separate text, so the condition still lands before the ORDER BY.
    TQbeTexto t = ConstruirSeleccion(Campos(), condiciones_, ordenes_, formatoFecha_);
    t.Condiciones += condicionExtra_;
    return t;
}

void TZSDBQbe::SetCondicionExtra(const QString& c)
{
    condicionExtra_ = c;
    if (dataset_ && dataset_->Active() && !ejecutando_)
        Seleccionar();
}

void TZSDBQbe::Ejecutar()
{
    if (OnEjecutar) {
        OnEjecutar();
        return;
    }
    if (!dataset_)
        return;
    TZSDBQbeDialogo dialogo(Campos(), formatoFecha_, window());
    for (const TQbeCondicion& c : std::as_const(condiciones_))
        dialogo.AgregarCondicion(c);
    for (const TQbeOrden& o : std::as_const(ordenes_))
        dialogo.AgregarOrden(o);
    if (DialogService::instance().exec(&dialogo) != QDialog::Accepted)
        return;
    Aceptar(dialogo.Condiciones(), dialogo.Ordenes());
}

void TZSDBQbe::Aceptar(const QList<TQbeCondicion>& condiciones, const QList<TQbeOrden>& ordenes)
{
    // Checked before anything changes, so a value that cannot be read leaves the selection as
    // it was.
    ConstruirSeleccion(Campos(), condiciones, ordenes, formatoFecha_);
    condiciones_ = condiciones;
    ordenes_ = ordenes;
    condicionExtra_.clear();
    Seleccionar();
}

void TZSDBQbe::Seleccionar()
{
    if (!dataset_ || ejecutando_)
        return;
    const TQbeTexto texto = TextoSeleccion();
    // Clears the flag on every way out, exceptions included. While it is set, a SetCondicionExtra
    // made by a handler only stores its text instead of starting a second run inside the first.
    struct Fin
    {
        bool& ejecutando;
        ~Fin() { ejecutando = false; }
    } fin{ejecutando_};
    ejecutando_ = true;
    if (OnSeleccionar) {
        OnSeleccionar(texto);
        return;
    }
    AbrirConSeleccion(*dataset_, texto, textoBase_, OnSetupParametros);
}
