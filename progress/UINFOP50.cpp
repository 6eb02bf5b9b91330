// The process information window: its layout, the texts it writes, the colour of its bar, the
// stop request and the details toggle.
#include "progress/UINFOP50.h"

#include "platform/core/dateformat.h"
#include "platform/core/numberformat.h"
#include "platform/ui/errorguard.h"
#include "platform/ui/gauge.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <memory>
#include <utility>

namespace {

// Builds a fixed-size progress window and keeps it up to date while a process runs. Inicializar
// sets the totals and shows the window; then each item is announced, worked on and reported as
// finished, and Finalizar ends the run. Progress is kept in fields, and Mostrar copies them to the
// widgets, at most once per refresh interval if one is set, unless forced. Starting an item also
// runs pending events, which gives a click on the stop button the chance to clear the flag for
// continuing.
constexpr int kAnchoVentana = 507;
// The 181 pixels hold the detail panel (89), the statistics box (60) and the buttons (31); the one
// left goes to the stretch above the buttons.
constexpr int kAltoVentana = 181;
constexpr int kAltoSuperior = 89;
constexpr int kAltoTiempos = 60;
constexpr int kAltoSuperior1 = 26;
constexpr int kAltoBotones = 31;
constexpr int kAnchoNombreItem = 331;

const QString kTiempoItemInicial = QStringLiteral("00m:00s:00ms");
const QString kTiempoTransInicial = QStringLiteral("0h:00m:00s");
// The quoted letters are printed as they are and nn stands for minutes: 3725 seconds read
// 1h:02m:05s.
const QString kPatronTranscurrido = QStringLiteral("h\"h\":nn\"m\":ss\"s\"");

// A label that shows its text as given (never as markup) and is clipped, not widened, by a long
// text, since the window keeps its size.
QLabel* nuevaEtiqueta(QWidget* parent, const char* nombre, const QString& texto = QString())
{
    auto* l = new QLabel(texto, parent);
    l->setObjectName(QLatin1String(nombre));
    l->setTextFormat(Qt::PlainText);
    l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    return l;
}

QLabel* nuevoTitulo(QWidget* parent, const char* nombre, const QString& texto)
{
    auto* l = new QLabel(texto, parent);
    l->setObjectName(QLatin1String(nombre));
    l->setTextFormat(Qt::PlainText);
    return l;
}

QFrame* nuevoPanel(QWidget* parent, const char* nombre)
{
    auto* p = new QFrame(parent);
    p->setObjectName(QLatin1String(nombre));
    p->setFrameShape(QFrame::NoFrame);
    return p;
}

QToolButton* nuevoBoton(QWidget* parent, const char* nombre, const QString& texto,
                        QStyle::StandardPixmap dibujo)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(nombre));
    b->setText(texto);
    b->setIcon(parent->style()->standardIcon(dibujo));
    b->setIconSize(QSize(16, 16));
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setFixedHeight(25);
    b->setMinimumWidth(110);
    return b;
}

// Writes a label and repaints it at once, when its text changes.
void poner(QLabel* etiqueta, const QString& texto)
{
    if (etiqueta->text() == texto)
        return;
    etiqueta->setText(texto);
    // repaint() draws before returning, while update() would wait for the event loop, which a busy
    // process does not reach by itself.
    etiqueta->repaint();
}

} // namespace

// A modeless dialog, so that it can stay above the window it works for.
TFrmInfoP50::TFrmInfoP50(QWidget* parent) : QWidget(parent, Qt::Dialog)
{
    setObjectName(QStringLiteral("FrmInfoP50"));
    setWindowTitle(QStringLiteral("Información del Proceso"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    // The layout is measured for the suite's small dialog font; a fixed-size window must not
    // depend on the desktop's font size.
    QFont fuente = font();
    fuente.setPixelSize(11);
    setFont(fuente);

    auto* principal = new QVBoxLayout(this);
    principal->setContentsMargins(0, 0, 0, 0);
    principal->setSpacing(0);

    // Upper detail panel: current item, counter, message, last error, error count.
    PSuperior = nuevoPanel(this, "PSuperior");
    PSuperior->setFixedHeight(kAltoSuperior);
    LNombreItemActual = nuevaEtiqueta(PSuperior, "LNombreItemActual");
    // Overrides the Ignored width of nuevaEtiqueta, so the name keeps its 331 pixels and the
    // counter takes the rest of the row.
    LNombreItemActual->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    LNombreItemActual->setFixedWidth(kAnchoNombreItem);
    LItemActual = nuevaEtiqueta(PSuperior, "LItemActual");
    LItemActual->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    {
        QFont negrita = LItemActual->font();
        negrita.setBold(true);
        LItemActual->setFont(negrita);
        QPalette pal = LItemActual->palette();
        pal.setColor(QPalette::WindowText, QColor(0, 0, 128));
        LItemActual->setPalette(pal);
    }
    LTitMensajeDelProceso =
        nuevoTitulo(PSuperior, "LTitMensajeDelProceso", QStringLiteral("Mensaje del Proceso:"));
    LMensajeDelProceso = nuevaEtiqueta(PSuperior, "LMensajeDelProceso");
    LTitUltimoError = nuevoTitulo(PSuperior, "LTitUltimoError", QStringLiteral("Ultimo Error:"));
    LUltimoError = nuevaEtiqueta(PSuperior, "LUltimoError");
    LUltimoError->setWordWrap(true);
    LUltimoError->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    LUltimoError->setFixedHeight(2 * LUltimoError->fontMetrics().lineSpacing() + 2);
    LTitNumeroDeErrores = nuevoTitulo(PSuperior, "LTitNumeroDeErrores",
                                      QStringLiteral("Número de errores producidos:"));
    LNumeroDeErroresProducidos = nuevaEtiqueta(PSuperior, "LNumeroDeErroresProducidos");
    {
        auto* v = new QVBoxLayout(PSuperior);
        v->setContentsMargins(8, 4, 8, 2);
        v->setSpacing(2);
        auto* fila = new QHBoxLayout;
        fila->setSpacing(4);
        fila->addWidget(LNombreItemActual);
        fila->addWidget(LItemActual, 1);
        v->addLayout(fila);
        auto* rejilla = new QGridLayout;
        rejilla->setHorizontalSpacing(6);
        rejilla->setVerticalSpacing(2);
        rejilla->addWidget(LTitMensajeDelProceso, 0, 0);
        rejilla->addWidget(LMensajeDelProceso, 0, 1, 1, 2);
        rejilla->addWidget(LTitUltimoError, 1, 0, Qt::AlignTop);
        rejilla->addWidget(LUltimoError, 1, 1, 1, 2);
        rejilla->addWidget(LTitNumeroDeErrores, 2, 0, 1, 2);
        rejilla->addWidget(LNumeroDeErroresProducidos, 2, 2);
        rejilla->setColumnStretch(2, 1);
        v->addLayout(rejilla);
        v->addStretch(1);
    }
    principal->addWidget(PSuperior);

    // Statistics: the timing panel and, below it, the bar.
    GBTiempos = new QGroupBox(QStringLiteral(" Estadísticas "), this);
    GBTiempos->setObjectName(QStringLiteral("GBTiempos"));
    GBTiempos->setFixedHeight(kAltoTiempos);
    PSuperior1 = nuevoPanel(GBTiempos, "PSuperior1");
    PSuperior1->setFixedHeight(kAltoSuperior1);
    LTitUltimoTiempo =
        nuevoTitulo(PSuperior1, "LTitUltimoTiempo", QStringLiteral("Ultimo tiempo Registrado:"));
    LUltimoTiempo = nuevaEtiqueta(PSuperior1, "LUltimoTiempo");
    LTitTiempoTranscurrido =
        nuevoTitulo(PSuperior1, "LTitTiempoTranscurrido", QStringLiteral("Tiempo Transcurrido:"));
    LTiempoTranscurrido = nuevaEtiqueta(PSuperior1, "LTiempoTranscurrido");
    {
        auto* h = new QHBoxLayout(PSuperior1);
        h->setContentsMargins(4, 0, 4, 0);
        h->setSpacing(6);
        h->addWidget(LTitUltimoTiempo);
        h->addWidget(LUltimoTiempo, 1);
        h->addWidget(LTitTiempoTranscurrido);
        h->addWidget(LTiempoTranscurrido, 1);
    }
    PBarra = nuevoPanel(GBTiempos, "PBarra");
    GBarraDeAvance = new Gauge(PBarra);
    GBarraDeAvance->setObjectName(QStringLiteral("GBarraDeAvance"));
    GBarraDeAvance->setBorder(false);
    GBarraDeAvance->setForeColor(QColor(0, 255, 0));
    GBarraDeAvance->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    {
        // The percentage has to fit in the few pixels the statistics box leaves for the bar.
        QFont pequena = GBarraDeAvance->font();
        pequena.setPixelSize(9);
        GBarraDeAvance->setFont(pequena);
    }
    {
        auto* h = new QHBoxLayout(PBarra);
        h->setContentsMargins(4, 0, 4, 0);
        h->addWidget(GBarraDeAvance);
        auto* v = new QVBoxLayout(GBTiempos);
        v->setContentsMargins(2, 0, 2, 1);
        v->setSpacing(0);
        v->addWidget(PSuperior1);
        v->addWidget(PBarra, 1);
    }
    principal->addWidget(GBTiempos);
    principal->addStretch(1);

    // Buttons.
    PBotones = nuevoPanel(this, "PBotones");
    PBotones->setFixedHeight(kAltoBotones);
    SBVerDetalles = nuevoBoton(PBotones, "SBVerDetalles", QStringLiteral("&Ver Detalles"),
                               QStyle::SP_FileDialogDetailedView);
    BDetenerProceso = nuevoBoton(PBotones, "BDetenerProceso", QStringLiteral("Detener Proceso"),
                                 QStyle::SP_BrowserStop);
    BSalir = nuevoBoton(PBotones, "BSalir", QStringLiteral("&Salir"), QStyle::SP_DialogCloseButton);
    {
        auto* h = new QHBoxLayout(PBotones);
        h->setContentsMargins(4, 3, 4, 3);
        h->setSpacing(4);
        h->addWidget(SBVerDetalles);
        h->addStretch(1);
        h->addWidget(BDetenerProceso);
        h->addWidget(BSalir);
    }
    principal->addWidget(PBotones);

    ErrorGuard::Connect(SBVerDetalles, &QToolButton::clicked, this,
                        [this] { SBVerDetallesClick(); });
    ErrorGuard::Connect(BDetenerProceso, &QToolButton::clicked, this,
                        [this] { BDetenerProcesoClick(); });
    ErrorGuard::Connect(BSalir, &QToolButton::clicked, this, [this] { BSalirClick(); });

    // setFixedSize makes the maximum height equal to the real one, which SBVerDetallesClick reads
    // when it toggles.
    setFixedSize(kAnchoVentana, kAltoVentana);
    setReloj(nullptr);
    FormCreate();
}

TFrmInfoP50::~TFrmInfoP50() = default;

// The clock gives times in days, where 43.2 seconds are 0.0005. The default one counts from the
// moment it is set, so its readings have no calendar meaning and only differences between them
// count; replacing the clock during a process would mix two origins. The shared pointer lets
// copies of the function use one timer.
void TFrmInfoP50::setReloj(Reloj reloj)
{
    if (!reloj) {
        auto inicio = std::make_shared<QElapsedTimer>();
        inicio->start();
        reloj = [inicio] { return TDateTime(double(inicio->nsecsElapsed()) / 86400e9); };
    }
    FReloj = std::move(reloj);
}

void TFrmInfoP50::FormCreate()
{
    FVerDetalles = true;
    LItemActual->setText(QStringLiteral("0 de 0"));
    LNumeroDeErroresProducidos->setText(QStringLiteral("0"));
    LUltimoTiempo->setText(kTiempoItemInicial);
    LTiempoTranscurrido->setText(kTiempoTransInicial);
}

void TFrmInfoP50::showEvent(QShowEvent* event)
{
    // Centred on the first showing only, so a window the user has moved stays there when it is
    // shown again.
    if (!FCentrada) {
        FCentrada = true;
        if (QScreen* pantalla = screen()) {
            QRect marco = frameGeometry();
            marco.moveCenter(pantalla->availableGeometry().center());
            move(marco.topLeft());
        }
    }
    QWidget::showEvent(event);
}

// Prepares a run or, with pResetAll false, a further stage of the same one, which keeps the
// errors, the times, the start time and any stop request. The colour, the position and the total
// start afresh in both cases.
void TFrmInfoP50::Inicializar(int pCantidadDeRegistros, bool pResetAll)
{
    // Blanking the name goes through IniciarItem, which numbers an item and may take the start
    // time, so the counter and the start flag are reset after it.
    NombreItemActual(QString());
    FItemsAProcesar = pCantidadDeRegistros;
    FItemActual = 0;
    if (pResetAll) {
        FNumeroDeErroresProducidos = 0;
        FUltimoError.clear();
        FTiempoItem = -1.0;
        FTranscurrido = -1.0;
        BSalir->setEnabled(false);
        BDetenerProceso->setEnabled(true);
        FHoraDeInicioTransAsignada = false;
        FContinuarProceso = true;
    }
    // Must follow the reset of FContinuarProceso: after a stop, messages are ignored and the old
    // one would stay.
    MensajeDelProceso(QString());
    // The colour step divides by half the total: an empty process counts as one item.
    const int total = std::max(pCantidadDeRegistros, 1);
    FMaximo = total;
    FPosicion = 0;
    FColorRojo = 0.0;
    FColorVerde = 255.0;
    // With 10 items the step is 255 / 5 = 51: five steps bring red from 0 to 255, and five more
    // take green from 255 to 0.
    FPasosDeColor = 255.0 / (double(total) / 2.0);
    Mostrar(true);
    if (FVentanaPropietaria && FVentanaPropietaria->window()->windowHandle()) {
        winId();
        windowHandle()->setTransientParent(FVentanaPropietaria->window()->windowHandle());
    }
    // A process started again finds the window where the user left it, maybe behind others.
    const bool yaVisible = isVisible();
    show();
    if (yaVisible)
        raise();
    QCoreApplication::processEvents();
}

// After a stop request messages are dropped, that of Finalizar included, so the stopping notice
// stays until an Inicializar with a full reset.
void TFrmInfoP50::MensajeDelProceso(const QString& Value)
{
    if (!FContinuarProceso)
        return;
    LMensajeDelProceso->setText(Value);
    LMensajeDelProceso->repaint();
}

void TFrmInfoP50::NombreItemActual(const QString& Value)
{
    NombreItemActual(Value, FItemActual + 1);
}

void TFrmInfoP50::NombreItemActual(const QString& Value, int pInRegActu)
{
    FTextoItem = Value;
    FItemEsEmpleado = false;
    IniciarItem(pInRegActu);
}

void TFrmInfoP50::EmpleadoActual(long double pIdentificacion, const QString& pNombre)
{
    EmpleadoActual(pIdentificacion, pNombre, FItemActual + 1);
}

// Stores the number and the name apart; TextoItemActual joins them, so items skipped by the
// refresh interval cost no formatting.
void TFrmInfoP50::EmpleadoActual(long double pIdentificacion, const QString& pNombre,
                                 int pInRegActu)
{
    // The item text is made only when it is shown.
    FItemEsEmpleado = true;
    FIdentificacion = pIdentificacion;
    FNombreEmpleado = pNombre;
    IniciarItem(pInRegActu);
}

// Common start of both kinds of item. The first one after a full reset also fixes the start of the
// process, from which the elapsed time is measured.
void TFrmInfoP50::IniciarItem(int numero)
{
    FItemActual = numero;
    const TDateTime ahora = FReloj();
    if (!FHoraDeInicioTransAsignada) {
        FHoraDeInicioTrans = ahora;
        FHoraDeInicioTransAsignada = true;
    }
    FHoraDeInicioItem = ahora;
    Mostrar(false);
    // Lets pending clicks and paints run, so a handler such as the stop button's may execute
    // inside this call.
    QCoreApplication::processEvents();
}

QString TFrmInfoP50::TextoItemActual() const
{
    if (!FItemEsEmpleado)
        return FTextoItem;
    return FormatFloat(QStringLiteral("0"), double(FIdentificacion)) + QStringLiteral("   ") +
           FNombreEmpleado;
}

// Counts on from the bar's position, not from the item's number; the overload that takes a number
// sets the position itself.
void TFrmInfoP50::ItemActualTerminado()
{
    EmpleadoActualTerminado(FPosicion + 1);
}

void TFrmInfoP50::EmpleadoActualTerminado()
{
    ItemActualTerminado();
}

void TFrmInfoP50::EmpleadoActualTerminado(int pInRegActu)
{
    // A clock set back during the item must not show a negative time.
    const TDateTime ahora = FReloj();
    FTiempoItem = std::max(0.0, ahora - FHoraDeInicioItem);
    FTranscurrido = std::max(0.0, ahora - FHoraDeInicioTrans);
    AvanzarColor(pInRegActu);
    Mostrar(false);
}

// The colour moves one step per call, whatever the distance between positions, so it matches the
// bar when items finish one at a time. Up to half way red rises and green stays, giving yellow at
// the middle; after that green falls and leaves red. Inicializar keeps FMaximo at 1 or more, which
// the division needs.
void TFrmInfoP50::AvanzarColor(int posicion)
{
    FPosicion = std::clamp(posicion, 0, FMaximo);
    const double avance = double(FPosicion) / double(FMaximo);
    if (avance > 0.5)
        FColorVerde = std::max(0.0, FColorVerde - FPasosDeColor);
    else
        FColorRojo = std::min(255.0, FColorRojo + FPasosDeColor);
}

// An error is recorded under the current item and adds to the count; an empty text clears the last
// error but not the count. With a refresh interval set, it may wait for the next refresh to be
// seen.
void TFrmInfoP50::UltimoError(const QString& Value)
{
    if (Value.isEmpty()) {
        FUltimoError.clear();
    } else {
        FUltimoError = TextoItemActual() + QStringLiteral(": ") + Value;
        ++FNumeroDeErroresProducidos;
    }
    Mostrar(FIntervaloRefresco == 0);
}

void TFrmInfoP50::Finalizar()
{
    // Before the first item of a process there is no start to measure from; the reset value
    // stays on screen.
    if (FHoraDeInicioTransAsignada)
        FTranscurrido = std::max(0.0, FReloj() - FHoraDeInicioTrans);
    // Forced, so the last items are shown even if the interval held them back.
    Mostrar(true);
    MensajeDelProceso(QStringLiteral("PROCESO TERMINADO"));
    BSalir->setEnabled(true);
    BDetenerProceso->setEnabled(false);
    // Blue is set after Mostrar, which ends by restoring the red and green colour; a later Mostrar
    // would do so again.
    GBarraDeAvance->setForeColor(QColor(0, 0, 255));
    GBarraDeAvance->repaint();
}

void TFrmInfoP50::BDetenerProcesoClick()
{
    // Written before the flag is cleared, since MensajeDelProceso ignores messages after that.
    // Nothing here interrupts the work; the flag only records the request.
    MensajeDelProceso(QStringLiteral("DETENIENDO EL PROCESO..."));
    FContinuarProceso = false;
}

void TFrmInfoP50::BSalirClick()
{
    close();
}

// Hiding the details takes 89 + 26 = 115 pixels off the window, from 181 to 66, and 26 off the
// statistics box, from 60 to 34; showing them adds the same back.
void TFrmInfoP50::SBVerDetallesClick()
{
    FVerDetalles = !FVerDetalles;
    const int cambio = FVerDetalles ? 1 : -1;
    PSuperior->setVisible(FVerDetalles);
    PSuperior1->setVisible(FVerDetalles);
    // The fixed heights, not the current geometry, which is only laid out once shown.
    setFixedHeight(maximumHeight() + cambio * (kAltoSuperior + kAltoSuperior1));
    GBTiempos->setFixedHeight(GBTiempos->maximumHeight() + cambio * kAltoSuperior1);
}

// Copies the fields to the widgets. Without forzar, a call that comes sooner than the interval
// after the last refresh returns at once, and what it would have shown waits for a later one. An
// interval of 0 lets every call through.
void TFrmInfoP50::Mostrar(bool forzar)
{
    if (!forzar && FIntervaloRefresco > 0) {
        const TDateTime ahora = FReloj();
        // Days times 86400000 are milliseconds. A clock set back makes ahora smaller than the last
        // refresh; drawing then avoids a wait until it catches up.
        if ((ahora - FUltimoRefresco) * 86400000.0 < double(FIntervaloRefresco) &&
            ahora >= FUltimoRefresco)
            return;
        FUltimoRefresco = ahora;
    } else if (FIntervaloRefresco > 0) {
        FUltimoRefresco = FReloj();
    }
    poner(LNombreItemActual, TextoItemActual());
    MostrarItemActual();
    poner(LUltimoError, FUltimoError);
    poner(LNumeroDeErroresProducidos, QString::number(FNumeroDeErroresProducidos));
    // Negative means no item has finished since the last full reset. The parts are not padded:
    // 65.25 seconds read 1m:5s:250ms.
    if (FTiempoItem < 0) {
        poner(LUltimoTiempo, kTiempoItemInicial);
    } else {
        int horas = 0, minutos = 0, segundos = 0, milisegundos = 0;
        DecodeTime(TDateTime(FTiempoItem), horas, minutos, segundos, milisegundos);
        poner(LUltimoTiempo,
              QStringLiteral("%1m:%2s:%3ms").arg(minutos).arg(segundos).arg(milisegundos));
    }
    MostrarTiempoTranscurrido();
    // Compared before the setters run, since they make the two sides equal.
    const bool cambia =
        GBarraDeAvance->maxValue() != FMaximo || GBarraDeAvance->progress() != FPosicion;
    GBarraDeAvance->setMaxValue(FMaximo);
    GBarraDeAvance->setProgress(FPosicion);
    if (cambia)
        GBarraDeAvance->repaint();
    MostrarColor();
}

void TFrmInfoP50::MostrarItemActual()
{
    poner(LItemActual,
          QString::number(FItemActual) + QStringLiteral(" de ") + QString::number(FItemsAProcesar));
}

void TFrmInfoP50::MostrarTiempoTranscurrido()
{
    poner(LTiempoTranscurrido, FTranscurrido < 0
                                   ? kTiempoTransInicial
                                   : FormatDateTime(kPatronTranscurrido, TDateTime(FTranscurrido)));
}

void TFrmInfoP50::MostrarColor()
{
    // int() cuts the fraction, so steps smaller than one colour level often cause no repaint: with
    // 1000 items the step is 0.51 and about half the calls leave the colour as it was.
    const QColor color(int(FColorRojo), int(FColorVerde), 0);
    if (GBarraDeAvance->foreColor() == color)
        return;
    GBarraDeAvance->setForeColor(color);
    GBarraDeAvance->repaint();
}
