// What the dataset knows about each field type, in one table: its name, its class, how its
// values are stored, the kind of value it gives, how any value is converted to it and how a
// stored value becomes one of its values. Every question about a field type is answered here.
#pragma once

#include "platform/core/variant.h"
#include "platform/data/field.h"

#include <QString>

#include <cstdint>

class Column;

// How a column keeps the values of a field.
enum class StorageKind : std::uint8_t
{
    I16,
    I32,
    I64,
    F64,
    Bool,
    Str,
    Bytes
};

enum class FieldClass : std::uint8_t
{
    Unknown,
    Text,
    WholeNumber,
    RealNumber, // floating or fixed point
    DateTime,
    Boolean,
    Binary
};

struct FieldTypeTraits
{
    TFieldType type;
    const char* name; // for messages ("Smallint", "String", ...)
    FieldClass fieldClass;
    bool stored; // false for ftUnknown: a data field of this type cannot be kept
    StorageKind storage;
    VarType varType;       // the kind of value the field gives
    std::int64_t min, max; // the range of a whole-number type
    // Any value converted to the type (not Empty or Null); raises EConvertError.
    Variant (*convert)(const Variant& value);
    // The value held by a column of the type at a record that is not null.
    Variant (*fromStored)(const Column& column, std::int64_t row);
    // The display text of a value of the type when the field has no display pattern.
    QString (*plainText)(const Variant& value);
};

// The traits of a type; those of ftUnknown for a number that is no type.
const FieldTypeTraits& TraitsOf(TFieldType t);

inline bool IsNumericStorage(StorageKind k)
{
    return k == StorageKind::I16 || k == StorageKind::I32 || k == StorageKind::I64 ||
           k == StorageKind::F64;
}

inline bool IsIntegerStorage(StorageKind k)
{
    return k == StorageKind::I16 || k == StorageKind::I32 || k == StorageKind::I64;
}

// Raises EConvertError: the value is outside the range of the type.
[[noreturn]] void RaiseOutOfRange(const Variant& value, TFieldType t);
