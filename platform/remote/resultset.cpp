// The rows of a provider on the wire: a magic byte and version, the 32-bit column count, each
// column (name as a text value, kind byte, 32-bit size), the 32-bit row count, then
// rowCount x columnCount cells in the wire form of values, row by row; little-endian. The writer
// leaves the row count blank and fills it in when it finishes, so rows can be streamed in without
// being counted first. Both sides work on the byte array directly (see wirecodec.h).
#include "platform/remote/resultset.h"

#include "platform/core/exceptions.h"
#include "platform/remote/wirecodec.h"

#include <QtEndian>

#include <limits>

namespace {

constexpr quint8 kMagic = 0x52;
constexpr quint8 kVersion = 1;

[[noreturn]] void malformed(const QString& why)
{
    throw EConvertError(
        QStringLiteral("El resultado recibido del servidor de aplicaciones no es válido: %1")
            .arg(why));
}

[[noreturn]] void wrongWidth(int row, qsizetype cells, qsizetype columns)
{
    throw Exception(QStringLiteral("La fila %1 del resultado tiene %2 celdas y se esperaban %3")
                        .arg(row)
                        .arg(cells)
                        .arg(columns));
}

} // namespace

struct ResultSetWriter::Impl
{
    QList<ResultColumn> columns;
    QByteArray bytes;
    qsizetype used = 0; // bytes of `bytes` written so far
    qsizetype rowCountAt = 0;
    int rows = 0;
    qsizetype cellsInRow = 0; // cells written in the current row
    bool inRow = false;
    bool finished = false;

    void checkOpen() const
    {
        if (finished)
            throw Exception(QStringLiteral("El resultado ya fue terminado; no admite más filas"));
    }
    void checkRowComplete() const
    {
        if (inRow && cellsInRow != columns.size())
            wrongWidth(rows, cellsInRow, columns.size());
    }
    // Before a cell: the writer is open and the row has room for it.
    wirecodec::ByteSink cell()
    {
        checkOpen();
        if (!inRow || cellsInRow >= columns.size())
            throw Exception(QStringLiteral("Celda de más en la fila %1 del resultado").arg(rows));
        ++cellsInRow;
        return wirecodec::ByteSink{bytes, used};
    }
};

ResultSetWriter::ResultSetWriter(QList<ResultColumn> columns) : d(std::make_shared<Impl>())
{
    d->columns = std::move(columns);
    wirecodec::ByteSink out{d->bytes, d->used};
    wirecodec::put<quint8>(out, kMagic);
    wirecodec::put<quint8>(out, kVersion);
    wirecodec::putCount(out, d->columns.size());
    for (const ResultColumn& c : d->columns) {
        wirecodec::encode(out, Variant(c.name));
        wirecodec::put<quint8>(out, quint8(c.type));
        wirecodec::put<qint32>(out, qint32(c.size));
    }
    d->rowCountAt = d->used;
    wirecodec::put<quint32>(out, 0);
}

void ResultSetWriter::addRow(const VariantArray& cells)
{
    if (qsizetype(cells.size()) != d->columns.size())
        wrongWidth(d->rows + 1, qsizetype(cells.size()), d->columns.size());
    beginRow();
    wirecodec::ByteSink out{d->bytes, d->used};
    for (const Variant& c : cells)
        wirecodec::encode(out, c);
    d->cellsInRow = qsizetype(cells.size());
}

void ResultSetWriter::beginRow()
{
    d->checkOpen();
    d->checkRowComplete();
    d->inRow = true;
    d->cellsInRow = 0;
    ++d->rows;
}

void ResultSetWriter::addCell(const Variant& cell)
{
    wirecodec::ByteSink out = d->cell();
    wirecodec::encode(out, cell);
}

// The cells below are written as encode() writes the Variant of the same kind.
void ResultSetWriter::addNull()
{
    wirecodec::ByteSink out = d->cell();
    wirecodec::put<quint8>(out, quint8(VarType::Null));
}

void ResultSetWriter::addSmallInt(std::int16_t v)
{
    wirecodec::ByteSink out = d->cell();
    wirecodec::put<quint8>(out, quint8(VarType::SmallInt));
    wirecodec::put<qint16>(out, v);
}

void ResultSetWriter::addInteger(std::int32_t v)
{
    wirecodec::ByteSink out = d->cell();
    wirecodec::put<quint8>(out, quint8(VarType::Integer));
    wirecodec::put<qint32>(out, v);
}

void ResultSetWriter::addInt64(std::int64_t v)
{
    wirecodec::ByteSink out = d->cell();
    wirecodec::put<quint8>(out, quint8(VarType::Int64));
    wirecodec::put<qint64>(out, v);
}

void ResultSetWriter::addDouble(double v)
{
    wirecodec::ByteSink out = d->cell();
    wirecodec::put<quint8>(out, quint8(VarType::Double));
    wirecodec::put<quint64>(out, wirecodec::bitsOf<quint64>(v));
}

void ResultSetWriter::addDate(TDateTime v)
{
    wirecodec::ByteSink out = d->cell();
    wirecodec::put<quint8>(out, quint8(VarType::Date));
    wirecodec::put<quint64>(out, wirecodec::bitsOf<quint64>(v.Value));
}

void ResultSetWriter::addText(const char* utf8, qsizetype length)
{
    bool ascii = true;
    for (qsizetype i = 0; i < length; ++i)
        if (static_cast<unsigned char>(utf8[i]) >= 0x80) {
            ascii = false;
            break;
        }
    if (!ascii || !wirecodec::kHostLittleEndian) {
        addCell(Variant(QString::fromUtf8(utf8, length)));
        return;
    }
    wirecodec::ByteSink out = d->cell();
    wirecodec::put<quint8>(out, quint8(VarType::UString));
    wirecodec::putCount(out, length);
    // ASCII widens to UTF-16 byte by byte (low byte first).
    char* p = out.grow(qint64(length) * 2);
    for (qsizetype i = 0; i < length; ++i) {
        p[2 * i] = utf8[i];
        p[2 * i + 1] = 0;
    }
}

int ResultSetWriter::rowCount() const
{
    return d->rows;
}

qsizetype ResultSetWriter::byteCount() const
{
    return d->used;
}

QByteArray ResultSetWriter::finish()
{
    if (!d->finished) {
        d->checkRowComplete();
        d->finished = true;
        d->bytes.resize(d->used);
        d->bytes.squeeze();
        qToLittleEndian<quint32>(quint32(d->rows), d->bytes.data() + d->rowCountAt);
    }
    return d->bytes;
}

struct ResultSetReader::Impl
{
    QByteArray bytes; // keeps the data the source points into
    wirecodec::MemorySource in{nullptr, nullptr};
    QList<ResultColumn> columns;
    int rows = 0;
    qint64 cells = 0;
    qint64 read = 0;
};

ResultSetReader::ResultSetReader(const QByteArray& bytes) : d(std::make_shared<Impl>())
{
    d->bytes = bytes;
    d->in = wirecodec::MemorySource{d->bytes.constData(), d->bytes.constData() + d->bytes.size()};
    wirecodec::MemorySource& in = d->in;
    const quint8 magic = wirecodec::get<quint8>(in);
    if (magic != kMagic)
        malformed(QStringLiteral("no empieza con la marca esperada"));
    const quint8 version = wirecodec::get<quint8>(in);
    if (version != kVersion)
        malformed(QStringLiteral("versión de formato %1 no soportada").arg(version));
    // A column takes at least 9 bytes (kind and length of an empty name, kind, size).
    const quint32 columnCount = wirecodec::getCount(in, 9);
    d->columns.reserve(columnCount);
    for (quint32 i = 0; i < columnCount; ++i) {
        const Variant name = wirecodec::decode(in);
        if (!name.isText())
            malformed(QStringLiteral("el nombre de la columna %1 no es un texto").arg(i + 1));
        const quint8 kind = wirecodec::get<quint8>(in);
        const qint32 size = wirecodec::get<qint32>(in);
        if (kind > wirecodec::kLastKind)
            malformed(QStringLiteral("tipo desconocido (%1) en la columna '%2'")
                          .arg(kind)
                          .arg(name.rawString()));
        d->columns.append(ResultColumn{name.rawString(), VarType(kind), size});
    }
    const quint32 rows = wirecodec::get<quint32>(in);
    if (rows > quint32(std::numeric_limits<int>::max()))
        malformed(QStringLiteral("número de filas fuera de rango (%1)").arg(rows));
    d->rows = int(rows);
    d->cells = qint64(rows) * columnCount;
    // Every cell takes at least its kind byte.
    if (d->cells > in.remaining())
        wirecodec::truncated();
    if (d->cells == 0 && in.remaining() != 0)
        malformed(QStringLiteral("sobran bytes al final"));
}

const QList<ResultColumn>& ResultSetReader::columns() const
{
    return d->columns;
}

int ResultSetReader::rowCount() const
{
    return d->rows;
}

Variant ResultSetReader::nextCell()
{
    if (d->read >= d->cells)
        throw EListError(QStringLiteral("No quedan celdas por leer en el resultado"));
    Variant v = wirecodec::decode(d->in);
    if (++d->read == d->cells && d->in.remaining() != 0)
        malformed(QStringLiteral("sobran bytes al final"));
    return v;
}

bool ResultSetReader::nextText(const char*& utf16le, qsizetype& length)
{
    if (d->read >= d->cells || d->in.remaining() < 5)
        return false;
    const auto kind = VarType(quint8(*d->in.p));
    if (kind != VarType::UString && kind != VarType::OleStr && kind != VarType::String)
        return false;
    wirecodec::get<quint8>(d->in);
    const quint32 n = wirecodec::getCount(d->in, 2);
    utf16le = d->in.p;
    length = qsizetype(n);
    d->in.p += qsizetype(n) * 2;
    if (++d->read == d->cells && d->in.remaining() != 0)
        malformed(QStringLiteral("sobran bytes al final"));
    return true;
}

bool ResultSetReader::atEnd() const
{
    return d->read >= d->cells;
}
