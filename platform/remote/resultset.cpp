// The rows of a provider on the wire: a magic byte and version, the 32-bit column count, each
// column (name as a text value, kind byte, 32-bit size), the 32-bit row count, then
// rowCount x columnCount cells row by row; little-endian. A cell is in the wire form of values,
// except a text cell, which is its kind byte, the 32-bit length in bytes and its UTF-8 bytes:
// texts travel as the database and the client's columns hold them, with no widening to UTF-16
// and back. The reader refuses a text that is not valid UTF-8. The writer leaves the row count
// blank and fills it in when it finishes, so rows can be streamed in without being counted
// first. Both sides work on the byte array directly (see wirecodec.h).
#include "platform/remote/resultset.h"

#include "platform/core/exceptions.h"
#include "platform/core/utf8text.h"
#include "platform/remote/wire.h"
#include "platform/remote/wirecodec.h"

#include <QtEndian>

#if defined(Q_OS_LINUX)
#include <unistd.h>

#include <sys/mman.h>
#endif

#include <cstdint>
#include <cstring>
#include <limits>
#include <tuple>
#include <utility>

namespace {

constexpr quint8 kMagic = 0x52;
constexpr quint8 kVersion = 2;
constexpr qsizetype kFirstRoom = qsizetype(1) << 20;

bool isTextKind(quint8 kind)
{
    return kind == quint8(VarType::UString) || kind == quint8(VarType::OleStr) ||
           kind == quint8(VarType::String);
}

// Well-formed UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF) from the first
// byte that is not ASCII.
bool validUtf8From(const unsigned char* p, const unsigned char* end)
{
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int more = 0;
        unsigned char low = 0x80, high = 0xBF; // the range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            if (c == 0xE0)
                low = 0xA0;
            else if (c == 0xED)
                high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            if (c == 0xF0)
                low = 0x90;
            else if (c == 0xF4)
                high = 0x8F;
        } else {
            return false;
        }
        if (end - p <= more || p[1] < low || p[1] > high)
            return false;
        for (int k = 2; k <= more; ++k)
            if ((p[k] & 0xC0) != 0x80)
                return false;
        p += more + 1;
    }
    return true;
}

// ASCII, the common case, is passed eight bytes at a time.
inline bool validUtf8(const char* text, qsizetype length)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* end = p + length;
    for (; end - p >= 8; p += 8) {
        std::uint64_t eight;
        std::memcpy(&eight, p, 8);
        if (eight & 0x8080808080808080ull)
            return validUtf8From(p, end);
    }
    for (; p < end; ++p)
        if (*p >= 0x80)
            return validUtf8From(p, end);
    return true;
}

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

// The bytes and the shape of the rows; where the next cell goes and how many cells the open row
// still takes are the writer's own (at_, end_, room_), so that a cell of a fixed size is written
// inline. Outside a row, and once finished, room_ is 0: every cell then comes here and is
// refused, and beginRow checks that the row before was complete.
struct ResultSetWriter::Impl
{
    QList<ResultColumn> columns;
    QByteArray bytes;
    qsizetype rowCountAt = 0;
    int rows = 0;
    bool inRow = false;
    bool finished = false;

    void checkOpen() const
    {
        if (finished)
            throw Exception(QStringLiteral("El resultado ya fue terminado; no admite más filas"));
    }
    void checkRowComplete(const ResultSetWriter& w) const
    {
        if (inRow && w.room_ != 0)
            wrongWidth(rows, columns.size() - w.room_, columns.size());
    }
    qsizetype used(const ResultSetWriter& w) const { return w.at_ - bytes.constData(); }
    void reload(ResultSetWriter& w, qsizetype used)
    {
        w.at_ = bytes.data() + used;
        w.end_ = bytes.data() + bytes.size();
    }
    // Before a cell: the writer is open and the row has room for it.
    void checkCell(const ResultSetWriter& w) const
    {
        checkOpen();
        if (!inRow || w.room_ <= 0)
            throw Exception(QStringLiteral("Celda de más en la fila %1 del resultado").arg(rows));
    }
    // Room for a cell of n bytes, the bytes grown by doubling when needed.
    char* cell(ResultSetWriter& w, qint64 n)
    {
        checkCell(w);
        if (w.end_ - w.at_ < n) {
            const qsizetype at = used(w);
            bytes.resize(std::max<qsizetype>(qsizetype(at + n), bytes.size() * 2 + 64));
            reload(w, at);
        }
        --w.room_;
        char* p = w.at_;
        w.at_ += n;
        return p;
    }
    // A text cell of the given kind from UTF-8 bytes the caller has checked.
    void text(ResultSetWriter& w, VarType kind, const char* utf8, qsizetype length)
    {
        wirecodec::checkCount(length);
        char* p = cell(w, 5 + length);
        *p = char(kind);
        qToLittleEndian<quint32>(quint32(length), p + 1);
        std::memcpy(p + 5, utf8, size_t(length));
    }
    void text(ResultSetWriter& w, VarType kind, const QString& s)
    {
        const QByteArray utf8 = s.toUtf8();
        text(w, kind, utf8.constData(), utf8.size());
    }
};

ResultSetWriter::ResultSetWriter(QList<ResultColumn> columns) : d(std::make_shared<Impl>())
{
    d->columns = std::move(columns);
    // A mapping of its own from the start (pages cost nothing until written), grown in place
    // by the system: a large answer does not step through the heap's free room, whose earlier
    // steps would stay held while the answer is whole.
    d->bytes.reserve(kFirstRoom);
    qsizetype used = 0;
    wirecodec::ByteSink out{d->bytes, used};
    // Room for the envelope of the answer that carries the rows (SerializeOpenAnswer).
    out.grow(kOpenAnswerEnvelope);
    wirecodec::put<quint8>(out, kMagic);
    wirecodec::put<quint8>(out, kVersion);
    wirecodec::putCount(out, d->columns.size());
    for (const ResultColumn& c : d->columns) {
        wirecodec::encode(out, Variant(c.name));
        wirecodec::put<quint8>(out, quint8(c.type));
        wirecodec::put<qint32>(out, qint32(c.size));
    }
    d->rowCountAt = used;
    wirecodec::put<quint32>(out, 0);
    d->reload(*this, used);
}

ResultSetWriter::~ResultSetWriter() = default;
ResultSetWriter::ResultSetWriter(ResultSetWriter&& other) noexcept
    : d(std::move(other.d)), at_(std::exchange(other.at_, nullptr)),
      end_(std::exchange(other.end_, nullptr)), room_(std::exchange(other.room_, 0))
{
}

ResultSetWriter& ResultSetWriter::operator=(ResultSetWriter&& other) noexcept
{
    d = std::move(other.d);
    at_ = std::exchange(other.at_, nullptr);
    end_ = std::exchange(other.end_, nullptr);
    room_ = std::exchange(other.room_, 0);
    return *this;
}

void ResultSetWriter::addRow(const VariantArray& cells)
{
    if (qsizetype(cells.size()) != d->columns.size())
        wrongWidth(d->rows + 1, qsizetype(cells.size()), d->columns.size());
    beginRow();
    for (const Variant& c : cells)
        addCell(c);
}

void ResultSetWriter::beginRow()
{
    d->checkOpen();
    d->checkRowComplete(*this);
    d->inRow = true;
    room_ = d->columns.size();
    ++d->rows;
}

void ResultSetWriter::addCell(const Variant& cell)
{
    if (cell.isText()) {
        d->text(*this, cell.type(), cell.rawString());
        return;
    }
    d->checkCell(*this);
    qsizetype used = d->used(*this);
    wirecodec::ByteSink out{d->bytes, used};
    wirecodec::encode(out, cell);
    d->reload(*this, used);
    --room_;
}

char* ResultSetWriter::fixedSlow(VarType kind, qsizetype size)
{
    char* p = d->cell(*this, 1 + size);
    *p = char(kind);
    return p + 1;
}

void ResultSetWriter::addText(const char* utf8, qsizetype length)
{
    // Bytes that are not UTF-8 go as the text they read as, with the replacement character.
    if (validUtf8(utf8, length))
        d->text(*this, VarType::UString, utf8, length);
    else
        d->text(*this, VarType::UString, TextFromUtf8(utf8, length));
}

int ResultSetWriter::rowCount() const
{
    return d->rows;
}

qsizetype ResultSetWriter::byteCount() const
{
    return d->finished ? d->bytes.size() : d->used(*this) - kOpenAnswerEnvelope;
}

QByteArray ResultSetWriter::finish()
{
    if (!d->finished) {
        d->checkRowComplete(*this);
        d->finished = true;
        d->bytes.resize(d->used(*this));
        d->bytes.squeeze();
        qToLittleEndian<quint32>(quint32(d->rows), d->bytes.data() + d->rowCountAt);
        d->bytes.remove(0, kOpenAnswerEnvelope); // the start moves: the room stays in front
        at_ = end_ = nullptr;
        room_ = 0;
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
    const char* releasedTo = nullptr; // releaseRead() gave back the pages below

    std::pair<const char*, qsizetype> text();
    [[noreturn]] void notUtf8() const;
    bool scalar(VarType& kind, std::int64_t& whole, double& real);
    void counted();
};

ResultSetReader::ResultSetReader(QByteArray bytes) : d(std::make_shared<Impl>())
{
    d->bytes = std::move(bytes);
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

// The next cell is a text: its UTF-8 bytes, checked; the reader is past it.
std::pair<const char*, qsizetype> ResultSetReader::Impl::text()
{
    if (in.remaining() < 5)
        wirecodec::truncated();
    const qsizetype n = qsizetype(qFromLittleEndian<quint32>(in.p + 1));
    if (in.remaining() - 5 < n)
        wirecodec::truncated();
    const char* utf8 = in.p + 5;
    if (!validUtf8(utf8, n))
        notUtf8();
    in.p = utf8 + n;
    return {utf8, n};
}

void ResultSetReader::Impl::notUtf8() const
{
    malformed(QStringLiteral("un texto de la fila %1 no está en UTF-8")
                  .arg(read / qMax<qint64>(columns.size(), 1) + 1));
}

void ResultSetReader::Impl::counted()
{
    if (++read == cells && in.remaining() != 0)
        malformed(QStringLiteral("sobran bytes al final"));
}

Variant ResultSetReader::nextCell()
{
    if (d->read >= d->cells)
        throw EListError(QStringLiteral("No quedan celdas por leer en el resultado"));
    if (d->in.remaining() > 0 && isTextKind(quint8(*d->in.p))) {
        const auto kind = VarType(quint8(*d->in.p));
        const auto [utf8, length] = d->text();
        d->counted();
        const QString s = TextFromUtf8(utf8, length);
        return kind == VarType::OleStr   ? Variant::fromOleStr(s)
               : kind == VarType::String ? Variant::fromAnsiString(s)
                                         : Variant(s);
    }
    Variant v = wirecodec::decode(d->in);
    d->counted();
    return v;
}

bool ResultSetReader::nextText(const char*& utf8, qsizetype& length)
{
    if (d->read >= d->cells || d->in.remaining() < 5 || !isTextKind(quint8(*d->in.p)))
        return false;
    std::tie(utf8, length) = d->text();
    d->counted();
    return true;
}

// The next cell when it is a scalar (see nextScalar), without counting it.
bool ResultSetReader::Impl::scalar(VarType& kind, std::int64_t& whole, double& real)
{
    if (in.remaining() < 1)
        return false;
    const auto k = VarType(quint8(*in.p));
    const char* value = in.p + 1;
    qint64 size = 0;
    switch (k) {
    case VarType::Empty:
    case VarType::Null:
        break;
    case VarType::ShortInt:
    case VarType::Byte:
        size = 1;
        break;
    case VarType::SmallInt:
    case VarType::Word:
        size = 2;
        break;
    case VarType::Integer:
    case VarType::LongWord:
        size = 4;
        break;
    case VarType::Int64:
    case VarType::Double:
    case VarType::Date:
        size = 8;
        break;
    case VarType::Boolean:
        size = 1;
        break;
    default:
        return false;
    }
    if (in.remaining() < 1 + size)
        wirecodec::truncated();
    switch (k) {
    case VarType::ShortInt:
        whole = qint8(*value);
        break;
    case VarType::Byte:
        whole = quint8(*value);
        break;
    case VarType::SmallInt:
        whole = qFromLittleEndian<qint16>(value);
        break;
    case VarType::Word:
        whole = qFromLittleEndian<quint16>(value);
        break;
    case VarType::Integer:
        whole = qFromLittleEndian<qint32>(value);
        break;
    case VarType::LongWord:
        whole = qFromLittleEndian<quint32>(value);
        break;
    case VarType::Int64:
        whole = qFromLittleEndian<qint64>(value);
        break;
    case VarType::Double:
    case VarType::Date:
        real = wirecodec::floatOf<double>(qFromLittleEndian<quint64>(value));
        break;
    case VarType::Boolean:
        if (quint8(*value) > 1)
            wirecodec::malformed(
                QStringLiteral("valor lógico fuera de rango (%1)").arg(quint8(*value)));
        whole = quint8(*value);
        break;
    default:
        break;
    }
    in.p += 1 + size;
    kind = k;
    return true;
}

bool ResultSetReader::nextScalar(VarType& kind, std::int64_t& whole, double& real)
{
    if (d->read >= d->cells || !d->scalar(kind, whole, real))
        return false;
    d->counted();
    return true;
}

void ResultSetReader::nextRow(std::vector<ResultCell>& cells, std::vector<Variant>& others)
{
    const qsizetype n = d->columns.size();
    if (d->read + n > d->cells)
        throw EListError(QStringLiteral("No quedan celdas por leer en el resultado"));
    cells.resize(size_t(n));
    others.resize(size_t(n));
    wirecodec::MemorySource& in = d->in;
    const char* p = in.p;
    auto need = [&](qint64 bytes) {
        if (in.end - p < bytes)
            wirecodec::truncated();
    };
    for (qsizetype i = 0; i < n; ++i) {
        need(1);
        ResultCell& c = cells[size_t(i)];
        c.kind = VarType(quint8(*p));
        const char* value = p + 1;
        switch (c.kind) {
        case VarType::Empty:
        case VarType::Null:
            p += 1;
            break;
        case VarType::SmallInt:
            need(3);
            c.whole = qFromLittleEndian<qint16>(value);
            p += 3;
            break;
        case VarType::Integer:
            need(5);
            c.whole = qFromLittleEndian<qint32>(value);
            p += 5;
            break;
        case VarType::Int64:
            need(9);
            c.whole = qFromLittleEndian<qint64>(value);
            p += 9;
            break;
        case VarType::Double:
        case VarType::Date:
            need(9);
            c.real = wirecodec::floatOf<double>(qFromLittleEndian<quint64>(value));
            p += 9;
            break;
        case VarType::UString:
        case VarType::OleStr:
        case VarType::String: {
            in.p = p;
            const auto [utf8, length] = d->text();
            c.text = utf8;
            c.length = length;
            p = in.p;
            break;
        }
        default: {
            // The rarer kinds through their own reading (also the other whole numbers).
            in.p = p;
            VarType kind = VarType::Empty;
            if (d->scalar(kind, c.whole, c.real)) {
                c.kind = kind;
            } else {
                others[size_t(i)] = wirecodec::decode(in);
            }
            p = in.p;
            break;
        }
        }
    }
    in.p = p;
    d->read += n;
    if (d->read == d->cells && in.remaining() != 0)
        malformed(QStringLiteral("sobran bytes al final"));
}

bool ResultSetReader::atEnd() const
{
    return d->read >= d->cells;
}

void ResultSetReader::releaseRead()
{
#if defined(Q_OS_LINUX)
    // isDetached: the reader alone holds the bytes, in memory of their own (never raw data).
    if (!d->bytes.isDetached())
        return;
    static const std::uintptr_t page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const auto start =
        reinterpret_cast<std::uintptr_t>(d->releasedTo ? d->releasedTo : d->bytes.constData());
    const std::uintptr_t from = (start + page - 1) & ~(page - 1);
    const std::uintptr_t to = reinterpret_cast<std::uintptr_t>(d->in.p) & ~(page - 1);
    if (to < from + 16 * page)
        return;
    // The pages lie wholly inside the bytes: a later read of them (there is none) would see zeros.
    if (madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED) == 0)
        d->releasedTo = reinterpret_cast<const char*>(to);
#endif
}
