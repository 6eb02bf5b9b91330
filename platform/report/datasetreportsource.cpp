// The report's walk over a dataset: cursor moves on the dataset, values from its fields, the
// cursor and the bound controls put back after the run.
#include "platform/report/datasetreportsource.h"

#include "platform/data/field.h"

DataSetReportSource::~DataSetReportSource()
{
    if (runs_ > 0) {
        runs_ = 1;
        endRun();
    }
}

QStringList DataSetReportSource::fieldNames() const
{
    return dataSet_.Fields().FieldNames();
}

void DataSetReportSource::First()
{
    moved_ = true;
    dataSet_.First();
}

void DataSetReportSource::Next()
{
    moved_ = true;
    dataSet_.Next();
}

bool DataSetReportSource::Eof() const
{
    if (!dataSet_.Active())
        return true;
    return moved_ ? dataSet_.Eof() : dataSet_.IsEmpty();
}

Variant DataSetReportSource::value(const QString& field) const
{
    return valueAt(fieldIndex(field));
}

int DataSetReportSource::fieldIndex(const QString& field) const
{
    const TField* f = dataSet_.FindField(field);
    return f ? f->Index() : -1;
}

Variant DataSetReportSource::valueAt(int index) const
{
    if (index < 0 || index >= dataSet_.FieldCount() || Eof())
        return {};
    return dataSet_.Fields()[index]->Value();
}

void DataSetReportSource::beginRun()
{
    if (runs_++ > 0)
        return;
    moved_ = false;
    bookmark_ = dataSet_.Active() ? dataSet_.GetBookmark() : TBookmark{};
    disabled_ = dataSet_.Active();
    if (disabled_)
        dataSet_.DisableControls();
}

void DataSetReportSource::endRun()
{
    if (runs_ == 0 || --runs_ > 0)
        return;
    // Runs after a failed report too: nothing may escape from here.
    try {
        if (moved_ && dataSet_.Active()) {
            if (!bookmark_.isNull() && dataSet_.BookmarkValid(bookmark_))
                dataSet_.GotoBookmark(bookmark_);
            else if (!dataSet_.IsEmpty())
                dataSet_.First();
        }
    } catch (...) {
    }
    moved_ = false;
    bookmark_ = {};
    if (disabled_) {
        disabled_ = false;
        dataSet_.EnableControls();
    }
}
