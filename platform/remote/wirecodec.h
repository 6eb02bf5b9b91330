// The encoder and decoder of the wire form of values (the layout is described in wire.cpp),
// written once over a byte sink or source so that the same code serves a QDataStream (the
// public WriteVariant/ReadVariant) and a plain memory buffer (whole requests, responses and
// result sets, which are the hot path: millions of cells per result). Private to platform/remote.
#pragma once

#include "platform/core/exceptions.h"
#include "platform/core/variant.h"

#include <QByteArray>
#include <QDataStream>
#include <QIODevice>
#include <QSysInfo>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <limits>

namespace wirecodec {

// The outermost array is at depth 0, so 64 nested arrays pass and the 65th is refused. encode and
// decode share the limit, so decode does not refuse for its depth a value that encode accepted.
constexpr int kMaxDepth = 64;
// Array has to keep the highest VarType code: decode refuses a kind above it before looking at its
// cases.
constexpr quint8 kLastKind = quint8(VarType::Array);
// On a little-endian host a QString's memory already has the wire's layout, so text is copied in
// one block instead of unit by unit.
constexpr bool kHostLittleEndian = QSysInfo::ByteOrder == QSysInfo::LittleEndian;

[[noreturn]] inline void truncated()
{
    throw EConvertError(
        QStringLiteral("Los datos recibidos del servidor de aplicaciones están incompletos"));
}

[[noreturn]] inline void malformed(const QString& why)
{
    throw EConvertError(
        QStringLiteral("Los datos recibidos del servidor de aplicaciones no son válidos: %1")
            .arg(why));
}

// Sinks: write(bytes, n). The stream forms write little-endian whatever the stream's byte order.
// Appends to a byte array of which only the first `used` bytes are meaningful: the array grows
// by doubling and is cut to `used` by its owner when done (much cheaper than many small appends).
struct ByteSink
{
    // Both members refer to the owner's variables, which must outlive the sink. `used` never
    // exceeds out.size(); the bytes between them are spare room.
    QByteArray& out;
    qsizetype& used;
    void write(const void* p, qint64 n)
    {
        // An empty text or binary ends here, before memcpy could be given a null pointer.
        if (n <= 0)
            return;
        // From an empty array, a first write of 1 byte makes room for 64; once those are full, the
        // next byte grows it to 64 * 2 + 64 = 192.
        if (used + n > out.size())
            out.resize(std::max<qsizetype>(qsizetype(used + n), out.size() * 2 + 64));
        std::memcpy(out.data() + used, p, size_t(n));
        used += qsizetype(n);
    }
    // Room for n bytes the caller fills in place.
    char* grow(qint64 n)
    {
        // Grows as write does, but counts the n bytes as used at once, so the caller must fill
        // them all. The pointer holds only until the next write or grow, which may move the array.
        if (used + n > out.size())
            out.resize(std::max<qsizetype>(qsizetype(used + n), out.size() * 2 + 64));
        char* at = out.data() + used;
        used += qsizetype(n);
        return at;
    }
};

struct StreamSink
{
    QDataStream& out;
    // writeRawData, unlike writeBytes, puts no length in front, so the stream receives the same
    // bytes as a ByteSink.
    void write(const void* p, qint64 n) { out.writeRawData(static_cast<const char*>(p), n); }
};

// Sources: read(bytes, n) is false when fewer than n bytes remain; remaining() bounds lengths.
struct MemorySource
{
    // The next unread byte and the position just past the last. The source owns nothing, so the
    // buffer must outlive it.
    const char* p;
    const char* end;
    bool read(void* dst, qint64 n)
    {
        // Compares the bytes left with n rather than forming p + n, which could point beyond the
        // buffer. On failure p has not moved.
        if (end - p < n)
            return false;
        std::memcpy(dst, p, size_t(n));
        p += n;
        return true;
    }
    qint64 remaining() const { return end - p; }
};

struct StreamSource
{
    QDataStream& in;
    bool read(void* dst, qint64 n)
    {
        // A read of nothing succeeds without touching the stream; a short read or an error (-1)
        // differs from n and gives false.
        return n == 0 || in.readRawData(static_cast<char*>(dst), n) == n;
    }
    qint64 remaining() const
    {
        // On a sequential device this counts only what has arrived, so a text, binary or array
        // must be there in full before it is read. Without a device it is 0, and any count above
        // zero is refused.
        QIODevice* dev = in.device();
        return dev ? dev->bytesAvailable() : 0;
    }
};

// T fixes the number of bytes written, so callers name it explicitly: put<quint16> of 0x1234
// writes 34 12, while a deduced int would write four bytes.
template <typename T, typename Sink> void put(Sink& s, T v)
{
    const T le = qToLittleEndian(v);
    s.write(&le, sizeof le);
}

// The counterpart of put: T must be the type the value was written with, or every later read
// starts at the wrong byte.
template <typename T, typename Source> T get(Source& s)
{
    T v;
    if (!s.read(&v, sizeof v))
        truncated();
    return qFromLittleEndian(v);
}

template <typename Bits, typename Float> Bits bitsOf(Float f)
{
    static_assert(sizeof(Bits) == sizeof(Float));
    Bits b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

template <typename Float, typename Bits> Float floatOf(Bits b)
{
    static_assert(sizeof(Bits) == sizeof(Float));
    Float f;
    std::memcpy(&f, &b, sizeof f);
    return f;
}

// A length or count as the wire's 32 bits; one that does not fit is refused, never wrapped.
inline void checkCount(qint64 n)
{
    // 4294967295 still passes; 4294967296 would wrap to 0 in the cast that putCount makes after
    // this check.
    if (n < 0 || n > qint64(std::numeric_limits<quint32>::max()))
        throw EOutOfResources(QString("El valor de %1 elementos no cabe en la comunicación con el "
                                      "servidor de aplicaciones (máximo %2).")
                                  .arg(n)
                                  .arg(std::numeric_limits<quint32>::max()));
}

template <typename Sink> void putCount(Sink& s, qint64 n)
{
    checkCount(n);
    put<quint32>(s, quint32(n));
}

template <typename Sink> void putText(Sink& s, const QString& text)
{
    // The count is in UTF-16 units, not bytes: "abc" writes 3 in four bytes and then six bytes of
    // text.
    putCount(s, text.size());
    if constexpr (kHostLittleEndian) {
        s.write(text.utf16(), qint64(text.size()) * 2);
    } else {
        for (QChar c : text)
            put<quint16>(s, c.unicode());
    }
}

template <typename Source> quint32 getCount(Source& s, qint64 bytesPerItem)
{
    const quint32 n = get<quint32>(s);
    // Checked before the caller allocates, so a damaged count raises an error instead of reserving
    // gigabytes. A text count of 10 needs 20 bytes and is refused when 15 remain. The product is
    // taken in 64 bits and cannot overflow.
    if (qint64(n) * bytesPerItem > s.remaining())
        truncated();
    return n;
}

template <typename Source> QString getText(Source& s)
{
    const quint32 n = getCount(s, 2);
    // Left uninitialised because each unit is overwritten below; if the data fall short, the
    // exception discards the text.
    QString text(qsizetype(n), Qt::Uninitialized);
    if constexpr (kHostLittleEndian) {
        if (!s.read(text.data(), qint64(n) * 2))
            truncated();
    } else {
        QChar* data = text.data();
        for (quint32 i = 0; i < n; ++i)
            data[i] = QChar(get<quint16>(s));
    }
    return text;
}

// Writes the kind byte, then the payload, calling itself for array items. An exception part way
// leaves the bytes already written in the sink, so the caller must discard them.
template <typename Sink> void encode(Sink& s, const Variant& v, int depth = 0)
{
    // Only arrays are held to the limit: a plain value inside the 64th array arrives with depth 64
    // and is still written.
    if (v.isArray() && depth >= kMaxDepth)
        throw EConvertError(
            QStringLiteral(
                "No se puede enviar el valor al servidor de aplicaciones: anida más de %1 arreglos")
                .arg(kMaxDepth));
    put<quint8>(s, quint8(v.type()));
    switch (v.type()) {
    case VarType::Empty:
    case VarType::Null:
        break;
    case VarType::ShortInt:
        put<qint8>(s, qint8(v.rawInt()));
        break;
    case VarType::Byte:
        put<quint8>(s, quint8(v.rawInt()));
        break;
    case VarType::SmallInt:
        put<qint16>(s, qint16(v.rawInt()));
        break;
    case VarType::Word:
        put<quint16>(s, quint16(v.rawInt()));
        break;
    case VarType::Integer:
        put<qint32>(s, qint32(v.rawInt()));
        break;
    case VarType::LongWord:
        put<quint32>(s, quint32(v.rawInt()));
        break;
    case VarType::Int64:
        put<qint64>(s, qint64(v.rawInt()));
        break;
    case VarType::UInt64:
        put<quint64>(s, quint64(v.rawUInt()));
        break;
    case VarType::Currency:
        // The scaled integer keeps the amount exact: 12.5 travels as 125000, with no floating
        // point involved.
        put<qint64>(s, qint64(v.currencyScaled()));
        break;
    case VarType::Single:
        put<quint32>(s, v.singleBits());
        break;
    case VarType::Double:
    case VarType::Date:
        // Date and Double share this payload; the kind byte alone lets decode tell them apart.
        put<quint64>(s, bitsOf<quint64>(v.rawDouble()));
        break;
    case VarType::OleStr:
    case VarType::String:
    case VarType::UString:
        // The three text kinds are written alike and differ only in the kind byte, from which
        // decode picks the matching constructor.
        putText(s, v.rawString());
        break;
    case VarType::Boolean:
        // Any nonzero value is written as 1, because decode refuses a Boolean byte above 1.
        put<quint8>(s, v.rawInt() != 0 ? 1 : 0);
        break;
    case VarType::Binary: {
        const QByteArray& b = v.rawBinary();
        putCount(s, b.size());
        s.write(b.constData(), qint64(b.size()));
        break;
    }
    case VarType::Array: {
        const VariantArray& items = v.items();
        putCount(s, qint64(items.size()));
        for (const Variant& item : items)
            encode(s, item, depth + 1);
        break;
    }
    }
}

template <typename Source> Variant decode(Source& s, int depth = 0)
{
    const quint8 kind = get<quint8>(s);
    // Tested on the raw byte, before it is treated as a VarType.
    if (kind > kLastKind)
        malformed(QStringLiteral("tipo de valor desconocido (%1)").arg(kind));
    switch (VarType(kind)) {
    case VarType::Empty:
        return Variant();
    case VarType::Null:
        return Variant::Null();
    case VarType::ShortInt:
        return Variant::fromShortInt(get<qint8>(s));
    case VarType::Byte:
        return Variant::fromByte(get<quint8>(s));
    case VarType::SmallInt:
        return Variant::fromSmallInt(get<qint16>(s));
    case VarType::Word:
        return Variant::fromWord(get<quint16>(s));
    case VarType::Integer:
        return Variant::fromInteger(get<qint32>(s));
    case VarType::LongWord:
        return Variant::fromLongWord(get<quint32>(s));
    case VarType::Int64:
        return Variant::fromInt64(get<qint64>(s));
    case VarType::UInt64:
        return Variant::fromUInt64(get<quint64>(s));
    case VarType::Currency:
        return Variant::fromCurrencyScaled(get<qint64>(s));
    case VarType::Single:
        return Variant::fromSingleBits(get<quint32>(s));
    case VarType::Double:
        return Variant::fromDouble(floatOf<double>(get<quint64>(s)));
    case VarType::Date:
        return Variant::fromDate(TDateTime(floatOf<double>(get<quint64>(s))));
    case VarType::OleStr:
        return Variant::fromOleStr(getText(s));
    case VarType::String:
        return Variant::fromAnsiString(getText(s));
    case VarType::UString:
        return Variant(getText(s));
    case VarType::Boolean: {
        const quint8 b = get<quint8>(s);
        // Refused rather than read as true: encode writes only 0 and 1, so another byte means
        // damaged data or a reader out of step.
        if (b > 1)
            malformed(QStringLiteral("valor lógico fuera de rango (%1)").arg(b));
        return Variant(b == 1);
    }
    case VarType::Binary: {
        const quint32 n = getCount(s, 1);
        QByteArray b(qsizetype(n), Qt::Uninitialized);
        if (!s.read(b.data(), qint64(n)))
            truncated();
        return Variant::fromBinary(b);
    }
    case VarType::Array: {
        // Tested before the items are read, so damaged input cannot drive the recursion deeper
        // than encode itself would go.
        if (depth >= kMaxDepth)
            malformed(QStringLiteral("anida más de %1 arreglos").arg(kMaxDepth));
        const quint32 n = getCount(s, 1); // every item takes at least its kind byte
        VariantArray items;
        // n is at most the number of bytes left, so the room reserved stays in proportion to the
        // data received.
        items.reserve(n);
        for (quint32 i = 0; i < n; ++i)
            items.push_back(decode(s, depth + 1));
        return Variant::fromArray(std::move(items));
    }
    }
    // Reached by a kind within the range that has no case above; as malformed does not return, no
    // path leaves the function without a value.
    malformed(QStringLiteral("tipo de valor desconocido (%1)").arg(kind));
}

} // namespace wirecodec
