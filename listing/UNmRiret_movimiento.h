// TFrmMovimiento: the listing's "Movimiento" view, a window beside the form. It charts the
// staff movement of the company month by month (hires and terminations as bars, the headcount
// at each month's end as a line, the month of Fecha Hasta marked), shows the span's totals, and
// under the chart the breakdowns by cost centre and by department of residence, highest
// turnover first. A click on a month's bars hands that month to the form, which sets its date
// boxes to it. The form gives it the figures; it asks the server for nothing itself.
#pragma once

#include "listing/DNmRiret_movimiento.h"
#include "platform/report/reportchart.h"

#include <QDate>
#include <QDialog>
#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QTabWidget;
class QTableWidget;

// The chart on a widget, with the marked month behind its bars.
class TGraficoMovimiento final : public QWidget
{
    Q_OBJECT

public:
    explicit TGraficoMovimiento(QWidget* parent = nullptr);
    void SetGrafico(ReportChart grafico, int marcado);
    const ReportChart& Grafico() const { return grafico_; }
    int Marcado() const { return marcado_; }
    // The month under a point of the widget (-1: none).
    int MesEn(QPointF punto) const;
    // The centre of a month's slot, where a click chooses it.
    QPointF CentroDe(int mes) const;
    QSize sizeHint() const override { return {900, 330}; }

signals:
    void MesElegido(int mes);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    QRectF caja() const;
    ReportChart grafico_;
    int marcado_ = -1;
};

class TFrmMovimiento final : public QDialog
{
    Q_OBJECT

public:
    explicit TFrmMovimiento(QWidget* parent = nullptr);

    // Shows the figures, marking the month mes (an invalid date marks none).
    void Mostrar(const MovimientoPersonal& figuras, QDate mes);
    // No figures: the chart empty and the reason in its place (a span before the first
    // contract, a failure).
    void MostrarMotivo(const QString& motivo);
    // Marks another month of the months shown; false when it is not among them.
    bool Marcar(QDate mes);
    const MovimientoPersonal& Figuras() const { return figuras_; }
    // 24 months instead of 12.
    bool Meses24() const;

    // A month's bars were clicked: its first day.
    std::function<void(QDate)> OnMes;
    // The 24-month box changed.
    std::function<void()> OnMeses;

    TGraficoMovimiento* Grafico = nullptr;
    QLabel* LblTitulo = nullptr;
    QLabel* LblMensaje = nullptr;
    QLabel* LblTotales = nullptr;
    QCheckBox* Chk24Meses = nullptr;
    QTabWidget* Desgloses = nullptr;
    QTableWidget* TblCentros = nullptr;
    QTableWidget* TblDepartamentos = nullptr;

private:
    void llenar(QTableWidget* tabla, const QList<GrupoMovimiento>& grupos);
    MovimientoPersonal figuras_;
};
