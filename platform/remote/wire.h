// The wire form of values: every request and response between the module and its application
// server is a Variant serialised here. Serialisation is lossless: the kind of every value (16-,
// 32- and 64-bit integers, doubles, currency, dates, the text kinds, Booleans, binaries, Null,
// Empty and arrays) survives the round trip. The in-process transport passes every request and
// response through these bytes, so that a network transport only adds framing.
#pragma once

#include "platform/core/variant.h"

#include <QByteArray>
#include <QDataStream>

// Raise EConvertError on truncated or malformed bytes.
QByteArray SerializeVariant(const Variant& v);
Variant DeserializeVariant(const QByteArray& bytes);
void WriteVariant(QDataStream& out, const Variant& v);
Variant ReadVariant(QDataStream& in);

// A provider's rows answered whole, [true, rows as a Binary], exactly as SerializeVariant writes
// that value, but without copying the rows when they hold room for the envelope at their front
// (ResultSetWriter leaves it): a large answer then exists once in memory, not twice.
constexpr qsizetype kOpenAnswerEnvelope = 14;
QByteArray SerializeOpenAnswer(QByteArray rows);
// The other way: when bytes are such an answer, bytes become the rows (in place, without a copy)
// and the answer is true; otherwise bytes are left as they are and the answer is false.
bool TakeOpenAnswer(QByteArray& bytes);
