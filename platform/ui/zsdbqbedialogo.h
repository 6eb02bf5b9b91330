// The selection dialog of TZSDBQbe: a list of conditions (field by display label, operator, and
// an editor fitting the field's type: a date editor in the session's date format, a number box,
// a text box limited to the field's size) and a list of ordering fields, each ascending or
// descending. It only collects; TZSDBQbe turns what it holds into bound statement text.
//
// The dialog is shown through the dialog service; tests and batch runs fill it through
// AgregarCondicion / AgregarOrden and read it back through Condiciones / Ordenes, which read
// the very widgets a person uses.
#pragma once

#include "platform/ui/zsdbqbeseleccion.h"

#include <QDialog>

class QComboBox;
class QTableWidget;
class QWidget;

class TZSDBQbeDialogo final : public QDialog
{
    Q_OBJECT

public:
    TZSDBQbeDialogo(const QList<TQbeCampo>& campos, const QString& formatoFecha,
                    QWidget* parent = nullptr);

    const QList<TQbeCampo>& Campos() const { return campos_; }

    void AgregarCondicion(const TQbeCondicion& condicion);
    void AgregarOrden(const TQbeOrden& orden);
    void Limpiar();
    QList<TQbeCondicion> Condiciones() const;
    QList<TQbeOrden> Ordenes() const;

    // Checks what the user entered (the same reading TZSDBQbe does) and accepts; a value that
    // cannot be read is shown and the dialog stays open.
    void accept() override;

private:
    int indiceCampo(const QString& nombre) const;
    void campoCambiado(int fila);
    void operadorCambiado(int fila);
    QWidget* editor(int fila, int columna) const;
    QString textoEditor(QWidget* w) const;
    void ponerTextoEditor(QWidget* w, const QString& texto);
    QWidget* crearEditor(const TQbeCampo& campo);

    QList<TQbeCampo> campos_;
    QString formatoFecha_;
    QTableWidget* condiciones_ = nullptr;
    QTableWidget* ordenes_ = nullptr;
};
