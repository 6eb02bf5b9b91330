// The selection component of the report forms: the "&Selección" button that opens the
// query-by-example dialog over the form's dataset and runs the selection. It keeps what the
// form hands it: whether the user has full access (Inicializar), the session's date format, the
// current company, an extra condition added to the next selection, and whether field names are
// taken in upper case.
//
// Running a selection: the set-up event (OnSetupParametros) builds the dataset's statement and
// parameters and opens it; while that event runs, the component joins to the statement, at the
// moment the dataset opens, its own conditions (text beginning with " AND ", every value a bound
// parameter QBE_n), the extra condition and its ordering (" ORDER BY ..."), so the dataset is
// read once with all of them. A set-up that leaves the dataset closed has it opened by the
// component with the same additions.
//
// The extra condition: set while the dataset is open, the selection runs again with it (the
// base form's " AND 1=0 " empties the grid on a company change); set while it is closed it is
// only kept. A selection the user accepts in the dialog drops it.
#pragma once

#include "platform/ui/zsdbqbeseleccion.h"

#include <QHash>
#include <QPushButton>
#include <QStringList>

#include <functional>

class TRemoteClientDataSet;
class TZSDBQbeDialogo;

class TZSDBQbe : public QPushButton
{
    Q_OBJECT

public:
    explicit TZSDBQbe(QWidget* parent = nullptr);
    ~TZSDBQbe() override;

    // Prepares the component for a session; accesoTotal shows the audit fields in the dialog.
    void Inicializar(bool accesoTotal);
    bool Inicializado() const { return inicializado_; }
    bool AccesoTotal() const { return accesoTotal_; }

    const QString& FormatoFecha() const { return formatoFecha_; }
    void SetFormatoFecha(const QString& f) { formatoFecha_ = f; }
    const QString& Empresa() const { return empresa_; }
    void SetEmpresa(const QString& e) { empresa_ = e; }
    const QString& CondicionExtra() const { return condicionExtra_; }
    // Runs the selection again when the dataset is open (see above).
    void SetCondicionExtra(const QString& c);
    bool Mayusculas() const { return mayusculas_; }
    void SetMayusculas(bool m) { mayusculas_ = m; }
    // Drawn flat or as a raised button.
    void SetPlano(bool flat) { setFlat(flat); }

    // --- The dataset and what the dialog offers
    TRemoteClientDataSet* DataSet() const { return dataset_; }
    void SetDataSet(TRemoteClientDataSet* dataset) { dataset_ = dataset; }
    // Source columns of the fields ("cod_empl" -> "CO.COD_EMPL"); a field without one is not
    // offered.
    void SetOrigenCampo(const QString& campo, const QString& columna);
    const QHash<QString, QString>& Origenes() const { return origenes_; }
    // Fields kept out of the dialog (names compared without case).
    void SetCamposExcluidos(const QStringList& campos) { excluidos_ = campos; }
    const QStringList& CamposExcluidos() const { return excluidos_; }
    // Off: the selection goes to the statement, never to a client-side filter.
    bool Filtro() const { return false; }
    QList<TQbeCampo> Campos() const;

    // What the last accepted dialog held.
    const QList<TQbeCondicion>& Condiciones() const { return condiciones_; }
    const QList<TQbeOrden>& Ordenes() const { return ordenes_; }
    void SetSeleccion(const QList<TQbeCondicion>& condiciones, const QList<TQbeOrden>& ordenes);

    // The text joined to the statement for the current selection and extra condition.
    TQbeTexto TextoSeleccion() const;

    // Opens the dialog and, when the user accepts, runs the selection (a click does the same).
    // With OnEjecutar set, that handler runs instead.
    void Ejecutar();
    std::function<void()> OnEjecutar;
    // Runs the selection with the conditions held, without the dialog.
    void Seleccionar();
    // What accepting the dialog with these conditions and ordering does: checks them, drops
    // the extra condition and runs the selection.
    void Aceptar(const QList<TQbeCondicion>& condiciones, const QList<TQbeOrden>& ordenes);
    // The set-up event: builds, parametrises and opens the dataset.
    std::function<void()> OnSetupParametros;
    // With this set, running a selection hands its text to it instead: the owner runs the
    // selection itself (through AbrirConSeleccion) and the set-up event is not called.
    std::function<void(const TQbeTexto& texto)> OnSeleccionar;

private:
    bool inicializado_ = false;
    bool accesoTotal_ = false;
    QString formatoFecha_;
    QString empresa_;
    QString condicionExtra_;
    bool mayusculas_ = false;
    TRemoteClientDataSet* dataset_ = nullptr;
    QHash<QString, QString> origenes_;
    QStringList excluidos_;
    QList<TQbeCondicion> condiciones_;
    QList<TQbeOrden> ordenes_;
    QString textoBase_;
    bool ejecutando_ = false;
};
