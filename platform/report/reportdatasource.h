// The one narrow door through which the report engine reads data: a forward cursor over rows
// with named fields. Master data bands, group conditions and sub-reports all read through it;
// the engine never sees SQL or the datasets behind it. MemoryReportSource is a small in-memory
// source of rows (used by reports built from computed values and by tests).
#pragma once

#include "platform/core/variant.h"

#include <QString>
#include <QStringList>

#include <vector>

class ReportDataSource
{
public:
    virtual ~ReportDataSource() = default;

    virtual QStringList fieldNames() const = 0;
    virtual void First() = 0;
    virtual void Next() = 0;
    virtual bool Eof() const = 0;
    // The value of a field of the current row; Empty for an unknown field name.
    virtual Variant value(const QString& field) const = 0;
    // Position of a field in fieldNames() (case-insensitive), -1 when absent.
    virtual int fieldIndex(const QString& field) const;
    // Value by position; the default goes through value(name).
    virtual Variant valueAt(int index) const;

    // Called by the report before it runs over its sources and after the run (also when the
    // run fails), once per source; endRun must not raise. A source over a dataset keeps the
    // dataset's cursor and bound controls undisturbed between the two.
    virtual void beginRun() {}
    virtual void endRun() {}
};

// Rows held in memory, fields compared without case as the datasets do.
class MemoryReportSource final : public ReportDataSource
{
public:
    MemoryReportSource() = default;
    explicit MemoryReportSource(QStringList fields) : fields_(std::move(fields)) {}

    void setFields(const QStringList& fields) { fields_ = fields; }
    void appendRow(std::vector<Variant> row);
    void clear()
    {
        rows_.clear();
        pos_ = 0;
    }
    int rowCount() const { return int(rows_.size()); }

    QStringList fieldNames() const override { return fields_; }
    void First() override { pos_ = 0; }
    void Next() override;
    bool Eof() const override { return pos_ >= rows_.size(); }
    Variant value(const QString& field) const override;
    Variant valueAt(int index) const override;

private:
    QStringList fields_;
    std::vector<std::vector<Variant>> rows_;
    std::size_t pos_ = 0;
};
