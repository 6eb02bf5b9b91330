// The process information window "Información del Proceso": a modeless window that a long
// process of the module drives item by item. It shows the current item and its number out of the
// total, a process message, the last error and the error count, the time of the last item and
// the time elapsed, and a bar whose colour moves from green through yellow to red as the process
// advances (blue once it has ended). "Detener Proceso" asks the process to stop: the process
// reads ContinuarProceso between items, and the window lets the user interface run at every item
// so that the click is seen. One instance lives from the module's load to its unload.
//
// The window keeps the state of the process at every call and shows it at most once per
// refresh interval (IntervaloRefresco, 0: at every call), always at the start and the end of a
// process; the pending events are processed at every item whatever the interval, so a stop is
// still seen between two items. A process of many short items sets an interval, so that
// painting the window does not take longer than the items themselves.
#pragma once

#include "platform/core/tdatetime.h"
#include "progress/observadorproceso.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <algorithm>
#include <functional>

class Gauge;
class QFrame;
class QGroupBox;
class QLabel;
class QToolButton;

class TFrmInfoP50 final : public QWidget, public ObservadorProceso
{
    Q_OBJECT
    Q_PROPERTY(bool ContinuarProceso READ ContinuarProceso WRITE setContinuarProceso)

public:
    explicit TFrmInfoP50(QWidget* parent = nullptr);
    ~TFrmInfoP50() override;

    // Prepares and shows the window for a process of pCantidadDeRegistros items; pResetAll also
    // clears the error count, the last error and the times, and arms the stop button.
    void Inicializar(int pCantidadDeRegistros, bool pResetAll) override;
    // Shown only while the process may go on.
    void MensajeDelProceso(const QString& Value) override;
    // Start the next item (numbered one past the last, or pInRegActu).
    void NombreItemActual(const QString& Value);
    void NombreItemActual(const QString& Value, int pInRegActu);
    // The item text is the identification as a whole number, three blanks and the name.
    void EmpleadoActual(long double pIdentificacion, const QString& pNombre) override;
    void EmpleadoActual(long double pIdentificacion, const QString& pNombre, int pInRegActu);
    // End the current item: the bar advances by one (or is set to pInRegActu).
    void ItemActualTerminado();
    void EmpleadoActualTerminado() override;
    void EmpleadoActualTerminado(int pInRegActu);
    // A non-empty message becomes the last error of the current item and is counted; an empty
    // one clears the last error.
    void UltimoError(const QString& Value) override;
    void Finalizar() override;

    bool ContinuarProceso() const override { return FContinuarProceso; }
    // The run's counters as the window shows them.
    int ItemActual() const { return FItemActual; }
    int ItemsAProcesar() const { return FItemsAProcesar; }
    int ErroresProducidos() const { return FNumeroDeErroresProducidos; }
    void setContinuarProceso(bool value) { FContinuarProceso = value; }

    // The shortest time between two refreshes of the window during a process, in
    // milliseconds; 0 shows every change at once.
    void SetIntervaloRefresco(int milisegundos) override
    {
        FIntervaloRefresco = std::max(0, milisegundos);
    }
    int IntervaloRefresco() const override { return FIntervaloRefresco; }

    // The window the process works for: this window stays above it while shown, without
    // belonging to it (nullptr: none).
    void SetVentanaPropietaria(QWidget* ventana) { FVentanaPropietaria = ventana; }

    // Where the window reads the time: only the time between two readings is shown, so the
    // default is a steady clock (counted from the window's creation) rather than the time of
    // day, which may jump and costs more to read. A test sets its own.
    using Reloj = std::function<TDateTime()>;
    void setReloj(Reloj reloj);

    // The window's parts, under the names the module gives them.
    QFrame* PSuperior = nullptr;
    QLabel* LNombreItemActual = nullptr;
    QLabel* LItemActual = nullptr;
    QLabel* LTitMensajeDelProceso = nullptr;
    QLabel* LMensajeDelProceso = nullptr;
    QLabel* LTitUltimoError = nullptr;
    QLabel* LUltimoError = nullptr;
    QLabel* LTitNumeroDeErrores = nullptr;
    QLabel* LNumeroDeErroresProducidos = nullptr;
    QGroupBox* GBTiempos = nullptr;
    QFrame* PSuperior1 = nullptr;
    QLabel* LTitUltimoTiempo = nullptr;
    QLabel* LUltimoTiempo = nullptr;
    QLabel* LTitTiempoTranscurrido = nullptr;
    QLabel* LTiempoTranscurrido = nullptr;
    QFrame* PBarra = nullptr;
    Gauge* GBarraDeAvance = nullptr;
    QFrame* PBotones = nullptr;
    QToolButton* SBVerDetalles = nullptr;
    QToolButton* BDetenerProceso = nullptr;
    QToolButton* BSalir = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    void BDetenerProcesoClick();
    void BSalirClick();
    void SBVerDetallesClick();

    // Starts item number numero: its times, then the window, then the pending events.
    void IniciarItem(int numero);
    // Shows the state when forced, when no interval is set, or when the interval has passed.
    void Mostrar(bool forzar);
    void MostrarItemActual();
    void MostrarTiempoTranscurrido();
    void MostrarColor();
    QString TextoItemActual() const;
    void AvanzarColor(int posicion);

    bool FContinuarProceso = false;
    int FItemActual = 0;
    int FItemsAProcesar = 0;
    bool FHoraDeInicioTransAsignada = false;
    TDateTime FHoraDeInicioTrans;
    TDateTime FHoraDeInicioItem;
    int FNumeroDeErroresProducidos = 0;
    bool FVerDetalles = false;
    double FColorRojo = 0.0;
    double FColorVerde = 255.0;
    double FPasosDeColor = 0.0;
    bool FCentrada = false;
    Reloj FReloj;
    int FIntervaloRefresco = 0;
    QPointer<QWidget> FVentanaPropietaria;
    TDateTime FUltimoRefresco;
    // The state shown by Mostrar: the current item (its text, or the identification and name
    // it is made of), the bar's position, the last error and the two times.
    QString FTextoItem;
    bool FItemEsEmpleado = false;
    long double FIdentificacion = 0;
    QString FNombreEmpleado;
    int FPosicion = 0;
    int FMaximo = 1;
    QString FUltimoError;
    double FTiempoItem = -1.0;   // days; negative: none yet
    double FTranscurrido = -1.0; // days; negative: none yet
};
