// Variant: kind tag plus payload; loose equality and strict conversions.
#include "platform/core/variant.h"

#include "platform/core/dateformat.h"
#include "platform/core/exceptions.h"
#include "platform/core/numberformat.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

const VariantArray& emptyArray()
{
    // One static instance lets items() return a reference for kinds that hold no array.
    static const VariantArray none;
    return none;
}

// Being noreturn, this and overflow can end a switch case without a break or a return value.
[[noreturn]] void cannotConvert(VarType from, const char* to)
{
    throw EConvertError(
        QStringLiteral("No se puede convertir una variante de tipo (%1) en tipo (%2)")
            .arg(VarTypeName(from), QString::fromLatin1(to)));
}

[[noreturn]] void overflow(const char* to)
{
    throw EConvertError(QStringLiteral("Desbordamiento al convertir una variante a tipo (%1)")
                            .arg(QLatin1String(to)));
}

// A float becomes an integer rounded to nearest, ties to even (2.5 gives 2, 3.5 gives 4).
double roundHalfEven(double x)
{
    // nearbyint follows the current floating-point rounding mode; ties go to even under the
    // default mode, so changing the mode changes these conversions.
    return std::nearbyint(x);
}

} // namespace

// These names go into error messages, and the conversions below spell their target names the same
// way, "Smallint" and "Array Byte" included.
QString VarTypeName(VarType t)
{
    switch (t) {
    case VarType::Empty:
        return QStringLiteral("Empty");
    case VarType::Null:
        return QStringLiteral("Null");
    case VarType::ShortInt:
        return QStringLiteral("ShortInt");
    case VarType::Byte:
        return QStringLiteral("Byte");
    case VarType::SmallInt:
        return QStringLiteral("Smallint");
    case VarType::Word:
        return QStringLiteral("Word");
    case VarType::Integer:
        return QStringLiteral("Integer");
    case VarType::LongWord:
        return QStringLiteral("LongWord");
    case VarType::Int64:
        return QStringLiteral("Int64");
    case VarType::UInt64:
        return QStringLiteral("UInt64");
    case VarType::Single:
        return QStringLiteral("Single");
    case VarType::Double:
        return QStringLiteral("Double");
    case VarType::Currency:
        return QStringLiteral("Currency");
    case VarType::Date:
        return QStringLiteral("Date");
    case VarType::OleStr:
        return QStringLiteral("OleStr");
    case VarType::String:
        return QStringLiteral("String");
    case VarType::UString:
        return QStringLiteral("UnicodeString");
    case VarType::Boolean:
        return QStringLiteral("Boolean");
    case VarType::Binary:
        return QStringLiteral("Array Byte");
    case VarType::Array:
        return QStringLiteral("Array Variant");
    }
    // Reached only by a tag value outside the enumeration. The switch has no default, so a
    // compiler can warn when a new kind is left out.
    return QStringLiteral("Unknown");
}

// Each generated factory widens its argument into the shared 64-bit field. A UInt64 above the
// signed maximum is kept as its bit pattern: 18446744073709551615 is stored as -1, and rawUInt
// casts it back. Currency arrives already scaled, so 1.25 is passed as 12500.
#define ZV_INT_FACTORY(name, ctype, kind)                                                          \
    Variant Variant::name(ctype v)                                                                 \
    {                                                                                              \
        Variant r;                                                                                 \
        r.type_ = VarType::kind;                                                                   \
        r.i_ = static_cast<std::int64_t>(v);                                                       \
        return r;                                                                                  \
    }
ZV_INT_FACTORY(fromShortInt, std::int8_t, ShortInt)
ZV_INT_FACTORY(fromByte, std::uint8_t, Byte)
ZV_INT_FACTORY(fromSmallInt, std::int16_t, SmallInt)
ZV_INT_FACTORY(fromWord, std::uint16_t, Word)
ZV_INT_FACTORY(fromInteger, std::int32_t, Integer)
ZV_INT_FACTORY(fromLongWord, std::uint32_t, LongWord)
ZV_INT_FACTORY(fromInt64, std::int64_t, Int64)
ZV_INT_FACTORY(fromUInt64, std::uint64_t, UInt64)
ZV_INT_FACTORY(fromCurrencyScaled, std::int64_t, Currency)
#undef ZV_INT_FACTORY

Variant Variant::Null()
{
    Variant r;
    r.type_ = VarType::Null;
    return r;
}

Variant Variant::fromSingle(float v)
{
    // memcpy reads the bits without breaking the aliasing rules, and fromSingleBits then fills
    // both payload fields.
    std::uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    return fromSingleBits(bits);
}

Variant Variant::fromSingleBits(std::uint32_t bits)
{
    float f = 0;
    std::memcpy(&f, &bits, sizeof f);
    Variant r;
    r.type_ = VarType::Single;
    // The widened value serves the conversions and the bits serve identical and singleBits, so
    // both fields must be set together.
    r.d_ = f;
    r.i_ = bits;
    return r;
}

Variant Variant::fromDouble(double v)
{
    Variant r;
    r.type_ = VarType::Double;
    r.d_ = v;
    return r;
}

Variant Variant::fromCurrency(double v)
{
    // The limit times 10000 is 9223372036854770000, just under the signed 64-bit maximum, so
    // llround cannot overflow. NaN and infinities are refused first.
    if (!std::isfinite(v) || std::fabs(v) > 922337203685477.0)
        overflow("Currency");
    // llround takes halves away from zero, unlike roundHalfEven.
    return fromCurrencyScaled(std::llround(v * 10000.0));
}

Variant Variant::fromDate(TDateTime v)
{
    Variant r;
    r.type_ = VarType::Date;
    r.d_ = v.Value;
    return r;
}

// The three text kinds keep the same QString payload and differ only in the tag; no character
// conversion happens here.
Variant Variant::fromOleStr(const QString& v)
{
    Variant r;
    r.type_ = VarType::OleStr;
    r.s_ = v;
    return r;
}

Variant Variant::fromAnsiString(const QString& v)
{
    Variant r;
    r.type_ = VarType::String;
    r.s_ = v;
    return r;
}

Variant::Variant(const QString& v)
{
    type_ = VarType::UString;
    s_ = v;
}

Variant::Variant(bool v)
{
    type_ = VarType::Boolean;
    i_ = v ? 1 : 0;
}

Variant Variant::fromBinary(const QByteArray& v)
{
    Variant r;
    r.type_ = VarType::Binary;
    r.b_ = v;
    return r;
}

Variant Variant::fromArray(VariantArray items)
{
    Variant r;
    r.type_ = VarType::Array;
    // The vector is const behind a shared pointer, so copies of the Variant share the elements and
    // no copy can change them for another.
    r.a_ = std::make_shared<const VariantArray>(std::move(items));
    return r;
}

bool Variant::isIntegral() const
{
    switch (type_) {
    case VarType::ShortInt:
    case VarType::Byte:
    case VarType::SmallInt:
    case VarType::Word:
    case VarType::Integer:
    case VarType::LongWord:
    case VarType::Int64:
    case VarType::UInt64:
        return true;
    default:
        return false;
    }
}

bool Variant::isOrdinal() const
{
    return isIntegral() || type_ == VarType::Boolean;
}

bool Variant::isFloat() const
{
    // Currency counts as a float although its payload is the scaled integer; code that reads d_
    // must therefore treat it apart.
    return type_ == VarType::Single || type_ == VarType::Double || type_ == VarType::Currency;
}

bool Variant::isNumeric() const
{
    return isIntegral() || isFloat();
}

bool Variant::isText() const
{
    return type_ == VarType::OleStr || type_ == VarType::String || type_ == VarType::UString;
}

const VariantArray& Variant::items() const
{
    // The pointer test matters for a moved-from Variant, which keeps its Array tag but has lost
    // its vector.
    return (type_ == VarType::Array && a_) ? *a_ : emptyArray();
}

const Variant& Variant::operator[](int i) const
{
    const VariantArray& a = items();
    // For other kinds items() is empty, so indexing a non-array raises this error for any index.
    if (i < 0 || i >= int(a.size()))
        throw EListError(QStringLiteral("Índice de la matriz fuera de los límites (%1)").arg(i));
    return a[size_t(i)];
}

QString Variant::toString() const
{
    switch (type_) {
    case VarType::Empty:
        return QString();
    case VarType::Null:
        cannotConvert(type_, "OleStr");
    case VarType::UInt64:
        // UInt64 has its own case because the default branch would print values above the signed
        // maximum as negative.
        return QString::number(rawUInt());
    case VarType::Single:
    case VarType::Double:
        return FloatToStr(d_);
    case VarType::Currency:
        return FloatToStr(double(i_) / 10000.0);
    case VarType::Date: {
        TDateTime dt(d_);
        // The time is tested first, so the zero value prints as a date. A value of 0.25 has a time
        // but no day and prints as a time alone; 1.25 prints both.
        if (TimeOf(dt).Value == 0.0)
            return DateToStr(dt);
        if (DateOf(dt).Value == 0.0)
            return TimeToStr(dt);
        return DateTimeToStr(dt);
    }
    case VarType::OleStr:
    case VarType::String:
    case VarType::UString:
        return s_;
    case VarType::Boolean:
        return i_ ? QStringLiteral("True") : QStringLiteral("False");
    case VarType::Binary:
    case VarType::Array:
        cannotConvert(type_, "OleStr");
    default:
        return QString::number(i_);
    }
}

std::int64_t Variant::toInt64() const
{
    return integerAs("Int64");
}

// The integer value, with the target kind named in the messages of a failed conversion.
std::int64_t Variant::integerAs(const char* target) const
{
    switch (type_) {
    case VarType::Empty:
        return 0;
    case VarType::Null:
        cannotConvert(type_, target);
    case VarType::UInt64:
        // A set top bit would turn negative in the signed result, so such values are refused
        // instead.
        if (rawUInt() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            overflow(target);
        return i_;
    case VarType::Single:
    case VarType::Double:
    case VarType::Date: {
        double r = roundHalfEven(d_);
        // The constant is 2 to the 63rd. That value itself does not fit and is refused, while its
        // negative is the lowest 64-bit integer and passes. Testing before the cast matters
        // because an out-of-range cast is undefined.
        if (!std::isfinite(r) || r >= 9.2233720368547758e18 || r < -9.2233720368547758e18)
            overflow(target);
        return std::int64_t(r);
    }
    case VarType::Currency:
        // No range test is needed, since dividing a 64-bit value by 10000 leaves it well within
        // range.
        return std::int64_t(roundHalfEven(double(i_) / 10000.0));
    case VarType::OleStr:
    case VarType::String:
    case VarType::UString: {
        qint64 r;
        // The integer parse comes first because it keeps all 64 bits; going through double would
        // lose digits above 2 to the 53rd.
        if (TryStrToInt64(s_, r))
            return r;
        double d;
        if (TryStrToFloat(s_, d, FormatSettings()))
            return Variant::fromDouble(d).integerAs(target);
        cannotConvert(type_, target);
    }
    case VarType::Binary:
    case VarType::Array:
        cannotConvert(type_, target);
    default:
        // Booleans land here too and give the stored 0 or 1; toInteger and toSmallInt turn that 1
        // into -1.
        return i_;
    }
}

std::int32_t Variant::toInteger() const
{
    // Only Binary and Array fail this test. Null passes it and raises inside integerAs.
    if (isClear() || isText() || isNumeric() || type_ == VarType::Date ||
        type_ == VarType::Boolean) {
        std::int64_t r = integerAs("Integer");
        // The range is checked on the 64-bit value, before narrowing could drop bits.
        if (r < std::numeric_limits<std::int32_t>::min() ||
            r > std::numeric_limits<std::int32_t>::max())
            overflow("Integer");
        if (type_ == VarType::Boolean)
            return r ? -1 : 0;
        return std::int32_t(r);
    }
    cannotConvert(type_, "Integer");
}

std::int16_t Variant::toSmallInt() const
{
    if (type_ == VarType::Binary || type_ == VarType::Array)
        cannotConvert(type_, "Smallint");
    // Booleans take the way through toInteger to get -1 for true; other kinds call integerAs
    // directly so that errors name Smallint.
    const std::int64_t r = type_ == VarType::Boolean ? toInteger() : integerAs("Smallint");
    if (r < std::numeric_limits<std::int16_t>::min() ||
        r > std::numeric_limits<std::int16_t>::max())
        overflow("Smallint");
    return std::int16_t(r);
}

double Variant::toDouble() const
{
    switch (type_) {
    case VarType::Empty:
        return 0.0;
    case VarType::Null:
        cannotConvert(type_, "Double");
    case VarType::UInt64:
        return double(rawUInt());
    case VarType::Single:
    case VarType::Double:
    case VarType::Date:
        return d_;
    case VarType::Currency:
        return double(i_) / 10000.0;
    case VarType::OleStr:
    case VarType::String:
    case VarType::UString: {
        double d;
        if (TryStrToFloat(s_, d, FormatSettings()))
            return d;
        cannotConvert(type_, "Double");
    }
    case VarType::Boolean:
        // This -1.0 also decides mixed comparisons: a true Boolean equals the number -1 and not 1.
        return i_ ? -1.0 : 0.0;
    case VarType::Binary:
    case VarType::Array:
        cannotConvert(type_, "Double");
    default:
        return double(i_);
    }
}

TDateTime Variant::toDate() const
{
    switch (type_) {
    case VarType::Empty:
        return TDateTime();
    case VarType::Date:
        return TDateTime(d_);
    case VarType::OleStr:
    case VarType::String:
    case VarType::UString: {
        TDateTime r;
        if (TryStrToDateTime(s_, r, FormatSettings()))
            return r;
        cannotConvert(type_, "Date");
    }
    case VarType::Null:
    case VarType::Boolean:
    case VarType::Binary:
    case VarType::Array:
        cannotConvert(type_, "Date");
    default:
        // A number is taken as a day count: 1.5 becomes 31/12/1899 12:00.
        return TDateTime(toDouble());
    }
}

bool Variant::toBool() const
{
    switch (type_) {
    case VarType::Empty:
        return false;
    case VarType::Boolean:
        return i_ != 0;
    case VarType::OleStr:
    case VarType::String:
    case VarType::UString: {
        // The two words are tried before the number, on the trimmed text and in any letter case.
        // Otherwise any nonzero number counts as true, so 2 is true.
        const QString t = s_.trimmed();
        if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return false;
        double d;
        if (TryStrToFloat(t, d, FormatSettings()))
            return d != 0.0;
        cannotConvert(type_, "Boolean");
    }
    case VarType::Null:
    case VarType::Binary:
    case VarType::Array:
        cannotConvert(type_, "Boolean");
    default:
        return toDouble() != 0.0;
    }
}

QByteArray Variant::toBinary() const
{
    switch (type_) {
    case VarType::Empty:
        return QByteArray();
    case VarType::Binary:
        return b_;
    case VarType::OleStr:
    case VarType::String:
    case VarType::UString:
        // Text becomes its UTF-8 bytes, whichever text kind it is.
        return s_.toUtf8();
    default:
        // Null and the numeric kinds raise here; a number has no implied byte layout.
        cannotConvert(type_, "Array Byte");
    }
}

bool operator==(const Variant& a, const Variant& b)
{
    // Null and Empty are settled before any conversion. Otherwise Empty would read as 0.0 and
    // equal the number 0, and Null would raise.
    if (a.type_ == VarType::Null || b.type_ == VarType::Null)
        return a.type_ == b.type_;
    if (a.type_ == VarType::Empty || b.type_ == VarType::Empty)
        return a.type_ == b.type_;
    // Two texts compare as characters even when both read as numbers, so equality is not
    // transitive: "1" and "01" differ, yet each equals the number 1 if it parses as such.
    if (a.isText() && b.isText())
        return a.s_ == b.s_;
    if (a.type_ == VarType::Binary || b.type_ == VarType::Binary)
        return a.type_ == b.type_ && a.b_ == b.b_;
    if (a.type_ == VarType::Array || b.type_ == VarType::Array) {
        if (a.type_ != b.type_)
            return false;
        // The vectors compare size first, then element by element with this same loose equality,
        // so an Integer 1 matches a Double 1.0 inside arrays too.
        return a.items() == b.items();
    }
    if (a.type_ == VarType::Boolean && b.type_ == VarType::Boolean)
        return a.i_ == b.i_;
    // Integers of any kind compare exactly, without going through double.
    if (a.isIntegral() && b.isIntegral()) {
        const bool au = a.type_ == VarType::UInt64, bu = b.type_ == VarType::UInt64;
        if (au != bu) {
            const Variant& s = au ? b : a;
            const Variant& u = au ? a : b;
            // With one signed and one unsigned side, the sign must be tested first: -1 and
            // 18446744073709551615 share a bit pattern but are not equal.
            return s.i_ >= 0 && std::uint64_t(s.i_) == u.rawUInt();
        }
        return a.i_ == b.i_;
    }
    // Two currencies compare as scaled integers, which stays exact where large amounts would lose
    // digits as doubles.
    if (a.type_ == VarType::Currency && b.type_ == VarType::Currency)
        return a.i_ == b.i_;
    // Numbers, dates, Booleans and texts that read as numbers compare by value.
    try {
        return a.toDouble() == b.toDouble();
    } catch (const EConvertError&) {
        // A text that does not read as a number simply differs from one; comparison does not raise
        // for it.
        return false;
    }
}

bool Variant::identical(const Variant& o) const
{
    // An Integer 1 and an Int64 1 stop here, although operator== finds them equal.
    if (type_ != o.type_)
        return false;
    switch (type_) {
    case VarType::Empty:
    case VarType::Null:
        return true;
    case VarType::Single:
        // Bits are compared rather than values, so two NaNs match only with the same bits, and 0.0
        // differs from -0.0.
        return i_ == o.i_;
    case VarType::Double:
    case VarType::Date:
        // NaN is unequal to itself, so it needs its own test. Here 0.0 and -0.0 count as the same,
        // unlike in the Single case.
        return d_ == o.d_ || (std::isnan(d_) && std::isnan(o.d_));
    case VarType::OleStr:
    case VarType::String:
    case VarType::UString:
        return s_ == o.s_;
    case VarType::Binary:
        return b_ == o.b_;
    case VarType::Array: {
        const VariantArray &x = items(), &y = o.items();
        if (x.size() != y.size())
            return false;
        for (size_t i = 0; i < x.size(); ++i)
            if (!x[i].identical(y[i]))
                return false;
        return true;
    }
    default:
        // Integers, Currency and Boolean keep their whole value in i_; equal tags make equal bit
        // patterns enough, UInt64 included.
        return i_ == o.i_;
    }
}

QString VarToStr(const Variant& v)
{
    // Only Null and Empty are softened; Binary and Array still raise from toString.
    return v.isClear() ? QString() : v.toString();
}

QString VarToDebugStr(const Variant& v)
{
    if (v.isNull())
        return QStringLiteral("Null");
    if (v.isEmpty())
        return QStringLiteral("Unassigned");
    // toString would raise for these two kinds, so the kind name stands in for the content.
    if (v.isArray() || v.type() == VarType::Binary)
        return VarTypeName(v.type());
    return v.toString();
}
