// The rows of a provider on the wire: a magic byte and version, the column count, each column
// (name as text, kind byte, 32-bit size), the 32-bit row count, then rowCount x columnCount cells
// written with WriteVariant, row by row. The writer leaves the row count blank and fills it in
// when it finishes, so rows can be streamed in without being counted first.
#include "platform/remote/resultset.h"

#include "platform/core/exceptions.h"
#include "platform/remote/wire.h"

#include <QtEndian>

#include <limits>

namespace {

constexpr quint8 kMagic = 0x52;
constexpr quint8 kVersion = 1;
constexpr quint8 kLastKind = quint8(VarType::Array);

[[noreturn]] void malformed(const QString& why)
{
    throw EConvertError(
        QStringLiteral("El resultado recibido del servidor de aplicaciones no es válido: %1")
            .arg(why));
}

void prepare(QDataStream& s)
{
    s.setByteOrder(QDataStream::LittleEndian);
    s.setVersion(QDataStream::Qt_6_0);
}

} // namespace

struct ResultSetWriter::Impl
{
    QList<ResultColumn> columns;
    QByteArray bytes;
    std::unique_ptr<QDataStream> out;
    qsizetype rowCountAt = 0;
    int rows = 0;
    int cellsInRow = 0; // cells written in the current row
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
            throw Exception(QStringLiteral("La fila %1 del resultado tiene %2 celdas y se esperaban %3")
                                .arg(rows)
                                .arg(cellsInRow)
                                .arg(columns.size()));
    }
};

ResultSetWriter::ResultSetWriter(QList<ResultColumn> columns) : d(std::make_shared<Impl>())
{
    d->columns = std::move(columns);
    d->out = std::make_unique<QDataStream>(&d->bytes, QIODevice::WriteOnly);
    QDataStream& out = *d->out;
    prepare(out);
    out << kMagic << kVersion << quint32(d->columns.size());
    for (const ResultColumn& c : d->columns) {
        WriteVariant(out, Variant(c.name));
        out << quint8(c.type) << qint32(c.size);
    }
    d->rowCountAt = d->bytes.size(); // the stream writes straight into the array
    out << quint32(0);
}

void ResultSetWriter::addRow(const VariantArray& cells)
{
    if (qsizetype(cells.size()) != d->columns.size())
        throw Exception(QStringLiteral("La fila %1 del resultado tiene %2 celdas y se esperaban %3")
                            .arg(d->rows + 1)
                            .arg(cells.size())
                            .arg(d->columns.size()));
    beginRow();
    for (const Variant& c : cells)
        WriteVariant(*d->out, c);
    d->cellsInRow = int(cells.size());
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
    d->checkOpen();
    if (!d->inRow || d->cellsInRow >= d->columns.size())
        throw Exception(QStringLiteral("Celda de más en la fila %1 del resultado").arg(d->rows));
    WriteVariant(*d->out, cell);
    ++d->cellsInRow;
}

int ResultSetWriter::rowCount() const { return d->rows; }

QByteArray ResultSetWriter::finish()
{
    if (!d->finished) {
        d->checkRowComplete();
        d->out.reset();
        d->finished = true;
        qToLittleEndian<quint32>(quint32(d->rows), d->bytes.data() + d->rowCountAt);
    }
    return d->bytes;
}

struct ResultSetReader::Impl
{
    QByteArray bytes;
    QBuffer buffer;
    QDataStream in;
    QList<ResultColumn> columns;
    int rows = 0;
    qint64 cells = 0;
    qint64 read = 0;
};

ResultSetReader::ResultSetReader(const QByteArray& bytes) : d(std::make_shared<Impl>())
{
    d->bytes = bytes;
    d->buffer.setData(d->bytes);
    d->buffer.open(QIODevice::ReadOnly);
    d->in.setDevice(&d->buffer);
    QDataStream& in = d->in;
    prepare(in);
    quint8 magic = 0, version = 0;
    quint32 columnCount = 0;
    in >> magic >> version >> columnCount;
    if (in.status() != QDataStream::Ok)
        malformed(QStringLiteral("está incompleto"));
    if (magic != kMagic)
        malformed(QStringLiteral("no empieza con la marca esperada"));
    if (version != kVersion)
        malformed(QStringLiteral("versión de formato %1 no soportada").arg(version));
    // A column takes at least 7 bytes (empty name, kind, size): bound the count before reserving.
    if (qint64(columnCount) * 7 > d->buffer.bytesAvailable())
        malformed(QStringLiteral("está incompleto"));
    d->columns.reserve(columnCount);
    for (quint32 i = 0; i < columnCount; ++i) {
        const Variant name = ReadVariant(in);
        if (!name.isText())
            malformed(QStringLiteral("el nombre de la columna %1 no es un texto").arg(i + 1));
        quint8 kind = 0;
        qint32 size = 0;
        in >> kind >> size;
        if (in.status() != QDataStream::Ok)
            malformed(QStringLiteral("está incompleto"));
        if (kind > kLastKind)
            malformed(QStringLiteral("tipo desconocido (%1) en la columna '%2'")
                          .arg(kind)
                          .arg(name.rawString()));
        d->columns.append(ResultColumn{name.rawString(), VarType(kind), size});
    }
    quint32 rows = 0;
    in >> rows;
    if (in.status() != QDataStream::Ok)
        malformed(QStringLiteral("está incompleto"));
    if (rows > quint32(std::numeric_limits<int>::max()))
        malformed(QStringLiteral("número de filas fuera de rango (%1)").arg(rows));
    d->rows = int(rows);
    d->cells = qint64(rows) * columnCount;
    // Every cell takes at least its kind byte.
    if (d->cells > d->buffer.bytesAvailable())
        malformed(QStringLiteral("está incompleto"));
    if (d->cells == 0 && !in.atEnd())
        malformed(QStringLiteral("sobran bytes al final"));
}

const QList<ResultColumn>& ResultSetReader::columns() const { return d->columns; }

int ResultSetReader::rowCount() const { return d->rows; }

Variant ResultSetReader::nextCell()
{
    if (d->read >= d->cells)
        throw EListError(QStringLiteral("No quedan celdas por leer en el resultado"));
    Variant v = ReadVariant(d->in);
    if (++d->read == d->cells && !d->in.atEnd())
        malformed(QStringLiteral("sobran bytes al final"));
    return v;
}

bool ResultSetReader::atEnd() const { return d->read >= d->cells; }
