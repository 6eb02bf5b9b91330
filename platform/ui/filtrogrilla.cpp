// The search and the sort of a data grid.
#include "platform/ui/filtrogrilla.h"

#include "platform/data/datasetmodel.h"
#include "platform/data/field.h"

TFiltroGrilla::TFiltroGrilla(TDataSetModel* source, QObject* parent)
    : QSortFilterProxyModel(parent), source_(source)
{
    setDynamicSortFilter(false);
    setSourceModel(source);
    auto cambio = [this] { olvidar(); };
    connect(source, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        olvidar();
        // A new content starts in the dataset's own order.
        QSortFilterProxyModel::sort(-1);
    });
    connect(source, &QAbstractItemModel::rowsInserted, this, cambio);
    connect(source, &QAbstractItemModel::rowsRemoved, this, cambio);
    connect(source, &QAbstractItemModel::dataChanged, this, cambio);
    connect(source, &QAbstractItemModel::layoutChanged, this, cambio);
    connect(source, &QAbstractItemModel::modelReset, this, [this] {
        if (!aguja_.isEmpty())
            invalidateFilter();
    });
}

QString TFiltroGrilla::Plegar(const QString& texto)
{
    bool ascii = true;
    for (QChar c : texto)
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii)
        return texto.toLower();
    const QString d = texto.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(d.size());
    for (QChar c : d)
        if (c.category() != QChar::Mark_NonSpacing)
            out += c;
    return out.toCaseFolded();
}

void TFiltroGrilla::olvidar()
{
    textos_.clear();
    textosListos_ = false;
    claves_.clear();
}

void TFiltroGrilla::construirTextos() const
{
    const int filas = source_->rowCount();
    const int columnas = source_->columnCount();
    textos_.assign(size_t(filas), QString());
    for (int r = 0; r < filas; ++r) {
        QString t;
        for (int c = 0; c < columnas; ++c) {
            t += source_->data(source_->index(r, c)).toString();
            t += QChar(0x1F); // no search text crosses from one column into the next
        }
        textos_[size_t(r)] = Plegar(t);
    }
    textosListos_ = true;
}

void TFiltroGrilla::SetTexto(const QString& texto)
{
    texto_ = texto;
    const QString aguja = Plegar(texto.trimmed());
    if (aguja == aguja_)
        return;
    aguja_ = aguja;
    invalidateFilter();
}

bool TFiltroGrilla::filterAcceptsRow(int sourceRow, const QModelIndex&) const
{
    if (aguja_.isEmpty())
        return true;
    if (!textosListos_)
        construirTextos();
    return sourceRow < int(textos_.size()) && textos_[size_t(sourceRow)].contains(aguja_);
}

void TFiltroGrilla::sort(int column, Qt::SortOrder order)
{
    claves_.clear();
    if (column >= 0 && column < source_->columnCount()) {
        TDataSet* ds = source_->dataSet();
        const TField* f = source_->fieldForColumn(column);
        const int filas = source_->rowCount();
        claves_.resize(size_t(filas));
        const bool porValor =
            f && (IsIntegerType(f->DataType()) || IsFloatType(f->DataType()) ||
                  f->DataType() == TFieldType::ftDate || f->DataType() == TFieldType::ftDateTime ||
                  f->DataType() == TFieldType::ftTime);
        for (int r = 0; r < filas; ++r) {
            Clave& k = claves_[size_t(r)];
            if (porValor && ds) {
                const Variant v = ds->ValueAt(r, f->Index());
                k.nula = v.isClear();
                k.numero = true;
                k.valor = k.nula ? 0 : v.toDouble();
            } else {
                k.texto = Plegar(source_->data(source_->index(r, column)).toString());
                k.nula = k.texto.isEmpty();
            }
        }
    }
    QSortFilterProxyModel::sort(column, order);
}

bool TFiltroGrilla::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    const size_t a = size_t(left.row());
    const size_t b = size_t(right.row());
    if (a >= claves_.size() || b >= claves_.size())
        return a < b;
    const Clave& x = claves_[a];
    const Clave& y = claves_[b];
    // Empty values go first; equal keys keep the dataset's order.
    if (x.nula != y.nula)
        return x.nula;
    if (x.numero && y.numero && x.valor != y.valor)
        return x.valor < y.valor;
    if (!x.numero) {
        const int c = x.texto.compare(y.texto);
        if (c != 0)
            return c < 0;
    }
    return a < b;
}
