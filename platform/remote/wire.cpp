// The wire form of values. Every value is a kind byte (the VarType code) followed by its payload,
// little-endian:
//   Empty, Null              nothing
//   ShortInt/Byte            1 byte;  SmallInt/Word 2;  Integer/LongWord 4;  Int64/UInt64 8
//   Single                   the 4 bytes of the IEEE value as they are (a signalling NaN stays
//                            one); Double and Date the 8 bytes
//   Currency                 the scaled 64-bit integer (units of 1/10000)
//   OleStr/String/UString    32-bit count of UTF-16 code units, then the units (lossless even for
//                            unpaired surrogates)
//   Boolean                  1 byte, 0 or 1
//   Binary                   32-bit byte count, then the bytes
//   Array                    32-bit item count, then the items
// A whole serialised value starts with a magic byte and a format version. Reading checks every
// length against the bytes that remain and caps the nesting of arrays, so malformed or truncated
// input raises EConvertError instead of reading past the end or exhausting the stack. The codec
// itself is in wirecodec.h.
#include "platform/remote/wire.h"

#include "platform/remote/wirecodec.h"

namespace {

constexpr quint8 kMagic = 0x5A;
constexpr quint8 kVersion = 1;

} // namespace

void WriteVariant(QDataStream& out, const Variant& v)
{
    wirecodec::StreamSink sink{out};
    wirecodec::encode(sink, v);
}

Variant ReadVariant(QDataStream& in)
{
    wirecodec::StreamSource source{in};
    return wirecodec::decode(source);
}

QByteArray SerializeVariant(const Variant& v)
{
    QByteArray bytes;
    qsizetype used = 0;
    wirecodec::ByteSink sink{bytes, used};
    wirecodec::put<quint8>(sink, kMagic);
    wirecodec::put<quint8>(sink, kVersion);
    wirecodec::encode(sink, v);
    bytes.resize(used);
    return bytes;
}

Variant DeserializeVariant(const QByteArray& bytes)
{
    wirecodec::MemorySource source{bytes.constData(), bytes.constData() + bytes.size()};
    const quint8 magic = wirecodec::get<quint8>(source);
    if (magic != kMagic)
        wirecodec::malformed(QStringLiteral("no empiezan con la marca esperada"));
    const quint8 version = wirecodec::get<quint8>(source);
    if (version != kVersion)
        wirecodec::malformed(QStringLiteral("versión de formato %1 no soportada").arg(version));
    Variant v = wirecodec::decode(source);
    if (source.remaining() != 0)
        wirecodec::malformed(QStringLiteral("sobran %1 bytes al final").arg(source.remaining()));
    return v;
}

namespace {

// The bytes before the rows: the value's magic and version, an array of two items, true, and the
// kind and length of the binary.
void openAnswerEnvelope(char* out, qsizetype rows)
{
    out[0] = char(kMagic);
    out[1] = char(kVersion);
    out[2] = char(VarType::Array);
    qToLittleEndian<quint32>(2, out + 3);
    out[7] = char(VarType::Boolean);
    out[8] = 1;
    out[9] = char(VarType::Binary);
    qToLittleEndian<quint32>(quint32(rows), out + 10);
}

} // namespace

QByteArray SerializeOpenAnswer(QByteArray rows)
{
    if (rows.size() > qsizetype(std::numeric_limits<quint32>::max()))
        return SerializeVariant(Variant(VariantArray{Variant(true), Variant::fromBinary(rows)}));
    char envelope[kOpenAnswerEnvelope];
    openAnswerEnvelope(envelope, rows.size());
    // Constant time when rows are the only holder of their bytes and have room at the front.
    rows.prepend(envelope, kOpenAnswerEnvelope);
    return rows;
}

bool TakeOpenAnswer(QByteArray& bytes)
{
    const qsizetype rows = bytes.size() - kOpenAnswerEnvelope;
    if (rows < 0 || rows > qsizetype(std::numeric_limits<quint32>::max()))
        return false;
    char envelope[kOpenAnswerEnvelope];
    openAnswerEnvelope(envelope, rows);
    if (std::memcmp(bytes.constData(), envelope, kOpenAnswerEnvelope) != 0)
        return false;
    bytes.remove(0, kOpenAnswerEnvelope); // moves the start when bytes hold their data alone
    return true;
}
