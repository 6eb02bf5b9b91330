// An item model over a dataset, for the grids: one row per visible record in the dataset's
// order, one column per visible field (or per field of a given list), the display label as
// the column title, dates in the session's short date format and numbers plain. It follows
// the dataset's changes through TDataSetListener and reads values by position, so the cursor
// of the dataset does not move when a grid paints. Calculated fields of records that no view
// asks for are never computed.
//
// Read-only: editing happens through the dataset's own Edit / Post.
#pragma once

#include "platform/data/dataset.h"

#include <QAbstractTableModel>
#include <QStringList>

#include <functional>

class Exception;

class TDataSetModel final : public QAbstractTableModel, private TDataSetListener
{
    Q_OBJECT
public:
    explicit TDataSetModel(TDataSet* dataset = nullptr, QObject* parent = nullptr);
    ~TDataSetModel() override;

    TDataSet* dataSet() const { return dataset_; }
    void setDataSet(TDataSet* dataset);
    // Columns by field name, in order; empty: every visible field in dataset order.
    void setColumnFields(const QStringList& fieldNames);
    const QStringList& columnFields() const { return columnNames_; }
    // The field shown in a column (nullptr outside the columns).
    TField* fieldForColumn(int column) const;
    // Visible position of the dataset's current record (-1 with none).
    int currentRow() const;

    // An error raised while a value is read (a calculated-field handler that fails) is
    // handed here instead of crossing the view's paint; the cell shows nothing.
    std::function<void(const Exception&)> onError;

    // QAbstractItemModel
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

signals:
    // The dataset's cursor moved to a visible row (-1 with none).
    void currentRowChanged(int row);
    // The dataset is about to be opened or closed: what follows is a new content (a new
    // selection), not the same records again.
    void contentAboutToBeReplaced();

private:
    // TDataSetListener
    void dataSetAboutToChange(const TDataSetChange& change) override;
    void dataSetChanged(const TDataSetChange& change) override;
    void dataSetDestroyed() override;

    void rebuildColumns();

    TDataSet* dataset_ = nullptr;
    QStringList columnNames_;
    std::vector<int> columns_; // field indexes shown
    int rows_ = 0;             // row count as last announced to the views
};
