// A dataset as a report data source: the report walks the dataset itself with First / Next,
// so its calculated fields are computed as the cursor lands on each record, exactly as when
// a user scrolls, and event handlers that read the dataset's fields see the record being
// printed. During a run the bound controls are disabled; afterwards the cursor goes back to
// the record it was on and the controls are enabled again.
#pragma once

#include "platform/data/dataset.h"
#include "platform/report/reportdatasource.h"

class DataSetReportSource final : public ReportDataSource
{
public:
    // The dataset is not owned and must outlive the source.
    explicit DataSetReportSource(TDataSet& dataSet) : dataSet_(dataSet) {}
    ~DataSetReportSource() override;
    DataSetReportSource(const DataSetReportSource&) = delete;
    DataSetReportSource& operator=(const DataSetReportSource&) = delete;

    TDataSet& dataSet() const { return dataSet_; }

    // Every field of the dataset in its order: data, calculated and lookup fields.
    QStringList fieldNames() const override;
    // A closed dataset raises the dataset's own error.
    void First() override;
    void Next() override;
    // Before the report first moves the cursor, the dataset's current record is the row (so a
    // dataset printed without a band of its own shows the record it stands on).
    bool Eof() const override;
    Variant value(const QString& field) const override;
    int fieldIndex(const QString& field) const override;
    Variant valueAt(int index) const override;

    void beginRun() override;
    void endRun() override;

private:
    TDataSet& dataSet_;
    int runs_ = 0;       // nested runs (a report prepared again from its own preview)
    bool moved_ = false; // the report has moved the cursor in this run
    bool disabled_ = false;
    TBookmark bookmark_;
};
