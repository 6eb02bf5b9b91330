// The rows a provider answers, in a compact columnar-friendly wire form: the column list (name,
// kind, size) and then the cells row by row, each a serialised Variant (texts as UTF-8). The
// server writes it with ResultSetWriter; the client's remote dataset reads it straight into its
// typed columns with ResultSetReader, without holding a Variant per cell.
#pragma once

#include "platform/core/variant.h"

#include <QBuffer>
#include <QByteArray>
#include <QDataStream>
#include <QList>
#include <QString>
#include <QtEndian>

#include <cstdint>
#include <memory>
#include <vector>

struct ResultColumn
{
    QString name;
    VarType type = VarType::Null; // kind of the column's values (cells may still be Null)
    int size = 0;                 // text width where the server knows it, else 0
};

class ResultSetWriter
{
public:
    explicit ResultSetWriter(QList<ResultColumn> columns);
    ~ResultSetWriter();
    ResultSetWriter(ResultSetWriter&&) noexcept;
    ResultSetWriter& operator=(ResultSetWriter&&) noexcept;
    ResultSetWriter(const ResultSetWriter&) = delete;
    ResultSetWriter& operator=(const ResultSetWriter&) = delete;

    // Cells of one row, in column order.
    void addRow(const VariantArray& cells);
    // Or cell by cell: beginRow, then one addCell per column.
    void beginRow();
    void addCell(const Variant& cell);
    // The same for cells of the common kinds, without a Variant each: the server's read of a
    // large selection goes through these (written as encode() writes the Variant of the kind).
    // Text arrives as UTF-8 and is sent as a UString.
    void addNull() { fixed(VarType::Null, 0); }
    void addSmallInt(std::int16_t v) { qToLittleEndian<qint16>(v, fixed(VarType::SmallInt, 2)); }
    void addInteger(std::int32_t v) { qToLittleEndian<qint32>(v, fixed(VarType::Integer, 4)); }
    void addInt64(std::int64_t v) { qToLittleEndian<qint64>(v, fixed(VarType::Int64, 8)); }
    void addDouble(double v) { qToLittleEndian<double>(v, fixed(VarType::Double, 8)); }
    void addDate(TDateTime v) { qToLittleEndian<double>(v.Value, fixed(VarType::Date, 8)); }
    void addText(const char* utf8, qsizetype length);
    int rowCount() const;
    // Bytes written so far (what the answer weighs before finish()).
    qsizetype byteCount() const;
    // The finished bytes (columns, row count, cells).
    QByteArray finish();

private:
    struct Impl;
    std::shared_ptr<Impl> d;
    // Where the next cell goes, the end of the room for it and the cells the open row still
    // takes (0 outside a row): a cell of a fixed size that fits is written here, inline.
    char* at_ = nullptr;
    char* end_ = nullptr;
    qsizetype room_ = 0;
    char* fixed(VarType kind, qsizetype size)
    {
        if (room_ > 0 && end_ - at_ > size) {
            --room_;
            char* p = at_;
            at_ += 1 + size;
            *p = char(kind);
            return p + 1;
        }
        return fixedSlow(kind, size);
    }
    char* fixedSlow(VarType kind, qsizetype size);
};

// One cell of a row read whole (ResultSetReader::nextRow): null and Empty, whole numbers (but
// UInt64) and booleans (0 or 1) in `whole`, Double and Date in `real`, texts as their UTF-8
// bytes inside the reader's bytes; any other kind is decoded into the row's Variant of the column.
struct ResultCell
{
    VarType kind = VarType::Empty;
    std::int64_t whole = 0;
    double real = 0.0;
    const char* text = nullptr;
    qsizetype length = 0;
};

class ResultSetReader
{
public:
    // Raises EConvertError on malformed bytes.
    explicit ResultSetReader(QByteArray bytes);
    const QList<ResultColumn>& columns() const;
    int rowCount() const;
    // Reads the next cell (row by row, column by column).
    Variant nextCell();
    // When the next cell is a text, reads it without making a QString: its UTF-8 bytes (checked
    // to be UTF-8), inside the reader's bytes (valid while the reader lives). Any other cell is
    // left unread and the answer is false.
    bool nextText(const char*& utf8, qsizetype& length);
    // When the next cell is null, a whole number (but UInt64), a Double, a Date or a Boolean,
    // reads it without making a Variant: its kind, whole numbers and booleans (0 or 1) in
    // `whole`, Double and Date in `real`. Any other cell is left unread and the answer is false.
    bool nextScalar(VarType& kind, std::int64_t& whole, double& real);
    // Reads the cells of the next row, all at once (cells and others sized to the column count;
    // others[i] is set only for a cell of another kind). The same checks as cell by cell.
    void nextRow(std::vector<ResultCell>& cells, std::vector<Variant>& others);
    bool atEnd() const;
    // Gives the memory of the bytes already read back to the system, in whole pages, when the
    // reader is their only holder (nothing else can read them again); otherwise does nothing.
    // Texts nextText handed out before are then no longer valid. For a large answer read once.
    void releaseRead();

private:
    struct Impl;
    std::shared_ptr<Impl> d;
};
