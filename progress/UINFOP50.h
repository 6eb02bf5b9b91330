// The process information window "Información del Proceso": a modeless window that a long
// process of the module drives item by item. It shows the current item and its number out of the
// total, a process message, the last error and the error count, the time of the last item and
// the time elapsed, and a bar whose colour moves from green through yellow to red as the process
// advances (blue once it has ended). "Detener Proceso" asks the process to stop: the process
// reads ContinuarProceso between items, and the window lets the user interface run at every item
// so that the click is seen. One instance lives from the module's load to its unload.
#pragma once

#include "platform/core/tdatetime.h"

#include <QString>
#include <QWidget>

#include <functional>

class Gauge;
class QFrame;
class QGroupBox;
class QLabel;
class QToolButton;

class TFrmInfoP50 final : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool ContinuarProceso READ ContinuarProceso WRITE setContinuarProceso)

public:
    explicit TFrmInfoP50(QWidget* parent = nullptr);
    ~TFrmInfoP50() override;

    // Prepares and shows the window for a process of pCantidadDeRegistros items; pResetAll also
    // clears the error count, the last error and the times, and arms the stop button.
    void Inicializar(int pCantidadDeRegistros, bool pResetAll);
    // Shown only while the process may go on.
    void MensajeDelProceso(const QString& Value);
    // Start the next item (numbered one past the last, or pInRegActu).
    void NombreItemActual(const QString& Value);
    void NombreItemActual(const QString& Value, int pInRegActu);
    // The item text is the identification as a whole number, three blanks and the name.
    void EmpleadoActual(long double pIdentificacion, const QString& pNombre);
    void EmpleadoActual(long double pIdentificacion, const QString& pNombre, int pInRegActu);
    // End the current item: the bar advances by one (or is set to pInRegActu).
    void ItemActualTerminado();
    void EmpleadoActualTerminado();
    void EmpleadoActualTerminado(int pInRegActu);
    // A non-empty message becomes the last error of the current item and is counted; an empty
    // one clears the last error.
    void UltimoError(const QString& Value);
    void Finalizar();

    bool ContinuarProceso() const { return FContinuarProceso; }
    void setContinuarProceso(bool value) { FContinuarProceso = value; }

    // Where the window reads the time (the system clock unless a test sets its own).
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

    void MostrarItemActual();
    void MostrarTiempoTranscurrido();
    void MostrarColor();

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
};
