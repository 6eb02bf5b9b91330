// ObservadorProceso: what a long process of the module tells whoever watches it, item by item,
// and how the watcher asks it to stop. The process information window is one observer; the
// batch command's progress on standard error is another. A process calls Inicializar once,
// then for each item EmpleadoActual, perhaps UltimoError, and EmpleadoActualTerminado, reads
// ContinuarProceso between items, and calls Finalizar at its end whatever happened.
#pragma once

#include <QString>

class ObservadorProceso
{
public:
    virtual ~ObservadorProceso();

    // A process of pCantidadDeRegistros items starts; pResetAll clears what a former one left.
    virtual void Inicializar(int pCantidadDeRegistros, bool pResetAll) = 0;
    virtual void MensajeDelProceso(const QString& Value) = 0;
    // The item under way: an employee's identification and name.
    virtual void EmpleadoActual(long double pIdentificacion, const QString& pNombre) = 0;
    virtual void EmpleadoActualTerminado() = 0;
    // The current item failed with this message (an empty one clears the last error).
    virtual void UltimoError(const QString& Value) = 0;
    virtual void Finalizar() = 0;
    // False once the watcher asked the process to stop.
    virtual bool ContinuarProceso() const = 0;
    // How often, in milliseconds, the watcher wants to be shown changes; a process of many short
    // items asks for a slower pace while it runs. Watchers that show every change ignore it.
    virtual int IntervaloRefresco() const { return 0; }
    virtual void SetIntervaloRefresco(int milisegundos) { (void)milisegundos; }
};
