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
