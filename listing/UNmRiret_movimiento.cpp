// The "Movimiento" view (see UNmRiret_movimiento.h): the chart drawn by the report engine's own
// painter on the widget, so that it looks as it prints; the tables filled from the figures.
#include "listing/UNmRiret_movimiento.h"

#include "platform/core/numberformat.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Turns a set of movement figures into a chart, a line of totals and two tables, and hands clicks
// back to the owner. Mostrar keeps a copy in figuras_ and refills every part from the figures;
// MostrarMotivo takes the same path with no months, and Marcar moves only the highlight. The chart
// widget knows months by index alone: a click emits the index, and the dialog turns it into a date
// through figuras_ before calling OnMes. This works because graficoDe adds one category per month,
// in the order of the list.
constexpr QRgb kIngresos = 0xff2e7d32;
constexpr QRgb kRetiros = 0xffc62828;
constexpr QRgb kPlanta = 0xff1565c0;

QString entero(int n)
{
    // Groups the thousands and still prints a digit for zero, so that no cell or total is left
    // blank.
    return FormatFloat(QStringLiteral("#,##0"), n);
}

QString tasa(double t)
{
    return FormatFloat(QStringLiteral("0.00"), t);
}

QString cambio(double t)
{
    // A negative change brings its own minus from the format, so only a rise needs a sign added:
    // 1.5 gives "+1.50", -1.5 gives "-1.50" and 0 gives "0.00".
    return (t > 0 ? QStringLiteral("+") : QString()) + tasa(t);
}

ReportChart graficoDe(const MovimientoPersonal& m)
{
    ReportChart c;
    c.emptyText = m.mensaje;
    // The order of the series matters: the loop below fills them by position, 0 hires, 1
    // terminations, 2 headcount.
    c.series = {{QStringLiteral("Ingresos"), false, false, kIngresos, {}},
                {QStringLiteral("Retiros"), false, false, kRetiros, {}},
                {QStringLiteral("Planta al cierre"), true, true, kPlanta, {}}};
    // Each pass adds one category and one value to each series, so slot i stands for m.meses[i].
    // With no months nothing is added and emptyText carries the message.
    for (const MesMovimiento& mm : m.meses) {
        c.categories << NombreMesMovimiento(mm.mes);
        c.series[0].values.push_back(mm.ingresos);
        c.series[1].values.push_back(mm.retiros);
        c.series[2].values.push_back(mm.fin);
    }
    return c;
}

} // namespace

// ---------------------------------------------------------------- chart widget

TGraficoMovimiento::TGraficoMovimiento(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("GrfMovimiento"));
    setMinimumSize(480, 220);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("Un clic en un mes pone sus fechas en Fecha Desde y Fecha Hasta"));
}

void TGraficoMovimiento::SetGrafico(ReportChart grafico, int marcado)
{
    // The chart arrives by value, so Marcar can pass back the very chart held here: it is copied
    // before this member is overwritten.
    grafico_ = std::move(grafico);
    marcado_ = marcado;
    update();
}

QRectF TGraficoMovimiento::caja() const
{
    // Painting, clicks and CentroDe share this box; a margin changed in just one of them would
    // shift the clicks away from the bars. At 900 by 330 the chart gets 884 by 320.
    return QRectF(rect()).adjusted(8, 6, -8, -4);
}

int TGraficoMovimiento::MesEn(QPointF punto) const
{
    // Uses the same box and font as paintEvent, so the slots tested are laid out from the same
    // inputs as those drawn.
    return reportChartCategoryAt(caja(), grafico_, font(), punto, this);
}

QPointF TGraficoMovimiento::CentroDe(int mes) const
{
    return reportChartSlot(caja(), grafico_, font(), mes, this).center();
}

void TGraficoMovimiento::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().base());
    // The mark is filled before the chart is painted, so the bars lie over it, and an alpha of 70
    // out of 255 lets the background show through.
    const QRectF marca = reportChartSlot(caja(), grafico_, font(), marcado_, this);
    if (!marca.isEmpty())
        p.fillRect(marca, QColor(255, 214, 0, 70));
    paintReportChart(p, caja(), grafico_, font());
}

void TGraficoMovimiento::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    const int mes = MesEn(e->position());
    // A click outside the months gives -1 and emits nothing.
    if (mes >= 0)
        emit MesElegido(mes);
}

// ---------------------------------------------------------------- the view

TFrmMovimiento::TFrmMovimiento(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FrmMovimiento"));
    setWindowTitle(QStringLiteral("Movimiento de Personal"));
    auto* raiz = new QVBoxLayout(this);
    auto* cabeza = new QHBoxLayout;
    LblTitulo = new QLabel(this);
    LblTitulo->setObjectName(QStringLiteral("LblTitulo"));
    QFont negrita = LblTitulo->font();
    negrita.setBold(true);
    LblTitulo->setFont(negrita);
    Chk24Meses = new QCheckBox(QStringLiteral("&24 meses"), this);
    Chk24Meses->setObjectName(QStringLiteral("Chk24Meses"));
    Chk24Meses->setToolTip(QStringLiteral("Los 24 meses hasta el mes de Fecha Hasta"));
    cabeza->addWidget(LblTitulo, 1);
    cabeza->addWidget(Chk24Meses);
    raiz->addLayout(cabeza);

    Grafico = new TGraficoMovimiento(this);
    // The chart and the tabs share the spare height 3 to 2; the labels between them have no
    // stretch.
    raiz->addWidget(Grafico, 3);
    LblMensaje = new QLabel(this);
    LblMensaje->setObjectName(QStringLiteral("LblMensaje"));
    LblMensaje->setWordWrap(true);
    LblMensaje->setFont(negrita);
    LblMensaje->hide();
    raiz->addWidget(LblMensaje);
    LblTotales = new QLabel(this);
    LblTotales->setObjectName(QStringLiteral("LblTotales"));
    LblTotales->setWordWrap(true);
    raiz->addWidget(LblTotales);

    Desgloses = new QTabWidget(this);
    Desgloses->setObjectName(QStringLiteral("Desgloses"));
    // Builds both tables, which differ only in object name and first heading. The 10 columns must
    // agree with these headings and with the cells llenar writes.
    auto tabla = [this](const char* nombre, const QString& codigo) {
        auto* t = new QTableWidget(0, 10, this);
        t->setObjectName(QString::fromLatin1(nombre));
        t->setHorizontalHeaderLabels({codigo, QStringLiteral("Nombre"), QStringLiteral("Ingresos"),
                                      QStringLiteral("Retiros"), QStringLiteral("Planta inicial"),
                                      QStringLiteral("Planta final"), QStringLiteral("Rotación %"),
                                      QStringLiteral("Rotación año anterior %"),
                                      QStringLiteral("Cambio (puntos)"),
                                      QStringLiteral("Retiros año anterior")});
        t->setEditTriggers(QAbstractItemView::NoEditTriggers);
        t->setSelectionBehavior(QAbstractItemView::SelectRows);
        t->verticalHeader()->hide();
        t->horizontalHeader()->setStretchLastSection(true);
        return t;
    };
    TblCentros = tabla("TblCentros", QStringLiteral("Centro"));
    TblDepartamentos = tabla("TblDepartamentos", QStringLiteral("Depto."));
    Desgloses->addTab(TblCentros, QStringLiteral("Por centro de &costo"));
    Desgloses->addTab(TblDepartamentos, QStringLiteral("Por &departamento de residencia"));
    raiz->addWidget(Desgloses, 2);
    resize(980, 680);

    connect(Grafico, &TGraficoMovimiento::MesElegido, this, [this](int i) {
        // OnMes may be unset, and calling an empty std::function throws. The index is checked
        // against the current figures before it is used.
        if (OnMes && i >= 0 && i < figuras_.meses.size())
            OnMes(figuras_.meses[i].mes);
    });
    // The view does not change its own span: the owner is told, reads Meses24() and brings new
    // figures through Mostrar.
    connect(Chk24Meses, &QCheckBox::toggled, this, [this] {
        if (OnMeses)
            OnMeses();
    });
}

bool TFrmMovimiento::Meses24() const
{
    return Chk24Meses->isChecked();
}

void TFrmMovimiento::Mostrar(const MovimientoPersonal& m, QDate mes)
{
    // Kept because later clicks and Marcar look months up here, after the caller's figures may be
    // gone.
    figuras_ = m;
    int marcado = -1;
    // Months are compared by their first day, so 2024-03-15 finds the entry of 2024-03-01. An
    // invalid mes builds an invalid date, which matches no real month and leaves the mark at -1.
    for (int i = 0; i < m.meses.size(); ++i)
        if (m.meses[i].mes == QDate(mes.year(), mes.month(), 1))
            marcado = i;
    Grafico->SetGrafico(graficoDe(m), marcado);
    // The empty case is split off because first() and last() need at least one month.
    LblTitulo->setText(m.meses.isEmpty() ? QString()
                                         : QStringLiteral("Empresa %1: %2 a %3")
                                               .arg(m.empresa)
                                               .arg(NombreMesMovimiento(m.meses.first().mes),
                                                    NombreMesMovimiento(m.meses.last().mes)));
    // Without months the chart itself says why; the line under it is for a chart with months.
    LblMensaje->setText(m.mensaje);
    LblMensaje->setVisible(!m.mensaje.isEmpty() && !m.meses.isEmpty());
    const TotalMovimiento& t = m.total;
    // All seven texts go in with one arg call, in the order of the place markers; a "%" followed
    // by a blank is printed as it is.
    LblTotales->setText(
        m.meses.isEmpty()
            ? QString()
            : QStringLiteral("Ingresos %1, retiros %2; planta de %3 a %4; rotación %5 % "
                             "(un año antes %6 %, cambio %7 puntos)")
                  .arg(entero(t.ingresos), entero(t.retiros), entero(t.inicio), entero(t.fin),
                       tasa(t.rotacion), tasa(t.rotacionAnterior), cambio(t.cambioRotacion())));
    llenar(TblCentros, m.centros);
    llenar(TblDepartamentos, m.departamentos);
}

void TFrmMovimiento::MostrarMotivo(const QString& motivo)
{
    // Having no months blanks the title and totals and hides LblMensaje, so the reason appears in
    // the chart. It also replaces figuras_, so Marcar answers false until new figures come.
    MovimientoPersonal vacio;
    vacio.mensaje = motivo;
    Mostrar(vacio, QDate());
}

bool TFrmMovimiento::Marcar(QDate mes)
{
    for (int i = 0; i < figuras_.meses.size(); ++i)
        if (figuras_.meses[i].mes == QDate(mes.year(), mes.month(), 1)) {
            // Sets the chart again only when the mark moves, which avoids a needless repaint.
            if (Grafico->Marcado() != i)
                Grafico->SetGrafico(Grafico->Grafico(), i);
            return true;
        }
    return false;
}

void TFrmMovimiento::llenar(QTableWidget* t, const QList<GrupoMovimiento>& grupos)
{
    // Rows left over from a longer list are dropped with their items; in the rows that stay,
    // setItem deletes the item it replaces.
    t->setRowCount(int(grupos.size()));
    for (int r = 0; r < grupos.size(); ++r) {
        const GrupoMovimiento& g = grupos[r];
        // Same order as the headings set in the constructor; a column added there needs its cell
        // here and the count of 10 raised in both places.
        const QString celdas[] = {QString::number(g.codigo),  g.nombre,
                                  entero(g.ingresos),         entero(g.retiros),
                                  entero(g.inicio),           entero(g.fin),
                                  tasa(g.rotacion),           tasa(g.rotacionAnterior),
                                  cambio(g.cambioRotacion()), entero(g.retirosAnterior)};
        for (int c = 0; c < 10; ++c) {
            // The table takes ownership of the item in setItem. Sorting stays off, since with it
            // on a row could move while it is being filled.
            auto* item = new QTableWidgetItem(celdas[c]);
            if (c != 1)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            t->setItem(r, c, item);
        }
    }
    t->resizeColumnsToContents();
}
