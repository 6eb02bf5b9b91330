// The wire form of values. Every value is a kind byte (the VarType code) followed by its payload,
// little-endian:
//   Empty, Null              nothing
//   ShortInt/Byte            1 byte;  SmallInt/Word 2;  Integer/LongWord 4;  Int64/UInt64 8
//   Single                   the 4 bytes of the IEEE value; Double and Date the 8 bytes
//   Currency                 the scaled 64-bit integer (units of 1/10000)
//   OleStr/String/UString    32-bit count of UTF-16 code units, then the units (lossless even for
//                            unpaired surrogates)
//   Boolean                  1 byte, 0 or 1
//   Binary                   32-bit byte count, then the bytes
//   Array                    32-bit item count, then the items
// A whole serialised value starts with a magic byte and a format version. Reading checks every
// length against the bytes that remain and caps the nesting of arrays, so malformed or truncated
// input raises EConvertError instead of reading past the end or exhausting the stack.
#include "platform/remote/wire.h"

#include "platform/core/exceptions.h"

#include <QBuffer>
#include <QIODevice>
#include <QSysInfo>

#include <cstring>

namespace {

constexpr quint8 kMagic = 0x5A;
constexpr quint8 kVersion = 1;
constexpr int kMaxDepth = 64;
constexpr quint8 kLastKind = quint8(VarType::Array);
constexpr bool kHostLittleEndian = QSysInfo::ByteOrder == QSysInfo::LittleEndian;

[[noreturn]] void truncated()
{
    throw EConvertError(
        QStringLiteral("Los datos recibidos del servidor de aplicaciones están incompletos"));
}

[[noreturn]] void malformed(const QString& why)
{
    throw EConvertError(
        QStringLiteral("Los datos recibidos del servidor de aplicaciones no son válidos: %1")
            .arg(why));
}

void prepare(QDataStream& s)
{
    s.setByteOrder(QDataStream::LittleEndian);
    s.setVersion(QDataStream::Qt_6_0);
}

qint64 remaining(QDataStream& in)
{
    QIODevice* dev = in.device();
    if (dev == nullptr)
        truncated();
    return dev->bytesAvailable();
}

void checkStatus(QDataStream& in)
{
    if (in.status() != QDataStream::Ok)
        truncated();
}

template <typename T>
T readPod(QDataStream& in)
{
    T v{};
    in >> v;
    checkStatus(in);
    return v;
}

quint32 readCount(QDataStream& in, qint64 bytesPerItem)
{
    const quint32 n = readPod<quint32>(in);
    if (qint64(n) * bytesPerItem > remaining(in))
        truncated();
    return n;
}

void writeText(QDataStream& out, const QString& s)
{
    out << quint32(s.size());
    if constexpr (kHostLittleEndian) {
        out.writeRawData(reinterpret_cast<const char*>(s.utf16()), qint64(s.size()) * 2);
    } else {
        for (QChar c : s)
            out << quint16(c.unicode());
    }
}

QString readText(QDataStream& in)
{
    const quint32 n = readCount(in, 2);
    QString s(qsizetype(n), Qt::Uninitialized);
    QChar* data = s.data();
    if constexpr (kHostLittleEndian) {
        if (n > 0 && in.readRawData(reinterpret_cast<char*>(data), qint64(n) * 2) != qint64(n) * 2)
            truncated();
    } else {
        for (quint32 i = 0; i < n; ++i) {
            quint16 u = 0;
            in >> u;
            data[i] = QChar(u);
        }
        checkStatus(in);
    }
    return s;
}

template <typename Bits, typename Float>
Bits bitsOf(Float f)
{
    static_assert(sizeof(Bits) == sizeof(Float));
    Bits b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

template <typename Float, typename Bits>
Float floatOf(Bits b)
{
    static_assert(sizeof(Bits) == sizeof(Float));
    Float f;
    std::memcpy(&f, &b, sizeof f);
    return f;
}

void writeValue(QDataStream& out, const Variant& v, int depth)
{
    if (v.isArray() && depth >= kMaxDepth)
        throw EConvertError(QStringLiteral(
            "No se puede enviar el valor al servidor de aplicaciones: anida más de %1 arreglos")
                                .arg(kMaxDepth));
    out << quint8(v.type());
    switch (v.type()) {
    case VarType::Empty:
    case VarType::Null: break;
    case VarType::ShortInt: out << qint8(v.rawInt()); break;
    case VarType::Byte: out << quint8(v.rawInt()); break;
    case VarType::SmallInt: out << qint16(v.rawInt()); break;
    case VarType::Word: out << quint16(v.rawInt()); break;
    case VarType::Integer: out << qint32(v.rawInt()); break;
    case VarType::LongWord: out << quint32(v.rawInt()); break;
    case VarType::Int64: out << qint64(v.rawInt()); break;
    case VarType::UInt64: out << quint64(v.rawUInt()); break;
    case VarType::Currency: out << qint64(v.currencyScaled()); break;
    case VarType::Single: out << bitsOf<quint32>(float(v.rawDouble())); break;
    case VarType::Double:
    case VarType::Date: out << bitsOf<quint64>(v.rawDouble()); break;
    case VarType::OleStr:
    case VarType::String:
    case VarType::UString: writeText(out, v.rawString()); break;
    case VarType::Boolean: out << quint8(v.rawInt() != 0 ? 1 : 0); break;
    case VarType::Binary: {
        const QByteArray& b = v.rawBinary();
        out << quint32(b.size());
        out.writeRawData(b.constData(), qint64(b.size()));
        break;
    }
    case VarType::Array: {
        const VariantArray& items = v.items();
        out << quint32(items.size());
        for (const Variant& item : items)
            writeValue(out, item, depth + 1);
        break;
    }
    }
}

Variant readValue(QDataStream& in, int depth)
{
    const quint8 kind = readPod<quint8>(in);
    if (kind > kLastKind)
        malformed(QStringLiteral("tipo de valor desconocido (%1)").arg(kind));
    switch (VarType(kind)) {
    case VarType::Empty: return Variant();
    case VarType::Null: return Variant::Null();
    case VarType::ShortInt: return Variant::fromShortInt(readPod<qint8>(in));
    case VarType::Byte: return Variant::fromByte(readPod<quint8>(in));
    case VarType::SmallInt: return Variant::fromSmallInt(readPod<qint16>(in));
    case VarType::Word: return Variant::fromWord(readPod<quint16>(in));
    case VarType::Integer: return Variant::fromInteger(readPod<qint32>(in));
    case VarType::LongWord: return Variant::fromLongWord(readPod<quint32>(in));
    case VarType::Int64: return Variant::fromInt64(readPod<qint64>(in));
    case VarType::UInt64: return Variant::fromUInt64(readPod<quint64>(in));
    case VarType::Currency: return Variant::fromCurrencyScaled(readPod<qint64>(in));
    case VarType::Single: return Variant::fromSingle(floatOf<float>(readPod<quint32>(in)));
    case VarType::Double: return Variant::fromDouble(floatOf<double>(readPod<quint64>(in)));
    case VarType::Date: return Variant::fromDate(TDateTime(floatOf<double>(readPod<quint64>(in))));
    case VarType::OleStr: return Variant::fromOleStr(readText(in));
    case VarType::String: return Variant::fromAnsiString(readText(in));
    case VarType::UString: return Variant(readText(in));
    case VarType::Boolean: {
        const quint8 b = readPod<quint8>(in);
        if (b > 1)
            malformed(QStringLiteral("valor lógico fuera de rango (%1)").arg(b));
        return Variant(b == 1);
    }
    case VarType::Binary: {
        const quint32 n = readCount(in, 1);
        QByteArray b(qsizetype(n), Qt::Uninitialized);
        if (n > 0 && in.readRawData(b.data(), qint64(n)) != qint64(n))
            truncated();
        return Variant::fromBinary(b);
    }
    case VarType::Array: {
        if (depth >= kMaxDepth)
            malformed(QStringLiteral("anida más de %1 arreglos").arg(kMaxDepth));
        const quint32 n = readCount(in, 1); // every item takes at least its kind byte
        VariantArray items;
        items.reserve(n);
        for (quint32 i = 0; i < n; ++i)
            items.push_back(readValue(in, depth + 1));
        return Variant::fromArray(std::move(items));
    }
    }
    malformed(QStringLiteral("tipo de valor desconocido (%1)").arg(kind));
}

} // namespace

void WriteVariant(QDataStream& out, const Variant& v)
{
    writeValue(out, v, 0);
}

Variant ReadVariant(QDataStream& in)
{
    return readValue(in, 0);
}

QByteArray SerializeVariant(const Variant& v)
{
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        prepare(out);
        out << kMagic << kVersion;
        WriteVariant(out, v);
    }
    return bytes;
}

Variant DeserializeVariant(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QDataStream in(&buffer);
    prepare(in);
    const quint8 magic = readPod<quint8>(in);
    if (magic != kMagic)
        malformed(QStringLiteral("no empiezan con la marca esperada"));
    const quint8 version = readPod<quint8>(in);
    if (version != kVersion)
        malformed(QStringLiteral("versión de formato %1 no soportada").arg(version));
    Variant v = ReadVariant(in);
    if (!in.atEnd())
        malformed(QStringLiteral("sobran %1 bytes al final").arg(buffer.bytesAvailable()));
    return v;
}
