// TFrmNmRiret: the form of the listing "Nómina - Listado de Ingresos y Retiros", built on the
// base report form. It adds the date range with its pickers and their month menu (the previous
// month, the current one, a month back or on), the report type, the flat-file options, the
// record-count caption, "&Aceptar" and "Errores", and runs the selection, the reports and the
// flat file in their order, enabling the buttons as each step allows.
//
// Created visible: its start-up (grid and selection bound to the listing's selection, program
// code, the base start-up, default dates, library session fields, preview set-up) runs while it
// is created. The listing data module must exist before the form (TDtmNmRiret::Instancia()),
// over the same session.
#pragma once

#include "platform/core/tdatetime.h"
#include "report_form/UPARAREP.h"

#include <QDate>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class TDtmNmRiret;
class TFrmMovimiento;
class TZsFecha;
struct TQbeTexto;

class TFrmNmRiret : public TfrmFormaReporte
{
    Q_OBJECT

public:
    explicit TFrmNmRiret(SesionModulo& sesion, QWidget* parent = nullptr);
    ~TFrmNmRiret() override;

    void FormCreate() override;
    void cmbEmpresaChange(QObject* sender) override;

    // Handlers.
    void ZsFecDesdeClick();
    void ZsFecHastaClick();
    // The whole month before today's, and today's (the range the form opens with).
    void MesAnteriorClick();
    void MesEnCursoClick();
    // Both dates so many months later (earlier when negative), a month's end kept.
    void MoverRangoMeses(int meses);
    void RGReporteClick();
    // Runs the listing's selection with the selection component's text.
    void Seleccionar(const TQbeTexto& texto);
    void BtnReporteClick();
    void PrepararPgina1Click();
    void ChkGenerarPlanoClick();
    void BitBtnAceptaClick();
    void BbtErroresClick();
    // Opens the "Movimiento" view (or brings it up) with the figures of the company and the
    // months ending with Fecha Hasta's.
    void BtnMovimientoClick();
    // The view follows the company box and Fecha Hasta: the same company with Fecha Hasta in
    // the months shown only marks that month; otherwise (or when forced) the figures are
    // asked for again. A span before the first contract is said in the view.
    void ActualizarMovimiento(bool forzar = false);
    // A month clicked in the view: the date boxes take it, so that "Selección" shows its
    // contracts.
    void MesMovimientoElegido(QDate mes);
    // The report "Movimiento de Personal" of the figures shown, in the preview.
    void PreliminarMovimiento();
    // Stops at the first failure with its message; sets gDtFecDesde and gDtFecHasta.
    void ValidarProceso();
    // Default extension and name by the format, the initial folder; the filter stays.
    void PrepararDialogoPlano();
    // The names the save dialogs propose: the flat file's base name (SSRETIRO, or VARCAFAM for
    // "Cabeza y Cierre") and the text export's, then the company and the period of the date
    // boxes, so that files of different companies or periods do not take each other's place:
    // "SSRETIRO-emp1-2024-03.csv" for a whole month, "...-emp1-2024-03-01_2024-03-15.csv"
    // otherwise, and the base with the company alone when a date cannot be read.
    static QString NombrePropuesto(const QString& base, std::int16_t empresa, const QString& desde,
                                   const QString& hasta, const QString& extension);
    QString NombreTextoPropuesto() const override;

    // The report type chosen (0 "Estandar", 1 "División Politica/Centro de Costo").
    int TipoReporte() const;
    void SetTipoReporte(int tipo);

    static QStringList ColumnasGrilla();
    static QString FiltroPlano();
    static QString CarpetaPlano();

    // Controls the listing adds.
    QLabel* Label2 = nullptr;
    QLineEdit* EdtFecDesde = nullptr;
    TZsFecha* ZsFecDesde = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* EdtFecHasta = nullptr;
    TZsFecha* ZsFecHasta = nullptr;
    QCheckBox* ChkGenerarPlano = nullptr;
    QCheckBox* ChkCabCierre = nullptr;
    QGroupBox* RGReporte = nullptr;
    QButtonGroup* RGReporteItems = nullptr;
    QLabel* LblCantidadRegistros = nullptr;
    QPushButton* BitBtnAcepta = nullptr;
    QPushButton* BbtErrores = nullptr;
    QPushButton* BtnMovimiento = nullptr;
    // The "Movimiento" view, made at its first opening.
    TFrmMovimiento* FrmMovimiento = nullptr;
    // The date boxes' and pickers' menu and its entries; "Un mes antes" and "Un mes después"
    // are Page Up and Page Down on a date box or picker.
    QMenu* PpMFechas = nullptr;
    QAction* MesAnterior1 = nullptr;
    QAction* MesEnCurso1 = nullptr;
    QAction* MesAntes1 = nullptr;
    QAction* MesDespues1 = nullptr;
    // Where the date menu reads today (the system's unless a test sets its own).
    std::function<TDateTime()> RelojFechas;

protected:
    void DeshabilitarSinSesion(const QString& motivo) override;

private:
    // The preview events of the listing's reports (standard, period, division, movement).
    std::array<TPreviewEvent, 4> eventosPreview_;
    void habilitar(QPushButton* boton, bool activo);
    void construirControles();
    void enlazarSeleccion();
    void sesionDeLaLibreria();
    TDtmNmRiret& dm() const;
    void construirMenuFechas();
    // Both boxes (and their pickers) take the range; the selection closes, as after a pick.
    void ponerRango(TDateTime desde, TDateTime hasta);
    void fechaElegida(TZsFecha* este, QLineEdit* suCaja, TZsFecha* otro, QLineEdit* otraCaja,
                      bool esDesde);
};
