// The search and the sort of a data grid.
#include "platform/ui/filtrogrilla.h"

#include "platform/data/datasetmodel.h"
#include "platform/data/field.h"

#include <QCollator>
#include <QLocale>

#include <array>

TFiltroGrilla::TFiltroGrilla(TDataSetModel* source, QObject* parent)
    : QSortFilterProxyModel(parent), source_(source)
{
    setDynamicSortFilter(false);
    setSourceModel(source);
    // The texts are dropped before the source's rows move, so that no search reads a row's
    // former text under another row's number.
    auto antesDeCambiar = [this] { olvidar(); };
    connect(source, &TDataSetModel::contentAboutToBeReplaced, this, &TFiltroGrilla::contenidoNuevo);
    connect(source, &QAbstractItemModel::modelAboutToBeReset, this, antesDeCambiar);
    connect(source, &QAbstractItemModel::rowsAboutToBeInserted, this, antesDeCambiar);
    connect(source, &QAbstractItemModel::rowsAboutToBeRemoved, this, antesDeCambiar);
    connect(source, &QAbstractItemModel::layoutAboutToBeChanged, this, antesDeCambiar);
    connect(source, &QAbstractItemModel::dataChanged, this, antesDeCambiar);
    connect(source, &QAbstractItemModel::modelReset, this, &TFiltroGrilla::BusquedaAplicada);
}

int TFiltroGrilla::Total() const
{
    return source_->rowCount();
}

namespace {
QString plegarDespacio(const QString& texto)
{
    const QString d = texto.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(d.size());
    for (QChar c : d)
        if (c.category() != QChar::Mark_NonSpacing)
            out += c;
    return out.toCaseFolded();
}

// Latin letters up to U+024F (Spanish and the other European alphabets) folded once.
constexpr char16_t kFinTabla = 0x250;
const std::array<QString, kFinTabla>& tablaLatina()
{
    static const auto tabla = [] {
        std::array<QString, kFinTabla> t;
        for (char16_t u = 0; u < kFinTabla; ++u)
            t[u] = plegarDespacio(QString(QChar(u)));
        return t;
    }();
    return tabla;
}
} // namespace

QString TFiltroGrilla::Plegar(const QString& texto)
{
    const auto& tabla = tablaLatina();
    QString out;
    out.reserve(texto.size());
    for (QChar c : texto) {
        const char16_t u = c.unicode();
        if (u < 0x80)
            out += QChar(u >= 'A' && u <= 'Z' ? char16_t(u + 32) : u);
        else if (u < kFinTabla)
            out += tabla[u];
        else
            return plegarDespacio(texto); // combining marks, other scripts: the whole text
    }
    return out;
}

void TFiltroGrilla::olvidar()
{
    clavesTexto_.clear();
    textos_.clear();
    textosListos_ = false;
    aceptadas_.clear();
    estrechar_ = false;
    claves_.clear();
    columnaClaves_ = -1;
}

void TFiltroGrilla::contenidoNuevo()
{
    // A new selection is searched anew and starts in its own order. The source still holds
    // the former rows here, which the proxy may read while it lets go of them.
    olvidar();
    texto_.clear();
    terminos_.clear();
    if (sortColumn() >= 0)
        QSortFilterProxyModel::sort(-1);
}

void TFiltroGrilla::construirTextos() const
{
    const int filas = source_->rowCount();
    const int columnas = source_->columnCount();
    textos_.assign(size_t(filas), QString());
    QString t;
    for (int r = 0; r < filas; ++r) {
        t.clear();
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
    const QStringList terminos = Plegar(texto).split(QChar(' '), Qt::SkipEmptyParts);
    if (terminos == terminos_)
        return;
    bool estrechar =
        textosListos_ && !terminos_.isEmpty() && aceptadas_.size() == size_t(source_->rowCount());
    for (const QString& antes : terminos_) {
        if (!estrechar)
            break;
        estrechar = std::any_of(terminos.begin(), terminos.end(),
                                [&](const QString& t) { return t.contains(antes); });
    }
    estrechar_ = estrechar;
    terminos_ = terminos;
    // The rows are mapped again in one pass (and put in the clicked order), which at 100,000
    // rows costs a fraction of telling the views of every run of rows that goes or comes back.
    invalidate();
    recordarAceptadas();
    emit BusquedaAplicada();
}

void TFiltroGrilla::recordarAceptadas()
{
    estrechar_ = false;
    // Asking the count maps the rows (and folds the texts the first time).
    const int filas = rowCount();
    if (terminos_.isEmpty() || !textosListos_) {
        aceptadas_.clear();
        return;
    }
    aceptadas_.assign(size_t(source_->rowCount()), 0);
    for (int r = 0; r < filas; ++r) {
        const int s = mapToSource(index(r, 0)).row();
        if (s >= 0 && size_t(s) < aceptadas_.size())
            aceptadas_[size_t(s)] = 1;
    }
}

bool TFiltroGrilla::filterAcceptsRow(int sourceRow, const QModelIndex&) const
{
    if (terminos_.isEmpty())
        return true;
    if (!textosListos_)
        construirTextos();
    if (sourceRow < 0 || size_t(sourceRow) >= textos_.size())
        return false;
    if (estrechar_ && !aceptadas_[size_t(sourceRow)])
        return false;
    const QString& fila = textos_[size_t(sourceRow)];
    for (const QString& t : terminos_)
        if (!fila.contains(t))
            return false;
    return true;
}

void TFiltroGrilla::construirClaves() const
{
    const int column = sortColumn();
    claves_.clear();
    clavesTexto_.clear();
    columnaClaves_ = column;
    if (column < 0 || column >= source_->columnCount())
        return;
    TDataSet* ds = source_->dataSet();
    const TField* f = source_->fieldForColumn(column);
    const int filas = source_->rowCount();
    claves_.resize(size_t(filas));
    porValor_ = f && ds &&
                (IsIntegerType(f->DataType()) || IsFloatType(f->DataType()) ||
                 f->DataType() == TFieldType::ftDate || f->DataType() == TFieldType::ftDateTime ||
                 f->DataType() == TFieldType::ftTime);
    if (porValor_) {
        for (int r = 0; r < filas; ++r) {
            const Variant v = ds->ValueAt(r, f->Index());
            Clave& k = claves_[size_t(r)];
            k.nula = v.isClear();
            k.valor = k.nula ? 0 : v.toDouble();
        }
        return;
    }
    QCollator orden{QLocale(QLocale::Spanish, QLocale::Spain)};
    orden.setNumericMode(true);
    clavesTexto_.reserve(size_t(filas));
    for (int r = 0; r < filas; ++r) {
        const QString t = source_->data(source_->index(r, column)).toString().trimmed();
        claves_[size_t(r)].nula = t.isEmpty();
        clavesTexto_.push_back(orden.sortKey(t));
    }
}

void TFiltroGrilla::sort(int column, Qt::SortOrder order)
{
    claves_.clear();
    clavesTexto_.clear();
    columnaClaves_ = -1;
    QSortFilterProxyModel::sort(column, order);
}

bool TFiltroGrilla::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    // Keys are made on the first comparison of a sort, from the content the source holds then.
    if (columnaClaves_ != sortColumn() || claves_.size() != size_t(source_->rowCount()))
        construirClaves();
    const size_t a = size_t(left.row());
    const size_t b = size_t(right.row());
    if (a >= claves_.size() || b >= claves_.size())
        return a < b;
    const Clave& x = claves_[a];
    const Clave& y = claves_[b];
    // Empty values go first; equal keys keep the dataset's order.
    if (x.nula != y.nula)
        return x.nula;
    if (porValor_) {
        if (x.valor != y.valor)
            return x.valor < y.valor;
    } else if (a < clavesTexto_.size() && b < clavesTexto_.size()) {
        const int c = clavesTexto_[a].compare(clavesTexto_[b]);
        if (c != 0)
            return c < 0;
    }
    return a < b;
}
