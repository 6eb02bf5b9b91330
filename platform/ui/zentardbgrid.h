// The data grid of the report forms: a table view over a dataset's item model that paints rows
// alternately in colour A and colour B and the current row in the focus colour. Colours are
// changed one at a time by EstablecerColores, or read from the "GRILLA" section of a settings
// file (keys "ColorFilaA", "ColorFilaB", "ColorFoco", as colour text).
#pragma once

#include "platform/core/variant.h"

#include <QColor>
#include <QTableView>

class TZentarDBgrid final : public QTableView
{
    Q_OBJECT

public:
    explicit TZentarDBgrid(QWidget* parent = nullptr);

    static QColor DefaultColorFilaA() { return Qt::white; }
    static QColor DefaultColorFilaB() { return Qt::white; }
    static QColor DefaultColorFoco() { return QColor(0, 0, 255); }

    QColor ColorFilaA() const { return filaA_; }
    QColor ColorFilaB() const { return filaB_; }
    QColor ColorFoco() const { return foco_; }
    // False once the colouring was switched off; rows then take the style's colours.
    bool ColoresActivos() const { return activos_; }

    // which "A", "B" or "F" with a colour (a TColor number, or a colour text) sets that colour;
    // which "G" with a null colour restores the defaults (reset false) or switches the colouring
    // off (reset true). Anything else is ignored. A colour that cannot be read raises
    // EConvertError.
    void EstablecerColores(bool reset, QChar which, const Variant& color);

    // Reads the three colours of section "GRILLA"; keys missing or unreadable keep their colour.
    void LeerColores(const QString& iniFile);

    // The colour a row is painted with (row parity and current row), invalid when colouring is off.
    QColor ColorDeFila(int row) const;

    void setModel(QAbstractItemModel* model) override;
    // Sorts the rows by a column (as a click on its title does; -1: the dataset's own order).
    void OrdenarPor(int column, Qt::SortOrder order);
    // Black or white, whichever reads better on a background colour.
    static QColor TextoLegibleSobre(const QColor& fondo);
    // Column widths from each column's title and its field's kind and size, never from the
    // rows: sizing from the contents would read (and compute) rows nobody looks at.
    void AjustarColumnas();

protected:
    bool viewportEvent(QEvent* event) override;

private:
    void nuevoContenido();

    QColor filaA_ = DefaultColorFilaA();
    QColor filaB_ = DefaultColorFilaB();
    QColor foco_ = DefaultColorFoco();
    bool activos_ = true;
};
