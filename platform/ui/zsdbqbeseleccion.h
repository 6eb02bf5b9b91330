// What the selection dialog asks for and how it becomes statement text: the fields a user may
// choose from, the conditions (field, operator, one or two values as text) and the ordering,
// and the text joined to the dataset's statement, and the run of a selection with that text.
//
// The text never holds a user's value: every value is read by the field's type (dates in the
// session's date format) and bound as a parameter named QBE_1, QBE_2, ... Column names come only
// from each field's known source column (its origin, such as "CO.FEC_INGR"), which must be a
// plain or alias-qualified identifier; a field without an origin cannot be chosen.
#pragma once

#include "platform/core/variant.h"
#include "platform/data/field.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class TDataSet;
class TRemoteClientDataSet;

enum class TQbeOperador : int
{
    Igual,
    Diferente,
    Menor,
    MenorIgual,
    Mayor,
    MayorIgual,
    Entre,
    Contiene,
    EmpiezaPor,
    Vacio,
    NoVacio,
};

// The operator's caption in the dialog ("Igual a", "Entre", ...), and back (-1: unknown).
QString TextoOperador(TQbeOperador op);
int OperadorDeTexto(const QString& texto);
// How many values the operator takes (0, 1 or 2).
int ValoresOperador(TQbeOperador op);
// Whether the operator applies to a field of that type (Contiene and EmpiezaPor: texts only).
bool OperadorAdmitido(TQbeOperador op, TFieldType tipo);

struct TQbeCampo
{
    QString Nombre;   // field name
    QString Etiqueta; // display label
    QString Origen;   // source column
    TFieldType Tipo = TFieldType::ftUnknown;
    int Tamano = 0;
};

struct TQbeCondicion
{
    QString Campo; // field name
    TQbeOperador Operador = TQbeOperador::Igual;
    QString Valor;
    QString Valor2; // second bound of Entre
    friend bool operator==(const TQbeCondicion&, const TQbeCondicion&) = default;
};

struct TQbeOrden
{
    QString Campo;
    bool Descendente = false;
    friend bool operator==(const TQbeOrden&, const TQbeOrden&) = default;
};

struct TQbeParametro
{
    QString Nombre;
    TFieldType Tipo = TFieldType::ftUnknown;
    Variant Valor;
};

struct TQbeTexto
{
    QString Condiciones; // "" or " AND (...) AND (...)"
    QString Orden;       // "" or " ORDER BY ..."
    QList<TQbeParametro> Parametros;
};

// Whether a text is a plain or alias-qualified column name ("COD_EMPL", "CO.FEC_INGR").
bool EsColumnaValida(const QString& origen);

// The data fields of the dataset that have an origin, in dataset order, by display label;
// calculated and lookup fields, the excluded names (compared without case) and, without full
// access, the audit fields act_usua, act_hora and act_esta are left out.
QList<TQbeCampo> CamposSeleccionables(const TDataSet& dataset,
                                      const QHash<QString, QString>& origenes,
                                      const QStringList& excluidos, bool accesoTotal);

// Builds the text and its parameters. formatoFecha is the session's short date format (empty:
// FormatSettings()). Raises EConvertError with a Spanish message naming the field's label for
// a value that cannot be read, an unknown field or an operator the field's type does not take.
TQbeTexto ConstruirSeleccion(const QList<TQbeCampo>& campos,
                             const QList<TQbeCondicion>& condiciones,
                             const QList<TQbeOrden>& ordenes, const QString& formatoFecha);

// Runs a selection on the dataset: setup builds, parametrises and opens it, and at the moment it
// opens the text is joined to its statement (the QBE_ parameters of a former selection
// replaced). A set-up that leaves the dataset closed, or opened it without the join, has it
// opened again with the join. textoBase keeps the statement without the join: it is set at the
// join and, with an empty setup, given back to the dataset first. The dataset's BeforeOpen is
// restored whatever happens; what setup raises passes out.
void AbrirConSeleccion(TRemoteClientDataSet& dataset, const TQbeTexto& texto, QString& textoBase,
                       const std::function<void()>& setup);
