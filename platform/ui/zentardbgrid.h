// The data grid of the report forms: a table view over a dataset's item model that paints rows
// alternately in colour A and colour B and the current row in the focus colour. Colours are
// changed one at a time by EstablecerColores, or read from the "GRILLA" section of a settings
// file (keys "ColorFilaA", "ColorFilaB", "ColorFoco", as colour text).
#pragma once

#include "platform/core/variant.h"

#include <QColor>
#include <QHash>
#include <QTableView>

class TDataSetModel;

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
    // Black or white, whichever reads better on a background colour (by relative luminance;
    // one of the two always has a contrast ratio of 4.5:1 or more).
    static QColor TextoLegibleSobre(const QColor& fondo);
    // The contrast ratio of two colours (1 to 21), by their relative luminance.
    static double Contraste(const QColor& a, const QColor& b);
    // The meaning of the codes a field shows, for the cell's tooltip ("F" -> "Fijo"); a code
    // missing from the table takes the text otro (none when empty).
    void SetSignificados(const QString& fieldName, const QHash<QString, QString>& significados,
                         const QString& otro = QString());
    // A cell's tooltip: its whole text when the column is too narrow for it, and the meaning
    // of its code where the field has a table of them; empty when there is nothing to add.
    QString AyudaCelda(const QModelIndex& index) const;
    // The dataset model behind the grid's model (through a filter), or nullptr.
    TDataSetModel* ModeloDatos() const;
    // Column widths from each column's title and its field's kind and size, never from the
    // rows: sizing from the contents would read (and compute) rows nobody looks at.
    void AjustarColumnas();

protected:
    bool viewportEvent(QEvent* event) override;

private:
    void nuevoContenido();

    struct Significados
    {
        QHash<QString, QString> codigos;
        QString otro;
    };
    QHash<QString, Significados> significados_; // by field name, without case
    bool contenidoNuevo_ = false;

    QColor filaA_ = DefaultColorFilaA();
    QColor filaB_ = DefaultColorFilaB();
    QColor foco_ = DefaultColorFoco();
    bool activos_ = true;
};
