// The table of field-type traits (see fieldtypetraits.h).
#include "platform/data/fieldtypetraits.h"

#include "platform/core/dateformat.h"
#include "platform/core/exceptions.h"
#include "platform/core/numberformat.h"
#include "platform/data/columnstore.h"

#include <array>
#include <cstdint>

namespace {

using T = TFieldType;
using C = FieldClass;
using S = StorageKind;
using V = VarType;

// Converts to 64 bits, then checks the bounds given at compile time, so that the caller's
// narrowing cast cannot wrap. The error shows the original value, not the converted one. Used for
// the Word, LongWord, Shortint and Byte rows.
template <TFieldType type, std::int64_t lo, std::int64_t hi> std::int64_t inRange(const Variant& v)
{
    const std::int64_t r = v.toInt64();
    if (r < lo || r > hi)
        RaiseOutOfRange(v, type);
    return r;
}

// Going through 64 bits lets one function serve every whole-number row, signed or unsigned.
// QString::number adds no group separators.
QString wholeText(const Variant& v)
{
    return QString::number(v.toInt64());
}
QString realText(const Variant& v)
{
    return FloatToStr(v.toDouble());
}
QString anyText(const Variant& v)
{
    return v.toString();
}
// Shared by String, Memo and FixedChar. WideString has its own converter because its values are of
// the OleStr kind.
Variant textOf(const Variant& v)
{
    return Variant(v.toString());
}
Variant storedText(const Column& c, std::int64_t r)
{
    return Variant(c.getString(r));
}
// The column keeps a date as a double, and this wraps it again. The three date types share it and
// differ only in their plain text.
Variant storedDate(const Column& c, std::int64_t r)
{
    return Variant::fromDate(TDateTime(c.getDouble(r)));
}
// The result keeps whatever date and time parts toDate gives; ftDate and ftTime do not trim them
// here.
Variant dateOf(const Variant& v)
{
    return Variant::fromDate(v.toDate());
}

// Each row fills FieldTypeTraits by position, so values must follow the order of its members.
// ftUnknown must stay in row 0, because codes without a row fall back to it. The other rows may
// stand in any order, since they are found through kRowOfCode. A min and max of 0, 0 outside the
// whole-number class means no range, not a range of zero.
const FieldTypeTraits kTraits[] = {
    {T::ftUnknown, "Unknown", C::Unknown, false, S::Str, V::Empty, 0, 0,
     [](const Variant& v) { return v; },
     [](const Column&, std::int64_t) { return Variant::Null(); }, anyText},
    {T::ftString, "String", C::Text, true, S::Str, V::UString, 0, 0, textOf, storedText, anyText},
    {T::ftSmallint, "Smallint", C::WholeNumber, true, S::I16, V::SmallInt, INT16_MIN, INT16_MAX,
     [](const Variant& v) { return Variant::fromSmallInt(v.toSmallInt()); },
     [](const Column& c, std::int64_t r) {
         // The column hands back a wider integer, so the cast restores the 16-bit kind that the
         // field gives.
         return Variant::fromSmallInt(std::int16_t(c.getInt(r)));
     },
     wholeText},
    {T::ftInteger, "Integer", C::WholeNumber, true, S::I32, V::Integer, INT32_MIN, INT32_MAX,
     [](const Variant& v) { return Variant::fromInteger(v.toInteger()); },
     [](const Column& c, std::int64_t r) {
         return Variant::fromInteger(std::int32_t(c.getInt(r)));
     },
     wholeText},
    {T::ftWord, "Word", C::WholeNumber, true, S::I32, V::Word, 0, UINT16_MAX,
     [](const Variant& v) {
         // The range check runs before the cast: 70000 raises, where the cast alone would give
         // 4464. Storage is I32 because 65535 does not fit a signed 16-bit column.
         return Variant::fromWord(std::uint16_t(inRange<T::ftWord, 0, UINT16_MAX>(v)));
     },
     [](const Column& c, std::int64_t r) { return Variant::fromWord(std::uint16_t(c.getInt(r))); },
     wholeText},
    {T::ftBoolean, "Boolean", C::Boolean, true, S::Bool, V::Boolean, 0, 0,
     [](const Variant& v) { return Variant(v.toBool()); },
     [](const Column& c, std::int64_t r) { return Variant(c.getBool(r)); }, anyText},
    {T::ftFloat, "Float", C::RealNumber, true, S::F64, V::Double, 0, 0,
     [](const Variant& v) { return Variant::fromDouble(v.toDouble()); },
     [](const Column& c, std::int64_t r) { return Variant::fromDouble(c.getDouble(r)); }, realText},
    {T::ftCurrency, "Currency", C::RealNumber, true, S::F64, V::Currency, 0, 0,
     [](const Variant& v) { return Variant::fromCurrency(v.toDouble()); },
     [](const Column& c, std::int64_t r) { return Variant::fromCurrency(c.getDouble(r)); },
     realText},
    {T::ftDate, "Date", C::DateTime, true, S::F64, V::Date, 0, 0, dateOf, storedDate,
     [](const Variant& v) { return DateToStr(v.toDate()); }},
    {T::ftTime, "Time", C::DateTime, true, S::F64, V::Date, 0, 0, dateOf, storedDate,
     [](const Variant& v) { return TimeToStr(v.toDate()); }},
    {T::ftDateTime, "DateTime", C::DateTime, true, S::F64, V::Date, 0, 0, dateOf, storedDate,
     [](const Variant& v) { return DateTimeToStr(v.toDate()); }},
    {T::ftBlob, "Blob", C::Binary, true, S::Bytes, V::Binary, 0, 0,
     [](const Variant& v) { return Variant::fromBinary(v.toBinary()); },
     [](const Column& c, std::int64_t r) { return Variant::fromBinary(c.getBytes(r)); },
     [](const Variant&) { return QStringLiteral("(BLOB)"); }},
    {T::ftMemo, "Memo", C::Text, true, S::Str, V::UString, 0, 0, textOf, storedText, anyText},
    {T::ftFixedChar, "FixedChar", C::Text, true, S::Str, V::UString, 0, 0, textOf, storedText,
     anyText},
    {T::ftWideString, "WideString", C::Text, true, S::Str, V::OleStr, 0, 0,
     [](const Variant& v) { return Variant::fromOleStr(v.toString()); },
     [](const Column& c, std::int64_t r) { return Variant::fromOleStr(c.getString(r)); }, anyText},
    {T::ftLargeint, "Largeint", C::WholeNumber, true, S::I64, V::Int64, INT64_MIN, INT64_MAX,
     [](const Variant& v) { return Variant::fromInt64(v.toInt64()); },
     [](const Column& c, std::int64_t r) { return Variant::fromInt64(c.getInt(r)); }, wholeText},
    {T::ftLongWord, "LongWord", C::WholeNumber, true, S::I64, V::LongWord, 0, UINT32_MAX,
     [](const Variant& v) {
         // Stored as I64, since 4294967295 exceeds the signed 32-bit range. A value of -1 raises
         // instead of turning into 4294967295.
         return Variant::fromLongWord(std::uint32_t(inRange<T::ftLongWord, 0, UINT32_MAX>(v)));
     },
     [](const Column& c, std::int64_t r) {
         return Variant::fromLongWord(std::uint32_t(c.getInt(r)));
     },
     wholeText},
    {T::ftShortint, "Shortint", C::WholeNumber, true, S::I16, V::ShortInt, INT8_MIN, INT8_MAX,
     [](const Variant& v) {
         // 200 raises here; cast directly to 8 signed bits it would become -56. The column itself
         // is 16 bits wide, the narrowest integer storage there is.
         return Variant::fromShortInt(std::int8_t(inRange<T::ftShortint, INT8_MIN, INT8_MAX>(v)));
     },
     [](const Column& c, std::int64_t r) {
         return Variant::fromShortInt(std::int8_t(c.getInt(r)));
     },
     wholeText},
    {T::ftByte, "Byte", C::WholeNumber, true, S::I16, V::Byte, 0, UINT8_MAX,
     [](const Variant& v) {
         // 255 passes and 256 raises, where a bare cast would give 0.
         return Variant::fromByte(std::uint8_t(inRange<T::ftByte, 0, UINT8_MAX>(v)));
     },
     [](const Column& c, std::int64_t r) { return Variant::fromByte(std::uint8_t(c.getInt(r))); },
     wholeText},
    {T::ftSingle, "Single", C::RealNumber, true, S::F64, V::Single, 0, 0,
     [](const Variant& v) { return Variant::fromSingle(float(v.toDouble())); },
     [](const Column& c, std::int64_t r) { return Variant::fromSingle(float(c.getDouble(r))); },
     realText},
};

// Every type number in the table must be below this, because it is used as an index into
// kRowOfCode. The highest now is ftSingle, 49.
constexpr int kTypeCodes = 64;

// Type code -> row of the table (0, ftUnknown, for codes that are no type).
const std::array<std::uint8_t, kTypeCodes> kRowOfCode = [] {
    // The braces zero the array, so a code that no row claims, such as 8, leads to the ftUnknown
    // row.
    std::array<std::uint8_t, kTypeCodes> rows{};
    // Records each row's position under its type number: ftDate, code 9, is in row 8, so rows[9]
    // becomes 8. The loop reads kTraits, which therefore has to be defined above.
    for (std::size_t i = 0; i < std::size(kTraits); ++i)
        rows[std::size_t(kTraits[i].type)] = std::uint8_t(i);
    return rows;
}();

} // namespace

// Never fails: code 49 leads to row 19, while 8, -1 and 100 all give the ftUnknown row. The
// reference is to a constant table and stays valid while the program runs.
const FieldTypeTraits& TraitsOf(TFieldType t)
{
    const int code = int(t);
    // Tested as a signed int before indexing, because an enum value cast from a number can lie
    // outside the array.
    if (code < 0 || code >= kTypeCodes)
        return kTraits[0];
    return kTraits[kRowOfCode[std::size_t(code)]];
}

// Declared noreturn, and callers rely on it: they cast the value right after this call without a
// return of their own, so it must always throw.
void RaiseOutOfRange(const Variant& value, TFieldType t)
{
    throw EConvertError(QStringLiteral("El valor %1 está fuera del rango del tipo %2")
                            .arg(VarToDebugStr(value), FieldTypeName(t)));
}
