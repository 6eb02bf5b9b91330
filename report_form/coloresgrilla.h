// ColoresGrilla: the colour settings of a form's data grid: the user picks the focus colour or
// the colour of rows A or B, restores the defaults or switches the colouring off; every
// confirmed change sets the session's changed flag, and the colours are saved to the settings
// file's section "GRILLA" on request.
#pragma once

#include <QString>

class QWidget;
class TZentarDBgrid;

class ColoresGrilla
{
public:
    // The flag outlives this object.
    ColoresGrilla(TZentarDBgrid* grilla, bool& cambiados) : grilla_(grilla), cambiados_(cambiados)
    {
    }

    // Asks for the colour of 'F' (focus), 'A' or 'B' (rows) through the colour dialog; a
    // cancelled dialog changes nothing.
    void Elegir(QWidget* parent, char cual);
    void Predeterminados();
    void Desactivar();
    // Writes ColorFilaA, ColorFilaB and ColorFoco, in this order; raises when the file cannot be
    // written.
    void Guardar(const QString& archivo) const;

private:
    TZentarDBgrid* grilla_;
    bool& cambiados_;
};
