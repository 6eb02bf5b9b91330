// The item model of the grids over a dataset (see datasetmodel.h).
#include "platform/data/datasetmodel.h"

#include "platform/core/exceptions.h"

#include <QDebug>

TDataSetModel::TDataSetModel(TDataSet* dataset, QObject* parent) : QAbstractTableModel(parent)
{
    setDataSet(dataset);
}

TDataSetModel::~TDataSetModel()
{
    // The dataset holds a plain pointer to this listener, so it must be withdrawn before the model
    // goes away.
    if (dataset_)
        dataset_->RemoveListener(this);
}

void TDataSetModel::setDataSet(TDataSet* dataset)
{
    // The exchange of dataset, columns and row count sits inside one reset, so views never see the
    // columns of one dataset with the rows of another. A null dataset leaves an empty model.
    beginResetModel();
    if (dataset_)
        dataset_->RemoveListener(this);
    dataset_ = dataset;
    if (dataset_)
        dataset_->AddListener(this);
    rebuildColumns();
    rows_ = dataset_ ? dataset_->RecordCount() : 0;
    endResetModel();
}

void TDataSetModel::setColumnFields(const QStringList& fieldNames)
{
    beginResetModel();
    columnNames_ = fieldNames;
    rebuildColumns();
    endResetModel();
}

void TDataSetModel::rebuildColumns()
{
    // Callers run this inside a model reset, since the number of columns may change. The stored
    // values are field indexes in the dataset, so they must be rebuilt when its fields change.
    columns_.clear();
    if (!dataset_)
        return;
    // Visible() counts only when no names were given; a field named explicitly is shown even if it
    // is not visible. Names not found are skipped, so there may be fewer columns than names.
    if (columnNames_.isEmpty()) {
        for (TField* f : dataset_->Fields()) {
            if (f->Visible())
                columns_.push_back(f->Index());
        }
        return;
    }
    for (const QString& name : columnNames_) {
        if (TField* f = dataset_->FindField(name))
            columns_.push_back(f->Index());
    }
}

TField* TDataSetModel::fieldForColumn(int column) const
{
    if (!dataset_ || column < 0 || column >= int(columns_.size()))
        return nullptr;
    return dataset_->Fields()[columns_[std::size_t(column)]];
}

int TDataSetModel::currentRow() const
{
    if (!dataset_ || !dataset_->Active() || dataset_->IsEmpty())
        return -1;
    // RecNo counts from 1 and model rows from 0: record 3 is row 2.
    return dataset_->RecNo() - 1;
}

int TDataSetModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a cell, and the cells of a table have no children.
    return parent.isValid() ? 0 : rows_;
}

int TDataSetModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(columns_.size());
}

QVariant TDataSetModel::data(const QModelIndex& index, int role) const
{
    if (!dataset_ || !index.isValid() || index.row() >= rows_ ||
        index.column() >= int(columns_.size()))
        return QVariant();
    TField* f = fieldForColumn(index.column());
    if (role == Qt::TextAlignmentRole) {
        // Numbers are right-aligned, everything else left.
        const bool number = IsIntegerType(f->DataType()) || IsFloatType(f->DataType());
        return QVariant(int((number ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter));
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return QVariant();
    // The dataset may hold fewer records than announced while its controls are disabled.
    if (index.row() >= dataset_->RecordCount())
        return QVariant();
    // An exception must not leave data(), which Qt calls while painting. The error goes to onError
    // or the log, and the cell falls through to an empty value.
    try {
        return dataset_->DisplayTextAt(index.row(), f->Index());
    } catch (const Exception& e) {
        if (onError)
            onError(e);
        else
            qWarning().noquote() << "TDataSetModel:" << e.Message();
    } catch (const std::exception& e) {
        qWarning() << "TDataSetModel:" << e.what();
    }
    return QVariant();
}

QVariant TDataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Horizontal) {
        if (TField* f = fieldForColumn(section))
            return f->DisplayLabel();
        return QVariant();
    }
    // Row titles count from 1, so section 0 shows 1.
    return section + 1;
}

void TDataSetModel::dataSetAboutToChange(const TDataSetChange& change)
{
    switch (change.kind) {
    case TDataSetChange::Opened:
    case TDataSetChange::Closed:
        // Sent before the reset begins, while views can still read the old content. A plain Reset
        // does not send it, which lets a view tell the same records from new ones.
        emit contentAboutToBeReplaced();
        beginResetModel();
        break;
    case TDataSetChange::Reset:
        beginResetModel();
        break;
    case TDataSetChange::RowsInserted:
        beginInsertRows(QModelIndex(), change.First, change.Last);
        break;
    case TDataSetChange::RowsRemoved:
        beginRemoveRows(QModelIndex(), change.First, change.Last);
        break;
    // The other kinds need no opening half; LayoutChanged runs its whole reset in dataSetChanged.
    default:
        break;
    }
}

void TDataSetModel::dataSetChanged(const TDataSetChange& change)
{
    switch (change.kind) {
    case TDataSetChange::Opened:
    case TDataSetChange::Closed:
    case TDataSetChange::Reset:
        rebuildColumns();
        // The count is read afresh only between the two halves of a reset. Row events adjust rows_
        // by their own range instead, which keeps it equal to what the views were told.
        rows_ = dataset_->RecordCount();
        endResetModel();
        break;
    case TDataSetChange::RowsInserted:
        // First and Last are both included: rows 3 to 5 add 3. rows_ must change before
        // endInsertRows, after which views ask for the new count.
        rows_ += change.Last - change.First + 1;
        endInsertRows();
        break;
    case TDataSetChange::RowsRemoved:
        rows_ -= change.Last - change.First + 1;
        endRemoveRows();
        break;
    case TDataSetChange::RowChanged:
        // Without columns the right-hand corner would be column -1, an invalid index, so nothing
        // is emitted.
        if (change.First >= 0 && change.First < rows_ && !columns_.empty())
            emit dataChanged(index(change.First, 0), index(change.First, int(columns_.size()) - 1));
        break;
    case TDataSetChange::LayoutChanged:
        beginResetModel();
        rebuildColumns();
        endResetModel();
        break;
    case TDataSetChange::Scrolled:
        emit currentRowChanged(change.First);
        break;
    case TDataSetChange::StateChanged:
        break;
    }
}

void TDataSetModel::dataSetDestroyed()
{
    beginResetModel();
    // The dataset is going away, so the pointer is dropped without RemoveListener; a null pointer
    // also keeps the destructor from calling it.
    dataset_ = nullptr;
    columns_.clear();
    rows_ = 0;
    endResetModel();
}
