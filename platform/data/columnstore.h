// The record storage of a dataset: one typed column per field, addressed by physical record
// number. Used only by TDataSet.
//
// Representation: 16-, 32- and 64-bit integers, doubles (also dates and currency) and booleans
// in plain vectors; texts as UTF-8 bytes in one growing pool per column with an (offset,
// length) slot per record (a rewritten text appends and leaves the old bytes until the
// records are dropped); binaries as one QByteArray per record. A null bitmap per column and a
// deleted flag and a "calculated fields computed" flag per record. Texts compare as UTF-8
// bytes, which is the order of their code points. A text column holds at most 4 GiB of bytes.
#pragma once

#include "platform/data/field.h"
#include "platform/data/fieldtypetraits.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <string_view>
#include <vector>

// The storage of a type; raises EDatabaseError for a type that cannot be stored.
StorageKind StorageFor(TFieldType t);

struct DataSetKey;

class Column final
{
public:
    explicit Column(StorageKind kind) : kind_(kind) {}

    StorageKind kind() const { return kind_; }
    void clear();
    void reserve(std::size_t n);
    // Grows to n records (n not below the present count); the new ones are null.
    void growNull(std::size_t n);

    bool isNull(std::int64_t r) const { return (nulls_[r >> 6] >> (r & 63)) & 1u; }
    void setNull(std::int64_t r);

    std::int64_t getInt(std::int64_t r) const;
    // Inline: the keyed search's comparisons read it on every step.
    double getDouble(std::int64_t r) const
    {
        switch (kind_) {
        case StorageKind::F64:
            return f64_[r];
        case StorageKind::I16:
            return i16_[r];
        case StorageKind::I32:
            return i32_[r];
        case StorageKind::I64:
            return double(i64_[r]);
        case StorageKind::Bool:
            return b_[r];
        default:
            return 0.0;
        }
    }
    bool getBool(std::int64_t r) const { return b_[r] != 0; }
    std::string_view getUtf8(std::int64_t r) const
    {
        const Slot& s = slots_[r];
        return std::string_view(pool_.data() + s.off, s.len);
    }
    QString getString(std::int64_t r) const;
    const QByteArray& getBytes(std::int64_t r) const { return bytes_[r]; }

    void setInt(std::int64_t r, std::int64_t v);
    void setDouble(std::int64_t r, double v);
    void setBool(std::int64_t r, bool v);
    void setString(std::int64_t r, const QString& v);
    void setUtf8(std::int64_t r, const char* data, std::size_t length);
    void setLatin1(std::int64_t r, const char* data, std::size_t length);
    // UTF-16 code units, little-endian, at any alignment.
    void setUtf16Le(std::int64_t r, const char* data, std::size_t units);
    void setBytes(std::int64_t r, const QByteArray& v);
    // Any value (Empty and Null make the cell null), converted as the storage holds it.
    void setValue(std::int64_t r, const Variant& v);

    // Order of two cells (nulls first; texts by their UTF-8 bytes).
    int compare(std::int64_t a, std::int64_t b) const;
    // Order of a cell and a key of the column's storage (nulls first).
    int compareKey(std::int64_t r, const DataSetKey& k) const;
    bool equalsKey(std::int64_t r, const DataSetKey& k) const;
    // The same for equal values, also for a key (DataSetKey::hash).
    std::uint64_t hash(std::int64_t r) const;

    // Bytes held, for the figures of memory use.
    std::size_t memoryUse() const;

private:
    struct Slot
    {
        std::uint32_t off = 0;
        std::uint32_t len = 0;
    };
    void clearNull(std::int64_t r) { nulls_[r >> 6] &= ~(std::uint64_t(1) << (r & 63)); }
    char* reservePool(std::int64_t r, std::size_t length);

    StorageKind kind_;
    std::size_t size_ = 0;
    std::vector<std::uint64_t> nulls_;
    std::vector<std::int16_t> i16_;
    std::vector<std::int32_t> i32_;
    std::vector<std::int64_t> i64_;
    std::vector<double> f64_;
    std::vector<std::uint8_t> b_;
    std::vector<char> pool_;
    std::vector<Slot> slots_;
    std::vector<QByteArray> bytes_;
};

class ColumnStore final
{
public:
    ColumnStore();
    // Drops every record and makes one empty column per field.
    void reset(const TFields& fields);
    // Drops every record, keeping the columns.
    void clearRows();
    void reserve(std::size_t n);
    // Appends a record with every field null; returns its number.
    std::int64_t appendRow();

    std::int64_t rowCount() const { return rows_; }
    int columnCount() const { return int(columns_.size()); }
    Column& column(int i) { return columns_[i]; }
    const Column& column(int i) const { return columns_[i]; }

    bool deleted(std::int64_t r) const { return deleted_[r] != 0; }
    void setDeleted(std::int64_t r) { deleted_[r] = 1; }
    bool calculated(std::int64_t r) const { return calculated_[r] != 0; }
    void setCalculated(std::int64_t r, bool v) { calculated_[r] = v ? 1 : 0; }

    std::size_t memoryUse() const;

private:
    std::vector<Column> columns_;
    std::vector<std::uint8_t> deleted_;
    std::vector<std::uint8_t> calculated_;
    std::int64_t rows_ = 0;
    std::int64_t allocated_ = 0; // records the columns hold (null past rows_)
    void growTo(std::int64_t n);
};
