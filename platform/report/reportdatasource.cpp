// Field lookup shared by every report data source, and the in-memory source.
#include "platform/report/reportdatasource.h"

// Scans the names from fieldNames() without regard to case; when two differ only in case, the
// first one wins.
int ReportDataSource::fieldIndex(const QString& field) const
{
    const QStringList names = fieldNames();
    for (int i = 0; i < names.size(); ++i) {
        if (names[i].compare(field, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

Variant ReportDataSource::valueAt(int index) const
{
    const QStringList names = fieldNames();
    if (index < 0 || index >= names.size())
        return {};
    return value(names[index]);
}

void MemoryReportSource::appendRow(std::vector<Variant> row)
{
    // valueAt() checks the index against fields_, not the row, so each row is padded or cut to
    // that count here; the fields must be set before rows are added.
    row.resize(std::size_t(fields_.size()));
    rows_.push_back(std::move(row));
}

void MemoryReportSource::Next()
{
    if (pos_ < rows_.size())
        ++pos_;
}

Variant MemoryReportSource::value(const QString& field) const
{
    return valueAt(fieldIndex(field));
}

Variant MemoryReportSource::valueAt(int index) const
{
    // The -1 that fieldIndex() gives for an unknown name ends here as an empty value.
    if (pos_ >= rows_.size() || index < 0 || index >= fields_.size())
        return {};
    return rows_[pos_][std::size_t(index)];
}
