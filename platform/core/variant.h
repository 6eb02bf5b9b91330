// Variant: one value of any kind the module passes around (parameters, field values, remote
// call arguments and results). A value keeps its own kind: a 16-bit integer stays a 16-bit
// integer through a round trip to the server, because the module chooses behaviour on it.
// Empty (never assigned) and Null (the database's null) are distinct kinds.
//
// Representation: one kind tag plus a small payload (integers and dates in 64 bits, texts as
// QString, binaries as QByteArray, arrays shared and copied on write). Conversions that cannot
// be made raise EConvertError with a Spanish message.
#pragma once

#include "platform/core/tdatetime.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

enum class VarType : std::uint8_t
{
    Empty,
    Null,
    ShortInt, // 8-bit signed
    Byte,     // 8-bit unsigned
    SmallInt, // 16-bit signed
    Word,     // 16-bit unsigned
    Integer,  // 32-bit signed
    LongWord, // 32-bit unsigned
    Int64,
    UInt64,
    Single,
    Double,
    Currency, // fixed point, four decimals
    Date,
    OleStr,  // wide string
    String,  // 8-bit string
    UString, // Unicode string
    Boolean,
    Binary, // array of bytes
    Array,  // array of variants
};

// Name of a kind as the error messages show it ("Integer", "OleStr", ...).
QString VarTypeName(VarType t);

class Variant;
using VariantArray = std::vector<Variant>;

class Variant
{
public:
    Variant() = default; // Empty
    static Variant Null();
    static Variant fromShortInt(std::int8_t v);
    static Variant fromByte(std::uint8_t v);
    static Variant fromSmallInt(std::int16_t v);
    static Variant fromWord(std::uint16_t v);
    static Variant fromInteger(std::int32_t v);
    static Variant fromLongWord(std::uint32_t v);
    static Variant fromInt64(std::int64_t v);
    static Variant fromUInt64(std::uint64_t v);
    static Variant fromSingle(float v);
    // A Single from its IEEE bits, kept as they are (a signalling NaN stays one).
    static Variant fromSingleBits(std::uint32_t bits);
    static Variant fromDouble(double v);
    // Currency from its scaled value (units of 1/10000).
    static Variant fromCurrencyScaled(std::int64_t scaled);
    static Variant fromCurrency(double v);
    static Variant fromDate(TDateTime v);
    static Variant fromOleStr(const QString& v);
    static Variant fromAnsiString(const QString& v);
    static Variant fromBinary(const QByteArray& v);
    static Variant fromArray(VariantArray items);

    // Convenience constructors choose the natural kind.
    Variant(std::int16_t v) { *this = fromSmallInt(v); }
    Variant(std::int32_t v) { *this = fromInteger(v); }
    Variant(long v) { *this = fromInt64(v); }
    Variant(long long v) { *this = fromInt64(v); }
    Variant(double v) { *this = fromDouble(v); }
    Variant(bool v);
    Variant(TDateTime v) { *this = fromDate(v); }
    Variant(const QString& v); // UString
    Variant(const char* v) : Variant(QString::fromUtf8(v)) {}
    Variant(VariantArray items) { *this = fromArray(std::move(items)); }

    VarType type() const { return type_; }
    bool isEmpty() const { return type_ == VarType::Empty; }
    bool isNull() const { return type_ == VarType::Null; }
    // Empty or Null: no value at all.
    bool isClear() const { return type_ == VarType::Empty || type_ == VarType::Null; }
    bool isOrdinal() const;  // any integer kind or Boolean
    bool isIntegral() const; // any integer kind
    bool isFloat() const;    // Single, Double, Currency
    bool isNumeric() const;  // integral or float
    bool isText() const;     // OleStr, String, UString
    bool isArray() const { return type_ == VarType::Array; }

    // Strict conversions: Null raises, Empty gives 0 / "" / false / the zero date,
    // an unreadable text or a value out of range raises EConvertError.
    QString toString() const;
    std::int16_t toSmallInt() const;
    std::int32_t toInteger() const;
    std::int64_t toInt64() const;
    double toDouble() const;
    TDateTime toDate() const;
    bool toBool() const;
    QByteArray toBinary() const;

    // Payload access without conversion (valid for the matching kinds).
    std::int64_t rawInt() const { return i_; }
    std::uint64_t rawUInt() const { return static_cast<std::uint64_t>(i_); }
    double rawDouble() const { return d_; }
    // The IEEE bits of a Single as it was made: widening it to a double quiets a signalling NaN,
    // so the bits are kept beside the value.
    std::uint32_t singleBits() const { return std::uint32_t(i_); }
    std::int64_t currencyScaled() const { return i_; }
    const QString& rawString() const { return s_; }
    const QByteArray& rawBinary() const { return b_; }

    // Array access; an empty array for any other kind.
    const VariantArray& items() const;
    int count() const { return int(items().size()); }
    const Variant& operator[](int i) const;
    // Upper bound of the array: count - 1 (-1 when empty or no array).
    int highBound() const { return count() - 1; }

    // Loose equality: Null equals Null, Empty equals Empty, numbers compare by
    // value whatever their kind, texts compare exactly, a text and a number compare as numbers
    // when the text reads as one.
    friend bool operator==(const Variant& a, const Variant& b);
    friend bool operator!=(const Variant& a, const Variant& b) { return !(a == b); }
    // Exact identity: same kind and same payload (used by serialisation tests).
    bool identical(const Variant& other) const;

private:
    std::int64_t integerAs(const char* target) const;

    VarType type_ = VarType::Empty;
    std::int64_t i_ = 0; // integers (unsigned as bit pattern), currency scaled, Boolean 0/1,
                         // a Single's IEEE bits
    double d_ = 0.0;     // Single, Double, Date
    QString s_;
    QByteArray b_;
    std::shared_ptr<const VariantArray> a_;
};

// Lenient text of a value: Null and Empty give an empty text.
QString VarToStr(const Variant& v);
// Text of a value for messages: "Null" / "Unassigned" for the two non-values.
QString VarToDebugStr(const Variant& v);
